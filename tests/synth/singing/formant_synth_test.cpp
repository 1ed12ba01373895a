#include "synth/singing/formant_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "synth/singing/formant_test_support.h"

namespace {

TEST(FormantSynth, PitchPeriodFromF0) {
  struct Case {
    int32_t f0;
    int32_t period, step, noisePoint;
  };
  // 440 Hz: 100.227 samples, the fraction carried by the 16.16 step. 5 Hz
  // would need 8820 samples and is capped (the step is not). A pitch whose
  // period rounds to no sample is not voiced.
  const Case cases[] = {
      {44000, 100, 65387, 50}, {500, 4410, 65536, 2205}, {0, 0, -1, 0}, {-5, 0, -1, 0}, {900000000, 0, -1, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f0);
    StartTestFormantLine();
    FormantFrame frame = VowelFrame(EnglishVowelTargets()[0], 100.0);
    frame.F0 = c.f0;
    CurrentFormantSynth().PeriodPosition = 7;
    ResetPitchPeriod(&frame);
    const FormantSynthState& s = CurrentFormantSynth();
    EXPECT_EQ(c.period, s.Period);
    if (c.step >= 0) {
      EXPECT_EQ(c.step, s.PeriodFractionStep);
    }
    EXPECT_EQ(c.noisePoint, s.NoiseModulationPoint);
    EXPECT_EQ(0, s.PeriodPosition);
  }
  // Without voicing in either branch the noise is not halved.
  StartTestFormantLine();
  FormantFrame whisper = VowelFrame(EnglishVowelTargets()[0], 440.0);
  whisper.AV = 0;
  whisper.AVS = 0;
  ResetPitchPeriod(&whisper);
  EXPECT_EQ(100, CurrentFormantSynth().NoiseModulationPoint);
}

TEST(FormantSynth, GlottalOpenPhaseLength) {
  struct Case {
    int32_t period;
    float openRatio;
    int32_t open;  // N: the entries from N on repeat the last open value
  };
  const Case cases[] = {{100, 50.0f, 50}, {12, 50.0f, 10}, {100, 99.0f, 98}, {200, 90.0f, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.period << " at " << c.openRatio);
    StartTestFormantLine(1, 30, c.openRatio);
    CurrentFormantSynth().Period = c.period;
    BuildGlottalTable();
    const float* t = GlottalFlowTable();
    EXPECT_NE(t[c.open - 2], t[c.open - 1]);
    for (int32_t k = c.open; k < c.period; ++k) EXPECT_EQ(t[c.open - 1], t[k]) << k;
    // The flow rises from 0 and falls back toward it: its derivative changes sign once.
    EXPECT_GT(t[c.open / 3], t[0]);
  }
}

TEST(FormantSynth, VoicingGainFromTheDecibelTable) {
  StartTestFormantLine();
  FormantFrame frame = VowelFrame(EnglishVowelTargets()[0], 200.0);
  std::vector<int16_t> out(44);
  frame.AV = 7;
  RenderFormantBlock(&frame, out.data(), 1);
  EXPECT_EQ(0.0f, CurrentFormantSynth().VoicingGain);
  for (int16_t v : out) EXPECT_EQ(0, v);
  frame.AV = 8;
  RenderFormantBlock(&frame, out.data(), 1);
  EXPECT_FLOAT_EQ(DecibelGain(1.0f), CurrentFormantSynth().VoicingGain);
  // 6 dB doubles the gain; 87.9 dB is the last entry.
  EXPECT_NEAR(2.0, DecibelGain(47.0f) / DecibelGain(41.0f), 1e-4);
  EXPECT_GT(DecibelGain(87.9f), 0.0f);
  EXPECT_EQ(0.0f, DecibelGain(88.0f));
  EXPECT_EQ(0.0f, DecibelGain(-0.1f));
  EXPECT_NEAR(0.001 * 32767.0 / 26007.97883, DecibelGain(0.0f), 1e-9);
}

TEST(FormantSynth, ChoirSetup) {
  StartTestFormantLine(25, 30);
  FormantSynthState& s = CurrentFormantSynth();
  EXPECT_EQ(19, s.ChoirCount);
  const float d = 30 / 500000.0f + 0.00001f;
  EXPECT_FLOAT_EQ(-d / 2, s.ChoirDrift[0]);
  EXPECT_FLOAT_EQ(d / 2, s.ChoirDrift[1]);
  for (int32_t k = 2; k < 19; ++k) {
    EXPECT_LE(std::fabs(s.ChoirDrift[k]), d * 1.0001f) << k;
    EXPECT_GE(s.ChoirPhase[k], 0.0f);
    EXPECT_LE(s.ChoirPhase[k], 1.0f);
  }
  // One voice touches neither the drifts nor the seed; zero counts as one.
  const float third = s.ChoirDrift[2];
  const uint32_t seed = FormantSynthSeed();
  SetChoirVoices(1);
  EXPECT_EQ(1, s.ChoirCount);
  SetChoirVoices(0);
  EXPECT_EQ(1, s.ChoirCount);
  EXPECT_EQ(third, s.ChoirDrift[2]);
  EXPECT_EQ(seed, FormantSynthSeed());
  SetChoirVoices(3);
  EXPECT_EQ(3, s.ChoirCount);
  EXPECT_NE(seed, FormantSynthSeed());
  EXPECT_FLOAT_EQ(-d / 2, s.ChoirDrift[0]);
  EXPECT_FLOAT_EQ(d / 2, s.ChoirDrift[1]);
  // The same count again changes nothing.
  const uint32_t after = FormantSynthSeed();
  SetChoirVoices(3);
  EXPECT_EQ(after, FormantSynthSeed());
}

TEST(FormantSynth, ChoirDriftTurnsAtTheEdges) {
  StartTestFormantLine(4, 30);
  FormantSynthState& s = CurrentFormantSynth();
  s.ChoirPhase[0] = 1.2f, s.ChoirDrift[0] = 0.01f;
  s.ChoirPhase[1] = -0.1f, s.ChoirDrift[1] = -0.01f;
  s.ChoirPhase[2] = 0.5f, s.ChoirDrift[2] = 0.01f;
  FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 220.0);
  frame.AV = 0;  // keeps the block short of sound; the drift still runs
  std::vector<int16_t> out(44);
  RenderFormantBlock(&frame, out.data(), 1);
  EXPECT_LT(s.ChoirDrift[0], 0.0f);
  EXPECT_NEAR(1.0f - 44 * 0.01f, s.ChoirPhase[0], 1e-4);
  EXPECT_GT(s.ChoirDrift[1], 0.0f);
  EXPECT_NEAR(44 * 0.01f, s.ChoirPhase[1], 1e-4);
  EXPECT_GT(s.ChoirDrift[2], 0.0f);
}

