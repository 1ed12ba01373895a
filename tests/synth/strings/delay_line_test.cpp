#include "synth/strings/delay_line.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "spectrum_probe.h"

namespace {

struct LineDeleter {
  void operator()(DelayLine* line) const { DisposeDelayLine(line); }
};
using LinePtr = std::unique_ptr<DelayLine, LineDeleter>;

// One-pole loop filter y = a·x + (1 − a)·y[-1] at w radians per line sample.
double FilterPhaseDelay(double w, double a) {
  const double b = 1.0 - a;
  return std::atan2(b * std::sin(w), 1.0 - b * std::cos(w)) / w;
}

double FilterMagnitude(double w, double a) {
  const double b = 1.0 - a;
  return a / std::hypot(1.0 - b * std::cos(w), b * std::sin(w));
}

// Radians per line sample of the loop's k-th resonance: w (N + τ(w)) = 2πk.
double LoopResonance(int k, double loopSamples, double a) {
  double w = 2.0 * M_PI * k / loopSamples;
  for (int i = 0; i < 50; ++i) w = 2.0 * M_PI * k / (loopSamples + FilterPhaseDelay(w, a));
  return w;
}

// An impulse into an open string's line, then one output sample per stepping
// of the string, read at a fixed tap.
std::vector<float> RingLine(DelayLine* line, double seconds, double rate) {
  AddToDelayLine(line, 1, 0, 1.0F);
  std::vector<float> out(static_cast<size_t>(seconds * rate));
  for (float& s : out) {
    for (int32_t n = TakeDelayLineSteps(line); n > 0; --n) StepDelayLine(line);
    s = ReadDelayLine(line, 10, 0);
  }
  return out;
}

struct LoopCase {
  double f0, sharpness, decay, rate;
};

class WaveguideTheory : public ::testing::TestWithParam<LoopCase> {};

TEST_P(WaveguideTheory, PartialsSitOnTheLoopResonancesAndDecayAsTheLoopGainAndLowpassSay) {
  const LoopCase c = GetParam();
  const auto f0 = static_cast<float>(c.f0);
  const auto rate = static_cast<float>(c.rate);
  LinePtr line(NewDelayLine(1, rate / (2.0F * f0), f0, static_cast<float>(c.sharpness), static_cast<float>(c.decay), rate));
  ASSERT_NE(line, nullptr);
  const double a = line->lowpass;
  const double gain = line->gain;
  const double loop = line->activeLength;
  const double lineStepsPerSecond = c.rate * line->stepRatio;
  const std::vector<float> out = RingLine(line.get(), 1.6, c.rate);

  for (int k = 1; k <= 5; ++k) {
    SCOPED_TRACE(testing::Message() << "partial " << k);
    const double w = LoopResonance(k, loop, a);
    const double expectedHz = w / (2.0 * M_PI) * lineStepsPerSecond;
    const double measured = PeakNear(out, static_cast<size_t>(0.05 * c.rate), static_cast<size_t>(c.rate), k * c.f0, c.rate);
    EXPECT_NEAR(Cents(measured, expectedHz), 0.0, 3.0) << measured << " Hz against " << expectedHz;

    const double dbPerSecond = -20.0 * std::log10(gain * FilterMagnitude(w, a)) * c.f0;
    const double expectedT20 = 20.0 / dbPerSecond;
    const double t20 = TwentyDbTime(out, expectedHz, c.rate, 0.05, 1.0, 0.4);
    EXPECT_NEAR(t20 / expectedT20, 1.0, 0.10) << t20 << " s against " << expectedT20;
    if (c.sharpness == 1.0) {
      EXPECT_NEAR(expectedT20, 3.0 * (9.0 * c.decay + 1.0), 1e-3);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(OpenFrequencySharpnessDecay, WaveguideTheory,
                         ::testing::Values(LoopCase{82.41, 1.0, 0.0, 44100}, LoopCase{82.41, 0.0, 0.3, 44100},
                                           LoopCase{196.0, 0.5, 0.0, 44100}, LoopCase{329.63, -0.3, -0.5, 44100},
                                           LoopCase{110.0, 1.0, 0.2, 96000}, LoopCase{146.83, 0.2, 0.1, 96000}));

struct DecayCase {
  float frequency, sharpness, decay;
  float lowpass, seconds;  // expected coefficient, 20-dB time (0: no gain)
};

TEST(DelayLineDecay, LoopCoefficientsFollowFrequencySharpnessAndDecay) {
  const DecayCase cases[] = {
      {10.0F, 0.0F, 0.0F, 0.4F, 3.0F},       // c clamped low
      {10000.0F, 0.0F, 0.0F, 0.995F, 3.0F},  // c clamped high
      {100.0F, 1.0F, 1.0F, 1.0F, 30.0F},     // no filtering, 30 s
      {100.0F, -1.0F, 0.0F, 0.0F, 3.0F},     // everything filtered
      {100.0F, 0.5F, -0.5F, 0.9F, 0.75F},    // between: 0.5·0.2 + 0.8
      {100.0F, 0.0F, -1.0F, 0.8F, 0.0F},     // no time: silent loop
  };
  for (const DecayCase& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frequency << " Hz, s " << c.sharpness << ", d " << c.decay);
    LinePtr line(NewDelayLine(1, 100.0F, c.frequency, c.sharpness, c.decay, 44100.0F));
    ASSERT_NE(line, nullptr);
    EXPECT_NEAR(line->lowpass, c.lowpass, 1e-5);
    if (c.seconds == 0.0F) {
      EXPECT_EQ(line->gain, 0.0F);
    } else {  // 20 dB lost over seconds × frequency passes
      EXPECT_NEAR(std::pow(static_cast<double>(line->gain), c.seconds * c.frequency), 0.1, 1e-3);
    }
  }
  // The coefficient is per pass at 44.1 kHz and scales with the rate.
  LinePtr fast(NewDelayLine(1, 100.0F, 100.0F, 0.5F, 0.0F, 88200.0F));
  EXPECT_NEAR(fast->lowpass, 0.9F * 0.9F, 1e-5);
}

TEST(DelayLineDecay, ALowerTargetTakesTwoPassesAndAHigherOneAppliesAtOnce) {
  LinePtr line(NewDelayLine(0, 100.0F, 200.0F, 1.0F, 1.0F, 44100.0F));
  ASSERT_EQ(line->activeLength, 100);
  const float high = line->gain;
  SetDelayLineDecay(line.get(), 200.0F, 0.0F, 0.0F, 44100.0F);
  const float low = line->targetGain;
  ASSERT_LT(low, high);
  EXPECT_EQ(line->gain, high);
  for (int i = 0; i < 199; ++i) StepDelayLine(line.get());
  EXPECT_GT(line->gain, low);
  EXPECT_GT(line->lowpass, line->targetLowpass);
  StepDelayLine(line.get());
  StepDelayLine(line.get());
  EXPECT_EQ(line->gain, low);
  EXPECT_EQ(line->gainStep, 0.0F);
  EXPECT_EQ(line->lowpass, line->targetLowpass);
  SetDelayLineDecay(line.get(), 200.0F, 1.0F, 1.0F, 44100.0F);
  EXPECT_EQ(line->gain, high);
  EXPECT_EQ(line->lowpass, 1.0F);
}

TEST(DelayLineSize, AnOpenE2LineHoldsBothWavesOfItsRoundedLength) {
  LinePtr line(NewDelayLine(1, 44100.0F / (2.0F * 82.41F), 82.41F, 0.0F, 0.0F, 44100.0F));
  ASSERT_NE(line, nullptr);
  EXPECT_NEAR(line->nominalLength, 267.56F, 0.01F);
  EXPECT_EQ(line->capacity, 2 * 268 + 3);
  EXPECT_EQ(line->activeLength, 536);
  EXPECT_NEAR(line->stepRatio, 536.0 / (2.0 * 267.5634), 1e-5);
}

TEST(DelayLineSize, FrequenciesBelowTenHertzAndImpossibleLengthsAreRefused) {
  EXPECT_EQ(NewDelayLine(1, 2205.0F, 9.99F, 0.0F, 0.0F, 44100.0F), nullptr);
  EXPECT_EQ(NewDelayLine(1, 2205.0F, 0.0F, 0.0F, 0.0F, 44100.0F), nullptr);
  EXPECT_EQ(NewDelayLine(1, 2205.0F, std::nanf(""), 0.0F, 0.0F, 44100.0F), nullptr);
  EXPECT_EQ(NewDelayLine(1, 40000.0F, 20.0F, 0.0F, 0.0F, 44100.0F), nullptr);  // 2 × 40000 > 16 bits
  EXPECT_EQ(NewDelayLine(1, 0.0F, 20.0F, 0.0F, 0.0F, 44100.0F), nullptr);
  LinePtr lowest(NewDelayLine(1, 2205.0F, 10.0F, 0.0F, 0.0F, 44100.0F));
  ASSERT_NE(lowest, nullptr);
  EXPECT_EQ(lowest->capacity, 2 * 2205 + 3);
}

TEST(DelayLineSize, ALengthBeyondTheCapacityIsClampedToIt) {
  LinePtr line(NewDelayLine(1, 100.0F, 220.0F, 0.0F, 0.0F, 44100.0F));
  ASSERT_EQ(line->capacity, 203);
  EXPECT_EQ(SetDelayLineLength(line.get(), true, 150.0F, 0.0F), 201);
  EXPECT_EQ(line->length, 100.5F);
  EXPECT_EQ(SetDelayLineLength(line.get(), false, 1e9F, 0.0F), 201);
  EXPECT_EQ(SetDelayLineLength(line.get(), false, -5.0F, 0.0F), 1);
  // Every tap stays inside the buffer, whatever the loop length.
  for (int32_t p = 0; p < 400; p += 7) {
    AddToDelayLine(line.get(), p, 3, 1.0F);
    (void)ReadDelayLineInterpolated(line.get(), p, 3);
  }
}

// Loop sample i holds i + 1, laid out from a head that sits where stepping
// left it so that the loop crosses the buffer's end.
LinePtr LineWithNumberedLoop(int32_t loop, int32_t capacitySamples, int32_t stepsFirst) {
  LinePtr line(NewDelayLine(0, static_cast<float>(capacitySamples - 3), 1000.0F, 1.0F, 1.0F, 44100.0F));
  SetDelayLineLength(line.get(), false, static_cast<float>(loop), 0.0F);
  for (int32_t i = 0; i < stepsFirst; ++i) StepDelayLine(line.get());
  for (int32_t i = 0; i < loop; ++i) AddToDelayLine(line.get(), i, 0, static_cast<float>(i + 1));
  return line;
}

TEST(DelayLineSplice, Growing200To210InsertsTenZerosAtTheMiddleAndFadesAroundThem) {
  for (const int32_t steps : {0, 5, 150}) {
    SCOPED_TRACE(testing::Message() << steps << " steps before");
    LinePtr line = LineWithNumberedLoop(200, 213, steps);
    EXPECT_EQ(SetDelayLineLength(line.get(), true, 210.0F, 0.0F), 210);
    const float fade = 70.0F;  // 35 % of the old loop
    for (int32_t i = 0; i < 210; ++i) {
      float expected = 0.0F;
      if (i < 100) expected = static_cast<float>(i + 1);
      if (i >= 110) expected = static_cast<float>(i - 10 + 1);
      const int32_t fromSplice = i < 105 ? 100 - i : i - 110;
      if (fromSplice >= 0 && fromSplice < 69) expected *= static_cast<float>(fromSplice) / fade;
      EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), i, 0), expected) << "slot " << i;
    }
  }
}

