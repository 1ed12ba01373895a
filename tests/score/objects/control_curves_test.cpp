/*
 * Exercises the control curves of a staff, lists of (tick, value) points identified by a
 * four-character code. The tests build curves through the Curved fixture, then read them back as
 * single values or as whole point lists. From there they follow the values onward: evaluation at a
 * tick stores them in the control block of the staff or the score, and GetCurveAdjustedValue
 * combines the stored value with a base. Editing, copying, time shifts after measure removal,
 * simplifying and the sorting of raw points are checked on the same structures.
 */
#include "score/objects/control_curves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "score/structure/measure_range_removal.h"
#include "score/staff_record.h"
#include "support/score_builder.h"

namespace {

constexpr FourCharTag kVolu = MakeTag("Volu");
constexpr FourCharTag kSter = MakeTag("Ster");
constexpr FourCharTag kRevp = MakeTag("Revp");
constexpr FourCharTag kFreq = MakeTag("Freq");

// One staff in a fresh score, with helpers that address a curve by its index. Deleting a curve
// moves the later ones down, so an index is good only until then.
struct Curved {
  ScoreBuilder builder;
  StaffHandle staff = builder.AddStaff();
  // A curve of the code with the points (tick, value).
  int32_t Curve(FourCharTag code, const std::vector<std::pair<uint32_t, int16_t>>& points, bool stepped = false) {
    const int32_t index = FindOrAddStaffCurve(staff, code);
    EXPECT_GE(index, 0);
    GetStaffCurve(staff, index)->stepped = stepped;
    for (auto [tick, value] : points) EXPECT_GE(AddCurvePoint(staff, index, tick, value, 0), 0);
    return index;
  }
  // An empty result means that the curve has no say at the tick, which differs from a value of 0.
  std::optional<int> At(int32_t curve, uint32_t tick) {
    int16_t v = 0;
    if (!GetCurveValueAtTime(staff, curve, tick, &v)) return std::nullopt;
    return v;
  }
  std::vector<std::pair<uint32_t, int>> Points(int32_t curve) {
    std::vector<std::pair<uint32_t, int>> out;
    const ControlCurve* c = GetStaffCurve(staff, curve);
    for (int32_t i = 0; i < c->pointCount; ++i) out.emplace_back((*c->points)[i].tick, (*c->points)[i].value);
    return out;
  }
};

TEST(ControlCurves, ValuesBetweenBeforeAndAfterThePoints) {
  Curved t;
  const int32_t linear = t.Curve(kVolu, {{0, 10}, {100, 30}});
  const int32_t stepped = t.Curve(kSter, {{0, 10}, {100, 30}}, true);
  // A fade-out stays faded after its last point: the base value does not come back.
  const int32_t fade = t.Curve(kRevp, {{0, 100}, {100, 0}});
  struct Case {
    int32_t curve;
    uint32_t tick;
    std::optional<int> value;
  };
  // A point counts only after its own tick, so tick 0 has no value even with a point there. At
  // tick 50 the linear curve gives 10 + 20 * 50 / 100 = 20; at tick 1 the exact 10.2 is cut to 10.
  // A stepped curve holds 10 until the next point.
  const Case cases[] = {
      {linear, 50, 20},   {linear, 0, std::nullopt},  {linear, 150, 30},  {linear, 100, 30},
      {linear, 1, 10},    {stepped, 150, 30},         {stepped, 50, 10},  {stepped, 0, std::nullopt},
      {fade, 50, 50},     {fade, 101, 0},             {fade, 1000000, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.curve << " at " << c.tick);
    EXPECT_EQ(c.value, t.At(c.curve, c.tick));
  }
  // A gap after a point gives no value up to the next one; an override wins everywhere.
  (*GetStaffCurve(t.staff, linear)->points)[0].gap = 1;
  EXPECT_EQ(std::nullopt, t.At(linear, 50));
  (*GetStaffCurve(t.staff, fade)->points)[1].gap = 1;  // and after a last point with a gap
  EXPECT_EQ(std::nullopt, t.At(fade, 150));
  GetStaffCurve(t.staff, linear)->override = 77;
  EXPECT_EQ(77, t.At(linear, 500));
  GetStaffCurve(t.staff, linear)->override = kCurveNoValue;
  GetStaffCurve(t.staff, linear)->disabled = 1;
  EXPECT_EQ(std::nullopt, t.At(linear, 100));
}

TEST(ControlCurves, AHundredPointCurveMatchesLinearInterpolationAtEveryTick) {
  Curved t;
  std::vector<std::pair<uint32_t, int16_t>> points;
  uint32_t tick = 0;
  for (int i = 0; i < 100; ++i) {
    // Values run from -100 to 100 and steps from 7 to 19 ticks, giving rising and falling
    // stretches of uneven length with no tick used twice.
    points.emplace_back(tick, static_cast<int16_t>((i * 37) % 201 - 100));
    tick += 7 + static_cast<uint32_t>(i % 13);
  }
  const int32_t curve = t.Curve(kSter, points);
  ASSERT_EQ(100, GetStaffCurve(t.staff, curve)->pointCount);
  for (uint32_t at = 0; at <= points.back().first + 5; ++at) {
    // Finds the first point at or after the tick. k is 0 only at tick 0, where no point lies
    // before it and no value is expected.
    size_t k = 0;
    while (k < points.size() && points[k].first < at) ++k;
    std::optional<int> expected;
    if (k > 0 && k < points.size()) {
      const long double p = points[k - 1].second, q = points[k].second;
      const long double f =
          static_cast<long double>(at - points[k - 1].first) / (points[k].first - points[k - 1].first);
      const long double x = p + f * (q - p);
      // Fractions are cut toward zero, so -12.7 gives -12. A result within 1e-9 of a whole number
      // is rounded instead, since a tiny floating-point error below 30 would otherwise be cut to
      // 29.
      expected = static_cast<int>(std::fabs(x - std::round(x)) < 1e-9L ? std::round(x) : std::trunc(x));
    }
    if (k == points.size()) expected = points.back().second;  // held after the last point
    ASSERT_EQ(expected, t.At(curve, at)) << at;
  }
}

TEST(ControlCurves, PointsAreClampedReplacedAndDeleted) {
  Curved t;
  // The points are given out of order and come back sorted by tick; the volume 500 is clamped to
  // 200.
  const int32_t c = t.Curve(kVolu, {{100, 50}, {0, 10}, {50, 500}});
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, 10}, {50, 200}, {100, 50}}), t.Points(c));
  (*GetStaffCurve(t.staff, c)->points)[1].gap = 1;
  EXPECT_EQ(1, AddCurvePoint(t.staff, c, 50, 20, 0));  // the same tick: the value only
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, 10}, {50, 20}, {100, 50}}), t.Points(c));
  EXPECT_EQ(1, (*GetStaffCurve(t.staff, c)->points)[1].gap);
  // The search gives the first point at or after the tick: 30 leads to index 1, the point at 50,
  // while 101 lies past them all and gives the point count, 3.
  EXPECT_EQ(1, FindCurvePointIndex((*t.staff)->curves, c, 30));
  EXPECT_EQ(3, FindCurvePointIndex((*t.staff)->curves, c, 101));
  DeleteCurvePoint(t.staff, c, 0);
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{50, 20}, {100, 50}}), t.Points(c));
  // A code that is not known gets no curve and returns -1, while a known code that already has one
  // returns its existing index.
  EXPECT_EQ(-1, FindOrAddStaffCurve(t.staff, MakeTag("Nope")));
  EXPECT_EQ(c, FindOrAddStaffCurve(t.staff, kVolu));
  EXPECT_TRUE(StaffCurveHasPoints(t.staff, kVolu));
  EXPECT_FALSE(StaffCurveHasPoints(t.staff, kFreq));
}

