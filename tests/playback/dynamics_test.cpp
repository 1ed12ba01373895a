/*
 * Puts dynamics objects on the staves of a small score, turns them into velocity curves and checks
 * what a note played at a given tick would get. A test adds its objects, sets the play order if it
 * needs one, prepares the curves and then reads factors, levels or played pitches. Objects are
 * placed in written ticks, while the curves are read in play-order ticks, so a repeated measure
 * appears once per playing. Later tests call the building steps directly and compare raw curve
 * points, or look at the marks that AddCourtesyDynamics adds to the staff.
 */
#include <gtest/gtest.h>

#include <array>
#include <tuple>
#include <vector>

#include "playback/dynamics.h"
#include "playback/play_trace.h"
#include "playback_fixture.h"
#include "score/score_handles.h"
#include "score/objects/staff_objects.h"
#include "score/objects/text_items.h"

namespace {

constexpr int32_t kBar = 4 * kQuarterTicks;

// The object is fetched by index after the add, and its ticks are set after InitDynamicsObject has
// filled in the defaults for its kind. The reference points into the staff's own array, so the
// tests finish with it before they add another object.
DynamicsObject& AddObject(StaffHandle staff, uint32_t kind, int32_t start, int32_t end) {
  const int32_t index = AddDynamicsObject(staff);
  int32_t n = 0;
  DynamicsObject& o = GetStaffObjects(staff, &n)[index];
  InitDynamicsObject(&o, kind);
  o.startTick = start;
  o.endTick = end;
  return o;
}

// Each level is the upper bound of its mark: 20 still gives mark 3, 21 already gives 4. Above 160
// there is no further step, so 161 and 500 both give 10.
TEST(Dynamics, LevelsAndMarksConvertBothWays) {
  const struct {
    int32_t level, mark;
  } cases[] = {{20, 3}, {21, 4}, {60, 5}, {100, 7}, {120, 8}, {160, 9}, {161, 10}, {500, 10}};
  for (const auto& c : cases) EXPECT_EQ(VelocityToDynamicMark(c.level), c.mark) << c.level;
  const int32_t levels[] = {20, 40, 60, 80, 100, 120, 160, 200};
  for (int32_t kind = 3; kind <= 10; ++kind) EXPECT_EQ(DynamicMarkToVelocity(kind), levels[kind - 3]);
  // Kinds just outside 3 to 10 fall back to 100, the level whose factor is 1.0.
  EXPECT_EQ(DynamicMarkToVelocity(2), 100);
  EXPECT_EQ(DynamicMarkToVelocity(11), 100);
  DynamicsObject o;
  InitDynamicsObject(&o, 24);
  EXPECT_EQ(o.scope, 2u);
  EXPECT_EQ(o.value1, 0);
  // Kind 1 starts with the low 30 bits of reserved set. That field is a mask of playings, bit 0
  // for the first, so by default the object counts in each of the first 30.
  InitDynamicsObject(&o, 1);
  EXPECT_EQ(o.scope, 1u);
  EXPECT_EQ(o.reserved, 0x3FFFFFFFu);
  EXPECT_EQ(o.value1, 50);
  EXPECT_EQ(o.value2, 100);
}

TEST(Dynamics, MarkThenHairpinGiveTheCurve) {
  PlaybackScore s(1, 3);
  StaffHandle staff = s.staff(0);
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, 0), 1.0f);  // no curve: neutral, nothing built here
  // Kind 5 stands for level 60, and a factor is the level divided by 100. The first bar therefore
  // plays at 0.6, and the hairpin then climbs from 60 to 120 over the second bar, passing 90
  // halfway.
  AddObject(staff, 5, 0, 0);
  DynamicsObject& h = AddObject(staff, kHairpinCrescendo, kBar, 2 * kBar);
  h.value1 = 60;
  h.value2 = 120;
  s.Refresh();
  PrepareDynamicsForPlayback(s.score());
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kBar / 2), 0.6f);
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kBar + kBar / 2), 0.9f);
  // Past its end the hairpin holds its last level, 120, instead of returning to the mark before
  // it.
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, 2 * kBar + 10), 1.2f);
  EXPECT_EQ(ScaleVelocityByDynamics(staff, 100, kBar / 2), 60);
  EXPECT_EQ(GetDynamicLevelAt(staff, 2 * kBar), 120);
  EXPECT_EQ(GetDynamicLevelAt(staff, 10), 60);
  // With the curves gone the staff is neutral again, although its objects are still there.
  DisposeScoreVelocityCurves(s.score());
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kBar / 2), 1.0f);
}

