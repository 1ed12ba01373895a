/*
 * Checks styled strings in their byte form: a header opened by 0x01 that holds a style table and a
 * run table, a 0x02 byte, then the text. The first helpers build such strings by hand, and
 * Describe reads one back through CvtTextDataToStyleHandle into a short line that the expectations
 * compare. The tests move from querying, reading and writing to editing, then to the score stream
 * and text edit records. Sizes scale with the global resolution, so a test that changes it returns
 * to 72. Take and TakeHandle free the results that the calls hand over.
 */
#include "text/strings/styled_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/score_resolution.h"
#include "score/native/score_stream.h"
#include "support/handle_bytes.h"
#include "text/strings/text_edit_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"
#include "text/text_test_fonts.h"

namespace {

// Closes a field with 0x03, the byte that ends each count, attribute and run number in a header.
std::string F(const std::string& value) { return value + '\x03'; }

// A style block is one flag byte followed by the fields it announces. As used below, 0x80 brings
// no field, 0x82 a face, 0x88 three colour values, 0x85 size, height, ascent and font name, and
// 0x8F all of them in the order size, height, ascent, font, face, colour.
std::string Block(uint8_t flags, const std::vector<std::string>& fields) {
  std::string block(1, static_cast<char>(flags));
  for (const std::string& f : fields) block += F(f);
  return block;
}

// The character offset where a run begins and its index in the style table. The list closes with
// an end mark, whose start is the text length plus one and whose style is -1.
struct Run {
  int start, style;
};

// The end mark is written but not counted, so the four entries of kThreeRuns give a run count of
// 3. The list needs at least one entry, because size() - 1 would wrap round on an empty one; a
// string without runs passes just {0, -1}.
std::string Styled(int styles, const std::string& blocks, const std::vector<Run>& runs, const std::string& text) {
  // The literal is split after \x01 because a hex escape takes in every hex digit that follows,
  // and A is one. The split literals further down, such as "\x85" "12.000", need it for the same
  // reason.
  std::string s = "\x01" "A" + F(std::to_string(styles)) + F(std::to_string(runs.size() - 1)) + blocks;
  for (const Run& r : runs) s += F(std::to_string(r.start)) + F(std::to_string(r.style));
  return s + '\x02' + text;
}

// Times 12 plain, Times 12 bold, Sans 12 plain red, as a writer puts them.
const std::string kTimesBlock = Block(0x85, {"12.000", "13.000", "10.000", "Times"});
// Carries the face alone, as attributes that a block leaves out come from the block before it. It
// means Times 12 bold only when it follows kTimesBlock.
const std::string kBoldBlock = Block(0x82, {"1"});
const std::string kSansRedBlock = Block(0x8F, {"12.000", "15.000", "11.000", "Sans", "0", "65535", "0", "0"});

// "aa" Times, "BB" bold, "cc" Sans red.
const std::string kThreeRuns = Styled(3, kTimesBlock + kBoldBlock + kSansRedBlock, {{0, 0}, {2, 1}, {4, 2}, {7, -1}}, "aaBBcc");

// Shows only face bit 1 and whether red is non-zero, so other faces and colours need checks of
// their own. A font other than the two test fonts prints F and its number right before the size:
// F012 is font 0 at size 12.
std::string Letter(const StyleTableEntry& e) {
  std::string s = e.stFont == kTimes ? "T" : e.stFont == kSans ? "S" : "F" + std::to_string(e.stFont);
  s += std::to_string(e.stSize);
  if (e.stFace & 1) s += "b";
  if (e.stColor.red) s += "r";
  return s;
}

// "text|start=style ..." with the styles as font letter, size, b (bold), r
// (red); "text|plain" without a style record; the end mark is checked too.
std::string Describe(const char* string) {
  // A null string has a null text part, which std::string cannot be built from, so it is replaced
  // by an empty one.
  std::string out = std::string(GetStyledStringText(string) ? GetStyledStringText(string) : "") + "|";
  TEStyleRecord* record = CvtTextDataToStyleHandle(string);
  if (!record) return out + "plain";
  // The last entry is the end mark, not a run, so the loop stops one short of it and its position
  // is checked separately below.
  for (size_t i = 0; i + 1 < record->runs.size(); ++i) {
    if (i) out += " ";
    out += std::to_string(record->runs[i].startChar) + "=" + Letter(record->styleTable[record->runs[i].styleIndex]);
  }
  if (record->runs.back().startChar != GetStyledStringLength(string) + 1) out += " bad end mark";
  if (record->nRuns + 1 != static_cast<int>(record->runs.size())) out += " bad run count";
  DisposeTEStyleRecord(record);
  return out;
}

// Takes ownership: the bytes are copied up to the terminating zero and the string is freed, so the
// caller must not use s again.
std::string Take(StyledString s) {
  std::string bytes = s ? s : "(null)";
  DisposeStyledString(s);
  return bytes;
}

// Copies by the handle's size, so zero bytes in the contents are kept, unlike in Take. An empty
// handle gives "" and a null one "(null)", which lets the tests tell the two apart.
std::string TakeHandle(Handle h) {
  std::string bytes = h ? std::string(*h, static_cast<size_t>(GetHandleSize(h))) : "(null)";
  if (h) DisposeHandle(h);
  return bytes;
}

// The colour stays at zero, which is black, from the value initialisation.
TextStyle Style(int16_t font, uint8_t face, int16_t size) {
  TextStyle s{};
  s.tsFont = font;
  s.tsFace = face;
  s.tsSize = size;
  return s;
}

class StyledStrings : public TextFontsTest {};

// Runs the same queries over null, plain, empty and styled input. For unstyled input the header
// length is 0 and the text part is the string itself; for kThreeRuns the header is everything but
// the last six bytes, 0x02 included.
TEST_F(StyledStrings, QueriesTellPlainFromStyled) {
  const std::string noEnd = "\x01" "A1\x03";
  struct Case {
    const char* string;
    bool styled;
    const char* text;
    int32_t header;
  } cases[] = {
      {nullptr, false, nullptr, 0},
      {"plain", false, "plain", 0},
      {"", false, "", 0},
      {kThreeRuns.c_str(), true, "aaBBcc", static_cast<int32_t>(kThreeRuns.size() - 6)},
      {noEnd.c_str(), true, "", static_cast<int32_t>(noEnd.size())},  // no 0x02: the text part is empty
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.string ? c.string : "null");
    EXPECT_EQ(IsStyledString(c.string), c.styled);
    EXPECT_EQ(GetStyledStringHeaderLength(c.string), c.header);
    if (c.text) {
      EXPECT_STREQ(GetStyledStringText(c.string), c.text);
    } else {
      EXPECT_EQ(GetStyledStringText(c.string), nullptr);
    }
    EXPECT_EQ(GetStyledStringLength(c.string), c.text ? static_cast<int32_t>(std::strlen(c.text)) : 0);
    int32_t rest = -1;
    // Compares addresses, not characters: skipping must land on the very byte where the text part
    // starts. Passing the header length plus 4 has to leave 4, and rest begins at -1 so that a
    // call that did not set it would show.
    EXPECT_EQ(SkipStyledStringHeader(c.string, c.header + 4, &rest), GetStyledStringText(c.string));
    EXPECT_EQ(rest, 4);
    if (!c.styled) {
      EXPECT_EQ(CvtTextDataToStyleHandle(c.string), nullptr);
    }
  }
}

