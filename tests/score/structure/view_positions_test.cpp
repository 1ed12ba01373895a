/*
 * Checks how score positions become view positions and which staff answers for a given y or point.
 * ViewFixture replaces the host's engraving callbacks with fixed numbers, so the expected x values
 * can be worked out by hand. StaffStack lays staves out in equal bands for the vertical lookups,
 * where hidden staves, groups and the view mode change the answer.
 */
#include "score/structure/view_positions.h"

#include <gtest/gtest.h>

#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;

struct ViewFixture {
  ScoreBuilder b;
  ScopedScoreEngraving engraving{[] {
    ScoreEngravingProcs p{};
    p.GetScoreViewOrigin = [](DocumentRecord*, int32_t* areaOffset, int32_t* viewLeft, bool* wide) {
      *areaOffset = 100;
      *viewLeft = 7;
      *wide = wideMargin;
    };
    p.GetEngraveXOfTime = [](ScoreHandle, int32_t tick) { return tick / 100; };
    return p;
  }()};
  // Static because the callbacks capture nothing and cannot reach the fixture object. The
  // constructor resets it, so one test's setting does not leak into the next.
  static inline bool wideMargin = false;
  ViewFixture() {
    wideMargin = false;
    b.Measures(3);
    b.AddStaff();
    b.Refresh();
    (*b.score())->headerWidth = 30;
  }
  DocumentRecord* doc() { return b.document(); }
  ScoreHandle s() { return b.score(); }
};

TEST(ViewPositions, ScoreXBecomesViewXOutsideTheScrollMode) {
  ViewFixture f;
  // The area offset is taken off, then the view's left edge, a margin of 12 and the header width
  // are added: 449. The wide margin is 24, which gives 461.
  EXPECT_EQ(500 - 100 + 7 + 12 + 30, ScoreXToViewX(f.doc(), 500));
  ViewFixture::wideMargin = true;
  EXPECT_EQ(500 - 100 + 7 + 24 + 30, ScoreXToViewX(f.doc(), 500));
  (*f.s())->scoreViewMode = 1;
  EXPECT_EQ(500, ScoreXToViewX(f.doc(), 500));
  EXPECT_EQ(500, ScoreXToViewX(nullptr, 500));
}

TEST(ViewPositions, MeasuresAndTicksOfTheCurrentScore) {
  ViewFixture f;
  const int32_t shift = -100 + 7 + 12 + 30;
  EXPECT_EQ(GetMeasureXStart(f.s(), 2) + shift, GetMeasureViewX(f.doc(), 2));
  EXPECT_EQ(GetMeasureNotesX(f.s(), 2) + shift, GetMeasureNotesViewX(f.doc(), 2));
  // Guards the two checks above: they would prove little if both positions were the same.
  EXPECT_NE(GetMeasureViewX(f.doc(), 2), GetMeasureNotesViewX(f.doc(), 2));
  EXPECT_EQ(TimeToXPosition(f.s(), 5 * Q) + shift, GetTimeViewX(f.doc(), 5 * Q));
  (*f.s())->engraveSettings[0] = 1;  // engrave spacing: engraving places the tick
  // The callback gives 201600 / 100 = 2016, and the shift of -51 makes it 1965.
  EXPECT_EQ(5 * Q / 100 + shift, GetTimeViewX(f.doc(), 5 * Q));
  // A zeroed document yields plain 0, without the shift.
  DocumentRecord empty{};
  EXPECT_EQ(0, GetTimeViewX(&empty, Q));
  EXPECT_EQ(0, GetMeasureViewX(&empty, 1));
}

// Staves 0-5 stacked 50 high; 2 hidden; 3-4 a group whose primary is 4.
struct StaffStack {
  ScoreBuilder b;
  StaffStack(int32_t count = 6) {
    for (int32_t i = 0; i < count; ++i) b.AddStaff();
    b.Refresh();
    for (int32_t i = 0; i < count; ++i) {
      StaffRecord& s = **GetScoreStaff(b.score(), i);
      // The bands touch without gaps, and a bottom edge belongs to the next staff: y 49 is staff 0
      // and y 50 is staff 1.
      s.frame = Rect{static_cast<int16_t>(50 * i), 0, static_cast<int16_t>(50 * i + 50), 400};
      s.visible = 1;
    }
  }
  StaffRecord& staff(int32_t i) { return **GetScoreStaff(b.score(), i); }
};

TEST(ViewPositions, TheStaffAtAY) {
  StaffStack st;
  st.staff(2).visible = 0;
  st.staff(3).joinedToNext = 1;
  st.staff(3).groupKind = 1;
  st.staff(4).groupKind = 2;
  ScoreHandle s = st.b.score();
  struct Case {
    int32_t y;
    int32_t staff;
  };
  // y 120 lies in hidden staff 2, so the search goes on to staff 3, whose group answers with its
  // primary, 4. Above the first staff the result is -1, but below the last one it is the last
  // shown staff.
  for (const Case& c : {Case{-1, -1}, Case{0, 0}, Case{49, 0}, Case{50, 1}, Case{120, 4}, Case{160, 4},
                        Case{260, 5}, Case{5000, 5}}) {
    SCOPED_TRACE(c.y);
    EXPECT_EQ(c.staff, FindStaffAtY(s, c.y));
  }
  // A group without a primary answers its last staff.
  st.staff(4).groupKind = 1;
  EXPECT_EQ(4, FindStaffAtY(s, 160));
  st.staff(5).visible = 0;
  EXPECT_EQ(4, FindStaffAtY(s, 5000));  // past every staff: the last shown one
  EXPECT_EQ(-1, FindStaffAtY(nullptr, 10));
}

TEST(ViewPositions, AnExactPointStepsToTheNearestUsableStaff) {
  StaffStack st(5);
  ScoreHandle s = st.b.score();
  // Staves 1-2 a group whose primary is its second staff 2; 3 hidden.
  st.staff(1).joinedToNext = 1;
  st.staff(1).groupKind = 1;
  st.staff(2).groupKind = 2;
  st.staff(3).visible = 0;
  DocumentRecord* doc = st.b.document();
  struct Case {
    int16_t y;
    bool exact;
    int32_t staff;
  };
  // Exact: off the second staff by the half the point lies in, past hidden staves.
  for (const Case& c : {Case{110, false, 2}, Case{110, true, 1}, Case{140, true, 4}, Case{30, true, 0}}) {
    SCOPED_TRACE(testing::Message() << c.y << c.exact);
    // Staff 2 covers 100 to 149. y 110 is in its upper half and steps up to 1; y 140 is in the
    // lower half and steps down past hidden 3 to 4. y 30 stays on staff 0, which is not the second
    // staff of a group.
    EXPECT_EQ(c.staff, FindStaffAtPoint(doc, Point{c.y, 10}, false, c.exact));
  }
  (*s)->scoreViewMode = 1;  // the scroll mode never steps
  EXPECT_EQ(2, FindStaffAtPoint(doc, Point{110, 10}, false, true));
  ScoreEngravingProcs p{};
  p.FindStaffAtPagePoint = [](DocumentRecord*, Point) { return 3; };
  ScopedScoreEngraving host(p);
  // With the third argument true the host's callback decides, and its 3 is returned although that
  // staff is hidden and the point lies on staff 2.
  EXPECT_EQ(3, FindStaffAtPoint(doc, Point{110, 10}, true, true));
}

}  // namespace
