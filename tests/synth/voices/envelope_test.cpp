#include "synth/voices/envelope.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

std::vector<int> StepMany(BreakpointEnvelope* e, int steps, int releaseAt = -1) {
  std::vector<int> out;
  for (int i = 0; i < steps; ++i) out.push_back(StepEnvelope(e, releaseAt >= 0 && i >= releaseAt, nullptr));
  return out;
}

void Points(BreakpointEnvelope* e, std::initializer_list<std::pair<int, uint32_t>> points) {
  ResetEnvelope(e, 0);
  int n = 0;
  for (const auto& p : points) {
    e->Words[n++] = static_cast<uint32_t>(p.first);
    e->Words[n++] = p.second;
  }
  e->WordCount = static_cast<uint8_t>(n);
}

TEST(Envelope, StraightRampAndRepeat) {
  BreakpointEnvelope e;
  Points(&e, {{0, EnvelopeKindWord(kEnvelopeRamp, 4)}, {32767, EnvelopeKindWord(kEnvelopeHold, 0)}});
  EXPECT_EQ(StepMany(&e, 6), (std::vector<int>{0, 8191, 16383, 24575, 32767, 32767}));
  EXPECT_GE(e.Index, e.WordCount);

  // A hold of n steps stands n + 1 chunks. A repeat with counter 3 jumps
  // back (three points from the one after it) twice, then falls through.
  Points(&e, {{100, EnvelopeKindWord(kEnvelopeHold, 1)},
              {200, EnvelopeKindWord(kEnvelopeHold, 1)},
              {3, EnvelopeKindWord(kEnvelopeRepeat, 3)},
              {500, EnvelopeKindWord(kEnvelopeHold, 1)}});
  EXPECT_EQ(StepMany(&e, 14), (std::vector<int>{100, 100, 200, 200, 100, 100, 200, 200, 100, 100, 200, 200, 500, 500}));
}

TEST(Envelope, VoiceEnvelopeAttackDecayRelease) {
  BreakpointEnvelope e;
  int16_t pedal = 0, release = 0;
  // Unset attack (9999): the first step already stands at the peak.
  EXPECT_EQ(BuildVoiceEnvelope(&e, 9999, 100, 100, 0, false, nullptr, 100, 40, &pedal, &release), 0);
  EXPECT_EQ(StepEnvelope(&e, false, nullptr), 32767);
  EXPECT_EQ(pedal, 327);
  EXPECT_EQ(release, 327);
  // Attack -1 starts at the peak.
  EXPECT_EQ(BuildVoiceEnvelope(&e, -1, 100, 100, 0, false, nullptr, 100, 40, &pedal, &release), 32767);
  // Decay 0 holds 163830 steps in points of 16383 before the release point.
  BuildVoiceEnvelope(&e, 0, 0, 100, 0, false, nullptr, 100, 40, &pedal, &release);
  int holds = 0;
  for (int i = 0; i + 1 < e.WordCount; i += 2) {
    if ((e.Words[i + 1] >> 24) == kEnvelopeHold && (e.Words[i + 1] & 0xFFFFFF) == 16383) ++holds;
  }
  EXPECT_EQ(holds, 10);
  EXPECT_EQ(pedal, 16383);

  // A release in the decay jumps to the release point and ramps from the value to 0.
  BuildVoiceEnvelope(&e, -1, 10, 1000, 0, false, nullptr, 100, 40, &pedal, &release);
  const auto out = StepMany(&e, 60, 20);
  EXPECT_GT(out[19], 0);
  EXPECT_LT(out[22], out[19]);
  EXPECT_EQ(out[59], 0);
  EXPECT_GE(e.Index, e.WordCount);

  // With the hold flag the decay waits for the loop.
  BuildVoiceEnvelope(&e, -1, 100, 100, 0, true, nullptr, 100, 40, &pedal, &release);
  const auto held = StepMany(&e, 20);
  EXPECT_EQ(held[19], 32767);
  e.LoopReached = 1;
  StepMany(&e, 3);
  EXPECT_LT(StepEnvelope(&e, false, nullptr), 32767);
}

