/*
 * Checks the tick arithmetic behind the measure table and the conversions between ticks, measures,
 * x positions and play order. The arithmetic tests call plain functions on tables of cases, while
 * the query tests build a score with ScoreBuilder and compare the answers with hand-computed
 * ticks. ExpectTicksAndXMapBothWays is the shared round-trip check, run on mixed signatures,
 * widened measures and a second resolution. Tests that change widths or resolution must refresh
 * the score before they query it.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "support/score_builder.h"

namespace {

// Ticks in a quarter note; W is a whole note, which is also one 4/4 measure.
constexpr int32_t Q = 40320;
constexpr int32_t W = 161280;

TEST(MeasureArithmetic, MulDivRound) {
  struct Case {
    int32_t a, b, c, result;
  };
  // Halves round away from zero: 5 * 3 / 2 = 7.5 gives 8 and -7.5 gives -8. With a zero divisor, a
  // zero product gives 0 and a positive one gives INT32_MAX, which is also where an oversized
  // result stops.
  const Case cases[] = {
      {5, 3, 2, 8},          {0, 5, 0, 0},           {5, 5, 0, 0x7fffffff}, {-5, 3, 2, -8},
      {7, 1, 2, 4},          {-7, 1, 2, -4},         {6, 1, 4, 2},
      // Exact where single precision would lose ticks on long scores.
      {1612800001, 3, 3, 1612800001}, {2000000000, 2, 4, 1000000000}, {INT32_MAX, INT32_MAX, 1, INT32_MAX},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.a << " " << c.b << " " << c.c);
    EXPECT_EQ(c.result, MulDivRound(c.a, c.b, c.c));
  }
}

TEST(MeasureArithmetic, SignatureDurations) {
  struct Case {
    int16_t numerator, denominator;
    int32_t ticks;
  };
  // Ticks are numerator * W / denominator, so 7/16 is 7 * 10080 = 70560. A zero or negative part
  // falls back to a whole note. 13316 * W is 2147604480, just above INT32_MAX, while 127/1 still
  // comes through uncapped.
  const Case cases[] = {{4, 4, W},      {6, 8, 120960}, {3, 4, 3 * Q}, {0, 0, W},         {0, 4, W},
                        {4, 0, W},      {-3, 4, W},     {7, 16, 70560},
                        // A numerator read from a file that overflows 32 bits when
                        // multiplied: computed in 64 bits and capped, never negative.
                        {13316, 1, kMaxMeasureTicks}, {32767, 64, kMaxMeasureTicks}, {127, 1, 127 * W}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.numerator << "/" << c.denominator);
    TimeSignature ts;
    MakeDefaultTimeSignature(&ts);
    ts.numerator = c.numerator;
    ts.denominator = c.denominator;
    EXPECT_EQ(c.ticks, GetTimeSignatureDuration(&ts));
  }
}

TEST(MeasureArithmetic, BeatGroupingAndAccents) {
  // In these cases a multiple of 3 gives a third of itself, 14 gives its half, and 11 and 1 give
  // themselves.
  const std::pair<int, int> groupings[] = {{12, 4}, {9, 3}, {14, 7}, {11, 11}, {0, 0}, {6, 2}, {15, 5}, {1, 1}};
  for (auto [numerator, grouping] : groupings) EXPECT_EQ(grouping, GetBeatGrouping(numerator)) << numerator;
  uint8_t set[16] = {};
  MakeBeatAccentSet(4, set);
  EXPECT_TRUE(TestBit128(0, set) && TestBit128(1, set) && TestBit128(2, set));
  EXPECT_FALSE(TestBit128(3, set));
  // Cleared so that bits 0 and 1 from the numerator 4 case cannot reach the checks for 6.
  std::memset(set, 0, sizeof set);
  MakeBeatAccentSet(6, set);
  EXPECT_FALSE(TestBit128(0, set) || TestBit128(1, set) || TestBit128(3, set));
  EXPECT_TRUE(TestBit128(2, set));
  SetBit128(130, true, set);  // wraps by 128
  EXPECT_TRUE(TestBit128(2, set) && TestBit128(130, set));
}

TEST(MeasureArithmetic, BinarySearches) {
  const int32_t keys[] = {10, 20, 20, 30};
  struct Case {
    int32_t value, index;
  };
  // A value between two keys gives the index of the lower one, so 25 gives 2. Below the first key
  // the result is -1, and past the last it stays at 3. For the repeated key 20 this search lands
  // on index 1.
  const Case cases[] = {{5, -1}, {10, 0}, {15, 0}, {20, 1}, {25, 2}, {30, 3}, {99, 3}};
  for (const Case& c : cases)
    EXPECT_EQ(c.index, BinarySearchInt32Field(keys, 4, sizeof(int32_t), 0, c.value)) << c.value;
  EXPECT_EQ(-1, BinarySearchInt32Field(keys, 0, sizeof(int32_t), 0, 10));
  const float floats[] = {0.0f, 1.5f, 3.0f};
  EXPECT_EQ(1, BinarySearchFloatField(floats, 3, sizeof(float), 0, 2.0f));
}

TEST(MeasureQueries, TicksToMeasuresInFourFour) {
  ScoreBuilder b;
  b.Measures(3);
  ScoreHandle s = b.score();
  struct Case {
    int32_t tick, measure;
  };
  // One tick short of a bar line already counts as the next measure, two ticks short does not.
  // Past the three real measures the count goes on in 4/4 steps: INT32_MAX / W is 13315 and a
  // fraction.
  const Case cases[] = {{0, 0}, {W - 2, 0}, {W - 1, 1}, {W, 1}, {3 * W - 1, 3}, {10 * W, 10}, {INT32_MAX, 13315}};
  for (const Case& c : cases) EXPECT_EQ(c.measure, FindMeasureAtTime(s, c.tick)) << c.tick;
  EXPECT_EQ(1612800, GetMeasureStartTime(s, 10));
  EXPECT_EQ(0, GetMeasureStartTime(s, -4));
  // 40 units per quarter means 1008 ticks per unit, so x positions are far coarser than ticks.
  EXPECT_EQ(40, DurationToWidth(s, Q));
  EXPECT_EQ(Q, WidthToDuration(s, 40));
  EXPECT_EQ(0, FindMeasureAtTime(nullptr, 5 * W));
}

// Every measure start maps to its x and back, and so does every tick in
// between, to within the width of one unit.
void ExpectTicksAndXMapBothWays(ScoreHandle s) {
  const int32_t count = (*s)->measureCount;
  // Runs two measures past the end, since the conversions must carry on beyond the last real
  // measure.
  for (int32_t m = 0; m < count + 2; ++m) {
    SCOPED_TRACE(m);
    const int32_t start = GetMeasureStartTime(s, m);
    const int32_t x = TimeToXPosition(s, start);
    EXPECT_EQ(m, FindMeasureAtTime(s, start));
    EXPECT_EQ(start, XPositionToTime(s, x));
    EXPECT_EQ(GetMeasureNotesX(s, m), x);
    const int32_t duration = GetMeasureDuration(s, m);
    for (int32_t step = 1; step < 8; ++step) {
      const int32_t tick = start + duration * step / 8;
      const int32_t tx = TimeToXPosition(s, tick);
      const int32_t back = XPositionToTime(s, tx);
      EXPECT_EQ(m, FindMeasureAtTime(s, tick));
      EXPECT_GE(tx, x);
      EXPECT_LE(tx, GetMeasureNotesX(s, m + 1));
      // The tick may change on the way through x, but converting the result again must give the
      // same x.
      EXPECT_EQ(tx, TimeToXPosition(s, back)) << tick;
      // Allows the ticks of one unscaled unit, a thousandth more, and one tick for rounding: 1008
      // * 1001 / 1000 + 1 = 1010 where a quarter is 40 units wide.
      EXPECT_LE(std::abs(back - tick), WidthToDuration(s, 1) * 1001 / 1000 + 1) << tick;
    }
  }
}

TEST(MeasureQueries, AMeasureWithoutAUsableNoteScaleIsPlacedUnscaled) {
  for (const float scale : {0.0f, -5.0f, NAN, INFINITY}) {
    SCOPED_TRACE(scale);
    ScoreBuilder b;
    b.Measures(3);
    b.Refresh();
    ScoreHandle s = b.score();
    (*(*s)->measureTables[0])[1].noteScale = scale;
    // Ten units into measure 1 must count at the plain width-to-ticks rate, with zero, negative,
    // NaN and infinite scales all disregarded.
    const int32_t x = GetMeasureNotesX(s, 1) + 10;
    EXPECT_EQ(W + WidthToDuration(s, 10), XPositionToTime(s, x));
    EXPECT_EQ(x, TimeToXPosition(s, W + WidthToDuration(s, 10)));
  }
}

TEST(MeasureQueries, MixedSignaturesMapBothWays) {
  ScoreBuilder b;
  // Given out of order on purpose or not, each signature holds until the next one: 3/4 for
  // measures 0-1, 6/8 for 2-3, 4/4 for 4-5. A 3/4 and a 6/8 measure both last 120960 ticks.
  b.Measures(6).Signature(2, 6, 8).Signature(4, 4, 4).Signature(0, 3, 4);
  ScoreHandle s = b.score();
  const int32_t expected[] = {0, 3 * Q, 6 * Q, 6 * Q + 120960, 6 * Q + 2 * 120960, 6 * Q + 2 * 120960 + W};
  for (int m = 0; m < 6; ++m) EXPECT_EQ(expected[m], GetMeasureStartTime(s, m)) << m;
  EXPECT_EQ(120960, GetMeasureDuration(s, 3));
  EXPECT_EQ(1, GetMeasureChangeMark(s, 2));
  ExpectTicksAndXMapBothWays(s);
  // Measures laid out side by side, from the header.
  for (int m = 1; m < 6; ++m) EXPECT_EQ(GetMeasureXStart(s, m - 1) + GetMeasureWidth(s, m - 1), GetMeasureXStart(s, m));
  for (int m = 0; m < 6; ++m) EXPECT_EQ(m, FindMeasureAtXInMode(s, GetMeasureXStart(s, m)));
}

TEST(MeasureQueries, WiderMeasuresAndOtherResolutions) {
  ScoreBuilder b;
  b.Measures(4);
  SetMeasureWidthFactor(b.score(), 1, 2000);
  SetMeasureEndSpace(b.score(), 2, 12);
  b.Refresh();
  ExpectTicksAndXMapBothWays(b.score());
  EXPECT_GT(GetMeasureNoteAreaWidth(b.score(), 1), GetMeasureNoteAreaWidth(b.score(), 0) * 19 / 10);
  (*b.score())->resolutionH = 144;
  // The resolution was written straight into the score header, so the score is marked dirty before
  // Refresh to have its layout redone.
  MarkScoreDirty(b.score(), kDirtyAll);
  b.Refresh();
  SetResolution(144);
  EXPECT_EQ(80, DurationToWidth(b.score(), Q));
  ExpectTicksAndXMapBothWays(b.score());
  // SetResolution takes no score, so its setting outlives this one; 72 is put back for whatever
  // test runs next.
  SetResolution(72);
}

TEST(MeasureQueries, OneAndMostMeasures) {
  for (int32_t count : {1, kMaxMeasureCount}) {
    SCOPED_TRACE(count);
    ScoreBuilder b;
    b.Measures(count);
    ScoreHandle s = b.score();
    EXPECT_EQ(count, (*s)->measureCount);
    EXPECT_EQ(count, (*s)->targetMeasureCount);
    const int32_t last = count - 1;
    EXPECT_EQ(static_cast<int64_t>(last) * W, GetMeasureStartTime(s, last));
    EXPECT_EQ(last, FindMeasureAtTime(s, last * W));
    EXPECT_EQ(last, FindMeasureAtXInMode(s, GetMeasureXStart(s, last)));
    EXPECT_EQ(last * W, XPositionToTime(s, TimeToXPosition(s, last * W)));
    // The tick just past the last measure gives index count and is not clamped to the last
    // measure.
    EXPECT_EQ(count, FindMeasureAtTime(s, count * W));
    EXPECT_EQ(static_cast<uint16_t>(count), (*(*s)->measureTables[0])[last].displayedNumber);
    // More than the most is refused and changes nothing.
    EXPECT_EQ(0, AppendMeasures(s, kMaxMeasureCount - count + 1));
    // The refused append would have brought the total to exactly one over kMaxMeasureCount.
    EXPECT_EQ(count, (*s)->measureCount);
  }
}

TEST(MeasureQueries, PlayOrderMapsPlayTicksToScoreTicks) {
  ScoreBuilder b;
  b.Measures(3);
  ScoreHandle s = b.score();
  EXPECT_EQ(5 * W + 3, PlayTimeToScoreTime(s, 5 * W + 3));  // no play order
  // Play slots 0 to 4 hold these measures, so play tick 3 * W + 10 falls in slot 3, measure 1, and
  // maps to W + 10.
  b.PlayOrder({0, 1, 0, 1, 2});  // a repeat of the first two measures
  EXPECT_EQ(W + 10, PlayTimeToScoreTime(s, 3 * W + 10));
  EXPECT_EQ(2 * W, PlayTimeToScoreTime(s, 4 * W));
  EXPECT_EQ(10, ScoreTimeToPlayTime(s, 10, false));
  // Measure 0 is played in slots 0 and 2; passing true picks the later one.
  EXPECT_EQ(2 * W + 10, ScoreTimeToPlayTime(s, 10, true));
  EXPECT_EQ(4 * W, ScoreTimeToPlayTime(s, 2 * W, false));
  EXPECT_EQ(2, MeasureToPlayIndex(s, 0) + 2);
  EXPECT_EQ(4, MeasureToPlayIndex(s, 2));
  EXPECT_EQ(-1, PlayIndexToMeasure(s, 5));
  EXPECT_EQ(5 * W, SumPlayedMeasureDurations(s, 5));
}

}  // namespace
