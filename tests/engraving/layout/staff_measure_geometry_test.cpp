#include <gtest/gtest.h>

#include <cmath>

#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/engraving_test_support.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"
#include "text/lyrics/lyric_syllables.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kBar = 161280;  // 4/4

// Three 4/4 measures at 72 dpi, laid out by hand: each 200 wide, a change
// area of 10, the notes 30 after the start and a note area of 160 (one
// unit per 1008 ticks). Past them the virtual measures are 20 + 160 wide with
// their notes 16 after their start.
class MeasureGeometry : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    builder_.Measures(3).Refresh();
    score_ = builder_.score();
    (*score_)->resolutionH = 72;
    SetResolution(72);
    for (int32_t m = 0; m < 3; ++m) SetEntry(0, m, 200 * m, 200);
    (*score_)->dirtyBits = 0;
  }
  void SetEntry(int32_t mode, int32_t m, int32_t x, int32_t width) {
    MeasureEntry& e = (*(*score_)->measureTables[mode])[m];
    e.xStart = x;
    e.jumpMarkWidth = 0;
    e.changeWidth = width / 20;
    e.notesOffset = 3 * width / 20;
    e.noteAreaWidth = 16 * width / 20;
    e.trailingSpace = width / 20;
    e.totalWidth = width;
    e.noteScale = 1000.0f * (width / 200);
  }
  ScoreBuilder builder_;
  ScoreHandle score_ = nullptr;
};

TEST_F(MeasureGeometry, TicksAndXInsideAndPastTheTable) {
  struct Case {
    const char* what;
    int32_t tick, x;
  };
  const Case toX[] = {
      {"first measure's start", 0, 30},
      {"a quarter in", 40320, 70},
      {"second measure's exact start", kBar, 230},
      {"one tick earlier: the end of the first note area", kBar - 1, 190},
      {"first virtual measure", 3 * kBar, 616},
      {"a quarter into the second virtual measure", 4 * kBar + 40320, 836},
  };
  for (const Case& c : toX) EXPECT_EQ(c.x, GetXOfTime(score_, c.tick)) << c.what;
  const Case toTime[] = {
      {"first half of the header: before the bar", -2, 5},
      {"second half of the header: the bar", 0, 25},
      {"the header's exact half", 0, 15},
      {"second measure's header", kBar - 2, 205},
      {"a quarter in", 40320, 70},
      {"the trailing space: the note area's last unit", 159 * 1008, 195},
      {"second virtual measure", 4 * kBar + 40320, 836},
  };
  for (const Case& c : toTime) EXPECT_EQ(c.tick, GetTimeOfX(score_, c.x)) << c.what;
}

TEST_F(MeasureGeometry, RoundTripsHoldInsideAndPastTheTable) {
  for (int32_t tick = 0; tick < 6 * kBar; tick += 1008) {
    const int32_t x = GetXOfTime(score_, tick);
    ASSERT_EQ(tick, GetTimeOfX(score_, x)) << "tick " << tick << " x " << x;
  }
  for (int32_t m = 0; m < 6; ++m)
    for (int32_t k = 0; k < 160; ++k) {
      const int32_t x = GetBaseMeasureNotesX(score_, m) + k;
      ASSERT_EQ(x, GetXOfTime(score_, GetTimeOfX(score_, x))) << "measure " << m << " unit " << k;
      ASSERT_EQ(m, FindMeasureAtX(score_, x));
    }
}

