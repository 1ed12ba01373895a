#include "engraving/drawing/bar_marks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/mirror.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/language.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/fpct_writer.h"
#include "pictures/pictures_init.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "score/time/measure_table.h"
#include "support/score_builder.h"

namespace {

class BarMarks : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    language_ = GetInterfaceLanguage();
  }
  void TearDown() override {
    SetInterfaceLanguage(language_);
    SetMirrorAxis(0);
    EngravingTest::TearDown();
  }
  int16_t language_ = 1;
};

// The text runs of a recorded drawing: each TEXT line's characters (music
// glyphs by their low byte) and its pen's x.
struct Run {
  std::string text;
  float x;
};
std::vector<Run> RecordedRuns(const std::string& picture) {
  std::vector<Run> runs;
  size_t at = 0;
  while ((at = picture.find("\nTEXT ", at)) != std::string::npos) {
    ++at;
    const size_t tab = picture.find('\t', at), quote = picture.find('"', at);
    if (tab == std::string::npos || quote == std::string::npos) break;
    Run run{};
    run.x = std::stof(picture.substr(tab + 1));
    for (size_t i = quote + 1; i < picture.size() && picture[i] != '"'; ++i) {
      const auto c = static_cast<unsigned char>(picture[i]);
      if (c == '\\') {
        run.text += picture[++i];
      } else if (c >= 0xE0) {  // three-byte UTF-8: a private-area glyph
        const int32_t code = ((c & 0x0F) << 12) | ((picture[i + 1] & 0x3F) << 6) | (picture[i + 2] & 0x3F);
        run.text += static_cast<char>(code & 0xFF);
        i += 2;
      } else if (c >= 0xC0) {
        const int32_t code = ((c & 0x1F) << 6) | (picture[i + 1] & 0x3F);
        run.text += static_cast<char>(code & 0xFF);
        i += 1;
      } else {
        run.text += static_cast<char>(c);
      }
    }
    runs.push_back(run);
  }
  return runs;
}

std::string Record(int16_t width, int16_t height, const std::function<void()>& draw) {
  InitPicturesLayer();
  GraphicsPort* port = NewWhitePort(width, height);
  const FRect frame{0, 0, static_cast<float>(width), static_cast<float>(height)};
  Handle picture = OpenFPCT(&frame);
  draw();
  SetGWorld(port);
  CloseFPCT();
  std::string text;
  if (picture) text.assign(*picture, static_cast<size_t>(GetHandleSize(picture)));
  if (picture) DisposeHandle(picture);
  DisposeGWorld(port);
  return text;
}

JumpMark MarkWithText(const char* text) {
  JumpMark mark{};
  std::snprintf(mark.text, sizeof mark.text, "%s", text);
  mark.style.tsFont = 3;
  mark.style.tsSize = 12;
  return mark;
}

std::vector<std::string> DrawnTexts(JumpMark mark) {
  const std::string picture = Record(400, 60, [&] {
    SetResolution(72);
    MoveTo(20, 40);
    DrawTextBlock(nullptr, nullptr, &mark, 12, true, false);
  });
  std::vector<std::string> texts;
  for (const Run& r : RecordedRuns(picture)) texts.push_back(r.text);
  return texts;
}

TEST_F(BarMarks, EndingSuffixesFollowTheInterfaceLanguage) {
  struct Case {
    int16_t language;
    int32_t n;
    const char* suffix;
  } cases[] = {
      {1, 0, ""},        {1, 1, "st time"},  {1, 2, "nd time"},  {1, 3, "rd time"},  {1, 4, "th time"},
      {1, 11, "th time"}, {1, 12, "th time"}, {1, 13, "th time"}, {1, 21, "st time"}, {1, 22, "nd time"},
      {1, 112, "th time"}, {1, 122, "nd time"}, {0, 1, "ere fois"}, {0, 2, "eme fois"}, {3, 5, ".te"},
      {4, 2, "o veces"},  {5, 2, ""},         {7, 9, "e keer"},
  };
  for (const Case& c : cases) {
    SetInterfaceLanguage(c.language);
    char out[16];
    std::memset(out, 'x', sizeof out);
    GetRepeatEndingSuffix(c.n, out);
    EXPECT_STREQ(c.suffix, out) << c.language << " " << c.n;
    EXPECT_LE(std::strlen(out), 9u);
  }
}