// The same block rendered with the same state and seed.
std::vector<int16_t> RenderFromState(const FormantSynthState& state, uint32_t seed, const FormantFrame& frame,
                                     std::vector<int16_t> buffer, int32_t overwrite) {
  CurrentFormantSynth() = state;
  FormantSynthSeed() = seed;
  RenderFormantBlock(&frame, buffer.data(), overwrite);
  return buffer;
}

TEST(FormantSynth, AddModeSaturatesAndAFrameWithoutPeriodLeavesTheBuffer) {
  StartTestFormantLine();
  FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 220.0, 64.0f);
  frame.AH = 40;  // the noise seed matters too
  RenderFrames(frame, 10);
  const FormantSynthState state = CurrentFormantSynth();
  const uint32_t seed = FormantSynthSeed();

  const std::vector<int16_t> alone = RenderFromState(state, seed, frame, std::vector<int16_t>(44, 0), 1);
  for (int16_t v : alone) ASSERT_LT(std::abs(v), 32767);  // the block alone does not clip
  const std::vector<int16_t> added = RenderFromState(state, seed, frame, std::vector<int16_t>(44, 30000), 0);
  int32_t saturated = 0;
  for (size_t i = 0; i < 44; ++i) {
    const int32_t expected = std::min(32767, std::max(-32768, 30000 + alone[i]));
    EXPECT_EQ(expected, added[i]) << i;
    saturated += added[i] == 32767;
  }
  EXPECT_GT(saturated, 0);  // some outputs are beyond 2767 and clip
  const std::vector<int16_t> low = RenderFromState(state, seed, frame, std::vector<int16_t>(44, -30000), 0);
  for (size_t i = 0; i < 44; ++i) EXPECT_EQ(std::max(-32768, -30000 + alone[i]), low[i]) << i;

  FormantFrame silent = frame;
  silent.F0 = 0;
  StartTestFormantLine();
  std::vector<int16_t> kept(44, 1234);
  RenderFormantBlock(&silent, kept.data(), 0);
  EXPECT_EQ(std::vector<int16_t>(44, 1234), kept);
  RenderFormantBlock(&silent, kept.data(), 1);
  EXPECT_EQ(std::vector<int16_t>(44, 0), kept);
}

