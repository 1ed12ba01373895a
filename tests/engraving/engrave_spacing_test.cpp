#include "engraving/engrave_spacing.h"

#include <gtest/gtest.h>

namespace {

TEST(EngraveSpacing, SpaceOfADurationInterpolatesBetweenValues) {
  EngraveSettings s{};
  InitEngraveSettings(&s);
  struct Case {
    int32_t ticks, space;
  };
  const Case cases[] = {
      {322560, 200}, {161280, 200}, {80640, 160}, {40320, 120}, {60480, 140},  // dotted quarter
      {20160, 72},   {30240, 96},   {10080, 56},  {5040, 48},   {2520, 40},   {1260, 40}, {120960, 180},
  };
  for (const Case& c : cases) EXPECT_EQ(c.space, SpacingForDuration(&s, c.ticks)) << c.ticks;
}

TEST(EngraveSpacing, SharedPositionsTakeGapsAccidentalsAndFlags) {
  EngraveSettings s{};
  InitEngraveSettings(&s);
  // 4/4: a dotted quarter with a sharp at the start, an eighth (flagged), a half; then the bar.
  EngravePosition p[4] = {};
  p[0].time = 0;
  p[0].accidental = 1;
  p[1].time = 60480;
  p[1].flagNote = 1;
  p[2].time = 80640;
  p[3].time = 161280;
  const int32_t width = SpaceSharedPositions(&s, p, 4, 72, 0);
  // The first position takes no note gap, but its accidental takes its space.
  EXPECT_EQ(40, p[0].x);
  EXPECT_EQ(40 + 140 + 8, p[1].x);
  EXPECT_EQ(188 + 72 + 8 + 8, p[2].x);
  EXPECT_EQ(276 + 160, p[3].x);
  EXPECT_EQ(436, width);
  // A staff of size 36 halves every space (each step truncated).
  SpaceSharedPositions(&s, p, 4, 36, 0);
  EXPECT_EQ(20, p[0].x);
  EXPECT_EQ(20 + 70 + 4, p[1].x);
}

}  // namespace

namespace {

TEST(EngraveSpacing, AutoWidthFactors) {
  EngraveSettings s{};
  InitEngraveSettings(&s);
  EXPECT_EQ(300, EngraveWidthFactor(&s, 150, 161280, false));   // raised to the minimum
  EXPECT_EQ(800, EngraveWidthFactor(&s, 400, 80640, false));    // 2/4: twice the factor per width
  EXPECT_EQ(600, EngraveWidthFactor(&s, 0, 161280, true));      // only fillers: the empty factor
  EXPECT_EQ(9999, EngraveWidthFactor(&s, 30000, 20160, false)); // capped
  EXPECT_EQ(9999, EngraveWidthFactor(&s, 10, 0, false));        // no duration divides nothing
}

}  // namespace