TEST_F(BarMarks, MacrosExpandInOnePass) {
  SetInterfaceLanguage(1);
  struct Case {
    const char* text;
    int16_t option, number, passLimit;
    std::vector<int> endings;
    std::vector<std::string> runs;
  } cases[] = {
      // The words, the segno, the words and the coda, in order.
      {"Dal Segno $S Al Coda $C", 0, 0, 0, {}, {"Dal Segno ", "%", " Al Coda ", "\xDE"}},
      {"$P$T", 1, 0, 0, {}, {"1st time"}},
      {"$P$T", 2, 20, 0, {}, {"21st time"}},
      {"$P$T", 1, 111, 0, {}, {"112th time"}},
      {"$P.", 3, 0, 0, {1, 3}, {"1, 3."}},
      {"$N x", 0, 0, 2, {}, {"3 x"}},
      // "$$" is one "$"; a "$" before a letter that is no macro draws neither.
      {"a$$b$qc", 0, 0, 0, {}, {"a$bc"}},
      // The endings in the music font, glyph by glyph.
      {"$#", 0, 0, 0, {1, 2}, {"1", ".", "2", "."}},
  };
  for (const Case& c : cases) {
    JumpMark mark = MarkWithText(c.text);
    mark.option = static_cast<uint8_t>(c.option);
    mark.number = c.number;
    mark.passLimit = c.passLimit;
    for (int e : c.endings) mark.endingFlags[e - 1] = 1;
    EXPECT_EQ(c.runs, DrawnTexts(mark)) << c.text;
  }
  // A repeat end played five times (its pass limit 4) shows "x5"; another
  // mark without an ending mode shows nothing for "$P".
  JumpMark repeat = MarkWithText("x$P");
  repeat.kind = kJumpRepeatEnd;
  repeat.passLimit = 4;
  EXPECT_EQ(std::vector<std::string>{"x5"}, DrawnTexts(repeat));
  repeat.kind = kJumpVoltaEnd;
  EXPECT_EQ(std::vector<std::string>{"x"}, DrawnTexts(repeat));
  // French numbers take their own suffix.
  SetInterfaceLanguage(0);
  JumpMark french = MarkWithText("$P$T");
  french.option = 1;
  EXPECT_EQ(std::vector<std::string>{"1ere fois"}, DrawnTexts(french));
}

TEST_F(BarMarks, EndingListsRunBackwardsWhileMirrored) {
  JumpMark mark = MarkWithText("$P");
  mark.option = 3;
  mark.endingFlags[0] = mark.endingFlags[2] = 1;
  EXPECT_EQ("1, 3", EndingList(mark, ", ", false));
  SetMirrorAxis(400);
  EXPECT_EQ("3, 1", EndingList(mark, ", ", false));
  EXPECT_EQ("3.1.", EndingList(mark, ".", true));
  EXPECT_EQ(std::vector<std::string>{"3, 1"}, DrawnTexts(mark));
}

TEST_F(BarMarks, MeasuringMatchesDrawingAndDamagedTextsStayInside) {
  JumpMark mark = MarkWithText("Fine $S");
  SetResolution(72);
  const int16_t measured = DrawTextBlock(nullptr, nullptr, &mark, 12, false, false);
  EXPECT_GT(measured, 0);
  // A text filling its field without an end, and a "$" as its last byte.
  JumpMark full{};
  std::memset(full.text, 'A', sizeof full.text);
  full.text[sizeof full.text - 1] = '$';
  full.style.tsSize = 12;
  EXPECT_GT(DrawTextBlock(nullptr, nullptr, &full, 12, false, false), 0);
  // A bracket number that would be huge stays a number.
  JumpMark bracket = MarkWithText("$9999999999999[x$]");
  EXPECT_GE(DrawTextBlock(nullptr, nullptr, &bracket, 12, false, false), 0);
}

TEST_F(BarMarks, BarStyleWidthsTable) {
  SetResolution(72);
  // Thin 3, thick 12, double gap 8 and thin-to-thick gap 8 quarter points.
  const int32_t expected[] = {0, 3, 0, 3, 3, 5, 10, 5, 10, 0};
  for (uint32_t style = 0; style <= 9; ++style) {
    JumpMark mark{};
    mark.sign = style;
    EXPECT_EQ(expected[style], BarStyleWidth(true, nullptr, &mark)) << style;
  }
  JumpMark odd{};
  odd.sign = 77;
  EXPECT_EQ(0, BarStyleWidth(true, nullptr, &odd));
}