// Pins the exact bytes written for one run: both counts are 1, the sizes carry three decimals, the
// run is 0 with style 0, and the end mark is 3 with -1, since "ab" has two characters. Reading the
// same bytes back must give whole numbers again.
TEST_F(StyledStrings, OneStyleTextHasTheDocumentedBytes) {
  const TextStyle times = Style(kTimes, 0, 12);
  const std::string expected = std::string("\x01" "A1\x03" "1\x03") + "\x85" "12.000\x03" "13.000\x03" "10.000\x03" +
                               "Times\x03" "0\x03" "0\x03" "3\x03" "-1\x03" "\x02" "ab";
  EXPECT_EQ(Take(MakeStyleRunsFromString("ab", &times)), expected);

  TEStyleRecord* record = CvtTextDataToStyleHandle(expected.c_str());
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->nStyles, 1);
  ASSERT_EQ(record->nRuns, 1);
  const StyleTableEntry& e = record->styleTable[0];
  EXPECT_EQ(e.stFont, kTimes);
  EXPECT_EQ(e.stSize, 12);
  EXPECT_EQ(e.stHeight, 13);
  EXPECT_EQ(e.stAscent, 10);
  EXPECT_EQ(e.stFace, 0);
  // Counts the runs that use this style.
  EXPECT_EQ(e.stCount, 1);
  EXPECT_EQ(record->runs[0].startChar, 0);
  EXPECT_EQ(record->runs[1].startChar, 3);
  EXPECT_EQ(record->runs[1].styleIndex, -1);
  DisposeTEStyleRecord(record);
}

