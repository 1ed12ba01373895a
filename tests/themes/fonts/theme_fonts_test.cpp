// Theme fonts: the descriptor grammar over a table of good, damaged and
// over-long descriptors; resolution against the fonts Debian ships (the
// built-in families are absent there, so the theme's defaults fall back);
// the theme font ids from a parsed "Setup.txt", their derivations and the
// "~" aliases they register once.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/resources/language.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "themes/appearance.h"
#include "themes/fonts/theme_fonts.h"
#include "themes/loading/theme_setup.h"
#include "themes/themes_test_support.h"

namespace {

// The tests follow a theme font from text to drawing. ParseFontDescriptor takes one alternative
// off a descriptor, ResolveFontDescriptor settles on the first one installed, and
// GetThemeFontDescriptor finds the descriptor or default for a theme font id and returns the name
// of a "~" alias. Most checks run over tables, with a trace naming the failing row. The ThemeFonts
// fixture restores the interface language and clears the current theme, both of which are global.
struct ParseCase {
  const char* what;
  std::string text;
  const char* nameBefore;
  float sizeBefore;
  uint16_t styleBefore;
  std::string name;
  float size;
  uint16_t style;
  int consumed;  // bytes up to the next alternative; -1: none to parse
};

const std::string kLongName(400, 'N');
// The "A," and 100 digits make 102 characters, which is the consumed count its row expects: the
// field is skipped whole although its value is refused.
const std::string kLongSize = "A," + std::string(100, '9');

// A size in pixels comes back negative and one in points positive. Style is a sum of bits: bold 1,
// italic 2, underline 4, outline 8, shadow 16, condensed 32 and extended 64, so the four words of
// the substring row give 120. The consumed count includes the separator: "Tahoma,10,bold;" is 15
// characters.
const ParseCase kParseCases[] = {
    {"pixels", "Helvetica,11px", "", 12, 0, "Helvetica", -11, 0, 14},
    {"points", "Tahoma,8", "", 12, 0, "Tahoma", 8, 0, 8},
    {"first of two alternatives", "Tahoma,10,bold;MS Sans Serif,10,bold", "", 12, 0, "Tahoma", 10, 1, 15},
    {"a name alone ends at ';'", "A;B,9", "", 12, 0, "A", 12, 0, 2},
    {"an empty name keeps the previous one", ",9", "Prev", 12, 0, "Prev", 9, 0, 2},
    {"an empty size keeps the previous one", "A,,semibold", "", 7, 0, "A", 7, 1, 11},
    {"an empty style keeps the previous one", "A,12,", "", 12, 2, "A", 12, 2, 5},
    {"a ',' after the style starts the next alternative", "A,12,Italic Underline,B,9", "", 12, 0, "A", 12, 6,
     22},
    {"style words by substring", "A,1,Outline Shadow Condensed Extended", "", 12, 0, "A", 1, 120, 37},
    {"a style word replaces the previous style", "A,1,Bold", "", 12, 6, "A", 1, 1, 8},
    {"a word without a known part gives plain", "A,1,regular", "", 12, 6, "A", 1, 0, 11},
    {"fractional points", "A,10.5", "", 12, 0, "A", 10.5f, 0, 6},
    {"nothing to parse", "", "Prev", 12, 3, "Prev", 12, 3, -1},
    // Damaged fields keep what they had.
    {"a size that is no number", "A,abc,bold", "", 9, 0, "A", 9, 1, 10},
    {"a size that is not finite", "A,nan", "", 9, 0, "A", 9, 0, 5},
    {"an infinite size", "A,inf;B", "", 9, 0, "A", 9, 0, 6},
    {"a size past a float", "A,1e40", "", 9, 0, "A", 9, 0, 6},
    {"an over-long size field", kLongSize, "", 9, 0, "A", 9, 0, 102},
    {"an over-long name is cut", kLongName + ",5;B", "", 12, 0, std::string(255, 'N'), 5, 0, 403},
};

TEST(ThemeFontDescriptor, ParsesOneAlternativeAtATime) {
  for (const ParseCase& c : kParseCases) {
    SCOPED_TRACE(c.what);
    char name[kThemeFontNameSize];
    // Name, size and style go in as well as out: a field that is empty or damaged leaves the value
    // put here.
    std::snprintf(name, sizeof name, "%s", c.nameBefore);
    float size = c.sizeBefore;
    uint16_t style = c.styleBefore;
    const char* next = ParseFontDescriptor(c.text.c_str(), name, &size, &style);
    // Null means there was nothing left to parse. An alternative that ends the text still returns
    // a pointer, to the terminator, and only the next call on that pointer gives null.
    if (c.consumed < 0) {
      EXPECT_EQ(nullptr, next);
    } else {
      ASSERT_NE(nullptr, next);
      EXPECT_EQ(c.consumed, next - c.text.c_str());
    }
    EXPECT_EQ(c.name, name);
    EXPECT_FLOAT_EQ(c.size, size);
    EXPECT_EQ(c.style, style);
  }
  // With null text the outputs may be null too, so the text has to be checked before they are
  // touched.
  EXPECT_EQ(nullptr, ParseFontDescriptor(nullptr, nullptr, nullptr, nullptr));
}

class ThemeFonts : public ThemesTest {
 protected:
  void TearDown() override {
    SetInterfaceLanguage(savedLanguage_);
    SetCurrentThemeCollection(nullptr);
    ThemesTest::TearDown();
  }
  static void UseTheme(const char* setup) {
    ThemeCollection theme = NewCollection();
    ASSERT_TRUE(ParseThemeSetupBytes(reinterpret_cast<const uint8_t*>(setup), std::strlen(setup), "T", theme));
    SetCurrentThemeCollection(theme);
  }
  // Initialised when the fixture is built, before a test body can change the language, so TearDown
  // puts back the value found at the start.
  int16_t savedLanguage_ = GetInterfaceLanguage();
};

// Debian ships DejaVu and Liberation; Tahoma and MS Sans Serif are absent,
// Helvetica stands for its metric-compatible family.
struct ResolveCase {
  const char* descriptor;
  const char* name;
  int16_t pixels;
  uint16_t style;
};
// Points become pixels by a factor of 4/3 and rounding, so 10 gives 13, while 12.7px is cut to 12.
// A negative size already means pixels. 40000px is held at 32767, the largest 16-bit value. When
// no alternative is installed the result is an empty name, 11 pixels and plain, whatever size and
// style the descriptor asked for.
const ResolveCase kResolveCases[] = {
    {"Helvetica,11px", "Helvetica", 11, 0},
    {"DejaVu Sans,8", "DejaVu Sans", 11, 0},  // floor(8 x 1.3333334 + 0.5)
    {"Tahoma,10,bold;DejaVu Sans,10,bold", "DejaVu Sans", 13, 1},
    {"NoSuchFontAtAll,9;DejaVu Serif", "DejaVu Serif", 12, 0},  // the first one's size stays
    {"NoSuchFontAtAll,9,italic;DejaVu Serif,,", "DejaVu Serif", 12, 2},
    {"Tahoma,10,bold;MS Sans Serif,10,bold", "", 11, 0},
    {"Tahoma,8;MS Sans Serif,8", "", 11, 0},
    {"", "", 11, 0},
    {"DejaVu Sans,40000px", "DejaVu Sans", 32767, 0},
    {"DejaVu Sans,-14", "DejaVu Sans", 14, 0},
    {"DejaVu Sans,12.7px", "DejaVu Sans", 12, 0},
    {"DejaVu Sans,0", "DejaVu Sans", 0, 0},
};

TEST_F(ThemeFonts, DescriptorsResolveToTheFirstInstalledAlternative) {
  for (const ResolveCase& c : kResolveCases) {
    SCOPED_TRACE(c.descriptor);
    // The odd starting values show that each result is written, even for an empty descriptor.
    char name[kThemeFontNameSize] = "junk";
    int16_t pixels = -1;
    uint16_t style = 99;
    ResolveFontDescriptor(c.descriptor, name, &pixels, &style);
    EXPECT_STREQ(c.name, name);
    EXPECT_EQ(c.pixels, pixels);
    EXPECT_EQ(c.style, style);
  }
  ResolveFontDescriptor("DejaVu Sans", nullptr, nullptr, nullptr);  // every result is optional
}

TEST_F(ThemeFonts, AStarStandsForTheDefaultInterfaceFont) {
  char chosen[kThemeFontNameSize] = {0};
  ASSERT_TRUE(ChooseDefaultUIFont(0, chosen));  // Arial's metric family on Debian
  char name[kThemeFontNameSize];
  int16_t pixels = 0;
  // A star anywhere replaces the whole name: nothing of "My" or "Font" is left, while the size
  // still comes from the descriptor.
  ResolveFontDescriptor("My*Font,10px", name, &pixels, nullptr);
  EXPECT_STREQ(chosen, name);
  EXPECT_EQ(10, pixels);
}

struct IdCase {
  int16_t id;
  const char* name;  // after the "~"
  int16_t pixels;
  uint16_t style;
};

TEST_F(ThemeFonts, AHandDrawnThemeWithoutFontLinesTakesTheDesktopsAndTheClassicFonts) {
  UseTheme("DRAWBYHAND 1\n");
  char desktop[kThemeFontNameSize] = {0};
  // The desktop's font depends on the machine, so its name is looked up here and not written into
  // the table.
  ASSERT_TRUE(GetNativeThemeFont("kThemeSystemFont", desktop, nullptr, nullptr));
  // Without FONT lines the ids 100, 101, 106 and 150 take Helvetica and the others listed take the
  // desktop's font, with 2, 4 and 107 in bold.
  const IdCase cases[] = {
      {0, desktop, 13, 0},     {2, desktop, 11, 1},       {4, desktop, 11, 1},      {5, desktop, 12, 0},
      {6, desktop, 11, 0},     {100, "Helvetica", 12, 0}, {150, "Helvetica", 12, 0}, {101, "Helvetica", 11, 0},
      {104, desktop, 13, 0},   {106, "Helvetica", 10, 0}, {107, desktop, 12, 1},    {108, desktop, 11, 0},
      {109, desktop, 10, 0},   {105, desktop, 13, 0},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    char name[kThemeFontNameSize];
    int16_t pixels = 0;
    uint16_t style = 0;
    GetThemeFontDescriptor(GetCurrentThemeCollection(), c.id, name, &pixels, &style);
    EXPECT_EQ(std::string("~") + c.name, name);
    EXPECT_EQ(c.pixels, pixels);
    EXPECT_EQ(c.style, style);
  }
}

TEST_F(ThemeFonts, ASkinThemeWithoutFontLinesFallsBackToTheDefaultFont) {
  // This setup has no DRAWBYHAND line, and that alone puts it on the other set of defaults.
  UseTheme("NOSTEMFONTANTIALIAS\n");
  const IdCase cases[] = {
      {0, "", 11, 0}, {2, "", 11, 1}, {104, "", 11, 0}, {106, "", 11, 0}, {107, "", 11, 1}, {6, "", 10, 0},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    char name[kThemeFontNameSize];
    int16_t pixels = 0;
    uint16_t style = 0;
    GetThemeFontDescriptor(GetCurrentThemeCollection(), c.id, name, &pixels, &style);
    // The resolved name is empty, so the alias is the bare prefix.
    EXPECT_STREQ("~", name);
    EXPECT_EQ(c.pixels, pixels);
    EXPECT_EQ(c.style, style);
  }
  // The alias draws in the table's default font, a font Debian ships.
  const FontTableEntry* alias = GetFontEntryByName("~");
  // Entry 0 is the table's default font. The alias keeps its own name and holds the family it
  // draws with in fullName.
  const FontTableEntry* fallback = GetFontTableEntry(0);
  ASSERT_TRUE(alias && fallback);
  EXPECT_STREQ(fallback->name, alias->fullName);
  EXPECT_EQ(fallback->ascent, alias->ascent);
}

TEST_F(ThemeFonts, TheThemesLinesWinAndDeriveTheirNeighbours) {
  // The first alternative for MENUTITLE is not installed, so id 100 takes the second with its own
  // size of 14 and bold. The only alternative for TABTITLE is missing, which sends id 150 back to
  // its default.
  UseTheme(
      "DRAWBYHAND 1\n"
      "FONT MENUTITLE NoSuchFontAtAll,15px;DejaVu Serif,14px,bold\n"
      "FONT PUSHBUTTON DejaVu Sans Mono,22px\n"
      "FONT SYSTEM DejaVu Serif,11px,italic\n"
      "FONT TABTITLE NoSuchFontAtAll,15px\n");
  const char* serif = "DejaVu Serif";
  const char* mono = "DejaVu Sans Mono";
  // Stored directly as a collection item of 14 bytes, the length of the text without its
  // terminator. 22 points times 4/3 plus 0.5 is 29.8, cut to 29.
  AddCollectionItem(GetCurrentThemeCollection(), MakeTag("font"), 0, 14, "DejaVu Sans,22");  // 29 pixels
  // Ids 108 and 109 follow the PUSHBUTTON line seen at 105. Id 107 adds bold to the italic of id
  // 5, so 2 becomes 3. Ids 1 and 2 follow id 0.
  const IdCase cases[] = {
      {100, serif, 14, 1},
      {105, mono, 22, 0},
      {108, mono, 20, 0},  // 22 x 10 / 11
      {109, mono, 18, 0},  // 22 x 9 / 11
      {5, serif, 11, 2},
      {107, serif, 11, 3},  // 5 with bold added
      {0, "DejaVu Sans", 29, 0},
      {1, "DejaVu Sans", 26, 0},
      {2, "DejaVu Sans", 26, 1},
      {150, "Helvetica", 12, 0},  // nothing of its line installed: the default of the id
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    char name[kThemeFontNameSize];
    int16_t pixels = 0;
    uint16_t style = 0;
    GetThemeFontDescriptor(GetCurrentThemeCollection(), c.id, name, &pixels, &style);
    EXPECT_EQ(std::string("~") + c.name, name);
    EXPECT_EQ(c.pixels, pixels);
    EXPECT_EQ(c.style, style);
  }
}

TEST_F(ThemeFonts, TheJapaneseInterfaceReadsItsOwnLinesAndSizes) {
  UseTheme("DRAWBYHAND 1\nFONT MENUTITLE DejaVu Serif,20px\nJPFONT MENUITEM DejaVu Sans Mono,9px\n");
  // The language is read when a font is asked for, so it may change after the theme was parsed.
  // TearDown restores it.
  SetInterfaceLanguage(5);
  char chosen[kThemeFontNameSize] = {0};
  ChooseDefaultUIFont(0, chosen);
  // Id 100 gives 10 pixels and not the 20 of its FONT line, which shows that the ordinary line is
  // passed over and not used as a second choice.
  const IdCase cases[] = {
      {101, "DejaVu Sans Mono", 9, 0},  // its JPFONT line
      {100, chosen, 10, 0},             // its FONT line is not the Japanese one
      {104, chosen, 12, 1}, {106, chosen, 10, 1}, {2, chosen, 10, 1}, {3, chosen, 10, 0}, {108, chosen, 9, 0},
  };
  for (const IdCase& c : cases) {
    SCOPED_TRACE(c.id);
    char name[kThemeFontNameSize];
    int16_t pixels = 0;
    uint16_t style = 0;
    GetThemeFontDescriptor(GetCurrentThemeCollection(), c.id, name, &pixels, &style);
    EXPECT_EQ(std::string("~") + c.name, name);
    EXPECT_EQ(c.pixels, pixels);
    EXPECT_EQ(c.style, style);
  }
}

TEST_F(ThemeFonts, AnAliasIsRegisteredOnceAndDrawsInTheFamilyItStandsFor) {
  UseTheme("DRAWBYHAND 1\nFONT MENUITEM DejaVu Serif,13px\n");
  // The font table outlives a single test, so the first request may add one entry or none, but the
  // second must add nothing.
  const uint32_t before = CountFonts();
  char name[kThemeFontNameSize];
  GetThemeFontDescriptor(GetCurrentThemeCollection(), kThemeMenuItemFont, name, nullptr, nullptr);
  const uint32_t afterFirst = CountFonts();
  GetThemeFontDescriptor(GetCurrentThemeCollection(), kThemeMenuItemFont, name, nullptr, nullptr);
  EXPECT_LE(afterFirst, before + 1);  // an earlier test may have made it already
  EXPECT_EQ(afterFirst, CountFonts());
  ASSERT_STREQ("~DejaVu Serif", name);

  // The port's font becomes the alias, and it measures as the family itself.
  WindowLikePort port(20, 20);
  EXPECT_EQ(noErr, SetPortThemeFont(kThemeMenuItemFont));
  int16_t aliasNumber = 0, familyNumber = 0;
  GetFNum("~DejaVu Serif", &aliasNumber);
  GetFNum("DejaVu Serif", &familyNumber);
  // The alias has a font number of its own; with equal numbers the width comparison below would
  // prove nothing.
  ASSERT_NE(aliasNumber, familyNumber);
  EXPECT_EQ(aliasNumber, port.port->TxFont);
  EXPECT_FLOAT_EQ(13.0f, port.port->TxSize);
  const char text[] = "Wwmm";
  // Measured while the port still holds the alias. TextFont then changes only the font, so both
  // widths are taken at size 13.
  const float aliasWidth = MeasureTextWidth(text, 0, 4, false);
  TextFont(familyNumber);
  EXPECT_FLOAT_EQ(MeasureTextWidth(text, 0, 4, false), aliasWidth);
  // The appearance calls take the same font.
  UseThemeFont(kThemeMenuItemFont, 0);
  EXPECT_EQ(aliasNumber, port.port->TxFont);
  int16_t size = 0;
  // Starts at 9 so that the plain style 0 expected below must really have been written.
  uint8_t style = 9;
  GetThemeFont(kThemeMenuItemFont, 0, name, sizeof name, &size, &style);
  EXPECT_STREQ("~DejaVu Serif", name);
  EXPECT_EQ(13, size);
  EXPECT_EQ(0, style);
}

}  // namespace