// Without decay the level is held for the ten long holds and then stands on
// the level-0 release point; a release during the hold ramps down from the
// held level, not from the release point's 0.
TEST(Envelope, NoDecayHoldsTheLevelThenRestsOnTheLevelZeroReleasePoint) {
  BreakpointEnvelope e;
  int16_t pedal = 0, release = 0;
  for (const int rise : {-1, 1000}) {
    SCOPED_TRACE(rise);
    BuildVoiceEnvelope(&e, rise, 0, 1000, 0, false, nullptr, 100, 40, &pedal, &release);
    const auto held = StepMany(&e, 163830 + 2000);
    EXPECT_EQ(held[1000], 32767);
    EXPECT_EQ(held[163000], 32767);
    EXPECT_EQ(held.back(), 0) << "the release point holds the level of 0";

    BuildVoiceEnvelope(&e, rise, 0, 1000, 0, false, nullptr, 100, 40, &pedal, &release);
    StepMany(&e, 5000);
    const auto released = StepMany(&e, 60, 0);
    EXPECT_LT(released[5], 32767);
    EXPECT_GT(released[5], 16000) << "the release starts from the held level";
    EXPECT_EQ(released.back(), 0);
  }
}

TEST(Envelope, ReleaseStepsStretchARunningRelease) {
  BreakpointEnvelope e;
  Points(&e, {{32767, EnvelopeKindWord(kEnvelopeReleasePoint, 400)}, {0, EnvelopeKindWord(kEnvelopeHold, 0)}});
  StepEnvelope(&e, false, nullptr);  // sustaining
  StepEnvelope(&e, true, nullptr);   // the release loads the ramp
  for (int i = 0; i < 200; ++i) StepEnvelope(&e, true, nullptr);
  ASSERT_EQ(e.StepsLeft, 200);
  SetEnvelopeReleaseSteps(&e, 100);
  EXPECT_EQ(e.StepsLeft, 50);
  EXPECT_EQ(e.Words[1] & 0xFFFFFF, 100u);
}

TEST(Envelope, CurvedRampAndLfo) {
  BreakpointEnvelope e;
  Points(&e, {{0, EnvelopeKindWord(kEnvelopeRamp, 10)}, {32767, EnvelopeKindWord(kEnvelopeHold, 0)}});
  e.Curve = 100;
  const auto out = StepMany(&e, 12);
  EXPECT_EQ(out[0], 0);
  EXPECT_LT(out[5], 16383);  // curved: below the straight line halfway
  EXPECT_NEAR(out[10], 32767, 1);

  BuildLfoEnvelope(&e, 4, 2);
  EXPECT_EQ(StepMany(&e, 8), (std::vector<int>{0, 0, 0, 0, 0, 0, 16383, 32767}));
  BuildLfoEnvelope(&e, 32000, 2);
  EXPECT_EQ(e.WordCount, 0);

  TriangleLfo lfo{0x20000 / 4, 1000, 1000, 0, 0, 1};
  std::vector<int> wave;
  for (int i = 0; i < 8; ++i) wave.push_back(StepLinearRamp(&lfo));
  EXPECT_EQ(wave, (std::vector<int>{500, 1000, 500, 0, -500, -1000, -500, 0}));
}

TEST(Envelope, PitchEnvelopeDetuneAndBend) {
  BreakpointEnvelope e;
  NoteEnvelopeAttributes at;
  at.Detune = 50;
  BuildPitchEnvelope(&e, &at, 100, 100, 40);
  EXPECT_EQ(StepEnvelope(&e, false, nullptr), 128);
  at.BendOn = 1;
  at.BendCents = 100;
  at.BendRise = 2;
  at.BendHold = 256;
  BuildPitchEnvelope(&e, &at, 100, 100, 40);
  const auto out = StepMany(&e, 50);
  EXPECT_EQ(out[0], 128);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 128 + 256);
  EXPECT_EQ(out[49], 128);
  BuildPitchEnvelope(&e, nullptr, 100, 100, 40);
  EXPECT_EQ(StepEnvelope(&e, false, nullptr), 0);
}