// Covers what reading adds or corrects: defaults for the first block, attributes carried over from
// the block before, scaling, merging of neighbouring runs and repair of the end mark. In the
// merging case runs 0 and 3 share style 0 and become one, so its use count is 1 and not 2.
TEST_F(StyledStrings, ReadingFillsAbsentAttributesAndScales) {
  struct Case {
    const char* name;
    std::string string;
    int16_t resolution;
    std::vector<StyleTableEntry> styles;  // stCount, lineHeight, ascent, font, face, size, colour
    std::string runs;
  } cases[] = {
      {"a first block with flags 0x80 only is size 12, font 0, plain, black",
       Styled(2, Block(0x80, {}) + Block(0x80, {}), {{0, 0}, {1, 1}, {3, -1}}, "ab"), 72,
       {{1, 0, 0, 0, 0, 12, {0, 0, 0}}, {1, 0, 0, 0, 0, 12, {0, 0, 0}}}, "ab|0=F012 1=F012"},
      {"a colour-only block keeps the font and sizes of the one before",
       Styled(2, kTimesBlock + Block(0x88, {"1", "2", "3"}), {{0, 0}, {1, 1}, {3, -1}}, "ab"), 72,
       {{1, 13, 10, kTimes, 0, 12, {0, 0, 0}}, {1, 13, 10, kTimes, 0, 12, {1, 2, 3}}}, "ab|0=T12 1=T12r"},
      {"144 dpi doubles sizes, heights and ascents; fractions are cut first",
       Styled(1, Block(0x85, {"12.900", "13.700", "10.200", "Times"}), {{0, 0}, {3, -1}}, "ab"), 144,
       {{1, 26, 20, kTimes, 0, 24, {0, 0, 0}}}, "ab|0=T24"},
      {"neighbouring runs of one style are merged and uses recounted",
       Styled(2, kTimesBlock + kBoldBlock, {{0, 0}, {3, 0}, {5, 1}, {7, -1}}, "abcdef"), 72,
       {{1, 13, 10, kTimes, 0, 12, {0, 0, 0}}, {1, 13, 10, kTimes, 1, 12, {0, 0, 0}}}, "abcdef|0=T12 5=T12b"},
      {"a wrong end mark is put at the text length plus one",
       Styled(1, kTimesBlock, {{0, 0}, {99, -1}}, "abc"), 72, {{1, 13, 10, kTimes, 0, 12, {0, 0, 0}}}, "abc|0=T12"},
      {"an unknown font name gives font 1", Styled(1, Block(0x85, {"12", "0", "0", "Nowhere"}), {{0, 0}, {2, -1}}, "x"),
       72, {{1, 0, 0, 1, 0, 12, {0, 0, 0}}}, "x|0=F112"},
      {"no styles and no runs", Styled(0, "", {{0, -1}}, "ab"), 72, {}, "ab|"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Must come before the read, which does the scaling. At 144 dpi a size of 12.900 is first cut
    // to 12 and then doubled to 24; doubling first would give 25.
    SetResolution(c.resolution);
    TEStyleRecord* record = CvtTextDataToStyleHandle(c.string.c_str());
    ASSERT_NE(record, nullptr);
    // Fatal on purpose, because the loop below indexes both tables by the same i.
    ASSERT_EQ(record->styleTable.size(), c.styles.size());
    EXPECT_EQ(record->nStyles, static_cast<int16_t>(c.styles.size()));
    for (size_t i = 0; i < c.styles.size(); ++i) {
      const StyleTableEntry& got = record->styleTable[i];
      const StyleTableEntry& want = c.styles[i];
      EXPECT_EQ(got.stCount, want.stCount) << i;
      EXPECT_EQ(got.stHeight, want.stHeight) << i;
      EXPECT_EQ(got.stAscent, want.stAscent) << i;
      EXPECT_EQ(got.stFont, want.stFont) << i;
      EXPECT_EQ(got.stFace, want.stFace) << i;
      EXPECT_EQ(got.stSize, want.stSize) << i;
      EXPECT_EQ(got.stColor.red, want.stColor.red) << i;
      EXPECT_EQ(got.stColor.green, want.stColor.green) << i;
      EXPECT_EQ(got.stColor.blue, want.stColor.blue) << i;
    }
    DisposeTEStyleRecord(record);
    // Describe reads the string a second time, so it has to run while the case's resolution is
    // still set; that is why 144 dpi shows T24.
    EXPECT_EQ(Describe(c.string.c_str()), c.runs);
    SetResolution(72);
  }
}

// Each header here breaks one rule of the format. Reading must refuse it as a whole, without using
// the parts that still make sense, and the other calls must fall back to the text part without
// styles.
TEST_F(StyledStrings, DamagedHeadersLeaveTheStringAndShowItsTextPlain) {
  const std::string longField = std::string(300, '1');
  struct Case {
    const char* name;
    std::string string;
    std::string shown;  // what normalising keeps
  } cases[] = {
      {"byte after the runs is not 0x02", std::string(), "ab"},
      {"a run names a style past the table", Styled(1, kTimesBlock, {{0, 1}, {3, -1}}, "ab"), "ab"},
      {"a negative style index", Styled(1, kTimesBlock, {{0, -1}, {3, -1}}, "ab"), "ab"},
      {"a run starts past the text", Styled(1, kTimesBlock, {{0, 0}, {5, 0}, {3, -1}}, "ab"), "ab"},
      {"runs out of order", Styled(2, kTimesBlock + kBoldBlock, {{2, 0}, {1, 1}, {4, -1}}, "abc"), "abc"},
      {"a negative first run", Styled(1, kTimesBlock, {{-4, 0}, {3, -1}}, "ab"), "ab"},
      {"a huge style count", "\x01" "A99999999\x03" "1\x03\x80" "0\x03" "0\x03" "0\x03" "-1\x03\x02" "ab", "ab"},
      {"a negative run count", "\x01" "A1\x03" "-3\x03\x80" "0\x03" "-1\x03\x02" "ab", "ab"},
      {"a run count past the header", "\x01" "A1\x03" "30000\x03\x80" "0\x03" "0\x03\x02" "ab", "ab"},
      {"a field longer than 253 bytes", "\x01" "A" + longField + "\x03" "0\x03\x02" "ab", "ab"},
      {"no header end", "\x01" "A1\x03" "1\x03\x85" "12", ""},
      {"the marker alone", "\x01", ""},
      {"no counts at all", "\x01" "A\x02" "ab", "ab"},
      {"a text part that starts with a marker again", Styled(1, kTimesBlock, {{0, 9}, {3, -1}}, "\x01\x01" "ab"), "ab"},
  };
  // The first case: an extra byte between the runs and the header end.
  cases[0].string = "\x01" "A1\x03" "1\x03" + kTimesBlock + "0\x03" "0\x03" "3\x03" "-1\x03" "X\x02" "ab";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A writable copy with its terminator, so that a change made in place by the reader would show
    // in the comparison with before.
    std::vector<char> bytes(c.string.begin(), c.string.end());
    bytes.push_back(0);
    const std::vector<char> before = bytes;
    EXPECT_EQ(CvtTextDataToStyleHandle(bytes.data()), nullptr);
    EXPECT_EQ(bytes, before);  // never overwritten
    // The 7 is only a marker value: when no style is found the call returns 0 and must leave the
    // caller's style as it was.
    TextStyle style = Style(7, 0, 7);
    EXPECT_EQ(GetStyledStringStyleAt(bytes.data(), 0, &style), 0);
    EXPECT_EQ(style.tsFont, 7);
    char out[64];
    ASSERT_TRUE(NormalizeStyledString(bytes.data(), out, sizeof out));
    // When the text part itself starts with 0x01 bytes, normalising drops them, so "\x01\x01ab"
    // gives "ab". Otherwise the result would again begin with the byte that opens a header.
    EXPECT_EQ(std::string(out), c.shown);
    // The editing calls treat the text as plain.
    const std::string copy = Take(CopyStyledSubstring(bytes.data(), 0, 99, nullptr));
    // The end of 99 lies past the text and is cut to it, so the copy is the whole text part with
    // no header in front.
    EXPECT_EQ(copy, GetStyledStringText(bytes.data()));
  }
}

