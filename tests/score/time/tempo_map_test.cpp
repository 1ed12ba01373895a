/*
 * Checks how a score's tempo sources become a list of tempo changes, and how that list turns ticks
 * into milliseconds and back. The tests fill the list from a tempo staff, from spans or by hand,
 * then compare its records, the tempo looked up at a tick, or converted times. Records stand in
 * tick order and may share a tick. A record marked as a ramp slides towards the tempo of the
 * record after it, while an unmarked one holds its tempo.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/time/tempo_map.h"
#include "support/score_builder.h"

namespace {

// Ticks in a quarter note, which lasts 60000 / 120 = 500 ms at tempo 120.
constexpr int32_t Q = 40320;
constexpr int32_t W = 161280;

struct Expected {
  int32_t tick;
  float tempo;
  bool ramp;
};

// The count is asserted first so that the loop never asks for a record past the list. A failed
// assertion leaves only this helper, and the calling test goes on.
void ExpectList(ScoreHandle s, const std::vector<Expected>& expected) {
  ASSERT_EQ(static_cast<int32_t>(expected.size()), CountTempoChanges(s));
  for (size_t i = 0; i < expected.size(); ++i) {
    SCOPED_TRACE(i);
    const TempoChange* c = GetTempoChange(s, static_cast<int32_t>(i));
    EXPECT_EQ(expected[i].tick, c->tickPosition);
    EXPECT_NEAR(expected[i].tempo, c->tempo, 1e-3);
    EXPECT_EQ(expected[i].ramp, c->rampToNext != 0);
  }
}

TEST(TempoList, WithoutSourcesTheBaseTempoHoldsEverywhere) {
  ScoreBuilder b;
  b.Measures(4);
  ScoreHandle s = b.score();
  (*s)->tempo = 120;
  BuildTempoList(s);
  EXPECT_EQ(0, CountTempoChanges(s));
  EXPECT_FLOAT_EQ(120.0f, GetTempoAt(s, 3 * W));
  EXPECT_EQ(500u, PositionToTime(s, Q, false));
  EXPECT_EQ(Q, TimeToPosition(s, 500, false));
  // A time before the start is held at tick 0 instead of giving a negative position.
  EXPECT_EQ(0, TimeToPosition(s, -20, false));
  EXPECT_EQ(1, RecordCount((*s)->scoreTimeMap));
}

TEST(TempoList, ARampedMarkBecomesThreeStretches) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();  // base tempo 60
  // The last two numbers are percentages of the tempo difference, reached after one and two thirds
  // of the span: 60 + 0.33 x 60 = 79.8 at Q and 60 + 0.66 x 60 = 99.6 at 2Q.
  const TempoSpan mark{0, 3 * Q, 120.0f, 33, 66};
  BuildTempoListFromSpans(s, &mark, 1, nullptr, 0);
  // Each inner boundary takes two records on one tick: the first closes a stretch, the second
  // opens the next ramp.
  ExpectList(s, {{0, 60, true},
                 {Q, 79.8f, false},
                 {Q, 79.8f, true},
                 {2 * Q, 99.6f, false},
                 {2 * Q, 99.6f, true},
                 {3 * Q, 120, false}});
  EXPECT_FLOAT_EQ(60.0f, GetTempoAt(s, 0));
  EXPECT_NEAR(60 + 19.8 / 2, GetTempoAt(s, Q / 2), 1e-3);
  EXPECT_FLOAT_EQ(120.0f, GetTempoAt(s, 5 * Q));
}

TEST(TempoList, ARampAcrossMostOfTheTickRangeKeepsItsThirdsInOrder) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();
  const TempoSpan mark{0, 2000000000, 120.0f, 33, 66};
  BuildTempoListFromSpans(s, &mark, 1, nullptr, 0);
  ASSERT_EQ(6, CountTempoChanges(s));
  // The expected ticks are multiples of 2520: a third of the span is 666666666, and the last
  // multiple not above it is 666666000. Doubling the span before dividing would already overflow
  // 32 bits.
  EXPECT_EQ(666666000, GetTempoChange(s, 1)->tickPosition);
  EXPECT_EQ(1333332000, GetTempoChange(s, 3)->tickPosition);
  EXPECT_EQ(1999998000, GetTempoChange(s, 5)->tickPosition);
  for (int32_t i = 1; i < 6; ++i) EXPECT_LE(GetTempoChange(s, i - 1)->tickPosition, GetTempoChange(s, i)->tickPosition);
}

TEST(TempoList, FermatasSlowTheirNotes) {
  struct Case {
    const char* name;
    int32_t length;
    float slowed;
  };
  // A length stretches the note, so the tempo is the inverse: 10000 / 200 = 50, and 10000 / 20 =
  // 500 is cut to 400. The base tempo of 100 makes percent and tempo the same number.
  const Case cases[] = {{"200 %", 200, 50}, {"length 0 gives 25 %", 0, 25}, {"20 % is capped at 400 %", 20, 400},
                        {"a negative length is read as 0", -50, 25}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(2);
    ScoreHandle s = b.score();
    (*s)->tempo = 100;
    const TempoSpan fermata{Q, 2 * Q, static_cast<float>(FermataTempoPercent(c.length)), 0, 0};
    BuildTempoListFromSpans(s, nullptr, 0, &fermata, 1);
    // Both edges of the note are steps, written as the old tempo one tick before and the new tempo
    // on the edge itself.
    ExpectList(s, {{Q - 1, 100, false}, {Q, c.slowed, false}, {2 * Q - 1, c.slowed, false}, {2 * Q, 100, false}});
    EXPECT_FLOAT_EQ(c.slowed, GetTempoAt(s, Q + 2520));
    EXPECT_FLOAT_EQ(100.0f, GetTempoAt(s, 2 * Q));
  }
}

TEST(TempoList, TheTempoStaffSetsTempos) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();
  StaffHandle tempo = b.AddStaff(kTempoStaff);
  b.Note(tempo, 0, 0, Q).Note(tempo, 2 * Q, 0, Q);
  SetTempoStaffSymbolTempo(GetStaffSymbol(tempo, 0), 90.5f);
  // Index 2, since the gap between the two notes takes a symbol of its own.
  SetTempoStaffSymbolTempo(GetStaffSymbol(tempo, 2), 132.25f);
  EXPECT_FLOAT_EQ(132.25f, GetTempoStaffSymbolTempo(GetStaffSymbol(tempo, 2)));
  BuildTempoList(s);
  ExpectList(s, {{0, 90.5f, false}, {2 * Q, 132.25f, false}});
  // The second tempo starts exactly at 2Q, so both quarters count at 90.5: 120000 / 90.5 rounds to
  // 1326 ms.
  EXPECT_EQ(static_cast<uint32_t>(std::lround(2 * 60000 / 90.5)), PositionToTime(s, 2 * Q, false));
}

TEST(TempoList, ATempoSetInsideARampCutsItThere) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();
  StaffHandle tempo = b.AddStaff(kTempoStaff);
  b.Note(tempo, 2 * Q + 100, 0, Q);  // off the grid: it takes effect at 2 quarters
  SetTempoStaffSymbolTempo(GetStaffSymbol(tempo, 1), 100.0f);
  BuildTempoList(s);
  ExpectList(s, {{2 * Q, 100.0f, false}});
  // A ramp from 60 to 120 over four quarters, then a tempo half-way through it:
  // the ramp ends at the tempo it had reached (90), the new one follows.
  BuildTempoList(s);
  // Takes out the one change the tempo staff gave, so that the ramp goes into an empty list.
  RemoveTempoChange(s, 0);
  AddTempoRamp(s, 0, 4 * Q, 60.0f, 120.0f);
  SetTempoAtPosition(s, 2 * Q + 100, 100.0f);
  // The ramp's old end at 4Q is gone. Its cut end keeps the original slope, so the tempo at Q is
  // still 75.
  ExpectList(s, {{0, 60.0f, true}, {2 * Q, 90.0f, false}, {2 * Q, 100.0f, false}});
  EXPECT_FLOAT_EQ(75.0f, GetTempoAt(s, Q));
  // A ramp that starts inside a ramp cuts it in the same way.
  while (CountTempoChanges(s) > 0) RemoveTempoChange(s, 0);
  AddTempoRamp(s, 0, 4 * Q, 60.0f, 120.0f);
  AddTempoRamp(s, Q, 3 * Q, 80.0f, 40.0f);
  // A quarter of the way from 60 to 120 is 75, where the first ramp stops. The second falls from
  // 80 to 40 over two quarters and passes 60 at 2Q.
  ExpectList(s, {{0, 60.0f, true}, {Q, 75.0f, false}, {Q, 80.0f, true}, {3 * Q, 40.0f, false}});
  EXPECT_FLOAT_EQ(60.0f, GetTempoAt(s, 2 * Q));
}

TEST(TempoList, TwoChangesAtOnePosition) {
  ScoreBuilder b;
  ScoreHandle s = b.score();
  BuildTempoList(s);
  InsertTempoChange(s, 0, 5040, false, 80);
  InsertTempoChange(s, 1, 5040, false, 90);
  // On the shared tick itself the lookup gives the first record; after it, the last one holds.
  EXPECT_FLOAT_EQ(80.0f, GetTempoAt(s, 5040));
  EXPECT_FLOAT_EQ(90.0f, GetTempoAt(s, 7560));
  // An index beyond the end is refused on insertion and ignored on removal, so the count stays 2.
  EXPECT_FALSE(InsertTempoChange(s, 5, 0, false, 10));
  RemoveTempoChange(s, 9);
  EXPECT_EQ(2, CountTempoChanges(s));
}

TEST(TempoList, TemposWithoutSpeedNeverDivideByZero) {
  ScoreBuilder b;
  b.Measures(2);
  ScoreHandle s = b.score();
  (*s)->tempo = 0;
  (*s)->tempoFraction = 0;
  // Zero, negative, not-a-number and huge tempos, over a base tempo of 0. A NaN result would fail
  // both comparisons below, since NaN compares false with everything.
  const TempoSpan marks[] = {{Q, Q, 0.0f, 0, 0}, {2 * Q, 2 * Q, -40.0f, 0, 0}, {3 * Q, 3 * Q, NAN, 0, 0},
                             {W, W, 1e9f, 0, 0}};
  BuildTempoListFromSpans(s, marks, 4, nullptr, 0);
  for (int32_t tick : {0, Q, 2 * Q, 3 * Q, W}) {
    const float tempo = GetTempoAt(s, tick);
    EXPECT_GE(tempo, kMinTempo);
    EXPECT_LE(tempo, kMaxTempo);
  }
  // Measured a measure past the last mark at W, so the stretch after the final change is included.
  const double ms = PositionToTimeExact(s, 2 * W, false);
  EXPECT_TRUE(std::isfinite(ms));
  EXPECT_GT(ms, 0.0);
  EXPECT_NEAR(2 * W, TimeToPositionExact(s, ms, false), 1.0);
}

TEST(TempoList, TickToTimeToTickAcross500Changes) {
  ScoreBuilder b;
  b.Measures(600);
  ScoreHandle s = b.score();
  std::vector<TempoSpan> marks;
  for (int32_t i = 0; i < 500; ++i) {
    // The shift is at most 6 x 7560 = 45360 ticks. Even a ramp a quarter long then ends before the
    // next measure, so the marks never overlap or change order.
    const int32_t tick = i * W + (i % 7) * 2520 * 3;
    const float tempo = 40.0f + static_cast<float>((i * 37) % 160) + 0.25f * static_cast<float>(i % 4);
    if (i % 5 == 4) marks.push_back({tick, tick + Q, tempo, 33, 66});
    else marks.push_back({tick, tick, tempo, 0, 0});
  }
  BuildTempoListFromSpans(s, marks.data(), static_cast<int32_t>(marks.size()), nullptr, 0);
  ASSERT_GE(CountTempoChanges(s), 500);
  double previous = -1;
  int32_t lastAt = -1;
  for (int32_t c = 0; c < CountTempoChanges(s); ++c) {
    const int32_t at = GetTempoChange(s, c)->tickPosition;
    if (at == lastAt) continue;  // several changes may share a position
    lastAt = at;
    // The change itself, the tick after it, and the middle and last tick of a 2520-tick step. The
    // times must not fall from one change to the next either, because `previous` is carried
    // through the whole loop.
    for (int32_t tick : {at, at + 1, at + 1260, at + 2519}) {
      SCOPED_TRACE(tick);
      const double ms = PositionToTimeExact(s, tick, false);
      EXPECT_NEAR(tick, TimeToPositionExact(s, ms, false), 1.0);
      EXPECT_GE(ms, previous);
      previous = ms;
      // Whole milliseconds map back to the same millisecond.
      const uint32_t whole = PositionToTime(s, tick, false);
      // Compared in milliseconds, not ticks: at tempo 40 one millisecond covers about 27 ticks, so
      // the original tick can't be recovered.
      EXPECT_NEAR(whole, PositionToTime(s, TimeToPosition(s, static_cast<int32_t>(whole), false), false), 1.0);
    }
  }
}

TEST(TempoList, ThePlayOrderMapUsesTheOrdersOwnLength) {
  ScoreBuilder b;
  b.PlayOrder({0, 1, 0, 1, 2});
  ScoreHandle s = b.score();
  (*s)->tempo = 120;
  BuildTempoList(s);
  InsertTempoChange(s, 0, W, false, 60);  // from measure 1 on, half the speed; measure 1 is played twice
  // Makes the conversions below start from the list with the inserted change.
  DisposeTimeMaps(s);
  // With `true` the position counts measures as played, with `false` as written. Measure 0 takes
  // 2000 ms at tempo 120, and measures 1 and 2 take 4000 ms each at 60.
  EXPECT_EQ(2000u + 4000u, PositionToTime(s, 2 * W, true));
  EXPECT_EQ(2000u + 4000u + 2000u + 4000u + 4000u, PositionToTime(s, 5 * W, true));
  EXPECT_EQ(2000u + 4000u + 4000u, PositionToTime(s, 3 * W, false));
  // The order's own length: past its end the last stretch goes on.
  EXPECT_EQ(16000u + 4000u, PositionToTime(s, 6 * W, true));
}

TEST(TempoList, LegacyCodes) {
  EXPECT_NEAR(25.0, LegacyTempoCodeToPercent(0), 1e-9);
  EXPECT_NEAR(25.0, LegacyTempoCodeToPercent(1), 1e-9);
  // Code 64 lies halfway between 1 and 127 and gives the geometric middle of their percentages:
  // the root of 25 x 400 is 100.
  EXPECT_NEAR(100.0, LegacyTempoCodeToPercent(64), 0.01);
  EXPECT_NEAR(400.0, LegacyTempoCodeToPercent(127), 0.05);
}

}  // namespace