TEST_F(MeasureGeometry, MeasureQueriesAtTheEdges) {
  EXPECT_EQ(0, FindMeasureAtX(score_, -50));
  EXPECT_EQ(1, FindMeasureAtX(score_, 200));
  EXPECT_EQ(5, FindMeasureAtX(score_, 600 + 2 * 180));
  EXPECT_EQ(20, GetMeasureFixedWidth(score_, 2));
  EXPECT_EQ(180, GetBaseMeasureTotalWidth(score_, 7));
  EXPECT_EQ(160, GetBaseMeasureNoteAreaWidth(score_, 9));  // clamped to the last
  EXPECT_EQ(0, GetBaseMeasureNoteAreaWidth(score_, -1));
  EXPECT_EQ(0, GetBaseMeasureNotesOffset(score_, 3));
  EXPECT_EQ(16, GetMeasureWidthOrDefault(score_, 3));
  EXPECT_EQ(780, GetMeasureLeft(score_, 4));
  struct Case {
    int16_t resolution, expected;
  };
  for (const Case& c : {Case{30, 7}, Case{1, 1}, Case{144, 32}}) {
    (*score_)->resolutionH = c.resolution;
    EXPECT_EQ(c.expected, GetMeasureFixedWidth(score_, 99)) << c.resolution;
  }
}

TEST_F(MeasureGeometry, PageTablesMapSegmentBySegment) {
  // The page table: every measure twice as wide, at twice the x.
  MeasureTableHandle page = NewRecordHandle<MeasureEntry>(3, MakeTag("mtst"));
  ASSERT_NE(nullptr, page);
  (*score_)->measureTables[2] = page;
  for (int32_t m = 0; m < 3; ++m) {
    (*page)[m] = (*(*score_)->measureTables[0])[m];
    SetEntry(2, m, 400 * m, 400);
  }
  (*score_)->scoreViewMode = 2;
  struct Case {
    int32_t base, page;
  };
  // change area, the space before the notes, the note area, the trailing
  // space, and a whole measure past the table.
  for (const Case& c : {Case{5, 10}, Case{20, 40}, Case{230, 460}, Case{395, 790}, Case{650, 1300}}) {
    EXPECT_EQ(c.page, MapBaseXToCurrentX(score_, c.base)) << c.base;
    EXPECT_EQ(c.base, LayoutXToPageX(score_, c.page)) << c.page;
  }
  (*score_)->scoreViewMode = 0;
  EXPECT_EQ(230, MapBaseXToCurrentX(score_, 230));
}

TEST_F(MeasureGeometry, PagesBeingDrawnPlaceObjectsOnTheirScaledMeasures) {
  // The page table: each measure 300 wide. A page drawn at 0.5 stands its
  // measures at 150 a measure, and what is placed by the window conversions
  // (staff objects, texts, graphic objects) must stand on them.
  MeasureTableHandle page = NewRecordHandle<MeasureEntry>(3, MakeTag("mtst"));
  ASSERT_NE(nullptr, page);
  (*score_)->measureTables[3] = page;
  for (int32_t m = 0; m < 3; ++m) {
    (*page)[m] = (*(*score_)->measureTables[0])[m];
    SetEntry(3, m, 300 * m, 300);
  }
  StaffHandle staff = builder_.AddStaff();
  (*score_)->dirtyBits = 0;
  (*score_)->scoreViewMode = 2;
  (*staff)->frame = Rect{100, 20, 200, 500};
  const struct {
    float factor;
    int32_t base, view;  // base x, and the window x with no scroll
  } cases[] = {
      {0.5f, 400, 20 + 150 * 2},         // the third measure's start
      {0.5f, 230, 20 + 150 + 45 / 2},    // its notes: 30 into 200, 45 into 300
      {2.0f, 400, 20 + 1200},
  };
  for (const auto& c : cases) {
    SetPageDrawingXFactor(c.factor);
    Point p{};
    StaffPointToViewPoint(builder_.document(), staff, 0, Point32{c.base, 0}, &p);
    const Rect32 span{c.base, c.base + 20, 0, 10};
    Rect r{};
    ScoreSpanToViewRect(builder_.document(), staff, 0, &span, &r);
    SetPageDrawingXFactor(0);
    EXPECT_NEAR(c.view, p.h, 1) << c.factor << " " << c.base;
    EXPECT_NEAR(c.view, r.left, 1) << c.factor << " " << c.base;
  }
  // Time mode: the first measure's notes at 45 of its 300, halved.
  SetPageDrawingXFactor(0.5f);
  Rect r{};
  GetAnchoredObjectViewRect(builder_.document(), staff, 0, 0, kBar, 0, 0, 0, 0, false, &r);
  SetPageDrawingXFactor(0);
  EXPECT_NEAR(20 + 45 / 2, r.left, 1);
  // Once the page is drawn the view's own table is used again.
  Point p{};
  StaffPointToViewPoint(builder_.document(), staff, 0, Point32{400, 0}, &p);
  EXPECT_EQ(20 + 400, p.h);
}