// Writes a record of three styles and four runs as a header, joins it to matching text and reads
// it back. The use counts start at 0 in the table and are worked out from the runs on reading:
// style 0 serves the first and last run and gets 2, the others 1.
TEST_F(StyledStrings, WritingARecordRoundTrips) {
  TEStyleRecord* record = NewTEStyleRecord();
  record->styleTable = {{0, 13, 10, kTimes, 0, 12, {0, 0, 0}},
                    {0, 13, 10, kTimes, 3, 12, {0, 0, 0}},
                    {0, 17, 12, kSans, 2, 14, {65535, 0, 9}}};
  record->runs = {{0, 0}, {2, 1}, {4, 2}, {6, 0}, {9, -1}};
  // The text has 8 characters, which agrees with the end mark at 9.
  SetStyleRecordLength(record, 8);
  const std::string header = TakeHandle(StyleRecordToStyledHeader(record, nullptr));
  const std::string string = header + "aaBBccdd";
  TEStyleRecord* back = CvtTextDataToStyleHandle(string.c_str());
  ASSERT_NE(back, nullptr);
  ASSERT_EQ(back->styleTable.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(SameStyleEntry(back->styleTable[i], record->styleTable[i])) << i;
    EXPECT_EQ(back->styleTable[i].stHeight, record->styleTable[i].stHeight) << i;
    EXPECT_EQ(back->styleTable[i].stAscent, record->styleTable[i].stAscent) << i;
    EXPECT_EQ(back->styleTable[i].stCount, i == 0 ? 2 : 1) << i;
  }
  ASSERT_EQ(back->runs.size(), record->runs.size());
  for (size_t i = 0; i < record->runs.size(); ++i) {
    EXPECT_EQ(back->runs[i].startChar, record->runs[i].startChar) << i;
    EXPECT_EQ(back->runs[i].styleIndex, record->runs[i].styleIndex) << i;
  }
  // Only what differs from the block before is written.
  EXPECT_EQ(header.find(std::string("\x82" "3\x03")) != std::string::npos, true);
  DisposeTEStyleRecord(back);

  // One run and an out style: no header, the style goes out.
  TEStyleRecord* single = NewTEStyleRecord();
  const TextStyle sans = Style(kSans, 2, 14);
  ResetScoreStyleRecord(single, &sans, 5);
  TextStyle out{};
  // The handle is empty, not null, as TakeHandle would otherwise give "(null)". A caller can
  // therefore put the text after it without a special case and gets a plain string.
  EXPECT_EQ(TakeHandle(StyleRecordToStyledHeader(single, &out)), "");
  EXPECT_EQ(out.tsFont, kSans);
  EXPECT_EQ(out.tsFace, 2);
  EXPECT_EQ(out.tsSize, 14);
  EXPECT_EQ(Describe((TakeHandle(StyleRecordToStyledHeader(single, nullptr)) + "hello").c_str()), "hello|0=S14");
  DisposeTEStyleRecord(single);
  DisposeTEStyleRecord(record);
}