TEST(Dynamics, ScalingClampsToTheMidiRange) {
  PlaybackScore s(1, 1);
  StaffHandle staff = s.staff(0);
  AddObject(staff, 10, 0, 0).value1 = 200;
  AddObject(staff, 3, kQuarterTicks, kQuarterTicks);
  s.Refresh();
  PrepareDynamicsForPlayback(s.score());
  // Level 200 doubles the velocity: 100 x 2.0 = 200, cut to 127. The level 20 mark a quarter later
  // gives 100 x 0.2 = 20, which needs no cut.
  EXPECT_EQ(ScaleVelocityByDynamics(staff, 100, 0), 127);
  EXPECT_EQ(ScaleVelocityByDynamics(staff, 100, kQuarterTicks), 20);
}

TEST(Dynamics, AMarkOfTheFirstPlayingOnlyIsUndoneInTheRepeat) {
  PlaybackScore s(1, 2);
  StaffHandle staff = s.staff(0);
  AddObject(staff, 8, 0, 0);  // f in every playing
  DynamicsObject& p = AddObject(staff, 4, kQuarterTicks, kQuarterTicks);
  p.reserved = 1;  // pp only the first time
  // Measure 0 is played twice, so its second playing starts at kBar and measure 1 at 2 * kBar. The
  // kind 4 mark, level 40, has only bit 0 of its mask set and must not sound in the second
  // playing.
  s.PlayOrder({0, 0, 1});
  s.Refresh();
  PrepareDynamicsForPlayback(s.score());
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kQuarterTicks + 1), 0.4f);
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kBar + 1), 1.2f);
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kBar + kQuarterTicks + 1), 1.2f);  // the reset point
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, 2 * kBar + 1), 1.2f);
}

TEST(Dynamics, RelativeMarksScaleThePreviousLevel) {
  PlaybackScore s(1, 1);
  StaffHandle staff = s.staff(0);
  AddObject(staff, 8, 0, 0);
  // With rampFlag set, value1 is a percentage of the level in force: 50 percent of 120 is 60,
  // hence 0.6. Taken as a level of its own it would give 0.5.
  DynamicsObject& r = AddObject(staff, 7, kQuarterTicks, kQuarterTicks);
  r.value1 = 50;
  r.rampFlag = 1;
  s.Refresh();
  PrepareDynamicsForPlayback(s.score());
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(staff, kQuarterTicks), 0.6f);
}

TEST(Dynamics, OctaveLinesMoveThePlayedPitch) {
  PlaybackScore s(1, 2);
  StaffHandle staff = s.staff(0);
  s.Note(staff, 0, 60, kQuarterTicks).Note(staff, kQuarterTicks, 5, kQuarterTicks).Note(staff, kBar, 62, kQuarterTicks);
  s.Refresh();
  // Kind 18 raises the played pitch by 12, so 60 becomes 72. Kind 19 lowers it by 12, which would
  // take pitch 5 to -7, outside the MIDI range.
  AddObject(staff, 18, 0, kQuarterTicks);
  AddObject(staff, 19, kQuarterTicks, 2 * kQuarterTicks);
  PrepareDynamicsForPlayback(s.score());
  EXPECT_EQ(GetStaffSymbol(staff, 0)->playPitch, 72);
  EXPECT_EQ(GetStaffSymbol(staff, 1)->playPitch, 5);  // below 0: left alone
  EXPECT_EQ(GetStaffSymbol(staff, FindSymbolIndexAtTime(staff, kBar))->playPitch, 62);  // after the line
  PrepareDynamicsForPlayback(s.score());  // rebuilt from the written pitches, never shifted twice
  EXPECT_EQ(GetStaffSymbol(staff, 0)->playPitch, 72);
}

TEST(Dynamics, WholeScoreMarksReachEveryIndependentStaff) {
  PlaybackScore s(2, 1);
  DynamicsObject& o = AddObject(s.staff(0), 3, 0, 0);
  // Scope 3 makes a mark on staff 0 count for the whole score; staff 1 holds no object of its own
  // and still gets level 20.
  o.scope = 3;
  s.Refresh();
  PrepareDynamicsForPlayback(s.score());
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(s.staff(0), 1), 0.2f);
  EXPECT_FLOAT_EQ(GetStaffVelocityFactor(s.staff(1), 1), 0.2f);
}