TEST_F(MeasureGeometry, ASystemBeingDrawnPlacesTicksWhereItsNotesStand) {
  // The system says where its notes stand: the conversions put a tick's x
  // there, and a point a little right of it at the later tick it marks.
  StaffHandle staff = builder_.AddStaff();
  (*score_)->dirtyBits = 0;
  (*score_)->scoreViewMode = 2;
  (*staff)->frame = Rect{100, 20, 200, 500};
  static auto notesAt = [](int32_t tick) { return tick < 3 * kBar ? 300.0 + tick / 1008.0 : NAN; };
  SetPageDrawingXFactor(0.5f);
  SetPageSystemXOfTime([](int32_t tick) { return notesAt(tick); });
  const int32_t second = GetXOfTime(score_, kBar + kBar / 2);  // the second measure's middle
  Point p{};
  StaffPointToViewPoint(builder_.document(), staff, 0, Point32{second, 0}, &p);
  Point past{};
  StaffPointToViewPoint(builder_.document(), staff, 0, Point32{second + 10, 0}, &past);
  Rect r{};
  GetAnchoredObjectViewRect(builder_.document(), staff, 0, kBar, 2 * kBar, 0, 0, 0, 0, false, &r);
  SetPageSystemXOfTime(nullptr);
  SetPageDrawingXFactor(0);
  EXPECT_NEAR(notesAt(kBar + kBar / 2), p.h, 1);
  EXPECT_NEAR(notesAt(kBar + kBar / 2 + 10 * 1008), past.h, 1);
  EXPECT_NEAR(notesAt(kBar), r.left, 1);
  EXPECT_NEAR(notesAt(2 * kBar), r.right, 1);
}

TEST_F(MeasureGeometry, MeasureAnchorsKeepTheirPlace) {
  const int32_t middle = (200 + 100) * 32;
  EXPECT_EQ(15000, MeasureAnchorFromX(score_, middle));
  EXPECT_NEAR(middle, XFromMeasureAnchor(score_, 15000), 32);
  for (int32_t x = 0; x < 600 * 32; x += 777) EXPECT_NEAR(x, XFromMeasureAnchor(score_, MeasureAnchorFromX(score_, x)), 32);
  int32_t offset = 9, position = 0;
  EXPECT_EQ(15000, AnchorFromPosition(score_, nullptr, true, middle, false, &offset));
  EXPECT_EQ(-1, AnchorFromPosition(score_, nullptr, false, 40320, false, &offset));  // time mode has none
  EXPECT_TRUE(PositionFromAnchor(score_, nullptr, true, false, 15000, 0, &position));
  EXPECT_NEAR(middle, position, 32);
  EXPECT_FALSE(PositionFromAnchor(score_, nullptr, true, false, -1, 0, &position));
}