TEST(FormantSynth, GainRampOverTheBlock) {
  StartTestFormantLine();
  FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 220.0, 50.0f);
  RenderFrames(frame, 5);
  const FormantSynthState state = CurrentFormantSynth();
  const std::vector<int16_t> steady = RenderFromState(state, 1, frame, std::vector<int16_t>(44), 1);
  EXPECT_FLOAT_EQ(DecibelGain(50.0f), CurrentFormantSynth().CurrentGain);  // a flat ramp stays flat
  for (int16_t v : steady) ASSERT_LT(std::abs(v), 32767);
  FormantFrame fading = frame;
  fading.EndGain = 0.0f;  // out of range: gain 0 at the end
  const std::vector<int16_t> faded = RenderFromState(state, 1, fading, std::vector<int16_t>(44), 1);
  int32_t checked = 0;
  for (size_t i = 0; i < 44; ++i) {
    if (std::abs(steady[i]) < 2000) continue;
    EXPECT_NEAR(1.0 - i / 44.0, double(faded[i]) / steady[i], 2.0 / std::abs(steady[i])) << i;
    ++checked;
  }
  EXPECT_GT(checked, 5);
}

TEST(FormantSynth, ResonatorCoefficientsAndFlushing) {
  StartTestFormantLine();
  FormantResonator r{};
  SetResonator(500.0f, 60.0f, &r);
  const double rr = std::exp(-M_PI * 60.0 / 44100.0);
  EXPECT_NEAR(-rr * rr, r.C, 1e-6);
  EXPECT_NEAR(2.0 * rr * std::cos(2.0 * M_PI * 500.0 / 44100.0), r.B, 1e-6);
  EXPECT_NEAR(1.0 - r.B - r.C, r.A, 1e-6);
  // A silenced parallel formant keeps ringing while its memory is loud.
  FormantResonator p{};
  p.Y1 = 0.5f;
  SetParallelResonator(500.0f, 60.0f, &p, 0.0f);
  EXPECT_EQ(1, p.Active);
  p.Y1 = 0.00005f;
  p.Y2 = 0.00002f;
  SetParallelResonator(500.0f, 60.0f, &p, 0.0f);
  EXPECT_EQ(0, p.Active);
}

