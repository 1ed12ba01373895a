/*
 * Checks where a plain record's lines start, how tall they are, and how offsets, points and
 * highlight regions map onto each other. Tests build records with Make, whose fixed character size
 * of 7 by 14 units lets expected positions be worked out by hand, then change a setting, hook or
 * selection and read the outcome back through Starts or a query call. Hooks have to be installed
 * before the call that lays out the text. Two tests go further: one compares edited layouts with
 * fresh ones over random steps, the other makes allocations fail.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/regions/region.h"
#include "ui/text_editing/te_fixture.h"

namespace {

using te_test::TextEditTest;

class TELayout : public TextEditTest {};

// starts lists the byte offset of each line's beginning followed by the text length, the form that
// Starts returns.
struct BreakCase {
  const char* name;
  std::string text;
  int32_t width;  // each character is 7 wide
  std::vector<int32_t> starts;
};

// A line has to stay narrower than the width: at 70, ten characters measure exactly 70 and do not
// fit, so a long word is cut after nine (63). The same rule in UTF-8 cuts eleven two-byte
// characters at byte 18. When not even one character fits, each line still takes one, so layout
// moves forward even at width 0.
TEST_F(TELayout, BreaksLines) {
  const BreakCase cases[] = {
      {"empty text has no lines", "", 70, {0}},
      {"one short line", "abc", 70, {0, 3}},
      {"CR LF is one break, both bytes on the line", "abc\r\ndef", 70, {0, 5, 8}},
      {"LF CR is one break", "abc\n\rdef", 70, {0, 5, 8}},
      {"CR CR is two breaks", "abc\r\rdef", 70, {0, 4, 5, 8}},
      {"LF LF is two breaks", "ab\n\ncd", 70, {0, 3, 4, 6}},
      {"a final CR adds no line slot", "abc\r", 70, {0, 4}},
      {"words wrap, the blank stays on the upper line", "hello world foo", 70, {0, 6, 15}},
      {"a line exactly full wraps its last word", "aaaa bbbbb", 70, {0, 5, 10}},
      {"a word longer than the line is cut between characters", "abcdefghijklmnop", 70, {0, 9, 16}},
      {"characters wider than the line make one-character lines", "abc", 5, {0, 1, 2, 3}},
      {"a zero width gives one character a line", "ab", 0, {0, 1, 2}},
      {"UTF-8 long words are cut at character starts", "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9"
                                                       "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", 70, {0, 18, 22}},
      {"a long word after a short one moves down whole, then is cut", "ab cdefghijklmno", 70, {0, 3, 12, 16}},
      {"hard breaks inside wrapped text", "hello world\rfoo bar baz qux", 70, {0, 6, 12, 20, 27}},
  };
  for (const BreakCase& c : cases) {
    SCOPED_TRACE(c.name);
    TEHandle te = Make(c.text, c.width);
    ASSERT_NE(te, nullptr);
    EXPECT_EQ(Starts(te), c.starts);
  }
}

// The text is laid out once with wrapping by Make and again by TECalText after wrapping is off.
// The return at byte 15 belongs to the first line, so the second starts at 16.
TEST_F(TELayout, NoWrapBreaksOnlyAtReturns) {
  TEHandle te = Make("hello world foo\rbar", 70);
  TESetWordWrap(0, te);
  TECalText(te);
  EXPECT_EQ(Starts(te), (std::vector<int32_t>{0, 16, 19}));
}

TEST_F(TELayout, MayWrapHookKeepsALongLineWhole) {
  // Starts empty so that the hook is in place before the real text is laid out. Without the hook
  // this text would break at 6.
  TEHandle te = Make("", 70);
  (*te)->mayWrapHook = [](TEHandle, int32_t, int32_t) -> int16_t { return 0; };
  const std::string text = "hello world foo";
  TESetText(text.data(), static_cast<int32_t>(text.size()), te);
  EXPECT_EQ(Starts(te), (std::vector<int32_t>{0, 15}));
}

TEST_F(TELayout, HeightCountsTheEmptyLineAfterAFinalReturn) {
  TEHandle plain = Make("abc", 70);
  // Passing nLines and 0 spans the whole text, as the line numbers are inclusive and clamped.
  // "abc\r" has one stored line, yet measures 28 because the caret can stand on an empty line
  // below it.
  EXPECT_FLOAT_EQ(TEGetHeight((*plain)->nLines, 0, plain), 14);
  TEHandle withReturn = Make("abc\r", 70);
  EXPECT_FLOAT_EQ(TEGetHeight((*withReturn)->nLines, 0, withReturn), 28);
  TEHandle two = Make("ab\rcd\ref", 70);
  EXPECT_FLOAT_EQ(TEGetHeight(1, 2, two), 28);   // either order
  EXPECT_FLOAT_EQ(TEGetHeight(99, -5, two), 42); // clamped
}

TEST_F(TELayout, LineQueries) {
  TEHandle te = Make("ab\rcd\r", 70);  // lines 0..3, 3..6, and the empty one after
  EXPECT_EQ(LineOfOffset(0, te), 0);
  EXPECT_EQ(LineOfOffset(3, te), 1);
  EXPECT_EQ(LineOfOffset(6, te), 2);
  EXPECT_EQ(TEGetLineOfOffset(3, te), 0);  // the first line whose next start is at or after it
  EXPECT_EQ(TEGetLineOfOffset(4, te), 1);
  EXPECT_EQ(TEGetLineStart(1, te), 3);
  EXPECT_EQ(TEGetLineStart(2, te), -1);
  EXPECT_EQ(TEGetLineStart(-1, te), -1);
  // The copy is a zero-terminated block that includes the line's return, and the caller must
  // dispose it.
  Ptr line = TECopyLineText(1, te);
  ASSERT_NE(line, nullptr);
  EXPECT_STREQ(line, "cd\r");
  DisposePtr(line);
  EXPECT_EQ(TECopyLineText(2, te), nullptr);
}

TEST_F(TELayout, EmptyRecordPointAndOffset) {
  TEHandle te = Make("", 70);
  TEPoint p{};
  TEGetPoint(0, te, &p);
  EXPECT_EQ(p.h, 0);
  EXPECT_EQ(p.v, 14);
  EXPECT_EQ(TEGetOffset(Point{50, 30}, te), 0);
  TESetAlignment(teCenter, te);
  TEGetPoint(0, te, &p);
  EXPECT_EQ(p.h, 35);
}

TEST_F(TELayout, PointsOfOffsets) {
  TEHandle te = Make("hello world\r\nab", 70);  // lines: "hello ", "world\r\n", "ab"
  // v is the bottom of the caret's line, so the three lines give 14, 28 and 42. Offset 11 follows
  // "world", 5 characters or 35 units in. Offset 99 is past the end and is treated as 15, the text
  // length.
  struct { int32_t offset, h, v; } cases[] = {
      {0, 0, 14}, {3, 21, 14},
      {6, 42, 14},   // soft break: a plain record keeps the caret on the upper line
      {7, 7, 28}, {11, 35, 28},
      {13, 0, 42},   // after CR LF: the lower line
      {15, 14, 42}, {99, 14, 42},
  };
  for (auto c : cases) {
    SCOPED_TRACE(c.offset);
    TEPoint p{};
    TEGetPoint(c.offset, te, &p);
    EXPECT_EQ(p.h, c.h);
    EXPECT_EQ(p.v, c.v);
  }
  TEHandle ending = Make("ab\r", 70);
  TEPoint p{};
  TEGetPoint(3, ending, &p);
  EXPECT_EQ(p.h, 0);
  EXPECT_EQ(p.v, 28);
}

TEST_F(TELayout, JustificationMovesLines) {
  TEHandle te = Make("abcd\rabcdefghijklmn", 70);  // "abcd\r" (28 wide), then a 14-character word cut
  // "abcd" leaves 70 - 28 = 42 units of slack: half of it, 21, when centred and all of it when
  // flush right. The unknown value 7 behaves like the default.
  struct { int16_t just; int32_t h; } cases[] = {{teFlushDefault, 0}, {teFlushLeft, 0}, {teCenter, 21},
                                                 {teFlushRight, 42}, {7, 0}};
  for (auto c : cases) {
    SCOPED_TRACE(c.just);
    TESetAlignment(c.just, te);
    TEPoint p{};
    TEGetPoint(0, te, &p);
    EXPECT_EQ(p.h, c.h);
  }
  // A line as wide as the view: no offset.
  TESetAlignment(teCenter, te);
  TEPoint p{};
  TEGetPoint(5, te, &p);
  EXPECT_EQ(p.h, 3);  // 9 characters, 63 wide: slack 7, half truncated
}

TEST_F(TELayout, OffsetsAndPointsRoundTrip) {
  const std::string texts[] = {
      "hello world foo bar",
      "ab\r\rcd\r\nef\n",
      "\xE2\x82\xAC uro \xC3\xA9t\xC3\xA9 \xF0\x9F\x8E\xB5 note longwordlongword",
      "one\rtwo three four five six\r",
  };
  for (int16_t just : {teFlushDefault, teCenter, teFlushRight}) {
    for (const std::string& text : texts) {
      SCOPED_TRACE(text + " just " + std::to_string(just));
      TEHandle te = Make(text, 70);
      TESetAlignment(just, te);
      const uint8_t* bytes = reinterpret_cast<const uint8_t*>(text.data());
      for (int32_t o = 0; o <= static_cast<int32_t>(text.size()); ++o) {
        if (o < static_cast<int32_t>(text.size()) && (bytes[o] & 0xC0) == 0x80) continue;  // inside a character
        // The place between CR and LF is inside a single break and has no caret point of its own,
        // so it cannot round-trip.
        if (o > 0 && o < static_cast<int32_t>(text.size()) && bytes[o - 1] == '\r' && bytes[o] == '\n') continue;
        TEPoint p{};
        TEGetPoint(o, te, &p);
        EXPECT_EQ(TEGetOffset(Point{static_cast<int16_t>(p.v), static_cast<int16_t>(p.h)}, te), o) << "offset " << o;
      }
    }
  }
}

TEST_F(TELayout, OffsetsOfPoints) {
  TEHandle te = Make("abcdef\rxy", 70);
  // In the second line, which starts at offset 7, h 10 is nearer to 7 than to 14, so the point
  // gives offset 8.
  struct { int16_t h, v; int32_t offset; } cases[] = {
      {-5, 5, 0}, {3, 5, 0}, {4, 5, 1},  // nearest boundary; 3.5 splits them
      {200, 5, 6},                       // right of the line: its end before CR
      {0, -1, 0},                        // above the text
      {10, 20, 8}, {100, 100, 9},        // below the last line: the end
  };
  for (auto c : cases) {
    SCOPED_TRACE(std::to_string(c.h) + "," + std::to_string(c.v));
    EXPECT_EQ(TEGetOffset(Point{c.v, c.h}, te), c.offset);
  }
}

// Applies random edits to one record and, after each, sets the same text afresh in a second one;
// both must break at the same places. Offsets may be any byte, so edits can also split a CR LF
// pair or a two-byte character. The fixed seed makes a failing step repeatable.
TEST_F(TELayout, EditedLayoutEqualsAFreshOne) {
  std::mt19937 random(48);
  const char pieces[][12] = {"a", "bc ", " ", "\r", "\n", "\r\n", "word ", "\xC3\xA9", "xxxxxxxxx"};
  TEHandle te = Make("", 70);
  TEHandle fresh = Make("", 70);
  for (int step = 0; step < 400; ++step) {
    const int32_t length = (*te)->teLength;
    const int32_t a = length ? static_cast<int32_t>(random() % (length + 1)) : 0;
    if (random() % 3 == 0 && length > 0) {
      const int32_t b = static_cast<int32_t>(random() % (length + 1));
      // a and b are drawn independently, so the selection may be empty or have its ends reversed.
      SetSelectionFields(te, a, b);
      TEDelete(te);
    } else {
      SetSelectionFields(te, a, a);
      const char* piece = pieces[random() % std::size(pieces)];
      TEInsert(piece, static_cast<int32_t>(std::strlen(piece)), te);
    }
    const std::string now = Text(te);
    TESetText(now.data(), static_cast<int32_t>(now.size()), fresh);
    ASSERT_EQ(Starts(te), Starts(fresh)) << "step " << step << " text [" << now << "]";
  }
}

TEST_F(TELayout, SelectionRegion) {
  TEHandle te = Make("abcdef\rghijkl\rmnop", 70);  // lines 14 high, characters 7 wide, view 300 wide
  struct Probe { int16_t h, v; bool inside; };
  // Offset 1 to 3 covers h 7 to 21 on the first line, so 8 and 20 are inside, 6 and 22 outside.
  // Offset 9 is two characters into the second line, which puts that line's edge at 14.
  struct { int32_t start, end; std::vector<Probe> probes; } cases[] = {
      {1, 3, {{8, 5, true}, {20, 13, true}, {6, 5, false}, {22, 5, false}, {10, 15, false}}},
      // Two lines: the first to the view's right edge, the last from its left edge.
      {2, 9, {{15, 5, true}, {299, 5, true}, {13, 5, false}, {0, 20, true}, {13, 20, true}, {15, 20, false}}},
      // Three lines: a middle block across the whole view.
      {2, 16, {{0, 20, true}, {299, 20, true}, {0, 30, true}, {13, 30, true}, {15, 30, false}}},
      // To the end of the text: the last line runs to the right edge.
      {15, 18, {{8, 30, true}, {250, 30, true}, {6, 30, false}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.start) + ".." + std::to_string(c.end));
    RegionHandle region = TEGetHiliteRgn(c.start, c.end, te);
    ASSERT_NE(region, nullptr);
    for (const Probe& p : c.probes) EXPECT_EQ(PtInRgn(Point{p.v, p.h}, region), p.inside) << p.h << "," << p.v;
    DisposeRgn(region);
  }
  // Equal ends still give a region, an empty one, which the caller must dispose like the others.
  RegionHandle empty = TEGetHiliteRgn(4, 4, te);
  EXPECT_TRUE(EmptyRgn(empty));
  DisposeRgn(empty);
}

TEST_F(TELayout, LineCountHookSeesEveryChange) {
  TEHandle te = Make("", 70);
  // Static so that the captureless hook can reach it, and reset below because it keeps its value
  // if the test is run again.
  static int32_t lines;
  lines = 0;
  (*te)->lineCountHook = [](TEHandle, int32_t, int32_t count, int32_t before) {
    // The hook gets a signed change and the count before it, so adding up the changes must
    // reproduce nLines.
    EXPECT_EQ(before, lines);
    lines += count;
  };
  const std::string text = "one\rtwo\rthree";
  TESetText(text.data(), static_cast<int32_t>(text.size()), te);
  EXPECT_EQ(lines, 3);
  // Removes "\rtwo\r", leaving "onethree" on one line; the hook must report the loss of two lines.
  SetSelectionFields(te, 3, 8);
  TEDelete(te);
  EXPECT_EQ(lines, (*te)->nLines);
}

TEST_F(TELayout, ShortMemoryGivesNoRecordAndKeepsTheText) {
  const Rect r{0, 0, 100, 100};
  FailNextAllocationsForTesting(2);  // the block and its one retry
  EXPECT_EQ(TENew(&r, &r), nullptr);
  // Clears any failures still pending, so that Make below can allocate.
  FailNextAllocationsForTesting(0);
  TEHandle te = Make("aaa bbb ccc", 70);
  const std::vector<int32_t> starts = Starts(te);
  SetSelectionFields(te, 4, 4);
  FailNextAllocationsForTesting(1);
  // Would lengthen the text and add line starts. When memory fails, the text, the line starts and
  // the caret must all stay as they were, not just some of them.
  TEInsert("\r\r\r\r", 4, te);
  FailNextAllocationsForTesting(0);
  EXPECT_EQ(Text(te), "aaa bbb ccc");
  EXPECT_EQ(Starts(te), starts);
  EXPECT_EQ((*te)->selStart, 4);
}

}  // namespace