// An element anchor names the symbol that holds the position by its
// identity number, so the position follows that symbol when the symbols
// before it change; a symbol that is gone leaves the object where it was.
TEST_F(MeasureGeometry, ElementAnchorsFollowTheirSymbol) {
  StaffHandle staff = builder_.AddStaff();
  builder_.Note(staff, 0, 60, 40320).Note(staff, 40320, 62, 40320).Note(staff, 80640, 64, 80640);
  for (int32_t m = 0; m < 3; ++m) SetEntry(0, m, 200 * m, 200);
  (*score_)->dirtyBits = 0;
  NumberScoreSymbols(score_);
  struct Case {
    bool xMode;
    int32_t value;
    int32_t id, offset;
  } cases[] = {
      {false, 40320, 2, 0},      // the second note's start
      {false, 40420, 2, 100},    // inside it
      {false, 161279, 3, 80639}, // the last tick of the half note
      {true, (70 + 5) * 32, 2, 5},  // 5 units right of the second note
  };
  int32_t offsets[4] = {};
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    EXPECT_EQ(c.id, AnchorFromPosition(score_, staff, c.xMode, c.value, true, &offsets[i]));
    EXPECT_EQ(c.offset, offsets[i]);
  }
  // A quarter note before them all moves every symbol a quarter on.
  ASSERT_EQ(0, InsertStaffSymbol(staff, 0));
  StaffSymbol* first = GetStaffSymbol(staff, 0);
  first->pitch = 59;
  first->duration = 40320;
  InvalidateSymbolTimes(staff, 0);
  for (size_t i = 0; i < 4; ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(i);
    int32_t position = -7;
    ASSERT_TRUE(PositionFromAnchor(score_, staff, c.xMode, true, c.id, offsets[i], &position));
    EXPECT_EQ(c.xMode ? (110 + 5) * 32 : c.value + 40320, position);
  }
  int32_t position = -7;
  EXPECT_FALSE(PositionFromAnchor(score_, staff, false, true, 9, 0, &position));  // no such symbol
  EXPECT_FALSE(PositionFromAnchor(score_, staff, false, true, -1, 0, &position));
  EXPECT_EQ(-7, position);
  int32_t offset = 3;
  EXPECT_EQ(-1, AnchorFromPosition(score_, builder_.AddStaff(), false, 40320, true, &offset));  // no symbols
  EXPECT_EQ(0, offset);
}

class StaffLayout : public EngravingTest {};

TEST_F(StaffLayout, MetricsAndStackingFollowTheStaves) {
  ScoreBuilder builder;
  ScoreHandle score = builder.score();
  (*score)->resolutionH = 144;
  StaffHandle a = builder.AddStaff();
  StaffHandle shared = builder.AddStaff();
  StaffHandle partner = builder.AddStaff();
  StaffHandle hidden = builder.AddStaff();
  StaffHandle sung = builder.AddStaff(kFourLineStaff);
  for (StaffHandle s : {a, shared, partner, hidden, sung}) {
    (*s)->visible = 1;
    (*s)->staffSize = 72;
  }
  (*a)->geometry.bodyHeight = 60;
  (*shared)->geometry.bodyHeight = 50;
  (*shared)->geometry.displayMode = 2;
  (*shared)->joinedToNext = 1;
  (*partner)->geometry.displayMode = 2;
  (*partner)->geometry.bodyHeight = 999;
  (*hidden)->visible = 0;
  (*sung)->geometry.bodyHeight = 40;
  ComputeScoreLayoutMetrics(score);
  struct Case {
    StaffHandle staff;
    int32_t top, bottom;
  };
  for (const Case& c : {Case{a, 0, 120}, Case{shared, 120, 220}, Case{partner, 120, 220}, Case{hidden, 220, 220},
                        Case{sung, 220, 300}}) {
    EXPECT_EQ(c.top, (*c.staff)->geometry.layoutFrame.top) << GetStaffIndex(c.staff);
    EXPECT_EQ(c.bottom, (*c.staff)->geometry.layoutFrame.bottom) << GetStaffIndex(c.staff);
  }
  EXPECT_FLOAT_EQ(12.0f, (*a)->geometry.layoutLineSpacing);
  EXPECT_FLOAT_EQ(16.0f, (*sung)->geometry.layoutLineSpacing);  // 8/6 of the others
  EXPECT_EQ(18, (*a)->geometry.layoutSize8);
  EXPECT_EQ(9, (*a)->geometry.layoutSize15);
  EXPECT_GT((*a)->geometry.layoutHeadWidth, 10.0f);
  EXPECT_LT((*a)->geometry.layoutHeadWidth, 24.0f);
}

