#include "score/objects/staff_objects.h"

#include <gtest/gtest.h>

#include <cmath>

namespace {

TEST(StaffObjects, TempoValuesAreClampedAndKeptInHundredths) {
  struct Case {
    float tempo;
    int16_t whole, hundredths;
  };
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
  mark.beatTicks = 60480;  // a dotted quarter
  EXPECT_FLOAT_EQ(80.25f, GetTempoMarkValue(&mark));
  EXPECT_FLOAT_EQ(80.25f * 1.5f, GetTempoMarkQuarterTempo(&mark));
}

// Hundredths alone make a file's tempo drift (96.125 would play as 96.13,
// 31 ms early after ten minutes): playback takes the tempo as set for as long
// as the stored pair still rounds to it.
TEST(StaffObjects, PlaybackTakesTheTempoAsSetWhileTheHundredthsHoldIt) {
  DynamicsObject mark{};
  mark.beatTicks = 40320;
  SetTempoValue(&mark, 96.125038f);
  EXPECT_EQ(96, mark.value1);
  EXPECT_EQ(13, mark.value2);
  EXPECT_FLOAT_EQ(96.13f, GetTempoMarkValue(&mark));
  EXPECT_FLOAT_EQ(96.125038f, GetTempoMarkPlayValue(&mark));
  EXPECT_FLOAT_EQ(96.125038f, GetTempoMarkQuarterTempo(&mark));
  // A pair changed without SetTempoValue (edited, read from a file) is the tempo.
  mark.value2 = 50;
  EXPECT_FLOAT_EQ(96.5f, GetTempoMarkPlayValue(&mark));
  // Out of range the clamped pair is the tempo.
  for (const float tempo : {0.5f, 6000.0f, std::nanf("")}) {
    SCOPED_TRACE(tempo);
    SetTempoValue(&mark, tempo);
    EXPECT_FLOAT_EQ(GetTempoMarkValue(&mark), GetTempoMarkPlayValue(&mark));
  }
}

}  // namespace