TEST_F(BarMarks, AScoresThickBarWidthWidensItsStyles) {
  SetResolution(72);
  ScoreBuilder b;
  ScoreHandle score = b.score();
  JumpMark final{};
  final.sign = 4;  // thick and thin
  EXPECT_EQ(3, BarStyleWidth(true, score, &final));  // (12 + 3) / 4: the format gives none
  (*score)->format.thickBarLineWidth = 29;
  EXPECT_EQ(8, BarStyleWidth(true, score, &final));  // (29 + 3) / 4
  EXPECT_EQ(3, BarStyleWidth(true, nullptr, &final));
}

// Styles 0 to 9 side by side over a five-line staff.
TEST_F(BarMarks, BarStylesMatchTheirReviewedPicture) {
  SetResolution(144);
  GraphicsPort* port = NewWhitePort(620, 120);
  ForeColor(33);
  for (int32_t line = 0; line < 5; ++line) {
    MoveTo(10, static_cast<int16_t>(30 + 12 * line));
    LineTo(610, static_cast<int16_t>(30 + 12 * line));
  }
  for (uint32_t style = 0; style <= 9; ++style) {
    JumpMark mark{};
    mark.sign = style;
    const int16_t left = static_cast<int16_t>(30 + 58 * style);
    const Rect rect{30, left, 79, static_cast<int16_t>(left + 40)};
    DrawBarStyle(nullptr, &mark, false, &rect, true, 0, 0);
    ForeColor(33);
  }
  EXPECT_TRUE(MatchesReference("bar-styles", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace

namespace {

struct LineOp {
  float x1, y1, x2, y2;
};
std::vector<LineOp> RecordedLineOps(const std::string& picture) {
  std::vector<LineOp> lines;
  size_t at = 0;
  while ((at = picture.find("\nLINE 4 ", at)) != std::string::npos) {
    ++at;
    const size_t tab = picture.find('\t', at);
    if (tab == std::string::npos) break;
    LineOp l{};
    if (std::sscanf(picture.c_str() + tab + 1, "%f %f %f %f", &l.x1, &l.y1, &l.x2, &l.y2) == 4) lines.push_back(l);
  }
  return lines;
}

TEST_F(BarMarks, EndingBracketsJoinTheirCornersOrHookAtTheSystemEdge) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  ScoreHandle score = b.score();
  JumpMark start = MarkWithText("$[$P");
  start.kind = kJumpVoltaStart;
  start.bar = 1;
  start.placement = 1;
  start.option = 1;
  JumpMark stop = MarkWithText("$]");
  stop.kind = kJumpVoltaEnd;
  stop.bar = 1;
  stop.placement = 3;
  const JumpMark marks[] = {start, stop};
  (*score)->jumpMarks = NewHandleTagged(static_cast<int32_t>(sizeof marks), kJumpMarkTag);
  std::memcpy(*(*score)->jumpMarks, marks, sizeof marks);
  (*score)->jumpMarkCount = 2;
  (*staff)->staffSize = 72;
  (*staff)->frame = Rect{20, 10, 140, 490};
  (*staff)->geometry.refLineDistanceOut = 80;
  (*staff)->lineSpacingOut = 12;
  const int16_t measureX[] = {100, 200, 300, 400, 480};
  auto draw = [&](int32_t first, int32_t end) {
    return RecordedLineOps(Record(500, 160, [&] {
      SetResolution(144);
      DrawEndingBrackets(score, staff, first, end, measureX + first);
    }));
  };
  // Both ends on the system: up, across, and down again for the closed end ("$]").
  const float H = 20, V = 14;  // 10 and 7 points at 144 dpi
  auto both = draw(0, 3);
  ASSERT_EQ(3u, both.size());
  EXPECT_FLOAT_EQ(both[0].x1, both[0].x2);
  EXPECT_NEAR(H + V, both[0].y1 - both[0].y2, 1);
  EXPECT_FLOAT_EQ(both[1].y1, both[1].y2);
  EXPECT_GT(both[1].x2, both[1].x1);
  EXPECT_NEAR(measureX[2], both[1].x2, 2);  // the end stands at the bar line after bar 1
  EXPECT_FLOAT_EQ(both[2].x1, both[2].x2);
  EXPECT_NEAR(H + V, both[2].y2 - both[2].y1, 1);
  // An end at the bar line a system opens with closed the previous system: nothing.
  EXPECT_TRUE(draw(2, 3).empty());
  // The start on an earlier system: the end's hook and a lead-in to the left.
  reinterpret_cast<JumpMark*>(*(*score)->jumpMarks)[1].bar = 2;
  auto endOnly = draw(2, 3);
  ASSERT_EQ(2u, endOnly.size());
  EXPECT_FLOAT_EQ(endOnly[0].x1, endOnly[0].x2);
  EXPECT_NEAR(34, endOnly[1].x1 - endOnly[1].x2, 1);  // 17 points
  // The end on a later system: the start's hook and a line to its bar's end.
  reinterpret_cast<JumpMark*>(*(*score)->jumpMarks)[1].bar = 3;
  auto startOnly = draw(0, 2);
  ASSERT_EQ(2u, startOnly.size());
  EXPECT_NEAR(measureX[2] - 6, startOnly[1].x2, 2);
  // Switched off, nothing.
  CurrentBarStyleFormat().endingBrackets = 0;
  EXPECT_TRUE(draw(0, 3).empty());
  CurrentBarStyleFormat().endingBrackets = 1;
}

// A group's endings stand over its top staff only (a piano's volta is not
// drawn again over the left hand); when the system leaves the top staff out,
// the next staff drawn takes them.
TEST_F(BarMarks, EndingBracketsStandOverTheGroupsTopDrawnStaffOnly) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  StaffHandle apart = b.AddStaff();
  b.Refresh();
  ScoreHandle score = b.score();
  ASSERT_GE(AddStaffGroup(score, kGroupBraceBoth, 1, 0, 1, 0, nullptr, nullptr), 0);
  JumpMark start = MarkWithText("$[$P");
  start.kind = kJumpVoltaStart;
  start.bar = 1;
  start.placement = 1;
  start.option = 1;
  JumpMark stop = MarkWithText("$]");
  stop.kind = kJumpVoltaEnd;
  stop.bar = 1;
  stop.placement = 3;
  const JumpMark marks[] = {start, stop};
  (*score)->jumpMarks = NewHandleTagged(static_cast<int32_t>(sizeof marks), kJumpMarkTag);
  std::memcpy(*(*score)->jumpMarks, marks, sizeof marks);
  (*score)->jumpMarkCount = 2;
  int16_t top = 20;
  for (StaffHandle staff : {upper, lower, apart}) {
    (*staff)->staffSize = 72;
    (*staff)->frame = Rect{top, 10, static_cast<int16_t>(top + 120), 490};
    (*staff)->geometry.refLineDistanceOut = 80;
    (*staff)->lineSpacingOut = 12;
    top = static_cast<int16_t>(top + 140);
  }
  const int16_t measureX[] = {100, 200, 300, 400, 480};
  auto lines = [&](StaffHandle staff) {
    return RecordedLineOps(Record(500, 460, [&] {
      SetResolution(144);
      DrawEndingBrackets(score, staff, 0, 3, measureX);
    })).size();
  };
  struct Case {
    const char* what;
    bool upperShown;
    StaffHandle staff;
    bool drawn;
  };
  const Case cases[] = {
      {"the group's top staff", true, upper, true},
      {"the staff under it in the group", true, lower, false},
      {"a staff outside the group", true, apart, true},
      {"the group's staff when its top staff is not shown", false, lower, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    (*upper)->frame = c.upperShown ? Rect{20, 10, 140, 490} : Rect{0, 0, 0, 0};
    EXPECT_EQ(c.drawn, ShouldDrawJumpMarks(score, c.staff));
    EXPECT_EQ(c.drawn ? 3u : 0u, lines(c.staff));
  }
}

// When a file is read, a bar's marks are stacked: a bar-line sign's text
// stands on the ending's number, and the texts above the bar (the segno,
// "D.S.") clear the sign's text; marks of other bars or of the bar's other
// side keep their places.
TEST_F(BarMarks, MarksAtABarAreStackedOnTheEndingsNumber) {
  ScoreBuilder b;
  b.Measures(4);
  b.AddStaff();
  b.Refresh();
  ScoreHandle score = b.score();
  auto make = [](const char* text, uint32_t kind, uint32_t sign, uint32_t placement, int16_t bar, int16_t dy) {
    JumpMark m = MarkWithText(text);
    m.kind = kind, m.sign = sign, m.placement = placement, m.bar = bar, m.textValues[1] = dy;
    return m;
  };
  struct Case {
    const char* name;
    std::vector<JumpMark> marks;
    std::vector<bool> sitsOnEnding;  // per mark: its offset becomes the ending's
    std::vector<bool> raised;        // per mark: raised by the sign's text
  } cases[] = {
      {"ending end, repeat sign with text, D.S. at the bar's end",
       {make("$]", kJumpVoltaEnd, 0, kJumpAtEnd, 2, 0), make(":|", kJumpRepeatEnd, kJumpSignRepeatEnd, kJumpAtEnd, 2, 5),
        make("D.S.", kJumpDalSegno, 0, kJumpAtEnd, 2, 3), make("D.S.", kJumpDalSegno, 0, kJumpAtEnd, 1, 3),
        make("Fine", kJumpFine, 0, kJumpAbove, 2, 3)},
       {false, true, false, false, false},
       {false, false, true, false, false}},
      {"a sign without text raises nothing",
       {make("$]", kJumpVoltaEnd, 0, kJumpAtEnd, 2, 0), make("", kJumpRepeatEnd, kJumpSignRepeatEnd, kJumpAtEnd, 2, 5),
        make("D.S.", kJumpDalSegno, 0, kJumpAtEnd, 2, 3)},
       {false, true, false},
       {false, false, false}},
      {"no ending: the sign keeps its offset, the text is still raised",
       {make(":|", kJumpRepeatEnd, kJumpSignRepeatEnd, kJumpAtEnd, 2, 5), make("D.S.", kJumpDalSegno, 0, kJumpAtEnd, 2, 3)},
       {false, false},
       {false, true}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t n = static_cast<int32_t>(c.marks.size());
    if ((*score)->jumpMarks) DisposeHandle((*score)->jumpMarks);
    (*score)->jumpMarks = NewHandleTagged(n * static_cast<int32_t>(sizeof(JumpMark)), kJumpMarkTag);
    std::memcpy(*(*score)->jumpMarks, c.marks.data(), n * sizeof(JumpMark));
    (*score)->jumpMarkCount = n;
    // The expected figures, measured as the arranging measures them.
    SetResolution(72);
    int32_t endingTop = 0, signHeight = 0;
    for (JumpMark m : c.marks) {
      Rect frame{}, text{};
      GetJumpMarkBounds(score, nullptr, &m, &frame, &text);
      if (m.kind == kJumpVoltaEnd) endingTop = text.top;
      if (m.sign != 0 && m.text[0]) signHeight = text.bottom - text.top;
    }
    const bool hasEnding = std::find(c.sitsOnEnding.begin(), c.sitsOnEnding.end(), true) != c.sitsOnEnding.end();
    ASSERT_TRUE(!hasEnding || endingTop != 0);
    SetResolution(300);
    ArrangeJumpMarksAtBar(score, 0);
    EXPECT_EQ(GetResolution(), 300);
    const JumpMark* after = reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks);
    for (int32_t i = 0; i < n; ++i) {
      SCOPED_TRACE(i);
      int32_t expected = c.marks[i].textValues[1];
      if (c.sitsOnEnding[i]) expected = -endingTop;
      if (c.raised[i]) expected += signHeight;
      EXPECT_EQ(after[i].textValues[1], expected);
    }
  }
  // A whole score is arranged once per bar: three marks at one bar raise the
  // text above once, not three times.
  {
    const JumpMark marks[] = {make("$]", kJumpVoltaEnd, 0, kJumpAtEnd, 2, 0),
                              make(":|", kJumpRepeatEnd, kJumpSignRepeatEnd, kJumpAtEnd, 2, 5),
                              make("D.S.", kJumpDalSegno, 0, kJumpAtEnd, 2, 3)};
    DisposeHandle((*score)->jumpMarks);
    (*score)->jumpMarks = NewHandleTagged(static_cast<int32_t>(sizeof marks), kJumpMarkTag);
    std::memcpy(*(*score)->jumpMarks, marks, sizeof marks);
    (*score)->jumpMarkCount = 3;
    JumpMark once[3];
    ArrangeJumpMarksAtBar(score, 0);
    std::memcpy(once, *(*score)->jumpMarks, sizeof once);
    std::memcpy(*(*score)->jumpMarks, marks, sizeof marks);
    ArrangeScoreJumpMarks(score);
    const JumpMark* after = reinterpret_cast<const JumpMark*>(*(*score)->jumpMarks);
    for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(after[i].textValues[1], once[i].textValues[1]) << i;
    EXPECT_NE(after[2].textValues[1], marks[2].textValues[1]);
  }
  // Out-of-range indexes and a score without marks change nothing.
  ArrangeJumpMarksAtBar(score, -1);
  ArrangeJumpMarksAtBar(score, 99);
  ArrangeJumpMarksAtBar(nullptr, 0);
}

TEST_F(BarMarks, OffsetRectanglesStayInsideTheDrawableRange) {
  struct Case {
    Rect in;
    int32_t dx, dy;
    Rect out;
  } cases[] = {
      {{10, 20, 30, 40}, 5, -5, {5, 25, 25, 45}},
      {{0, 0, 10, 10}, 40000, -40000, {-32000, 32000, -32000, 32000}},
      {{-32768, -32768, 32767, 32767}, 0, 0, {-32000, -32000, 32000, 32000}},
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    OffsetRectClamped(&r, c.dx, c.dy);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.bottom, c.out.bottom);
    EXPECT_EQ(r.right, c.out.right);
  }
}

// A measure's parts for the carrying: change signs, notes offset, note area,
// trailing space.
MeasureEntry Parts(int32_t change, int32_t notesOffset, int32_t noteArea, int32_t trailing) {
  MeasureEntry e{};
  e.changeWidth = change;
  e.notesOffset = notesOffset;
  e.noteAreaWidth = noteArea;
  e.trailingSpace = trailing;
  return e;
}

TEST_F(BarMarks, MarkTextXIsCarriedIntoTheCurrentTablePartByPart) {
  // The base measure: signs 0..10, notes from 30, a note area of 64; the
  // current one twice as wide in the signs and half again in the notes. The
  // measure before: a note area of 40 then 8 of trailing space.
  const MeasureEntry e = Parts(10, 30, 64, 0), eNow = Parts(20, 50, 96, 0);
  const MeasureEntry p = Parts(0, 0, 40, 8), pNow = Parts(0, 0, 80, 15);
  struct Case {
    const char* name;
    int32_t x;
    bool endOfBar, first;
    MeasureEntry e, p, eNow, pNow;
    int32_t expected;
  } cases[] = {
      {"middle of the previous note area", -28, false, false, e, p, eNow, pNow, 40 - 95},
      {"start of the previous note area", -48, false, false, e, p, eNow, pNow, -95},
      {"previous note area of no width: start of its trailing space", -20, false, false, e, Parts(0, 0, 0, 8), eNow,
       pNow, -15},
      {"first measure: nothing before it", -28, false, true, e, p, eNow, pNow, 0},
      {"trailing space, halves away from zero", -4, false, false, e, p, eNow, pNow, -8},
      {"start of the trailing space", -8, false, false, e, p, eNow, pNow, -15},
      {"first measure: no trailing space before it", -4, false, true, e, p, eNow, pNow, 0},
      {"bar line", 0, false, false, e, p, eNow, pNow, 0},
      {"inside the change signs, truncated", 7, false, false, e, p, Parts(15, 50, 96, 0), pNow, 10},
      {"end of the change signs", 10, false, false, e, p, eNow, pNow, 20},
      {"no change signs: the margin starts at the bar", 0, false, false, Parts(0, 30, 64, 0), p, eNow, pNow, 20},
      {"no change signs, end of bar: stays at the bar", 0, true, false, Parts(0, 30, 64, 0), p, eNow, pNow, 0},
      {"margin before the notes, truncated", 15, false, false, e, p, eNow, pNow, 27},
      {"notes start", 30, false, false, e, p, eNow, pNow, 50},
      {"inside the note area, truncated", 31, false, false, e, p, eNow, pNow, 51},
      {"middle of the note area", 62, false, false, e, p, eNow, pNow, 98},
      {"past the note area: extrapolated", 30 + 128, false, false, e, p, eNow, pNow, 50 + 192},
      {"note area of no width", 40, false, false, Parts(10, 30, 0, 0), p, eNow, pNow, 50},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(CarryJumpMarkX(c.x, c.endOfBar, c.first, c.e, c.p, c.eNow, c.pNow), c.expected);
  }
}

}  // namespace