TEST_F(StaffLayout, ScrollingFramesSkipStavesOutsideTheView) {
  ScoreBuilder builder;
  ScoreHandle score = builder.score();
  StaffHandle s[3];
  for (StaffHandle& staff : s) {
    staff = builder.AddStaff();
    (*staff)->visible = 1;
    (*staff)->geometry.bodyHeightOut = 100;
  }
  (*s[2])->geometry.bodyHeightOut = 30;
  StaffHandle below = builder.AddStaff();
  (*below)->visible = 1;
  (*below)->geometry.bodyHeightOut = 100;
  PlaceStaffFramesFrom(score, -150, 0, 120, 12, 500);
  struct Case {
    StaffHandle staff;
    int16_t top, bottom, right;
  };
  // Above the view and below it the frames are empty at their y.
  for (const Case& c : {Case{s[0], -150, -150, 12}, Case{s[1], -50, 50, 500}, Case{s[2], 50, 80, 500},
                        Case{below, 80, 180, 500}}) {
    EXPECT_EQ(c.top, (*c.staff)->frame.top) << GetStaffIndex(c.staff);
    EXPECT_EQ(c.bottom, (*c.staff)->frame.bottom) << GetStaffIndex(c.staff);
    EXPECT_EQ(c.right, (*c.staff)->frame.right) << GetStaffIndex(c.staff);
  }
  (*below)->geometry.bodyHeightOut = 10;
  PlaceStaffFramesFrom(score, 0, 0, 79, 12, 500);
  EXPECT_EQ((*below)->frame.top, (*below)->frame.bottom);
}

// Each band placed in the view takes its bar-line ends from the groups; a
// staff drawn in another's band keeps the leader's, not its own groups'.
TEST_F(StaffLayout, ScrollingBandsTakeTheirGroupEdges) {
  ScoreBuilder builder;
  ScoreHandle score = builder.score();
  StaffHandle s[4];
  for (StaffHandle& staff : s) {
    staff = builder.AddStaff();
    (*staff)->visible = 1;
    (*staff)->geometry.bodyHeightOut = 100;
    // Lines from 30 to 70 inside each 100-pixel frame.
    (*staff)->geometry.refLineDistanceOut = 70;
    (*staff)->geometry.heightInSpaces = 4;
    (*staff)->lineSpacingOut = 10;
  }
  // Staff 2 leads a band that staff 3 shares; the bracket joins 1 and 2.
  (*s[2])->geometry.displayMode = 1;
  ASSERT_GE(AddStaffGroup(score, kGroupBracket, 1, 1, 2, 0, nullptr, nullptr), 0);
  PlaceStaffFramesFrom(score, 0, 0, 400, 12, 500);
  ASSERT_EQ((*s[3])->frame.top, (*s[2])->frame.top);
  const float top1 = GetStaffEdgeY(s[1], 1), bottom2 = GetStaffEdgeY(s[2], 2);
  ASSERT_NE(top1, static_cast<float>((*s[1])->frame.bottom));
  ASSERT_NE(GetStaffEdgeY(s[3], 1), static_cast<float>((*s[2])->frame.top)) << "its own edges would differ";
  struct Case {
    int staff;
    float firstTop, firstBottom;
  };
  const Case cases[] = {
      {0, GetStaffEdgeY(s[0], 1), GetStaffEdgeY(s[0], 2)},  // no group: its own lines
      {1, top1, static_cast<float>((*s[1])->frame.bottom)},  // the bracket's first: down through its frame
      {2, static_cast<float>((*s[2])->frame.top), bottom2},  // its last: from its frame's top
      {3, static_cast<float>((*s[2])->frame.top), bottom2},  // in staff 2's band: staff 2's edges
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.staff);
    EXPECT_FLOAT_EQ(c.firstTop, (*s[c.staff])->barLineEnds[0]);
    EXPECT_FLOAT_EQ(c.firstBottom, (*s[c.staff])->barLineEnds[1]);
    EXPECT_FLOAT_EQ(c.firstTop, (*s[c.staff])->geometry.systemLineTop);
    EXPECT_FLOAT_EQ(c.firstBottom, (*s[c.staff])->geometry.systemLineBottom);
  }
}