// The quick step gives StepEnvelope's values and states, step after step:
// voice envelopes of every shape (attack, decay or none, held until the
// loop, own and curved envelopes), pitch and oscillator envelopes, released
// at a random step, their loop reached at another, and point programs of
// random kinds, lengths and levels, including unset levels.
TEST(Envelope, QuickStepMatchesTheStep) {
  uint32_t seed = 17;
  auto next = [&seed](uint32_t n) {
    seed = seed * 1664525u + 1013904223u;
    return static_cast<int32_t>((seed >> 8) % n);
  };
  int quick = 0;
  for (int run = 0; run < 600; ++run) {
    SCOPED_TRACE(run);
    BreakpointEnvelope e{};
    NoteEnvelopeAttributes at;
    at.OwnEnvelope = next(3) == 0;
    at.EnvRise = static_cast<int16_t>(next(20)), at.EnvFall = static_cast<int16_t>(next(20));
    at.EnvStartLevel = static_cast<int16_t>(next(100)), at.EnvEndLevel = static_cast<int16_t>(next(100));
    at.Staccato = next(4) == 0, at.ShortDecay = next(4) == 0;
    at.Detune = static_cast<int16_t>(next(200) - 100), at.BendOn = next(2), at.BendCents = 150;
    at.BendRise = static_cast<int16_t>(next(9)), at.BendFall = static_cast<int16_t>(next(9)), at.BendHold = 300;
    switch (run % 4) {
      case 0: {
        int16_t pedal, release;
        const int16_t rates[] = {9999, -1, 0, 3, 40, 900};
        BuildVoiceEnvelope(&e, rates[next(6)], rates[next(6)], rates[next(6)], static_cast<int16_t>(next(3) * 40),
                           next(3) == 0, next(2) ? &at : nullptr, 20 + next(200), 40, &pedal, &release);
        if (next(2)) SetEnvelopeReleaseSteps(&e, next(50));
        break;
      }
      case 1: BuildPitchEnvelope(&e, &at, 10 + next(60), 80, 40); break;
      case 2: BuildLfoEnvelope(&e, next(9), next(9)); break;
      default: {
        ResetEnvelope(&e, static_cast<int16_t>(next(2) * 60));
        const int points = next(6);
        for (int i = 0; i < points; ++i) {
          const int32_t level = next(8) == 0 ? kEnvelopeUnset : next(65536) - 32768;
          e.Words[2 * i] = static_cast<uint32_t>(level) & 0xFFFF;
          e.Words[2 * i + 1] = EnvelopeKindWord(static_cast<uint32_t>(next(5)), static_cast<uint32_t>(next(6)));
        }
        e.WordCount = static_cast<uint8_t>(2 * points);
        if (next(3) == 0) e.Value = kEnvelopeUnset << 16;
        break;
      }
    }
    BreakpointEnvelope plain;
    std::memcpy(&plain, &e, sizeof e);
    const int releaseAt = next(3) == 0 ? 1000 : next(80);
    const int loopAt = next(60);
    for (int step = 0; step < 120; ++step) {
      if (step == loopAt) e.LoopReached = plain.LoopReached = 1;
      const bool released = step >= releaseAt;
      quick += e.Index < e.WordCount && e.StepsLeft != 0 && (!released || e.Released) && (!e.Ramping || e.Curve == 0);
      ASSERT_EQ(StepEnvelopeQuick(&e, released), StepEnvelope(&plain, released, nullptr)) << step;
      ASSERT_EQ(std::memcmp(&e, &plain, sizeof e), 0) << step;
    }
  }
  EXPECT_GT(quick, 10000);  // most steps took the quick form
}

}  // namespace