TEST(ControlCurves, ListCopiesAreDeepAndDeletionFreesTheList) {
  Curved t;
  t.Curve(kVolu, {{0, 1}, {10, 2}});
  t.Curve(kFreq, {{0, -5}});
  Handle copy = DuplicateStaffCurves(t.staff);
  ASSERT_NE(nullptr, copy);
  auto** curves = reinterpret_cast<ControlCurve**>(copy);
  // A different points handle shows that the copy has its own points and does not share those of
  // the staff.
  EXPECT_NE((*curves)[0].points, GetStaffCurve(t.staff, 0)->points);
  EXPECT_EQ(2, (*curves)[0].pointCount);
  EXPECT_EQ(2, (*(*curves)[0].points)[1].value);
  // The copied list holds the handles of its points, so these are disposed first; once the list is
  // gone they could no longer be reached.
  for (int i = 0; i < 2; ++i) DisposeHandle(reinterpret_cast<Handle>((*curves)[i].points));
  DisposeHandle(copy);
  // The second curve moves down to index 0, so the same index is deleted twice. Removing the last
  // curve also clears the staff's list handle.
  DeleteStaffCurve(t.staff, 0);
  EXPECT_EQ(1, CountStaffCurves(t.staff));
  EXPECT_EQ(kFreq, GetStaffCurve(t.staff, 0)->code);
  DeleteStaffCurve(t.staff, 0);
  EXPECT_EQ(nullptr, (*t.staff)->curves);
}