// Each vowel sung 1 s on A3 and on C4: the first two formants, measured by
// closed-phase linear prediction, within 10 % of the targets the frame was
// built from, and each vowel nearer its own targets than any other's.
TEST(FormantSynth, VowelsKeepTheirFormants) {
  constexpr float kOpenRatio = 50.0f;
  for (double f0 : {220.0, 261.63}) {
    for (const VowelTarget& v : EnglishVowelTargets()) {
      SCOPED_TRACE(testing::Message() << v.name << " at " << f0 << " Hz");
      StartTestFormantLine(1, 30, kOpenRatio);
      const TracedRender r = RenderTraced(VowelFrame(v, f0, 50.0f), 44100);
      const int32_t openEnd = static_cast<int32_t>(CurrentFormantSynth().Period * kOpenRatio / 100.0f);
      const MeasuredFormants m = MeasureClosedPhaseFormants(r, openEnd, 4410);
      EXPECT_NEAR(v.F1, m.F1, 0.1 * v.F1);
      EXPECT_NEAR(v.F2, m.F2, 0.1 * v.F2);
      const VowelTarget* nearest = nullptr;
      double best = 1e300;
      for (const VowelTarget& other : EnglishVowelTargets()) {
        const double d = std::hypot(std::log(m.F1 / other.F1), std::log(m.F2 / other.F2));
        if (d < best) best = d, nearest = &other;
      }
      EXPECT_STREQ(v.name, nearest->name);
      EXPECT_GT(RmsDb(r.samples, 4410, r.samples.size()), -40.0);
    }
  }
}

TEST(FormantSynth, ChoirSumIsDivided) {
  // Three sources in step (no drift, no offset): the alternating signs
  // leave one source, divided by 2.12.
  const FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 220.0, 55.0f);
  StartTestFormantLine(1, 30, 60.0f);
  const std::vector<int16_t> single = RenderFrames(frame, 200);
  StartTestFormantLine(3, 30, 60.0f);
  FormantSynthState& s = CurrentFormantSynth();
  for (int32_t k = 0; k < 3; ++k) s.ChoirPhase[k] = 0.0f, s.ChoirDrift[k] = 0.0f;
  const std::vector<int16_t> choir = RenderFrames(frame, 200);
  EXPECT_NEAR(RmsDb(single, 4410, single.size()) - 20 * std::log10(2.12), RmsDb(choir, 4410, choir.size()), 0.5);
}

// Noise through one parallel formant: the zero crossings of the output come
// about twice the formant's frequency a second.
TEST(FormantSynth, FricationThroughTheParallelBranch) {
  struct Case {
    int32_t which;  // 2 .. 6: the parallel formant that sounds
    int32_t hz;
  };
  const Case cases[] = {{2, 1500}, {4, 3300}, {6, 4900}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.which);
    StartTestFormantLine();
    FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 100.0, 60.0f);
    frame.AV = 0;
    frame.AF = 60;
    frame.F2 = 1500, frame.F4 = 3300, frame.F6 = 4900;
    frame.B2p = frame.B4p = frame.B6p = 150;
    int32_t* amplitudes[7] = {nullptr, &frame.A1, &frame.A2, &frame.A3, &frame.A4, &frame.A5, &frame.A6};
    *amplitudes[c.which] = 70;
    const std::vector<int16_t> out = RenderFrames(frame, 1002);
    int32_t crossings = 0;
    for (size_t n = 4411; n < out.size(); ++n) crossings += (out[n - 1] < 0) != (out[n] < 0);
    const double seconds = (out.size() - 4411) / 44100.0;
    EXPECT_NEAR(2.0 * c.hz, crossings / seconds, 0.15 * 2.0 * c.hz);
    EXPECT_GT(RmsDb(out, 4410, out.size()), -50.0);
  }
  // Without parallel amplitudes the frication is not heard.
  StartTestFormantLine();
  FormantFrame silent = VowelFrame(EnglishVowelTargets()[4], 100.0, 60.0f);
  silent.AV = 0;
  silent.AF = 60;
  const std::vector<int16_t> out = RenderFrames(silent, 50);
  EXPECT_EQ(std::vector<int16_t>(out.size(), 0), out);
}

