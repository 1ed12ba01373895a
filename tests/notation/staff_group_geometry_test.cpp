// The geometry of staff groups (bar-line reach, bracket rectangles), the
// styled text drawn in rectangles, the scrolling view's staff names and the
// objects of staves a score view hides.
#include <gtest/gtest.h>
#include "text/strings/text_edit_record.h"

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/engraving_test_support.h"
#include "engraving/drawing/hidden_staff_objects.h"
#include "engraving/resolution.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/styled_text_rect.h"
#include "foundation/memory/memory.h"
#include "graphics/fonts/port_text.h"
#include "notation/notation_init.h"
#include "notation/staff_drawing_harness.h"
#include "notation/staff_vertical_layout.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "score/score_resolution.h"
#include "score/structure/score_views.h"
#include "score/structure/staff_groups.h"
#include "score/objects/staff_objects.h"
#include "support/score_builder.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/styled_string.h"

namespace {

// ---- Styled text in rectangles ----

struct TextOp {
  std::string text;
  float x, y;
};

// Extracts the strings with their pen positions from a recorded picture. A string runs from its
// opening quote to the next quote and is not unescaped, so texts compared this way must hold no
// quotes.
std::vector<TextOp> TextOps(const std::string& picture) {
  std::vector<TextOp> ops;
  for (size_t at = 0; (at = picture.find("\nTEXT ", at)) != std::string::npos;) {
    ++at;
    const size_t tab = picture.find('\t', at), open = picture.find('"', at);
    const size_t close = picture.find('"', open + 1);
    TextOp op{picture.substr(open + 1, close - open - 1), 0, 0};
    std::sscanf(picture.c_str() + tab + 1, "%f %f", &op.x, &op.y);
    // Empty strings are dropped, so the tests can count visible pieces of text by the size of the
    // list.
    if (!op.text.empty()) ops.push_back(op);
  }
  return ops;
}

// Four staves at 72 dpi: frames 90 high every 100 units from y = 10, lines
// 8 apart, the reference (bottom) line 60 below the frame's top.
class GroupGeometry : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    // The resolution is set before the staves are added, and the output fields written below are
    // plain 72 dpi units.
    SetResolution(72);
    for (int32_t i = 0; i < 4; ++i) staves_.push_back(b_.AddStaff());
    for (int32_t i = 0; i < 4; ++i) {
      StaffRecord& s = **staves_[i];
      // Staff i has its frame from 10 + 100i to 100 + 100i. For staff 1 that is 110 to 200, with
      // the bottom line at 110 + 60 = 170 and the top line at 170 - 4 * 8 = 138; the expected
      // values in the tests come from this arithmetic.
      s.frame = Rect{static_cast<int16_t>(10 + 100 * i), 50, static_cast<int16_t>(100 + 100 * i), 500};
      s.geometry.refLineDistanceOut = 60;
      s.lineSpacingOut = 8;
      s.geometry.heightInSpaces = 4;
      s.headerWidth = 0;
    }
  }
  // A system showing the staves listed, in the staves' own frames.
  PageSystemRecord System(const std::vector<int16_t>& shown, bool first = true) {
    PageSystemRecord system{};
    system.kind = kBlockMusicSystem;
    // The system's left edge, 200, differs from the staves' own left edge, 50, so a result shows
    // which of the two it was measured from.
    system.viewRect = system.unmirroredViewRect = Rect{10, 200, 400, 800};
    system.firstSystem = first;
    // The record is returned by value but its staves handle stays owned by the fixture: it is
    // noted in systems_ and disposed in TearDown, so tests must not dispose it.
    system.staves = NewRecordHandle<PageSystemStaffEntry>(static_cast<int32_t>(shown.size()), MakeTag("mpor"));
    for (size_t k = 0; k < shown.size(); ++k) {
      PageSystemStaffEntry& e = (*system.staves)[k];
      e = PageSystemStaffEntry{};
      e.staffIndex = shown[k];
      e.viewRect = (*staves_[shown[k]])->frame;
    }
    systems_.push_back(system.staves);
    return system;
  }
  // The handles go first, while the base fixture is still set up.
  void TearDown() override {
    for (auto h : systems_) DisposeRecordHandle(h);
    EngravingTest::TearDown();
  }
  ScoreBuilder b_;
  std::vector<StaffHandle> staves_;
  std::vector<PageSystemStaffEntry**> systems_;
};

