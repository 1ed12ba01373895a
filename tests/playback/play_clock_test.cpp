#include <gtest/gtest.h>

#include <cmath>

#include "playback/devices/digital_output.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "score/objects/control_curves.h"
#include "score/objects/staff_objects.h"

namespace {

struct ClockState {
  double tempo;
  double previous;
  double clock;
  double target;
};

void SetClock(const ClockState& s) {
  TransportState& t = Transport();
  t.ClockStep = ClockTicksPerChunk(44100, 220);
  t.Tempo = s.tempo;
  t.PreviousTempo = s.previous;
  t.PlayClock = s.clock;
  t.ClockTarget = s.target;
}

TEST(PlayClock, StepsByTheTempoAndCountsTheChunkAfterATempoChangeAgain) {
  struct Case {
    const char* name;
    ClockState before;
    double clockAfter;
    double tolerance;
  };
  const Case cases[] = {
      {"constant tempo 120", {120, 120, 0, 0}, 402.2857142948, 1e-9},
      {"60 to 120 off the grid", {120, 60, 2620.5, 2620.5}, 3122.5714024, 1e-4},
      {"60 to 120 on the grid counts plainly", {120, 60, 5040.0, 5040.0}, 5040.0 + 402.2857142948, 1e-9},
      {"a clock ahead of its target creeps by one tick", {120, 120, 5000.0, 100.0}, 5001.0, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetClock(c.before);
    AdvancePlayClock();
    EXPECT_NEAR(Transport().PlayClock.load(), c.clockAfter, c.tolerance);
    EXPECT_EQ(Transport().PreviousTempo, c.before.tempo);
  }
}

TEST(PlayClock, TheStepFollowsTheOutputRate) {
  struct Case {
    int32_t rate;
    int32_t frames;
    double step;
  };
  const Case cases[] = {
      {44100, 220, 3.35238095245697},
      {48000, 240, 40320.0 * 240 / (60.0 * 48000)},
      {96000, 480, 40320.0 * 480 / (60.0 * 96000)},
      {32000, 220, 40320.0 * 220 / (60.0 * 32000)},
      {11025, 55, 40320.0 * 55 / (60.0 * 11025)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rate);
    EXPECT_EQ(ChunkFramesForRate(c.rate), c.frames);
    EXPECT_DOUBLE_EQ(ClockTicksPerChunk(c.rate, c.frames), c.step);
  }
  // The constant the classic clock used is the exact value at 44.1 kHz to eleven places.
  EXPECT_NEAR(ClockTicksPerChunk(44100, 220), 40320.0 * 220 / (60.0 * 44100), 1e-10);
}

TEST(PlayClock, TenMinutesAt48kHzDriftLessThanOneChunk) {
  const double step = ClockTicksPerChunk(48000, 240);
  SetClock({120, 120, 0, 0});
  Transport().ClockStep = step;
  const int64_t chunks = 10LL * 60 * 48000 / 240;  // ten minutes of audio
  for (int64_t i = 0; i < chunks; ++i) AdvancePlayClock();
  const double expected = 10.0 * 60 * 2 * 40320;  // 1200 quarters at 120
  EXPECT_LT(std::fabs(Transport().PlayClock.load() - expected), 120 * step);
}

// Quarter k of a score at 120 starts in the first chunk whose clock reaches 40320 k.
TEST(PlayClock, QuarterNotesStartInTheFirstChunkThatReachesThem) {
  for (int32_t rate : {44100, 48000}) {
    SCOPED_TRACE(rate);
    RecordingDevice device;
    PlaybackScore s(1, 2, 120);
    SetDigitalOutputSampleRateHz(rate);
    for (int32_t k = 0; k < 8; ++k) s.Note(s.staff(0), k * kQuarterTicks, 60 + k, kQuarterTicks);
    s.Refresh();
    ASSERT_TRUE(StartAndRun(s.score()));
    RenderUntilEnd(10000);
    const std::vector<RecordedCall> plays = RecordingDevice::Plays();
    ASSERT_EQ(plays.size(), 8u);
    // The clock as it reads after each chunk (chunk 0 already renders one step on).
    const double step = 120 * ClockTicksPerChunk(rate, ChunkFramesForRate(rate));
    std::vector<double> clock{step};
    while (clock.back() < 8 * 40320.0) clock.push_back(clock.back() + step);
    for (int32_t k = 0; k < 8; ++k) {
      int64_t expected = 0;
      while (clock[expected] < 40320.0 * k) ++expected;
      EXPECT_EQ(plays[k].chunk, expected) << "quarter " << k;
      EXPECT_EQ(plays[k].symbol, k);
      // Never more than one chunk after the note's own time.
      EXPECT_LE(clock[expected] - 40320.0 * k, step);
    }
    StopPlayback(1);
  }
}

}  // namespace

namespace {

// Each step sends the pedal levels that fell due to the staff's device and
// stores the control curves' values at the score tick.
TEST(PlayClock, StepsSendPedalLevelsAndEvaluateTheCurves) {
  RecordingDevice device;
  PlaybackScore s(1, 2, 120);
  StaffHandle staff = s.staff(0);
  s.Note(staff, 0, 60, 8 * kQuarterTicks);
  ASSERT_GE(AddPedalMark(staff, kQuarterTicks, 100, 16), 0);
  ASSERT_GE(AddPedalMark(staff, 5 * kQuarterTicks, 0, 16), 0);
  const int32_t volume = FindOrAddStaffCurve(staff, MakeTag("Volu"));
  AddCurvePoint(staff, volume, 0, 40, 0);
  AddCurvePoint(staff, volume, 4 * kQuarterTicks, 80, 0);
  s.Refresh();
  ASSERT_TRUE(StartAndRun(s.score()));
  // Halfway along the curve's rise: its value where the clock stands.
  for (int32_t n = 0; n < 10000 && Transport().PlayPosition.load() < 2 * kQuarterTicks; ++n) RenderChunks(1);
  const double at = Transport().PlayPosition.load();
  ASSERT_LT(at, 4 * kQuarterTicks);
  EXPECT_NEAR(GetControlStateValue(&(*staff)->controlState, MakeTag("Volu")), 40 + 40 * at / (4 * kQuarterTicks), 1.5);
  RenderUntilEnd(10000);
  std::vector<int32_t> levels;
  for (const RecordedCall& c : RecordingDevice::Calls())
    if (c.call == DeviceCall::Controller && c.staff == 0) levels.push_back(c.value);
  ASSERT_GE(levels.size(), 2u);
  EXPECT_EQ(levels[0], 100);
  EXPECT_EQ(levels[1], 0);
  StopPlayback(1);
}

}  // namespace