// A p-to-f crescendo over the first bar: each quarter plays louder along
// the line, then f holds.
TEST(Dynamics, TraceOfAHairpinGivesItsVelocities) {
  PlaybackScore s(1, 2);
  StaffHandle staff = s.staff(0);
  // The fifth note starts at kBar, where the hairpin ends, and so shows the level that is held
  // afterwards.
  for (int32_t q = 0; q < 5; ++q) s.Note(staff, q * kQuarterTicks, 60, kQuarterTicks);
  s.Refresh();
  DynamicsObject& h = AddObject(staff, kHairpinCrescendo, 0, kBar);
  h.value1 = DynamicMarkToVelocity(5);
  h.value2 = DynamicMarkToVelocity(8);
  std::vector<PlayTraceEvent> events;
  // The test prepares no curves itself, so the velocities also show that a play run builds them
  // from the staff's objects.
  ASSERT_TRUE(RunPlayTrace(s.score(), PlayTraceOptions{}, &events));
  std::vector<int32_t> velocities;
  for (const PlayTraceEvent& e : events)
    if (e.on) velocities.push_back(e.velocity);
  // 64 x 0.60, 0.75, 0.90, 1.05, then 1.20 (each note starts a fraction of a chunk late).
  EXPECT_EQ(velocities, (std::vector<int32_t>{38, 48, 57, 67, 76}));
}

}  // namespace

namespace {

// One row of the courtesy mark test: where the second mark stands, whether it is enabled, the
// order of measures, and whether a third object must appear.
struct CourtesyCase {
  const char* name;
  int32_t secondStart;  // a p after the f at tick 0
  bool secondEnabled;
  std::vector<int32_t> order;
  bool expectMark;      // a restated f at measure 1's start
};

TEST(Dynamics, CourtesyMarksRestateTheLevelAfterAJump) {
  const CourtesyCase cases[] = {
      {"jump back past a change", kBar + kQuarterTicks, true, {0, 1, 2, 1, 2}, true},
      {"no jump", kBar + kQuarterTicks, true, {0, 1, 2}, false},
      {"a mark already at the target", kBar, true, {0, 1, 2, 1, 2}, false},
      {"the change is disabled", kBar + kQuarterTicks, false, {0, 1, 2, 1, 2}, false},
      {"no change before the jump", 2 * kBar + kQuarterTicks, true, {0, 1, 1}, false},
  };
  // In the first row the second mark sounds in measure 1, so the jump back from measure 2 would
  // enter measure 1 at level 40, where the first time it was entered at 120. In the last row the
  // second mark stands in measure 2, which is not played, so nothing has changed and nothing is
  // restated.
  for (const CourtesyCase& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackScore s(1, 3);
    StaffHandle staff = s.staff(0);
    AddObject(staff, 8, 0, 0).startDX = 7;  // f
    AddObject(staff, 4, c.secondStart, c.secondStart).enabled = c.secondEnabled ? 1 : 0;  // pp
    s.PlayOrder(c.order);
    s.Refresh();
    AddCourtesyDynamics(s.score());
    int32_t n = 0;
    const DynamicsObject* objects = GetStaffObjects(staff, &n);
    // The count is asserted, not just expected, because objects[2] is read below.
    ASSERT_EQ(c.expectMark ? 3 : 2, n);
    if (!c.expectMark) continue;
    // The new mark is last in the array although its tick, kBar, comes before the second mark's.
    // Its startDX of 7 is the value set on the first mark.
    const DynamicsObject& mark = objects[2];
    EXPECT_EQ(8u, mark.objectType);  // the f in force at measure 1's start
    EXPECT_EQ(kBar, mark.startTick);
    EXPECT_STREQ("($X)", mark.text);
    EXPECT_EQ(7, mark.startDX);
  }
}

}  // namespace

