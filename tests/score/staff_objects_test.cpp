/*
 * Checks that a tempo is stored as a whole part and hundredths, and read back per beat or per
 * quarter.
 */
#include "score/staff_objects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StaffObjects, TempoValuesAreClampedAndKeptInHundredths) {
  struct Case {
    float tempo;
    int16_t whole, hundredths;
  };
  // Values are held between 1 and 5000 and rounded to the nearest hundredth: 120.006 becomes 120
  // and 1. NaN ends at the lower limit.
  const Case cases[] = {{0, 1, 0},        {120.004f, 120, 0}, {120.006f, 120, 1}, {9000, 5000, 0},
                        {-30, 1, 0},      {72.5f, 72, 50},    {5000, 5000, 0},    {std::nanf(""), 1, 0},
                        {INFINITY, 5000, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tempo);
    DynamicsObject mark{};
    SetTempoValue(&mark, c.tempo);
    EXPECT_EQ(c.whole, mark.value1);
    EXPECT_EQ(c.hundredths, mark.value2);
  }
}

TEST(StaffObjects, TheQuarterTempoCountsTheBeat) {
  DynamicsObject mark{};
  mark.objectType = kTempoMarkObject;
  SetTempoValue(&mark, 80.25f);
  // 60480 / 40320 is 1.5 quarters, so 80.25 beats make 120.375 quarters.
  mark.beatTicks = 60480;  // a dotted quarter
  EXPECT_FLOAT_EQ(80.25f, GetTempoMarkValue(&mark));
  EXPECT_FLOAT_EQ(80.25f * 1.5f, GetTempoMarkQuarterTempo(&mark));
}

}  // namespace