TEST_F(StaffLayout, ViewPointsStayInsideTheWindowRange) {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  (*staff)->frame = Rect{100, 20, 200, 500};
  (*builder.score())->headerWidth = 40;
  Point p{};
  StaffPointToViewPoint(builder.document(), staff, 10, Point32{30, 7}, &p);
  EXPECT_EQ(80, p.h);
  EXPECT_EQ(107, p.v);
  StaffPointToViewPoint(builder.document(), staff, 0, Point32{INT32_MAX / 2, -INT32_MAX / 2}, &p);
  EXPECT_EQ(32000, p.h);
  EXPECT_EQ(-32000, p.v);
  EXPECT_EQ(32000, StaffXToViewX(builder.score(), staff, 0, INT32_MAX));
  const Rect32 span{30, 60, 7, 17};
  Rect r{};
  ScoreSpanToViewRect(builder.document(), staff, 10, &span, &r);
  EXPECT_EQ(80, r.left);
  EXPECT_EQ(110, r.right);
  EXPECT_EQ(107, r.top);
  EXPECT_EQ(117, r.bottom);
}

TEST_F(MeasureGeometry, AnchoredObjectsFollowTheStaffAndItsSpacing) {
  StaffHandle staff = builder_.AddStaff();
  (*score_)->dirtyBits = 0;
  (*staff)->frame = Rect{100, 20, 200, 500};
  (*staff)->geometry.refLineDistanceOut = 40;
  (*staff)->lineSpacing72 = 6;
  (*staff)->lineSpacingOut = 12;  // twice the stored spacing
  (*score_)->headerWidth = 40;
  Rect r{};
  GetAnchoredObjectViewRect(builder_.document(), staff, 10, 30 * 32, 50 * 32, -6, 3, 2, 0, true, &r);
  EXPECT_EQ(20 + 40 + 30 - 10 + 2, r.left);
  EXPECT_EQ(20 + 40 + 50 - 10, r.right);
  EXPECT_EQ(100 + 40 - 12, r.top);
  EXPECT_EQ(100 + 40 + 6, r.bottom);
  // Time mode: the x of the ticks in the base table.
  GetAnchoredObjectViewRect(builder_.document(), staff, 0, 0, kBar, 0, 0, 0, 0, false, &r);
  EXPECT_EQ(20 + 40 + 30, r.left);
  EXPECT_EQ(20 + 40 + 230, r.right);
}

}  // namespace

namespace {

TEST(SpecialMeasures, RepeatSignsStepBackToTheMusic) {
  ScoreBuilder b;
  b.Measures(6);
  StaffHandle staff = b.AddStaff();
  // Measure 1 repeats measure 0; measures 3 and 4 repeat the two before them.
  b.Note(staff, 0, 60, kBar).Note(staff, kBar, -3, kBar).Note(staff, 2 * kBar, 62, kBar);
  b.Note(staff, 3 * kBar, -4, kBar).Note(staff, 4 * kBar, -4, kBar).Note(staff, 5 * kBar, 64, kBar).Refresh();
  struct Case {
    int32_t from, to;
  };
  for (const Case& c : {Case{0, 0}, Case{1, 0}, Case{2, 2}, Case{3, 1}, Case{4, 0}, Case{5, 5}, Case{-1, -1}})
    EXPECT_EQ(c.to, StepBackOverSpecialMeasures(staff, c.from)) << c.from;
}

}  // namespace