// Offsets count characters of the text from 0, without the header. In "aaBBcc" offset 3 is the
// second B and gives bold, while 6, the text length, is already outside and finds nothing, so the
// style keeps its zeros.
TEST_F(StyledStrings, StyleAtAnOffset) {
  struct Case {
    const char* string;
    int32_t offset;
    int16_t found;
    int16_t font;
    uint8_t face;
  } cases[] = {
      {kThreeRuns.c_str(), 0, 1, kTimes, 0}, {kThreeRuns.c_str(), 3, 1, kTimes, 1},
      {kThreeRuns.c_str(), 5, 1, kSans, 0},  {kThreeRuns.c_str(), 6, 0, 0, 0},
      {kThreeRuns.c_str(), -1, 0, 0, 0},     {"plain", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    TextStyle style{};
    EXPECT_EQ(GetStyledStringStyleAt(c.string, c.offset, &style), c.found);
    EXPECT_EQ(style.tsFont, c.font);
    EXPECT_EQ(style.tsFace, c.face);
  }
}

// Copies from a start up to but not including an end, with the runs moved to the new start. Taking
// 1 to 5 out of "aaBBcc" gives "aBBc", where the bold run goes from 2 to 1 and the red one from 4
// to 3. An empty or reversed range gives an empty string, and plain text stays plain although a
// base style is passed.
TEST_F(StyledStrings, CopyingARange) {
  const TextStyle base = Style(kSans, 0, 12);
  struct Case {
    const char* string;
    int32_t from, to;
    std::string expected;
  } cases[] = {
      {kThreeRuns.c_str(), 2, 4, "BB|0=T12b"},
      {kThreeRuns.c_str(), 1, 5, "aBBc|0=T12 1=T12b 3=S12r"},
      {kThreeRuns.c_str(), 0, 6, "aaBBcc|0=T12 2=T12b 4=S12r"},
      {kThreeRuns.c_str(), 4, 99, "cc|0=S12r"},
      {kThreeRuns.c_str(), 3, 3, "|plain"},
      {kThreeRuns.c_str(), 5, 2, "|plain"},
      {"plain text", 1, 4, "lai|plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    EXPECT_EQ(Describe(Take(CopyStyledSubstring(c.string, c.from, c.to, &base)).c_str()), c.expected);
  }
  SetResolution(300);
  const std::string at300 = Take(CopyStyledSubstring(kThreeRuns.c_str(), 2, 4, &base));
  EXPECT_EQ(GetResolution(), 300);  // worked at 72 dpi, put back
  SetResolution(72);
  // Read at 72 dpi, the copy made at 300 still shows size 12, so the resolution in force during
  // the call has not leaked into the stored sizes.
  EXPECT_EQ(Describe(at300.c_str()), "BB|0=T12b");

  // The range header with an out style names no run at the start.
  TEStyleRecord* record = CvtTextDataToStyleHandle(kThreeRuns.c_str());
  ASSERT_NE(record, nullptr);
  TextStyle out{};
  EXPECT_EQ(TakeHandle(StyledHeaderForRange(record, 2, 4, &base, &out)), "");
  EXPECT_EQ(out.tsFace, 1);
  // The range 3 to 6 is "Bcc". Its first run is left out of the header, and the red run, at 4 in
  // the source, is listed at 1.
  EXPECT_EQ(Describe((TakeHandle(StyledHeaderForRange(record, 3, 6, &base, &out)) + "Bcc").c_str()), "Bcc|1=S12r");
  DisposeTEStyleRecord(record);
}

// Removes the characters from a start up to an end and closes the gap between the runs. Deleting 1
// to 5 from "aaBBcc" leaves "ac": the bold run has lost all its text and disappears, and the red
// run moves to 1. Deleting everything leaves an empty string with no header.
TEST_F(StyledStrings, DeletingARange) {
  struct Case {
    const char* string;
    int32_t from, to, length;
    std::string expected;
  } cases[] = {
      {kThreeRuns.c_str(), 2, 4, 6, "aacc|0=T12 2=S12r"},
      {kThreeRuns.c_str(), 1, 5, 6, "ac|0=T12 1=S12r"},
      {kThreeRuns.c_str(), 0, 2, 6, "BBcc|0=T12b 2=S12r"},
      {kThreeRuns.c_str(), 3, 99, 6, "aaB|0=T12 2=T12b"},
      {kThreeRuns.c_str(), 0, 6, 6, "|plain"},
      {kThreeRuns.c_str(), 1, 2, 400, "aBBcc|0=T12 1=T12b 3=S12r"},  // a length past the text is cut to it
      {"plain", 1, 3, 5, "pin|plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + ".." + std::to_string(c.to));
    EXPECT_EQ(Describe(Take(DeleteStyledRange(c.string, c.from, c.to, c.length)).c_str()), c.expected);
  }
}

// Follows the run table through an insertion. Putting the two Sans letters at 1 splits the first
// Times run: it ends at 1, the new run takes 1 and 2, Times starts again at 3, and the later runs
// move from 2 and 4 to 4 and 6. A new run with the style of its neighbour is joined to it instead.
TEST_F(StyledStrings, InsertingText) {
  const TextStyle bold = Style(kTimes, 1, 12);
  const TextStyle sans = Style(kSans, 0, 12);
  const std::string xyBold = Take(MakeStyleRunsFromString("XY", &bold));
  const std::string xySans = Take(MakeStyleRunsFromString("XY", &sans));
  struct Case {
    const char* name;
    std::string source;
    std::string destination;
    int32_t position;
    std::string expected;
  } cases[] = {
      {"inside a run: that run starts again after", xySans, kThreeRuns, 1, "aXYaBBcc|0=T12 1=S12 3=T12 4=T12b 6=S12r"},
      {"at a run of the same style: merged", xyBold, kThreeRuns, 2, "aaXYBBcc|0=T12 2=T12b 6=S12r"},
      {"past the end appends", xySans, kThreeRuns, 99, "aaBBccXY|0=T12 2=T12b 4=S12r 6=S12"},
      {"a negative position prepends", xySans, kThreeRuns, -5, "XYaaBBcc|0=S12 2=T12 4=T12b 6=S12r"},
      {"a styled source into plain text styles it all", xySans, "aaa", 1, "aXYaa|0=S12"},
      {"plain text into a run takes that run's style", "xy", kThreeRuns, 3, "aaBxyBcc|0=T12 2=T12b 6=S12r"},
      {"plain text at a run's start takes that run's style", "xy", kThreeRuns, 2, "aaxyBBcc|0=T12 2=T12b 6=S12r"},
      {"plain into plain", "xy", "abc", 1, "axybc|plain"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both lengths count text characters only, so they come from GetStyledStringLength and not
    // from the size of the whole string.
    const std::string result = Take(InsertStyledText(c.source.c_str(), GetStyledStringLength(c.source.c_str()),
                                                     c.destination.c_str(), c.position,
                                                     GetStyledStringLength(c.destination.c_str())));
    EXPECT_EQ(Describe(result.c_str()), c.expected);
  }
  // Two runs of a styled source keep their own text in plain surroundings.
  const std::string twoRuns = Styled(2, kTimesBlock + kBoldBlock, {{0, 0}, {1, 1}, {3, -1}}, "XY");
  // The plain text before the insertion takes the source's first style and the text after it the
  // last one: Times covers "aX" and bold covers "Yaa".
  EXPECT_EQ(Describe(Take(InsertStyledText(twoRuns.c_str(), 2, "aaa", 1, 3)).c_str()), "aXYaa|0=T12 2=T12b");
  // A source length of 0 gives the destination as it was.
  EXPECT_EQ(Take(InsertStyledText(xySans.c_str(), 0, kThreeRuns.c_str(), 1, 6)), kThreeRuns);
}

// Appending returns a new string and frees the one passed in, so the result must be assigned back
// to target and no older pointer may be used.
TEST_F(StyledStrings, AppendingFreesTheTarget) {
  const TextStyle times = Style(kTimes, 0, 12);
  const TextStyle sans = Style(kSans, 0, 12);
  StyledString target = MakeStyleRunsFromString("ab", &times);
  target = AppendPlainTextWithStyle("xy", &sans, target);
  EXPECT_EQ(Describe(target), "abxy|0=T12 2=S12");
  // Characters 1 to 4 of the source are "aBB". They land at offset 4, so their runs start at 4 and
  // 5.
  target = AppendStyledSubstring(kThreeRuns.c_str(), 1, 4, target);
  EXPECT_EQ(Describe(target), "abxyaBB|0=T12 2=S12 4=T12 5=T12b");
  DisposeStyledString(target);  // the sanitizer finds the freed intermediates
  // A string that already has a header keeps its own styles; the Sans style passed along is not
  // applied.
  EXPECT_EQ(Describe(Take(MakeStyleRunsFromString(kThreeRuns.c_str(), &sans)).c_str()), "aaBBcc|0=T12 2=T12b 4=S12r");
}

// Turns a styled string into text where 0x03 closes each run, and back again with the original
// supplying the styles. On the way back the marks are removed and set where the next run starts:
// "BQQB" between two marks moves the red run from 4 to 6.
TEST_F(StyledStrings, RunMarkedTextSplitsAndJoins) {
  const int32_t length = static_cast<int32_t>(kThreeRuns.size());
  const std::string marked = TakeHandle(StyledStringToRunMarkedText(kThreeRuns.c_str(), length));
  // The literal needs the explicit length of 9 before the terminating zero is added, since the
  // handle's size includes that zero.
  EXPECT_EQ(marked, std::string("aa\x03" "BB\x03" "cc\x03", 9) + '\0');
  struct Case {
    const char* name;
    std::string marked;
    std::string expected;
  } cases[] = {
      {"unchanged", marked.c_str(), "aaBBcc|0=T12 2=T12b 4=S12r"},
      {"text inside a run widens it", "aa\x03" "BQQB\x03" "cc\x03", "aaBQQBcc|0=T12 2=T12b 6=S12r"},
      {"a run emptied", "aa\x03\x03" "cc\x03", "aacc|0=T12 2=T12b 2=S12r"},
      {"marks past the runs are dropped", "a\x03" "b\x03" "c\x03" "d\x03" "e", "abcde|0=T12 1=T12b 2=S12r"},
      {"fewer marks than runs", "abcd", "abcd|0=T12 2=T12b"},
  };
  // An emptied run stays in the table, so two runs then start at 2. Without marks the runs keep
  // their old starts, and the red run, which would begin at 4 in the four-letter "abcd", is gone.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string joined = TakeHandle(StyledStringFromRunMarkedText(kThreeRuns.c_str(), length, c.marked.c_str()));
    ASSERT_FALSE(joined.empty());
    EXPECT_EQ(joined.back(), '\0');
    EXPECT_EQ(Describe(joined.c_str()), c.expected);
  }
  EXPECT_EQ(TakeHandle(StyledStringToRunMarkedText("plain", 5)), std::string("plain", 6));
  // With a plain original there are no runs to place, so 0x03 is kept as an ordinary character.
  EXPECT_EQ(TakeHandle(StyledStringFromRunMarkedText("plain", 5, "a\x03" "b")), std::string("a\x03" "b", 4));
}

// The length passed in counts the whole string with its header, and the handle receives the text
// part without a terminating zero. A null string gives an empty handle, not a null one.
TEST_F(StyledStrings, TextHandleHoldsTheTextPartOnly) {
  EXPECT_EQ(TakeHandle(GetStyledStringTextHandle(kThreeRuns.c_str(), static_cast<int32_t>(kThreeRuns.size()))), "aaBBcc");
  EXPECT_EQ(TakeHandle(GetStyledStringTextHandle("plain", 3)), "pla");
  EXPECT_EQ(TakeHandle(GetStyledStringTextHandle(nullptr, 3)), "");
}

// A readable header is written anew from its parsed styles, so "12" becomes "12.000" and the
// result equals what MakeStyleRunsFromString writes. A plain string is refused with false, unlike
// a damaged styled one, which gives its text and true.
TEST_F(StyledStrings, NormalisingRebuildsTheHeader) {
  // Sizes written as integers come back in the writer's form.
  const std::string loose = Styled(1, Block(0x85, {"12", "13", "10", "Times"}), {{0, 0}, {3, -1}}, "ab");
  char out[128];
  ASSERT_TRUE(NormalizeStyledString(loose.c_str(), out, sizeof out));
  const TextStyle times = Style(kTimes, 0, 12);
  EXPECT_EQ(std::string(out), Take(MakeStyleRunsFromString("ab", &times)));
  // No room for the header: the text alone, cut between characters.
  const std::string accented = Styled(1, kTimesBlock, {{0, 0}, {4, -1}}, "a\xC3\xA9");
  // Three bytes leave room for two and the terminator. The accented letter takes two bytes after
  // the "a", so it would be cut in half and is dropped whole.
  ASSERT_TRUE(NormalizeStyledString(accented.c_str(), out, 3));
  EXPECT_STREQ(out, "a");
  EXPECT_FALSE(NormalizeStyledString("plain", out, sizeof out));
}

// Reads stored strings through the stream with the text layer's functions installed, and expects
// the same results as from normalising directly. The damaged string names style 5 in a table of
// one, so only its text arrives.
TEST_F(StyledStrings, TheScoreStreamNormalisesThroughTheTextLayer) {
  ScopedScoreStreamHost host(TextLayerStreamProcs());
  const uint16_t savedVersion = CurrentFileVersion;
  CurrentFileVersion = 2404;
  const std::string loose = Styled(1, Block(0x85, {"12", "13", "10", "Times"}), {{0, 0}, {3, -1}}, "ab");
  const std::string damaged = Styled(1, kTimesBlock, {{0, 5}, {3, -1}}, "ab");
  const TextStyle times = Style(kTimes, 0, 12);
  const std::string rebuilt = Take(MakeStyleRunsFromString("ab", &times));
  for (const auto& [stored, expected] : {std::pair{loose, rebuilt}, std::pair{damaged, std::string("ab")}}) {
    // The stored form is one length byte followed by the string, so a test string must stay below
    // 256 bytes.
    std::vector<uint8_t> bytes{static_cast<uint8_t>(stored.size())};
    bytes.insert(bytes.end(), stored.begin(), stored.end());
    Handle h = HandleWith(bytes);
    ASSERT_TRUE(BeginHandleStreamRead(h));
    // Reading at 300 dpi must still give the header written at 72 and must leave the resolution at
    // 300.
    SetResolution(300);
    char buffer[128];
    ASSERT_TRUE(ReadTextString(buffer, sizeof buffer));
    EXPECT_EQ(GetResolution(), 300);
    SetResolution(72);
    EXPECT_EQ(std::string(buffer), expected);
    // The stream state is dropped before the handle it reads from is disposed of.
    PopStreamState();
    DisposeHandle(h);
  }
  CurrentFileVersion = savedVersion;
}

// Checks the function table first as a value and then as installed by InitTextLayer. The installed
// table is shared state, so the test requires that none is there at the start and removes its own
// at the end.
TEST_F(StyledStrings, StartingTheLayerFillsTheStreamSlots) {
  const ScoreStreamHostProcs procs = TextLayerStreamProcs();
  EXPECT_EQ(procs.NormalizeStyledString, &NormalizeStyledString);
  EXPECT_EQ(procs.SetFontNotFoundHook, &SetFontLookupHook);
  EXPECT_EQ(procs.ParseCharsetList, nullptr);  // the engraving's
  ASSERT_FALSE(ScoreStreamHostTable().IsInstalled());
  InitTextLayer();
  EXPECT_TRUE(ScoreStreamHostTable().IsInstalled());
  EXPECT_EQ(ScoreStreamHost().NormalizeStyledString, &NormalizeStyledString);
  EXPECT_EQ(TextStylePrefs().ioBufferSize, 1048576);  // the preferences are filled too
  UninstallScoreStreamHostProcs();
}

// One text edit record goes through all the steps, as each InsertStyledString replaces its earlier
// text and styles. StyledStringFromTE takes a size limit, with 0 for none, and an optional style
// that receives the formatting when a single style covers the text.
TEST_F(StyledStrings, TextEditRecordsTakeAndGiveStyledStrings) {
  const TextStyle sans = Style(kSans, 0, 0);
  const TextStyle times = Style(kTimes, 0, 12);
  const TextStyle bold = Style(kTimes, 1, 12);
  StyledTextRecord* te = NewStyledTERecord();
  InsertStyledString(te, kThreeRuns.c_str(), static_cast<int32_t>(kThreeRuns.size()), &sans);
  EXPECT_EQ(te->text, "aaBBcc");
  EXPECT_EQ(Describe(Take(StyledStringFromTE(te, 0, nullptr)).c_str()), "aaBBcc|0=T12 2=T12b 4=S12r");
  // Too long for the limit: the header goes and the text is cut.
  EXPECT_EQ(Take(StyledStringFromTE(te, 4, nullptr)), "aaB");

  // Plain bytes take the given style, size 0 becoming 12.
  InsertStyledString(te, "hello", 5, &sans);
  EXPECT_EQ(Describe(Take(StyledStringFromTE(te, 0, nullptr)).c_str()), "hello|0=S12");
  TextStyle out{};
  EXPECT_EQ(Take(StyledStringFromTE(te, 0, &out)), "hello");  // one style: stored plain, style given out
  EXPECT_EQ(out.tsFont, kSans);
  EXPECT_EQ(out.tsSize, 12);
  // A damaged header shows its text part.
  const std::string damaged = Styled(1, kTimesBlock, {{0, 4}, {3, -1}}, "ab");
  InsertStyledString(te, damaged.c_str(), static_cast<int32_t>(damaged.size()), &times);
  EXPECT_EQ(te->text, "ab");
  // Nothing: the text goes and the style stays for what is typed next.
  InsertStyledString(te, nullptr, 0, &bold);
  EXPECT_EQ(te->text, "");
  // Fatal on purpose, because the next check reads entry 0.
  ASSERT_EQ(te->styles->styleTable.size(), 1u);
  EXPECT_EQ(te->styles->styleTable[0].stFace, 1);

  // Band texts: strings laid one after the other over the assembled text.
  InsertStyledString(te, "ab cd", 5, &times);
  // Only styles are laid over the text, starting at the given offset. The space at offset 2 comes
  // out bold although "ab" does not contain it, so the style runs on until "cd" begins at 3.
  ApplyStyledStringToTE(te, "ab", 0, &bold);
  const std::string cd = Styled(1, kSansRedBlock, {{0, 0}, {3, -1}}, "cd");
  ApplyStyledStringToTE(te, cd.c_str(), 3, &times);
  EXPECT_EQ(Describe(Take(StyledStringFromTE(te, 0, nullptr)).c_str()), "ab cd|0=T12b 3=S12r");
  // A first run after the start: the default style covers the text before it.
  InsertStyledString(te, "xxyy", 4, &bold);
  const std::string late = Styled(1, kSansRedBlock, {{1, 0}, {3, -1}}, "yy");
  // The string is laid at 2 and its first run starts at 1, so red begins at 3 and the default
  // Times covers the one character at 2.
  ApplyStyledStringToTE(te, late.c_str(), 2, &times);
  EXPECT_EQ(Describe(Take(StyledStringFromTE(te, 0, nullptr)).c_str()), "xxyy|0=T12b 2=T12 3=S12r");
  DisposeStyledTERecord(te);
}

}  // namespace