TEST_F(GroupGeometry, EdgeSelectorsNameTheStaffsEdges) {
  struct Case {
    const char* name;
    int32_t staff, selector;
    bool emptyBefore;  // staff 1's frame empty
    float y;
  };
  // Selector 4 looks upwards: from staff 1 it gives staff 0's bottom line, 10 + 60 = 70. Staff 0
  // has nothing above and falls back to its own bottom line, and staff 2 reaches staff 0 when
  // staff 1's frame is empty. Selectors outside 0 to 4 give 0.
  const Case cases[] = {
      {"frame top", 1, 0, false, 110},         {"top line", 1, 1, false, 138},
      {"bottom line", 1, 2, false, 170},       {"frame bottom", 1, 3, false, 200},
      {"previous bottom line", 1, 4, false, 70}, {"the first staff's own", 0, 4, false, 70},
      {"skips an empty frame", 2, 4, true, 70}, {"unknown selector", 1, 5, false, 0},
      {"negative selector", 1, -1, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Rect saved = (*staves_[1])->frame;
    // The frame is emptied for this case and restored after the check, because the cases share the
    // same staves.
    if (c.emptyBefore) (*staves_[1])->frame = Rect{0, 0, 0, 0};
    EXPECT_FLOAT_EQ(c.y, GetStaffEdgeY(staves_[c.staff], c.selector));
    (*staves_[1])->frame = saved;
  }
}

TEST_F(GroupGeometry, ATablatureStretchesOrReplacesTheLines) {
  bool staffShown = true;
  // The fake has no captures, so it reads the flag through a static pointer; this lets the test
  // switch staffShown while the fake stays installed.
  static bool* shown = nullptr;
  shown = &staffShown;
  // For staff 1 the fake tablature runs from 110 + 50 = 160 to 110 + 90 = 200.
  ScopedStaffGeometryTablature tab({.GetOutputExtent = [](StaffHandle staff, float* top, float* bottom, bool* above) {
    *top = (*staff)->frame.top + 50.0f;
    *bottom = (*staff)->frame.top + 90.0f;
    if (above) *above = *shown;
    return true;
  }});
  // Below the standard staff: the lines reach down to the tablature's bottom.
  EXPECT_FLOAT_EQ(138, GetStaffEdgeY(staves_[1], 1));
  // The standard staff's own bottom line is 170, so 200 proves that the tablature's lower edge
  // replaced it, while the top line above stays at 138.
  EXPECT_FLOAT_EQ(200, GetStaffEdgeY(staves_[1], 2));
  // The standard staff asked not to show: still a standard staff's lines.
  staffShown = false;
  EXPECT_FLOAT_EQ(138, GetStaffEdgeY(staves_[1], 1));
  // A tablature staff without the standard staff: the tablature alone.
  (*staves_[1])->kind = kTablatureStaff;
  staffShown = false;
  // With the staff kind changed, the top now comes from the tablature too: 160 instead of 138.
  EXPECT_FLOAT_EQ(160, GetStaffEdgeY(staves_[1], 1));
  EXPECT_FLOAT_EQ(200, GetStaffEdgeY(staves_[1], 2));
  (*staves_[1])->kind = kStandardStaff;
}

TEST_F(GroupGeometry, BarLineEndsFollowTheGroups) {
  // The argument after the kind is the group's bar-line mode: staves 0 and 1 are joined in mode 1,
  // staves 2 and 3 in mode 2.
  AddStaffGroup(b_.score(), kGroupBracket, 1, 0, 1, 0, nullptr, nullptr);
  AddStaffGroup(b_.score(), kGroupBraceBoth, 2, 2, 3, 0, nullptr, nullptr);
  // A row holds two top and bottom pairs. In mode 1 both pairs are the same. In mode 2 the first
  // pair covers the gap and the second the staff's own lines: staff 3 gets 270 to 338, from staff
  // 2's bottom line to its own top line, then 338 to 370.
  const float expected[4][4] = {
      {38, 100, 38, 100},    // through the bracket: down to the frame's bottom
      {110, 170, 110, 170},  // from the frame's top
      {270, 300, 238, 270},  // mode 2, first staff: only the gap below it
      {270, 338, 338, 370},  // mode 2: from the staff above down to the top line
  };
  for (int32_t i = 0; i < 4; ++i) {
    SetStaffGroupEdges(staves_[i]);
    for (int32_t j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(expected[i][j], (*staves_[i])->barLineEnds[j]) << i << " " << j;
    // The first pair is also what the geometry keeps as the system line, so for staff 2 that is
    // the gap from 270 to 300 and not the staff's lines.
    EXPECT_FLOAT_EQ(expected[i][0], (*staves_[i])->geometry.systemLineTop);
    EXPECT_FLOAT_EQ(expected[i][1], (*staves_[i])->geometry.systemLineBottom);
  }
}

TEST_F(GroupGeometry, SystemJoinCodesKeepTheirSecondPairBottomFirst) {
  // First top, first bottom, second bottom, second top.
  const int32_t joins[4] = {1, 3, 3, 0};
  SetStaffBarLineEndsFromJoins(staves_[1], joins);
  // The join list names the second bottom before the second top, but the stored ends are top
  // first: the last two codes, 3 and 0, arrive as 110 and 200.
  const float expected[4] = {138, 200, 110, 200};
  for (int32_t j = 0; j < 4; ++j) EXPECT_FLOAT_EQ(expected[j], (*staves_[1])->barLineEnds[j]) << j;
  EXPECT_FLOAT_EQ(138, (*staves_[1])->geometry.systemLineTop);
  EXPECT_FLOAT_EQ(200, (*staves_[1])->geometry.systemLineBottom);
}

TEST_F(GroupGeometry, GroupRectanglesBySystemAndKind) {
  ScoreHandle score = b_.score();
  struct Case {
    const char* name;
    uint32_t kind;
    int16_t first, last, offset, topExtension, bottomExtension;
    uint8_t showSingle;
    std::vector<int16_t> shown;
    bool drawn;
    Rect rect;
  };
  // Rectangles read top, left, bottom, right. A bracket is 10 wide and ends at the system's left
  // edge 200, or 5 wide when a single staff keeps it. The brace's offset 3 moves both sides left,
  // to 193 and 197, and its extensions move 238 to 240 and 370 to 374. The line bracket keeps its
  // right side at 200 and does not use its extensions. A partly shown group spans the shown
  // staves: 138 to 270 for staves 1 and 2.
  const Case cases[] = {
      {"bracket over two shown staves", kGroupBracket, 0, 1, 0, 0, 0, 0, {0, 1, 2, 3}, true, {38, 190, 170, 200}},
      {"bracket showing one staff", kGroupBracket, 0, 1, 0, 0, 0, 0, {1, 2}, false, {}},
      {"one staff kept by showSingle: half width", kGroupBracket, 0, 1, 0, 5, 5, 1, {1, 2}, true, {138, 195, 170, 200}},
      {"brace with offset and extensions", kGroupBraceBoth, 2, 3, 3, 2, 4, 0, {0, 1, 2, 3}, true, {240, 193, 374, 197}},
      {"line bracket: only its left moves", kGroupLineBracket, 0, 3, 10, 6, 6, 0, {0, 1, 2, 3}, true,
       {38, 186, 370, 200}},
      {"a group the system does not show", kGroupBraceBoth, 2, 3, 0, 0, 0, 1, {0, 1}, false, {}},
      {"the shown part of a longer group", kGroupBracket, 0, 3, 0, 0, 0, 0, {1, 2}, true, {138, 190, 270, 200}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Clearing the groups makes the one added next number 0, which is the index asked for below.
    FreeStaffGroups(score);
    AddStaffGroup(score, c.kind, 0, c.first, c.last, c.offset, nullptr, nullptr);
    StaffGroupRecord* g = GetStaffGroup(score, 0);
    g->topExtension = c.topExtension;
    g->bottomExtension = c.bottomExtension;
    g->showSingle = c.showSingle;
    PageSystemRecord system = System(c.shown);
    Rect r{};
    EXPECT_EQ(c.drawn, GetStaffGroupRect(b_.document(), &system, 0, &r));
    // When no rectangle is expected, the contents of r are not checked.
    if (!c.drawn) continue;
    EXPECT_EQ(c.rect.top, r.top);
    EXPECT_EQ(c.rect.left, r.left);
    EXPECT_EQ(c.rect.bottom, r.bottom);
    EXPECT_EQ(c.rect.right, r.right);
  }
  // Without a system the staves' own left edge (plus the header) is the right edge.
  FreeStaffGroups(score);
  AddStaffGroup(score, kGroupBracket, 0, 0, 1, 0, nullptr, nullptr);
  (*score)->headerWidth = 30;
  Rect r{};
  ASSERT_TRUE(GetStaffGroupRect(b_.document(), nullptr, 0, &r));
  // The staves' left edge 50 plus the header width 30 gives the right side 80; the bracket's width
  // of 10 then gives 70.
  EXPECT_EQ(80, r.right);
  EXPECT_EQ(70, r.left);
  (*score)->headerWidth = 0;
}

TEST_F(GroupGeometry, GroupNamesStandLeftOfTheirBracketFullThenShort) {
  ScoreHandle score = b_.score();
  AddStaffGroup(score, kGroupBracket, 1, 0, 1, 0, "Strings", "Str.");
  StaffGroupRecord* g = GetStaffGroup(score, 0);
  g->nameStyle = g->shortNameStyle = TextStyle{0, 0, 0, 12, {0, 0, 0}};
  // The short name is moved 10 down, so a later system tests a different height from the first
  // one.
  g->shortNameY = 10;
  for (bool first : {true, false}) {
    SCOPED_TRACE(first ? "first system" : "later system");
    PageSystemRecord system = System({0, 1, 2, 3}, first);
    Rect r{};
    // The rectangle is fetched separately because the name's expected position is derived from it:
    // its left side for x and its middle for y.
    ASSERT_TRUE(GetStaffGroupRect(b_.document(), &system, 0, &r));
    const auto ops = TextOps(RecordDrawing(900, 500, [&] { DrawStaffGroupBrackets(b_.document(), &system); }));
    ASSERT_EQ(1u, ops.size());
    const char* name = first ? "Strings" : "Str.";
    EXPECT_EQ(name, ops[0].text);
    int16_t w = 0, h = 0;
    MeasureStyledText(name, static_cast<int32_t>(std::strlen(name)), &g->nameStyle, &w, &h, 0);
    // Ending 6 points and a quarter of its height left of the bracket, clear of it.
    EXPECT_NEAR(r.left - 6 - h / 4 - w, ops[0].x, 1.5);
    // The bracket runs from 38 to 170, so the middle is 104 for the full name and 114 for the
    // short one. The baseline must lie within half the text height of it.
    const float centre = (r.top + r.bottom) / 2.0f + (first ? 0 : 10);
    EXPECT_GT(ops[0].y, centre - h / 2);
    EXPECT_LT(ops[0].y, centre + h / 2 + 1);
  }
}

TEST_F(GroupGeometry, TheShadedBoxIsAScreenHintOnly) {
  ScoreHandle score = b_.score();
  PageSystemRecord system = System({0, 1, 2, 3});
  // This is recorded before the group is added, so it shows what a system without groups leaves in
  // the picture.
  const std::string nothing = RecordDrawing(900, 500, [&] { DrawStaffGroupBrackets(b_.document(), &system); });
  AddStaffGroup(score, kGroupBox, 0, 0, 1, 0, nullptr, nullptr);
  auto drawn = [&] { return RecordDrawing(900, 500, [&] { DrawStaffGroupBrackets(b_.document(), &system); }); };
  (*score)->scoreViewMode = 0;
  EXPECT_NE(nothing, drawn()) << "the scrolling view shows it";
  (*score)->scoreViewMode = 2;
  EXPECT_EQ(nothing, drawn()) << "pages never do";
  (*score)->scoreViewMode = 0;
}

TEST_F(GroupGeometry, BracesWithAndWithoutHooksDifferOnlyAtTheirTips) {
  const Rect rect{100, 20, 300, 40};
  auto shapes = [&](bool top, bool bottom) {
    return RecordDrawing(100, 400, [&] { DrawGroupBrace(&rect, top, bottom, 30, 0); });
  };
  // Recorded pictures are plain text, so comparing the strings compares the whole drawing; one
  // hook must differ from both hooks and from none.
  const std::string both = shapes(true, true), none = shapes(false, false), topOnly = shapes(true, false);
  EXPECT_NE(both, none);
  EXPECT_NE(both, topOnly);
  EXPECT_NE(topOnly, none);
  // A rectangle with a negative bottom draws nothing.
  const Rect off{-50, 20, -10, 40};
  // Even an empty recording has contents of its own, so "draws nothing" is checked against this
  // picture and not against an empty string.
  const std::string empty = RecordDrawing(100, 400, [&] {});
  EXPECT_EQ(empty, RecordDrawing(100, 400, [&] { DrawGroupBrace(&off, true, true, 30, 0); }));
}

class StyledTextRect : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    SetResolution(72);
  }
  TextStyle style_{0, 0, 0, 12, {0, 0, 0}};
  // Gives the measured width at the current resolution, which counts one unit more than the text's
  // advance; the tests subtract 1 where they need the bare width.
  float Width(const char* text) {
    int16_t w = 0;
    MeasureStyledText(text, static_cast<int32_t>(std::strlen(text)), &style_, &w, nullptr, 0);
    return w;
  }
};

TEST_F(StyledTextRect, LinesWrapAtBlanksAndFollowTheJustification) {
  const char* text = "alpha beta gamma";
  // The 4 spare units let "alpha beta" fit on one line while "gamma" still has to wrap.
  const int16_t wide = static_cast<int16_t>(Width("alpha beta") + 4);
  struct Case {
    int16_t justification;
    const char* name;
  };
  for (const Case c : {Case{kJustifyLeft, "left"}, Case{kJustifyRight, "right"}, Case{kJustifyCentre, "centred"}}) {
    SCOPED_TRACE(c.name);
    const Rect rect{20, 30, 60, static_cast<int16_t>(30 + wide)};
    const auto ops = TextOps(RecordDrawing(300, 200, [&] {
      DrawStyledTextInRect(text, static_cast<int32_t>(std::strlen(text)), &rect, c.justification, &style_, 0, false,
                           false);
    }));
    ASSERT_EQ(2u, ops.size());
    // The blank at which the line breaks belongs to neither piece.
    EXPECT_EQ("alpha beta", ops[0].text);
    EXPECT_EQ("gamma", ops[1].text);
    EXPECT_GT(ops[1].y, ops[0].y);
    const float w0 = Width("alpha beta") - 1, w1 = Width("gamma") - 1;
    if (c.justification == kJustifyLeft) {
      EXPECT_FLOAT_EQ(rect.left, ops[0].x);
      EXPECT_FLOAT_EQ(rect.left, ops[1].x);
    } else if (c.justification == kJustifyRight) {
      EXPECT_NEAR(rect.right - w0, ops[0].x, 1.0);
      EXPECT_NEAR(rect.right - w1, ops[1].x, 1.0);
    } else {
      // The centred case checks the short second line, whose left edge lies well inside the
      // rectangle; the first line nearly fills the width and would tell little.
      EXPECT_NEAR((rect.left + rect.right - w1) / 2, ops[1].x, 1.0);
    }
  }
}

TEST_F(StyledTextRect, HeightsAreMeasuredWrappedAt72DpiWhateverTheResolution) {
  const char* text = "alpha beta gamma";
  const int32_t n = static_cast<int32_t>(std::strlen(text));
  const int16_t saved = GetResolution();
  SetResolution(300);
  // A width of 32000 is far beyond the text, so it stays on one line.
  const int16_t oneLine = MeasureStyledTextHeight(text, n, 32000, &style_, 0);
  // Width measures at 300 dpi here while the wrapping width is given at 72, hence the scaling: a
  // width of 250 becomes 60, plus 2 units of slack.
  const int16_t twoLines = MeasureStyledTextHeight(text, n, static_cast<int32_t>(Width("alpha beta") * 72 / 300 + 2), &style_, 0);
  EXPECT_EQ(300, GetResolution());
  SetResolution(72);
  int16_t h72 = 0;
  MeasureStyledText(text, n, &style_, nullptr, &h72, 0);
  SetResolution(saved);
  EXPECT_GT(oneLine, 0);
  // The same text measured directly at 72 dpi must give the same height, although the resolution
  // was 300 during the first call.
  EXPECT_EQ(h72, oneLine);
  EXPECT_NEAR(2 * oneLine, twoLines, 1);
  EXPECT_EQ(0, MeasureStyledTextHeight("", 0, 100, &style_, 0));
}

TEST_F(StyledTextRect, LyricsPagesHoldWholeLinesAndDrawOnePageAtATime) {
  std::string text;
  for (int i = 0; i < 40; ++i) text += "line " + std::to_string(i) + "\r";
  StyledTextRecord* record = NewStyledTERecord();
  InsertStyledString(record, text.c_str(), static_cast<int32_t>(text.size()), &style_);
  // The same 40 lines are paged into a rectangle 400 high and one 100 high, so the second must
  // need more pages.
  const Rect tall{0, 0, 400, 300}, shortRect{0, 0, 100, 300};
  int32_t pagesTall = 0, pagesShort = 0;
  const auto count = RecordDrawing(300, 400, [&] {
    // Page number 9999 lies past the end of the text; the call then returns the page count
    // negated, which is turned positive here.
    pagesTall = -DrawLyricsTextPage(nullptr, record, 9999, &tall);
    pagesShort = -DrawLyricsTextPage(nullptr, record, 9999, &shortRect);
  });
  EXPECT_TRUE(TextOps(count).empty());  // counting draws nothing
  EXPECT_GE(pagesTall, 2);
  EXPECT_GT(pagesShort, pagesTall);
  // Every line drawn once over the pages, in order, each page's first line at its top.
  std::vector<std::string> all;
  // Pages are numbered from 1, and drawing an existing page returns 1.
  for (int32_t page = 1; page <= pagesShort; ++page) {
    const auto ops = TextOps(RecordDrawing(300, 400, [&] { EXPECT_EQ(1, DrawLyricsTextPage(nullptr, record, page, &shortRect)); }));
    ASSERT_FALSE(ops.empty()) << page;
    // A first baseline above 20 shows that a later page starts again at the top and does not keep
    // its place in the whole text.
    EXPECT_LT(ops.front().y, 20) << page;
    for (const auto& op : ops) {
      EXPECT_LE(op.y, shortRect.bottom) << page;
      all.push_back(op.text);
    }
  }
  // A line lost or repeated at a page break would change this count of 40; the first and last
  // entries guard the ends.
  ASSERT_EQ(40u, all.size());
  EXPECT_EQ("line 0", all.front());
  EXPECT_EQ("line 39", all.back());
  // Without a text record the page count is 0.
  EXPECT_EQ(0, DrawLyricsTextPage(nullptr, nullptr, 9999, &tall));
  DisposeStyledTERecord(record);
}

TEST_F(StyledTextRect, EraseClearsEachLinesBandFirst) {
  const char* text = "one two";
  const Rect rect{20, 30, 60, 200};
  auto record = [&](bool erase) {
    return RecordDrawing(300, 100, [&] {
      DrawStyledTextInRect(text, static_cast<int32_t>(std::strlen(text)), &rect, kJustifyLeft, &style_, 0, erase, false);
    });
  };
  const std::string plain = record(false), erased = record(true);
  EXPECT_NE(plain, erased);
  // The erase comes before the line's text.
  const size_t text0 = erased.find("\nTEXT ");
  ASSERT_NE(std::string::npos, text0);
  // Both recordings are the same up to the text, so a later first TEXT entry means that the
  // erasing was written before it.
  EXPECT_EQ(plain.find("\nTEXT ") < text0, true);
  EXPECT_EQ(TextOps(plain).size(), TextOps(erased).size());
}

TEST_F(StyledTextRect, MeasuringIgnoresTheWidthAndCountsLineEnds) {
  int16_t w1 = 0, h1 = 0, w2 = 0, h2 = 0;
  const std::string one = "a long name that would wrap anywhere narrow";
  MeasureStyledText(one.c_str(), static_cast<int32_t>(one.size()), &style_, &w1, &h1, 0);
  // One line however long: the widths of its two halves (each measured + 1).
  EXPECT_NEAR(Width("a long name that would ") + Width("wrap anywhere narrow") - 1, w1, 2.0);
  const std::string two = "first\rsecond";
  MeasureStyledText(two.c_str(), static_cast<int32_t>(two.size()), &style_, &w2, &h2, 0);
  // The carriage return starts a second line: the height doubles and the width is that of the
  // wider line, "second".
  EXPECT_EQ(2 * h1, h2);
  EXPECT_EQ(static_cast<int16_t>(Width("second")), w2);
  // Starting from 5 makes sure that empty text writes zeros and does not just leave the outputs
  // alone.
  int16_t w0 = 5, h0 = 5;
  MeasureStyledText("", 0, &style_, &w0, &h0, 0);
  EXPECT_EQ(0, w0);
  EXPECT_EQ(0, h0);
}

TEST_F(StyledTextRect, StyledRunsDrawInTheirOwnStylesOnOneBaseline) {
  TextStyle big{0, 1, 0, 24, {0, 0, 0}};
  StyledString s = AppendPlainTextWithStyle("Big", &big, nullptr);
  // Passing the existing string appends the second run to it; the returned string replaces s and
  // is the one disposed at the end.
  s = AppendPlainTextWithStyle("small", &style_, s);
  const Rect rect{10, 10, 80, 290};
  const std::string picture = RecordDrawing(300, 100, [&] {
    DrawStyledTextInRect(s, static_cast<int32_t>(std::strlen(s)), &rect, kJustifyLeft, &style_, 0, false, false);
  });
  const auto ops = TextOps(picture);
  ASSERT_EQ(2u, ops.size());
  EXPECT_EQ("Big", ops[0].text);
  EXPECT_EQ("small", ops[1].text);
  // Sizes 24 and 12 share one baseline, so the smaller run is not aligned by its top.
  EXPECT_FLOAT_EQ(ops[0].y, ops[1].y);
  EXPECT_GT(ops[1].x, ops[0].x + 20);
  EXPECT_NE(std::string::npos, picture.find("24")) << "the first run's size";
  DisposeStyledString(s);
}

// ---- The scrolling view's names ----

TEST_F(GroupGeometry, ScrollingViewNamesFullFirstShortAfter) {
  StaffRecord& s = **staves_[0];
  SetStaffName(staves_[0], "Flute");
  SetStaffShortName(staves_[0], "Fl.");
  s.nameStyle = s.shortNameStyle = TextStyle{0, 0, 0, 12, {0, 0, 0}};
  s.geometry.bodyHeightOut = 90;
  (*b_.score())->headerWidth = 40;
  const Rect view{0, 0, 400, 600};
  auto draw = [&](bool first) {
    return TextOps(RecordDrawing(600, 400, [&] { DrawStaffName(staves_[0], &view, first, 0, s.frame.left); }));
  };
  const auto firstOps = draw(true);
  ASSERT_EQ(1u, firstOps.size());
  EXPECT_EQ("Flute", firstOps[0].text);
  // Left of the brackets' room (2 points without groups) and on the staff's middle.
  EXPECT_LT(firstOps[0].x, s.frame.left - 2);
  // The bottom line is at 10 + 60 = 70 and the middle line two spacings of 8 above it, so the
  // baseline is expected at 54.
  EXPECT_NEAR(s.frame.top + 60 - 16, firstOps[0].y, 1.0) << "baseline on the middle line";
  const auto laterOps = draw(false);
  ASSERT_EQ(1u, laterOps.size());
  EXPECT_EQ("Fl.", laterOps[0].text);
  // A later name starts 2 units from the view's left edge instead of ending before the staff.
  EXPECT_FLOAT_EQ(2, laterOps[0].x);
  // Outside the clip nothing is drawn.
  const Rect elsewhere{0, 300, 400, 600};
  EXPECT_TRUE(TextOps(RecordDrawing(600, 400, [&] { DrawStaffName(staves_[0], &elsewhere, true, 0, s.frame.left); }))
                  .empty());
}

// ---- Objects of hidden staves ----

std::vector<std::pair<StaffHandle, int32_t>> gDrawnObjects;

TEST_F(GroupGeometry, AViewDrawsTheHiddenStavesObjectsOnItsFirstStaff) {
  ScoreHandle score = b_.score();
  DocumentRecord* document = b_.document();
  (*score)->document = document;
  // The view shows staff 0 only; staff 1 holds a tempo mark, a dynamic mark
  // for every staff, one for its own staff and a free text.
  const int32_t view = b_.AddView();
  ASSERT_TRUE(AddViewStaffEntry(document, view, staves_[0]));
  // Adds an enabled, printable object to the hidden staff and returns its index, which is what the
  // fake drawing call reports later.
  auto add = [&](uint32_t type, uint32_t scope) {
    const int32_t i = AddDynamicsObject(staves_[1]);
    int32_t n = 0;
    DynamicsObject& o = GetStaffObjects(staves_[1], &n)[i];
    InitStaffObject(&o, type);
    o.enabled = 1, o.printable = 1, o.scope = scope;
    o.startTick = 0, o.endTick = 100;
    return i;
  };
  const int32_t tempo = add(kTempoMarkObject, 0);
  // Scope 3 makes this mark count for all staves. The next one has scope 0 and its index is not
  // kept, because no case expects it to be drawn.
  const int32_t forAll = add(5, 3);
  add(6, 0);
  ASSERT_GE(AddFreeStaffText(staves_[1], kFreeTextItem, 10, 0, 100, "hidden words"), 0);
  // Far below: drawn there only if the hidden staff kept its own place.
  (*staves_[1])->textBands.viewPosition = (*staves_[1])->textBands.layoutPosition = 3000;
  (*staves_[0])->textBands.viewPosition = (*staves_[0])->textBands.layoutPosition = 10;
  // The fake notes the staff and index instead of drawing. It has no captures, so the list it
  // fills is a global that must be cleared before each check.
  ScopedEngravingNotation fake({.DrawStaffObject = [](DocumentRecord*, StaffHandle staff, int32_t index, const Rect*) {
    gDrawnObjects.emplace_back(staff, index);
  }});
  ScopedScoreEngraving views({.ScoreSpanToViewRect = ScoreSpanToViewRect});
  document->currentViewIndex = view;
  ScoreViewRecord* record = GetViewRecord(document, view);
  const Rect clip{0, 0, 400, 600};
  struct Case {
    const char* name;
    uint8_t tempo, dynamics, texts;
    int32_t staff;
    std::vector<int32_t> objects;
    bool text;
  };
  // The three flags are tempo, dynamics and texts, followed by the staff passed to the call. The
  // last case sets all three but passes staff 2, which the view does not list first, so nothing
  // may appear.
  const Case cases[] = {
      {"nothing asked", 0, 0, 0, 0, {}, false},
      {"tempo marks", 1, 0, 0, 0, {tempo}, false},
      {"dynamics for every staff only", 0, 1, 0, 0, {forAll}, false},
      {"texts", 0, 0, 1, 0, {}, true},
      {"another staff than the view's first", 1, 1, 1, 2, {}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    record->showHiddenTempo = c.tempo, record->showHiddenDynamics = c.dynamics, record->showHiddenTexts = c.texts;
    gDrawnObjects.clear();
    const Rect frame1 = (*staves_[1])->frame;
    const auto ops =
        TextOps(RecordDrawing(600, 500, [&] { DrawHiddenStaffObjects(document, staves_[c.staff], &clip, 0, 0, 1000); }));
    std::vector<int32_t> drawn;
    for (auto& [staff, index] : gDrawnObjects) {
      // The object must be reported on its own staff, even though it is drawn in the place of
      // staff 0.
      EXPECT_EQ(staves_[1], staff);
      drawn.push_back(index);
    }
    EXPECT_EQ(c.objects, drawn);
    EXPECT_EQ(c.text, !ops.empty() && ops[0].text == "hidden words");
    // The hidden staff drew in the first staff's place and has its own frame back.
    if (c.text) {
      // The hidden staff's text band is at 3000 and the first staff's at 10, so a small y proves
      // that the first staff's band was used.
      EXPECT_LT(ops[0].y, 1000);
      // Along the system: a view origin further right moves the text left.
      const auto scrolled = TextOps(
          RecordDrawing(600, 500, [&] { DrawHiddenStaffObjects(document, staves_[c.staff], &clip, 30, 0, 1000); }));
      ASSERT_FALSE(scrolled.empty());
      // The view origin moved from 0 to 30, so the same text must stand 30 units further left.
      EXPECT_NEAR(ops[0].x - 30, scrolled[0].x, 1);
    }
    EXPECT_EQ(frame1.top, (*staves_[1])->frame.top);
  }
  // The main layout draws none of them.
  document->currentViewIndex = -1;
  // The flags are still on from the last case, so an empty list here can only come from leaving
  // the view.
  gDrawnObjects.clear();
  DrawHiddenStaffObjects(document, staves_[0], &clip, 0, 0, 1000);
  EXPECT_TRUE(gDrawnObjects.empty());
}

}  // namespace