TEST(ControlCurves, RemovingTwoMeasuresShiftsLaterPointsAndKeepsTheValueAtTheCut) {
  Curved t;
  t.builder.Measures(8);
  const uint32_t bar = 161280;
  const int32_t c = t.Curve(kVolu, {{0, 0}, {4 * bar, 100}, {6 * bar, 20}});
  int16_t before = 0;
  // Three of the four bars toward 100 give 75. After the cut, old tick 3 * bar becomes tick bar,
  // so a new point with this value is needed there to keep the later slope unchanged.
  ASSERT_TRUE(GetCurveValueAtTime(t.staff, c, 3 * bar, &before));  // 75
  ShiftCurvesForMeasures(t.staff, 1, 2);                          // measures 1 and 2 go
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, 0}, {bar, before}, {2 * bar, 100}, {4 * bar, 20}}),
            t.Points(c));
  // The measure removal takes the curves' time with the symbols.
  Curved r;
  r.builder.Measures(4);
  const int32_t e = r.Curve(kVolu, {{0, 10}, {3 * bar, 40}});
  // Here the cut falls at old tick 2 * bar, two thirds of the way from 10 to 40, so the new point
  // at bar has the value 30.
  RemoveMeasureRange(r.builder.score(), 1, 1, true, true, kRemoveSymbols, true);
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, 10}, {bar, 30}, {2 * bar, 40}}), r.Points(e));
  // Inserting time moves the later points right and adds nothing where the value holds.
  Curved u;
  const int32_t d = u.Curve(kVolu, {{0, 10}, {100, 30}});
  // The point at 100 moves to 150 and the one at 0 stays. No point is added at the old place.
  MoveCurvePoints(u.staff, 150, 100, false);
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, 10}, {150, 30}}), u.Points(d));
}

TEST(ControlCurves, ControllerValuesBecomePointsAndOverrides) {
  Curved t;
  const int32_t instrument = AllocateInstrument(t.builder.score());
  ASSERT_GE(instrument, 0);
  (*t.staff)->instrumentIndex = static_cast<int16_t>(instrument);
  InstrumentRecord* i = GetScoreInstrument(t.builder.score(), instrument);
  i->volumeEnabled = 1;
  i->volume = 127;
  // The last argument is in thousandths. A full 1000, with the instrument's volume on at 127, is
  // stored as 100, both as a point and as the curve's override.
  SetStaffCurveValue(t.staff, kVolu, 480, 1000);
  const ControlCurve* volume = GetStaffCurve(t.staff, FindStaffCurve(t.staff, kVolu));
  ASSERT_NE(nullptr, volume);
  EXPECT_EQ(100, (*volume->points)[0].value);
  EXPECT_EQ(100, volume->override);
  // Pan with the centre pan 64: 0 thousandths is -100, 1000 is +100.
  SetStaffCurveValue(t.staff, kSter, 0, 0);
  SetStaffCurveValue(t.staff, kSter, 10, 1000);
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, -100}, {10, 100}}), t.Points(FindStaffCurve(t.staff, kSter)));
  // Other codes scale into the range.
  SetStaffCurveValue(t.staff, MakeTag("Resf"), 0, 500);
  EXPECT_EQ(2025, t.Points(FindStaffCurve(t.staff, MakeTag("Resf")))[0].second);
  // An unknown code is ignored, so the count stays at the three curves for volume, pan and Resf.
  SetStaffCurveValue(t.staff, MakeTag("Bad!"), 0, 500);
  EXPECT_EQ(3, CountStaffCurves(t.staff));
  ClearCurveOverrides(t.builder.score());
  EXPECT_EQ(kCurveNoValue, GetStaffCurve(t.staff, 0)->override);
}