TEST(DelayLineSplice, Shrinking210To200CutsTheMiddle) {
  LinePtr line = LineWithNumberedLoop(210, 213, 40);
  EXPECT_EQ(SetDelayLineLength(line.get(), true, 200.0F, 0.0F), 200);
  for (int32_t i = 0; i < 200; ++i) {
    float expected = static_cast<float>(i < 100 ? i + 1 : i + 10 + 1);
    const int32_t fromSplice = std::abs(i - 100);
    if (fromSplice < 69) expected *= static_cast<float>(fromSplice) / 70.0F;
    EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), i, 0), expected) << "slot " << i;
  }
}

TEST(DelayLineSplice, AFarMicrophoneNarrowsTheFadeToTenSamples) {
  LinePtr line = LineWithNumberedLoop(200, 213, 0);
  SetDelayLineLength(line.get(), true, 210.0F, 0.9F);
  EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), 99, 0), 100.0F * 1.0F / 10.0F);
  EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), 92, 0), 93.0F * 8.0F / 10.0F);
  EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), 91, 0), 92.0F);
  EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), 119, 0), 110.0F);
}

TEST(DelayLineSplice, TheFractionFollowsTheNewLength) {
  LinePtr line(NewDelayLine(1, 100.25F, 220.0F, 1.0F, 1.0F, 44100.0F));
  EXPECT_EQ(line->activeLength, 201);
  line->stepFraction = 0.5F;
  SetDelayLineLength(line.get(), true, 50.125F, 0.0F);
  EXPECT_EQ(line->activeLength, 101);
  EXPECT_NEAR(line->stepRatio, 101.0 / 100.25, 1e-6);
  EXPECT_NEAR(line->stepFraction, 0.25, 1e-6);
}

