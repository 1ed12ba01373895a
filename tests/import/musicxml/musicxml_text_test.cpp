/*
 * Checks how the formatting attributes of a MusicXML text element turn into numeric alignments,
 * font, size, face, colour and rotation, and how a credit's default position turns into a place on
 * the page. The format tables go through ReadFormat, which wraps an attribute string in a
 * one-element document, parses it and has the reader fill a record of marker values. The position
 * test works on layout state held outside the test, so it resets that state first, then reads the
 * document's defaults, and only then asks for positions.
 */
#include "import/musicxml/musicxml_text.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "import/musicxml/musicxml_layout.h"
#include "import/musicxml/musicxml_tree.h"
#include "score/document_record.h"

namespace {

std::unique_ptr<XmlTree> Parse(const std::string& xml) {
  return ParseXmlTree(reinterpret_cast<const uint8_t*>(xml.data()), xml.size(), nullptr);
}

XmlNode* First(const XmlTree* tree, const char* path) {
  auto nodes = SelectXmlNodes(tree, path);
  return nodes.empty() ? nullptr : nodes[0];
}

// The value -9 is expected in no row, so an output the reader forgets to write fails its
// comparison. The colour marker works the other way round: rows that expect 1, 2, 3 show that the
// reader leaves the colour alone when it finds no valid one.
struct Format {
  int32_t justify = -9, halign = -9, valign = -9;
  int16_t font = -9, size = -9, face = -9;
  RGBColor colour{1, 2, 3};
  float rotation = -9;
};

// The tree dies when this returns, which is fine because the record holds plain numbers only. A
// null base means that there is no style to inherit from.
Format ReadFormat(const std::string& attributes, const MusicXmlTextStyle* base = nullptr) {
  auto tree = Parse("<words " + attributes + ">x</words>");
  Format f;
  ReadMusicXmlTextFormat(First(tree.get(), "@words"), base, &f.justify, &f.halign, &f.valign, &f.font, &f.size,
                         &f.face, &f.colour, &f.rotation);
  return f;
}

TEST(MusicXmlTextFormat, AlignmentsFromTheirAttributes) {
  // Justify is 0 for left, 1 for centre and -1 for right. When halign is missing or not a known
  // word it takes the value of justify, so a bogus halign with a centred justify still gives 1,
  // while a valid halign stands on its own.
  struct Case {
    const char* attributes;
    int32_t justify, halign, valign;
  } const cases[] = {
      {"", 0, 0, 0},
      {"justify='center'", 1, 1, 0},
      {"justify='right'", -1, -1, 0},
      {"justify='middle'", 0, 0, 0},  // not a justify value
      {"justify='right' halign='left'", -1, 0, 0},
      {"justify='left' halign='center'", 0, 1, 0},
      {"halign='bogus' justify='center'", 1, 1, 0},
      {"valign='top'", 0, 0, 0},
      {"valign='middle'", 0, 0, 1},
      {"valign='bottom'", 0, 0, 2},
      {"valign='baseline'", 0, 0, 3},
      {"valign='center'", 0, 0, 2},  // not a MusicXML value: bottom
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const Format f = ReadFormat(c.attributes);
    EXPECT_EQ(c.justify, f.justify);
    EXPECT_EQ(c.halign, f.halign);
    EXPECT_EQ(c.valign, f.valign);
  }
}

TEST(MusicXmlTextFormat, FontFaceAndSize) {
  // The face is 128 | 1 | 2 = 131. Bold is bit 1 and italic bit 2, so a normal font-style on this
  // base clears only the 2 and leaves 129. Without a base the results start from font 20, face 128
  // and size 8.
  const MusicXmlTextStyle base{7, 128 | 1 | 2, 14};
  struct Case {
    const char* attributes;
    bool withBase;
    // The rows list font, face, size, whereas Format declares font, size, face. Sizes lose their
    // fraction (12.7 gives 12), are raised to at least 1 (0.5 gives 1) and are capped at
    // kMusicXmlMaxFontSize.
    int16_t font, face, size;
  } const cases[] = {
      {"", false, 20, 128, 8},
      {"", true, 7, 131, 14},
      {"font-family='serif'", true, 20, 131, 14},
      {"font-family='Sans-Serif'", false, 13, 128, 8},
      {"font-family='No Such Face Anywhere'", false, 20, 128, 8},
      {"font-family='No Such Face Anywhere, sans-serif'", false, 13, 128, 8},
      {"font-family=''", false, 20, 128, 8},
      {"font-style='italic'", false, 20, 130, 8},
      {"font-weight='bold'", false, 20, 129, 8},
      {"font-style='normal' font-weight='normal'", true, 7, 128, 14},
      {"font-style='normal'", true, 7, 129, 14},
      {"font-size='12.7'", false, 20, 128, 12},
      {"font-size='x-large'", true, 7, 131, 9},
      {"font-size='0.5'", false, 20, 128, 1},
      {"font-size='99999999999999'", false, 20, 128, kMusicXmlMaxFontSize},
      {"font-size='-4'", false, 20, 128, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const Format f = ReadFormat(c.attributes, c.withBase ? &base : nullptr);
    EXPECT_EQ(c.font, f.font);
    EXPECT_EQ(c.face, f.face);
    EXPECT_EQ(c.size, f.size);
  }
}

TEST(MusicXmlTextFormat, ColourAndRotation) {
  struct Case {
    const char* attributes;
    // Each pair of hex digits is widened to 16 bits by multiplying by 257, so FF gives 255 * 257 =
    // 65535 and 0a gives 2570. A negative angle is brought round by a full turn: -90 becomes 270.
    RGBColor colour;
    float rotation;
  } const cases[] = {
      {"", {1, 2, 3}, 0},
      {"color='#FF0000'", {65535, 0, 0}, 0},
      {"color='#80ff0000'", {65535, 0, 0}, 0},  // alpha skipped
      {"color='#0a0B0c'", {10 * 257, 11 * 257, 12 * 257}, 0},
      {"color='#F00'", {1, 2, 3}, 0},     // three digits: not a colour
      {"color='red'", {1, 2, 3}, 0},
      {"color='#12345'", {1, 2, 3}, 0},
      {"color='#zz00zz'", {0, 0, 0}, 0},  // a wrong digit counts 0
      {"rotation='-90'", {1, 2, 3}, 270},
      {"rotation='45.5'", {1, 2, 3}, 45.5f},
      {"rotation='1e300'", {1, 2, 3}, 0},  // not a real angle
      {"rotation='nan'", {1, 2, 3}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.attributes);
    const Format f = ReadFormat(c.attributes);
    EXPECT_EQ(c.colour.red, f.colour.red);
    EXPECT_EQ(c.colour.green, f.colour.green);
    EXPECT_EQ(c.colour.blue, f.colour.blue);
    EXPECT_FLOAT_EQ(c.rotation, f.rotation);
  }
}

TEST(MusicXmlTextFormat, AnAbsentElementGivesTheDefaults) {
  int32_t justify = 5, valign = 5;
  int16_t font = 0, size = 0, face = 0;
  RGBColor colour{9, 9, 9};
  // Null stands for the element, the base style and two of the outputs at once: the reader must
  // skip an output nobody asked for and still write the others.
  ReadMusicXmlTextFormat(nullptr, nullptr, &justify, nullptr, &valign, &font, &size, &face, &colour, nullptr);
  EXPECT_EQ(0, justify);
  EXPECT_EQ(0, valign);
  EXPECT_EQ(20, font);
  EXPECT_EQ(8, size);
  EXPECT_EQ(128, face);
  EXPECT_EQ(9, colour.red);
}

// A character that is no hex digit counts as 0 in its own place and does not spoil the other
// digit, so "g5" gives 5.
TEST(MusicXmlTextFormat, HexBytes) {
  EXPECT_EQ(0xFF, HexByteValue("ff"));
  EXPECT_EQ(0xA5, HexByteValue("A5"));
  EXPECT_EQ(0x05, HexByteValue("g5"));
  EXPECT_EQ(0x00, HexByteValue(""));
}

TEST(MusicXmlPagePosition, MeasuresDownFromTheTopOfItsPage) {
  DocumentRecord document{};
  ResetMusicXmlLayout(&document);
  auto tree = Parse(
      "<score-partwise><defaults><scaling><millimeters>7</millimeters><tenths>40</tenths></scaling>"
      "<page-layout><page-width>1000</page-width><page-height>2000</page-height></page-layout></defaults>"
      "<credit><credit-words default-x='100' default-y='400'>A</credit-words></credit>"
      "<credit><credit-words>B</credit-words></credit></score-partwise>");
  ReadMusicXmlDefaults(tree.get());
  const auto words = SelectXmlNodes(tree.get(), "@credit-words");
  ASSERT_EQ(2u, words.size());
  float x = -1, y = -1;
  GetMusicXmlPagePosition(nullptr, 1, words[0], &x, &y);
  // The scaling makes a tenth 7 / 40 = 0.175 mm, so x is 100 * 0.175 = 17.5 and the page is 2000 *
  // 0.175 = 350 high. MusicXML measures default-y up from the bottom, hence 350 - 400 * 0.175 =
  // 280 from the top. Without a position both offsets count as 0, which is the bottom left corner.
  EXPECT_FLOAT_EQ(17.5f, x);
  EXPECT_FLOAT_EQ(350 - 70, y);
  GetMusicXmlPagePosition(nullptr, 1, words[1], &x, &y);
  EXPECT_FLOAT_EQ(0, x);
  EXPECT_FLOAT_EQ(350, y);
  // The record is a local variable, so the layout is reset without it before it goes out of scope.
  ResetMusicXmlLayout(nullptr);
}

}  // namespace