// The parallel formants alternate in sign: two alike formants of equal
// gain cancel, so a wrong sign shows as sound.
TEST(FormantSynth, ParallelFormantsAlternateInSign) {
  auto render = [](int32_t a2, int32_t a3) {
    StartTestFormantLine();
    FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 100.0, 60.0f);
    frame.AV = 0;
    frame.AF = 60;
    frame.F2 = frame.F3 = 2000;
    frame.B2p = frame.B3p = 150;
    frame.A2 = a2;  // 0.075 x g(68) is within 1 % of 0.06 x g(70)
    frame.A3 = a3;
    return RenderFrames(frame, 300);
  };
  const std::vector<int16_t> both = render(68, 70);
  const std::vector<int16_t> alone = render(0, 70);
  EXPECT_LT(RmsDb(both, 4410, both.size()), RmsDb(alone, 4410, alone.size()) - 30.0);
}

// F1p takes the parallel source as it is, F2p to F6p its first difference:
// at 1 kHz that is 2 sin(pi 1000 / 44100) of it.
TEST(FormantSynth, UpperParallelFormantsTakeTheSourceDifference) {
  auto render = [](bool first) {
    StartTestFormantLine(1, 30, 60.0f);
    FormantFrame frame = VowelFrame(EnglishVowelTargets()[4], 200.0, 60.0f);
    frame.AV = 0;
    frame.AVS = 60;
    frame.F1 = frame.F2 = 1000;
    frame.B1p = frame.B2p = 60;
    (first ? frame.A1 : frame.A2) = 60;
    return RenderFrames(frame, 500);
  };
  const std::vector<int16_t> f1 = render(true);
  const std::vector<int16_t> f2 = render(false);
  const double expected = 20 * std::log10(0.075 / 0.2 * 2 * std::sin(M_PI * 1000 / 44100));
  EXPECT_NEAR(expected, RmsDb(f2, 4410, f2.size()) - RmsDb(f1, 4410, f1.size()), 1.5);
}

// Lines are rendered in turn, each state swapped in whole around its
// blocks: two lines of other pitches and choirs sound the same
// interleaved as alone (the glottal table is rebuilt for each).
TEST(FormantSynth, LinesSwappedInAndOutRenderAsAlone) {
  StartTestFormantLine(1, 30, 60.0f);
  const FormantSynthState lineA = CurrentFormantSynth();
  StartTestFormantLine(3, 40, 60.0f);  // the same open ratio: only the period tells the tables apart
  const FormantSynthState lineB = CurrentFormantSynth();
  const FormantFrame frameA = VowelFrame(EnglishVowelTargets()[0], 180.0, 55.0f);
  const FormantFrame frameB = VowelFrame(EnglishVowelTargets()[5], 310.0, 55.0f);
  auto alone = [](const FormantSynthState& state, const FormantFrame& frame) {
    CurrentFormantSynth() = state;
    return RenderFrames(frame, 60);
  };
  const std::vector<int16_t> refA = alone(lineA, frameA), refB = alone(lineB, frameB);
  FormantSynthState a = lineA, b = lineB;
  std::vector<int16_t> outA(60 * 44), outB(60 * 44);
  for (int32_t block = 0; block < 60; ++block) {
    CurrentFormantSynth() = a;
    RenderFormantBlock(&frameA, outA.data() + block * 44, 1);
    a = CurrentFormantSynth();
    CurrentFormantSynth() = b;
    RenderFormantBlock(&frameB, outB.data() + block * 44, 1);
    b = CurrentFormantSynth();
  }
  EXPECT_EQ(refA, outA);
  EXPECT_EQ(refB, outB);
  EXPECT_NE(refA, refB);
}

TEST(FormantSynth, ChoirRendersRepeatExactly) {
  auto render = [] {
    StartTestFormantLine(5, 40);
    FormantFrame frame = VowelFrame(EnglishVowelTargets()[2], 196.0);
    frame.AH = 35;
    frame.AF = 20;
    frame.A2 = 40;
    return RenderFrames(frame, 300);
  };
  const std::vector<int16_t> first = render();
  const std::vector<int16_t> second = render();
  EXPECT_EQ(first, second);
  EXPECT_GT(RmsDb(first, 0, first.size()), -45.0);
}

}  // namespace