TEST(DelayLineTaps, ModesPickTheBackwardTapAndTheNegatedForwardTap) {
  LinePtr line(NewDelayLine(0, 20.0F, 1000.0F, 1.0F, 1.0F, 44100.0F));
  for (int i = 0; i < 7; ++i) StepDelayLine(line.get());  // head at 23 − 7 = 16
  ASSERT_EQ(line->head, 16);
  AddToDelayLine(line.get(), 3, 1, 2.0F);  // backward: 16 − 3 + 20 = 33 → 10
  AddToDelayLine(line.get(), 3, 2, 5.0F);  // forward: 19, negated
  EXPECT_EQ(line->buffer[10], 2.0F);
  EXPECT_EQ(line->buffer[19], -5.0F);
  EXPECT_EQ(ReadDelayLine(line.get(), 3, 0), -5.0F);
  EXPECT_EQ(ReadDelayLine(line.get(), 3, 1), 2.0F);
  EXPECT_EQ(ReadDelayLine(line.get(), 3, 2), 5.0F);
  EXPECT_EQ(ReadDelayLine(line.get(), 3, 3), 7.0F);
  line->buffer[9] = 4.0F;
  line->buffer[20] = 1.0F;
  line->stepFraction = 0.25F;
  EXPECT_FLOAT_EQ(ReadDelayLineInterpolated(line.get(), 3, 1), 0.75F * 2.0F + 0.25F * 4.0F);
  EXPECT_FLOAT_EQ(ReadDelayLineInterpolated(line.get(), 3, 2), -(0.25F * -5.0F + 0.75F * 1.0F));
  // Neighbours wrap around the buffer's ends.
  line->head = 0;
  line->buffer[22] = 8.0F;
  line->buffer[0] = 6.0F;
  EXPECT_FLOAT_EQ(ReadDelayLineInterpolated(line.get(), 20, 1), 0.75F * 6.0F + 0.25F * 8.0F);
  EXPECT_FLOAT_EQ(ReadDelayLineInterpolated(line.get(), 22, 2), -(0.25F * 8.0F + 0.75F * 6.0F));
}