namespace {

// A window whose view starts at (50, 30) and runs to (450, 330), scrolled
// down by 40, with the measure-number bar and 10 more units of bars above.
struct FakeView {
  static inline bool numbers = true;
  ScopedScrollingView view{[] {
    ScrollingViewProcs p{};
    p.GetViewRect = [](DocumentRecord*, Rect* out) { *out = Rect{30, 50, 330, 450}; };
    p.GetVerticalScroll = [](DocumentRecord*) { return 40; };
    p.IsMeasureNumberBarShown = [](DocumentRecord*) { return numbers; };
    p.GetOtherTopBarsHeight = [](DocumentRecord*) { return 10; };
    return p;
  }()};
};

class ScrollingView : public EngravingTest {};

TEST_F(ScrollingView, OriginBarsAndConversions) {
  FakeView fake;
  FakeView::numbers = true;
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  (*staff)->visible = 1;
  (*staff)->geometry.bodyHeightOut = 100;
  (*b.score())->headerWidth = 40;
  EXPECT_EQ(19, GetMeasureNumberBarHeight(b.document()));
  EXPECT_EQ(29, GetTopBarsHeight(b.document()));
  struct Case {
    int16_t flags;
    int16_t left, top;
  };
  for (const Case& c : {Case{0, 50 + 40 + 12, 30 + 29}, Case{2, 90, 59}, Case{4, 102, 30}, Case{8 | 2 | 4, 50, 30}}) {
    Rect r{};
    GetScoreViewOrigin(b.document(), c.flags, &r);
    EXPECT_EQ(c.left, r.left) << c.flags;
    EXPECT_EQ(c.top, r.top) << c.flags;
  }
  const Rect32 span{10, 30, 5, 25};
  Rect r{};
  EXPECT_EQ(1, ScoreRectToViewRect(b.document(), &span, &r));
  EXPECT_EQ(50 + 10 + 12 + 40, r.left);
  EXPECT_EQ(30 + 5 + 29 - 40, r.top);
  EXPECT_EQ(r.left + 20, r.right);
  EXPECT_EQ(r.top + 20, r.bottom);
  // A window point back to the layout and the staff under a layout point.
  Point32 layout{};
  ViewPointToLayoutPoint(b.document(), staff, Point{100, 200}, &layout, 0);
  EXPECT_EQ(200 - 50 - 12 - 40, layout.x);
  EXPECT_EQ(100 - 29 - 30 + 40, layout.y);
  PlaceStaffFramesInView(b.document());
  EXPECT_EQ(19 - 40, (*staff)->frame.top);
  // Its bar lines run from its top line to its bottom line (no groups).
  EXPECT_FLOAT_EQ(GetStaffEdgeY(staff, 1), (*staff)->geometry.systemLineTop);
  EXPECT_FLOAT_EQ(GetStaffEdgeY(staff, 2), (*staff)->geometry.systemLineBottom);
  EXPECT_EQ(62, (*staff)->frame.left);
  EXPECT_EQ(450, (*staff)->frame.right);
  Point p{};
  int32_t page = 0;
  EXPECT_EQ(1, ScorePointToViewPoint(b.document(), Point32{5, 50}, &p, &page));
  EXPECT_EQ(65535, page);
  EXPECT_EQ(62 + 40 + 5, p.h);
  EXPECT_EQ(1, ScorePointToViewPointOnStaff(b.document(), staff, Point32{7, 50}, &p, &page));
  EXPECT_EQ(62 + 40 + 7, p.h);
  FakeView::numbers = false;
  EXPECT_EQ(10, GetTopBarsHeight(b.document()));
  (*staff)->visible = 0;
  CollapseHiddenStaffFrames(b.document());
  EXPECT_EQ(10 - 40, (*staff)->frame.top);
  EXPECT_EQ((*staff)->frame.top, (*staff)->frame.bottom);
}

}  // namespace