namespace {

using Points = std::vector<std::tuple<int32_t, int32_t, int32_t, int32_t, int32_t>>;  // reset, start, end, levels

// Flattens the curve points into tuples, which compare as whole lists.
Points PointsOf(const std::vector<VelocityCurvePoint>& curve) {
  Points out;
  for (const VelocityCurvePoint& p : curve) out.emplace_back(p.resetPoint, p.start, p.end, p.startLevel, p.endLevel);
  return out;
}

// A crescendo from beat 2 to beat 4 of a measure played twice, then once
// more after the next measure: one ramp per playing, at its play-order place.
TEST(Dynamics, TheObjectCurveOfAHairpinFollowsEveryPlayingOfItsMeasure) {
  const int32_t q = kQuarterTicks;
  // Play order 0, 0, 1, 0 starts measure 0 at 0, kBar and 3 * kBar. Mask 6 has bits 1 and 2 set,
  // so it takes the last two of those. A point with reset 1 has equal start and end and carries no
  // levels of its own.
  const struct {
    const char* name;
    uint32_t mask;
    Points expected;
  } cases[] = {
      {"every playing", 0x3FFFFFFF, {{0, q, 3 * q, 60, 120}, {0, kBar + q, kBar + 3 * q, 60, 120},
                                     {0, 3 * kBar + q, 3 * kBar + 3 * q, 60, 120}}},
      // The second playing goes back to the level before; the third plays nothing new.
      {"first playing only", 1, {{0, q, 3 * q, 60, 120}, {1, kBar + q, kBar + q, 0, 0}}},
      {"second and third", 6, {{0, kBar + q, kBar + 3 * q, 60, 120}, {0, 3 * kBar + q, 3 * kBar + 3 * q, 60, 120}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    PlaybackScore s(1, 2);
    StaffHandle staff = s.staff(0);
    DynamicsObject& h = AddObject(staff, kHairpinCrescendo, q, 3 * q);
    h.value1 = 60;
    h.value2 = 120;
    h.reserved = c.mask;
    s.PlayOrder({0, 0, 1, 0});
    s.Refresh();
    DynamicsBuild build = BeginDynamicsBuild(s.score());
    int32_t n = 0;
    BuildObjectCurve(build, staff, GetStaffObjects(staff, &n)[0]);
    ASSERT_EQ(build.curves.size(), 1u);
    EXPECT_EQ(PointsOf(build.curves[0]), c.expected);
  }
}

// Staff 0 holds a mark for itself and a whole-score mark; the first pass
// takes only the whole-score one, onto both staves, the second only its own.
TEST(Dynamics, StaffDynamicsAreBuiltPassByPass) {
  PlaybackScore s(2, 2);
  StaffHandle staff = s.staff(0);
  AddObject(staff, 9, kBar, kBar);              // ff here, added first, starts later
  AddObject(staff, 3, 0, 0).scope = 3;          // ppp everywhere
  s.Refresh();
  DynamicsBuild build = BeginDynamicsBuild(s.score());
  // Pass 0 run on staff 0 alone fills both staves' curves, and the mark meant for staff 0 is not
  // yet among the points.
  BuildStaffDynamics(build, staff, 0);
  EXPECT_EQ(PointsOf(build.curves[0]), (Points{{0, 0, 0, 20, 20}}));
  EXPECT_EQ(PointsOf(build.curves[1]), (Points{{0, 0, 0, 20, 20}}));
  BuildStaffDynamics(build, staff, 1);
  EXPECT_EQ(PointsOf(build.curves[0]), (Points{{0, 0, 0, 20, 20}, {0, kBar, kBar, 160, 160}}));
  EXPECT_EQ(PointsOf(build.curves[1]), (Points{{0, 0, 0, 20, 20}}));
  int32_t n = 0;
  // The level 160 mark was added first but starts later, so finding it at index 1 proves the sort.
  const DynamicsObject* objects = GetStaffObjects(staff, &n);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(objects[0].startTick, 0);  // the staff's objects are left in time order
  EXPECT_EQ(objects[1].startTick, kBar);
}

// Preparing the curves leaves each staff's texts in time order (then top, then bottom).
TEST(Dynamics, PreparationSortsTheStaffTexts) {
  PlaybackScore s(1, 2);
  StaffHandle staff = s.staff(0);
  // Each row is start, top, bottom. Three rows share start 0 and two of those also share top 10,
  // so each sort key has to decide at least once.
  const int32_t items[][3] = {{kBar, 0, 5}, {0, 10, 20}, {0, 10, 12}, {0, -4, 0}};
  TextItem** list = NewRecordHandle<TextItem>(4, MakeTag("T254"));
  ASSERT_NE(list, nullptr);
  for (int32_t i = 0; i < 4; ++i) {
    (*list)[i].start = items[i][0];
    (*list)[i].top = items[i][1];
    (*list)[i].bottom = items[i][2];
  }
  (*staff)->texts = AsHandle(list);
  (*staff)->textCount = 4;
  s.Refresh();
  PrepareDynamicsForPlayback(s.score());
  std::vector<std::array<int32_t, 3>> got;
  // Reading goes through the handle made above, so the texts must have been sorted in place.
  for (int32_t i = 0; i < 4; ++i) got.push_back({(*list)[i].start, (*list)[i].top, (*list)[i].bottom});
  EXPECT_EQ(got, (std::vector<std::array<int32_t, 3>>{{0, -4, 0}, {0, 10, 12}, {0, 10, 20}, {kBar, 0, 5}}));
}

}  // namespace