TEST(DelayLineStepping, AnIntegerLoopReturnsItsSampleAfterOnePassWithItsGain) {
  LinePtr line(NewDelayLine(0, 50.0F, 1000.0F, 1.0F, 0.0F, 44100.0F));
  AddToDelayLine(line.get(), 0, 0, 1.0F);
  const float gain = line->gain;
  for (int i = 0; i < 50; ++i) StepDelayLine(line.get());
  EXPECT_FLOAT_EQ(ReadDelayLine(line.get(), 0, 0), gain);
  EXPECT_EQ(ReadDelayLine(line.get(), 1, 0), 0.0F);
}

TEST(DelayLineClone, TheCopyHasItsOwnBuffer) {
  LinePtr line(NewDelayLine(1, 30.0F, 500.0F, 1.0F, 0.0F, 44100.0F));
  AddToDelayLine(line.get(), 4, 0, 3.0F);
  LinePtr copy(CloneDelayLine(line.get()));
  ASSERT_NE(copy, nullptr);
  ASSERT_NE(copy->buffer, line->buffer);
  EXPECT_EQ(ReadDelayLine(copy.get(), 4, 0), 3.0F);
  AddToDelayLine(line.get(), 4, 0, 1.0F);
  EXPECT_EQ(ReadDelayLine(copy.get(), 4, 0), 3.0F);
}

}  // namespace
