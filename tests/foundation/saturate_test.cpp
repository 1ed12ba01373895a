/*
 * Checks the narrowing of integers and floating-point values to int16_t, with tables whose rows
 * run through several variants of the conversion. Three fixed ranges are told apart, -32768 to
 * 32767, -32767 to 32767 and -32000 to 32000, and a general form takes its two ends as arguments.
 * Truncation and rounding are tested apart because they differ inside the range: 2.9 truncates to
 * 2, while 2.5 rounds to 3.
 */
#include "foundation/saturate.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

TEST(Saturate, EachRangeKeepsItsOwnEnds) {
  struct Case { int64_t in; int16_t full; int16_t symmetric; int16_t plane; };
  // Values on an end and just past it tell the ranges apart: -32768 survives only in the full
  // range. The low 16 bits of 2^40 are all zero, so a plain cast would give 0 where an end is
  // expected.
  const Case kCases[] = {
      {0, 0, 0, 0},
      {-5, -5, -5, -5},
      {31999, 31999, 31999, 31999},
      {32000, 32000, 32000, 32000},
      {32001, 32001, 32001, 32000},
      {32767, 32767, 32767, 32000},
      {32768, 32767, 32767, 32000},
      {int64_t{1} << 40, 32767, 32767, 32000},
      {-31999, -31999, -31999, -31999},
      {-32000, -32000, -32000, -32000},
      {-32001, -32001, -32001, -32000},
      {-32767, -32767, -32767, -32000},
      {-32768, -32768, -32767, -32000},
      {-32769, -32768, -32767, -32000},
      {-(int64_t{1} << 40), -32768, -32767, -32000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.full, SaturateToInt16(c.in));
    EXPECT_EQ(c.symmetric, SaturateToSymmetricInt16(c.in));
    EXPECT_EQ(c.plane, SaturateToPlaneInt16(c.in));
    EXPECT_EQ(c.full, SaturateToInt16Between(c.in, INT16_MIN, INT16_MAX));
  }
  EXPECT_EQ(32767, SaturateToInt16(1e9));
  EXPECT_EQ(-32768, SaturateToInt16(-1e9f));
  // A wrapping cast would turn 40000 into -25536.
  EXPECT_EQ(32767, SaturateToInt16(int32_t{40000}));
  EXPECT_EQ(-32000, SaturateToPlaneInt16(-1e9));
}

// A floating-point value in range is truncated towards zero, as the casts the
// callers replaced did; past the range it sticks at the end, fractions and all.
TEST(Saturate, FloatingPointValuesAreTruncatedInRange) {
  struct Case { double in; int16_t full; int16_t symmetric; int16_t plane; };
  const Case kCases[] = {
      {2.9, 2, 2, 2},
      {-2.9, -2, -2, -2},
      {32766.5, 32766, 32766, 32000},
      {32767.9, 32767, 32767, 32000},
      {-32767.5, -32767, -32767, -32000},
      {-32768.5, -32768, -32767, -32000},
      {32000.5, 32000, 32000, 32000},
      {-32000.5, -32000, -32000, -32000},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.full, SaturateToInt16(c.in));
    EXPECT_EQ(c.symmetric, SaturateToSymmetricInt16(c.in));
    EXPECT_EQ(c.plane, SaturateToPlaneInt16(c.in));
    // Just below 32768 a float still has steps of 1/512, so 32767.9 stays under 32768 when
    // narrowed.
    EXPECT_EQ(c.full, SaturateToInt16(static_cast<float>(c.in)));
  }
  // NaN has no end to stick at: it is taken as 0, inside the range given.
  const double nan = std::nan("");
  EXPECT_EQ(0, SaturateToInt16(nan));
  EXPECT_EQ(0, SaturateToSymmetricInt16(static_cast<float>(nan)));
  EXPECT_EQ(0, SaturateToPlaneInt16(nan));
  // Here 0 lies below the floor, so NaN ends at 1.
  EXPECT_EQ(1, SaturateToInt16Between(nan, 1, 100));
}

TEST(Saturate, PlaneCoordinatesAreRoundedToTheNearest) {
  struct Case {
    double in;
    int16_t out;
  };
  // Halves go away from zero, on both sides. The limit also holds after rounding: 32000.6 would
  // become 32001 and is kept at 32000.
  const Case kCases[] = {
      {2.4, 2},         {2.5, 3},         {-2.5, -3},        {-2.6, -3},          {31999.5, 32000},
      {32000.4, 32000}, {32000.6, 32000}, {1e30, 32000},     {-31999.5, -32000},  {-32000.6, -32000},
      {-1e30, -32000},  {0.0, 0},         {HUGE_VAL, 32000}, {-HUGE_VAL, -32000}, {std::nan(""), 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.out, RoundToPlaneInt16(c.in));
  }
}

TEST(Saturate, AChosenFloorAndCeilingAreBothKept) {
  struct Case { int32_t in; int16_t floor; int16_t ceiling; int16_t out; };
  const Case kCases[] = {
      {-5, 0, INT16_MAX, 0},        {0, 0, INT16_MAX, 0},   {40000, 0, INT16_MAX, 32767},
      {0, 1, 32000, 1},             {1, 1, 32000, 1},       {32001, 1, 32000, 32000},
      {-40000, -100, 100, -100},    {50, -100, 100, 50},    {101, -100, 100, 100},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.in << " in " << c.floor << ".." << c.ceiling);
    EXPECT_EQ(c.out, SaturateToInt16Between(c.in, c.floor, c.ceiling));
  }
  // Truncation alone would give 0, which is below the floor.
  EXPECT_EQ(1, SaturateToInt16Between(0.5f, 1, 32767));
  EXPECT_EQ(7, SaturateToInt16Between(7.99, 1, 32767));
}