// Covers the path from points to blocks to an adjusted base. The curves are flat, so the value at
// tick 500 is the one given. A curve marked scoreWide fills the score's block and leaves its own
// staff's block without a value.
TEST(ControlCurves, EvaluationFillsTheBlocksAndAdjustsTheBase) {
  Curved t;
  StaffHandle other = t.builder.AddStaff();
  (*t.staff)->playEnabled = 1;
  (*other)->playEnabled = 1;
  t.Curve(kSter, {{0, 100}, {1000, 100}});
  t.Curve(MakeTag("Mid1"), {{0, 5}, {1000, 5}});
  const int32_t wide = FindOrAddStaffCurve(other, kVolu);
  AddCurvePoint(other, wide, 0, 50, 0);
  AddCurvePoint(other, wide, 1000, 50, 0);
  GetStaffCurve(other, wide)->scoreWide = 1;
  ScoreHandle score = t.builder.score();
  EvaluateCurvesAtTime(score, 500);
  EXPECT_EQ(100, GetControlStateValue(&(*t.staff)->controlState, kSter));
  EXPECT_EQ(50, GetControlStateValue(&(*score)->controlState, kVolu));
  EXPECT_EQ(kControlNoValue, GetControlStateValue(&(*other)->controlState, kVolu));
  struct Case {
    StaffHandle staff;
    FourCharTag code;
    int32_t base, expected;
  };
  // Pan is added to the base, 100 + 100 = 200, and limited to 127; volume scales it as a
  // percentage. The third case shows that an active staff block keeps the score's block out: with
  // the score's volume of 50 the base 90 would have become 45.
  const Case cases[] = {
      {t.staff, kSter, 100, 127},          // clamped
      {t.staff, kSter, 32768, 100},        // no base: the value
      {t.staff, kVolu, 90, 90},            // the staff's block is active but has no volume
      {other, kVolu, 100, 50},             // the score's block: base x 50 / 100
      {other, kFreq, 7, 7},                // no value
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.base);
    EXPECT_EQ(c.expected, GetCurveAdjustedValue(score, c.staff, c.code, c.base));
  }
  // With the effects off nothing is stored; MIDI controllers never are.
  EvaluateCurvesAtTime(score, 500, false);
  // The first evaluation had stored 100 here, so this also shows that a new evaluation clears what
  // an earlier one left.
  EXPECT_EQ(kControlNoValue, GetControlStateValue(&(*t.staff)->controlState, kSter));
  EXPECT_EQ(kControlNoValue, GetControlStateValue(&(*t.staff)->controlState, MakeTag("Mid1")));
  StaffHandle found = nullptr;
  int32_t index = -1;
  EXPECT_TRUE(FindScoreWideCurve(score, kVolu, &found, &index));
  EXPECT_EQ(other, found);
  EXPECT_EQ(wide, index);
  // The pan curve exists, but it belongs to its staff alone and does not count as score-wide.
  EXPECT_FALSE(FindScoreWideCurve(score, kSter, &found, &index));
}

TEST(ControlCurves, SimplifyingDropsPointsOnTheLineOnly) {
  Curved t;
  // The points at 10 and 20 lie on the line from 0 to 30, and the one at 40 is halfway from 30
  // down to -30, which is 0. Only the ends and the turn at 30 are needed to draw the same curve.
  const int32_t c = t.Curve(kFreq, {{0, 0}, {10, 10}, {20, 20}, {30, 30}, {40, 0}, {50, -30}});
  SimplifyStaffCurves(t.builder.score(), 1.0f);
  EXPECT_EQ((std::vector<std::pair<uint32_t, int>>{{0, 0}, {30, 30}, {50, -30}}), t.Points(c));
}

TEST(ControlCurves, PointsReadOutOfOrderAreSortedWithTheLaterDuplicateKept) {
  std::vector<ControlPoint> points = {{30, 3, 0, 0}, {10, 1, 0, 0}, {30, 4, 1, 0}, {20, 2, 0, 0}};
  // The array is sorted in place and the new count is returned. Of the two points at tick 30 the
  // later entry wins whole, with its value 4 and its gap flag.
  ASSERT_EQ(3, NormaliseCurvePoints(points.data(), 4));
  EXPECT_EQ(10u, points[0].tick);
  EXPECT_EQ(20u, points[1].tick);
  EXPECT_EQ(30u, points[2].tick);
  EXPECT_EQ(4, points[2].value);
  EXPECT_EQ(1, points[2].gap);
}

}  // namespace
