// Sound out of a pause rises linearly over the ramp; sound after a gap
// shorter than a pause, and quiet samples, are left as they are; the state
// carries across the writes a track is made of.
#include "voice/synthesis/onset_ramp.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int16_t kLoud = 20000;

std::vector<int16_t> PauseThenSound(int32_t silence, int32_t sound) {
  std::vector<int16_t> v(static_cast<size_t>(silence), 0);
  v.insert(v.end(), static_cast<size_t>(sound), kLoud);
  return v;
}

// Feeds the samples in pieces of `piece`, the way the track writes arrive.
std::vector<int16_t> Shape(std::vector<int16_t> v, int32_t piece, OnsetRamp ramp = {}) {
  for (size_t at = 0; at < v.size(); at += static_cast<size_t>(piece))
    ShapeOnsets(&ramp, v.data() + at, static_cast<int32_t>(std::min<size_t>(piece, v.size() - at)));
  return v;
}

TEST(OnsetRamp, SoundAfterAPauseRisesOverTheRamp) {
  const struct {
    const char* name;
    int32_t silence;
    int32_t piece;
  } cases[] = {
      {"at the track's start", 0, 4096},
      {"after a whole pause", kOnsetSilenceSamples, 4096},
      {"after a pause written in small pieces", kOnsetSilenceSamples + 7, 13},
  };
  for (const auto& c : cases) {
    const std::vector<int16_t> out = Shape(PauseThenSound(c.silence, 2 * kOnsetRampSamples), c.piece);
    const size_t onset = static_cast<size_t>(c.silence);
    EXPECT_EQ(0, out[onset]) << c.name;
    for (int32_t k = 1; k < kOnsetRampSamples; ++k)
      ASSERT_EQ(kLoud * k / kOnsetRampSamples, out[onset + static_cast<size_t>(k)]) << c.name << " sample " << k;
    for (size_t k = onset + kOnsetRampSamples; k < out.size(); ++k) ASSERT_EQ(kLoud, out[k]) << c.name;
  }
}

TEST(OnsetRamp, AShortGapOrAQuietSampleStartsNoRise) {
  // A loud phrase, a gap one sample short of a pause, then the next sound.
  std::vector<int16_t> in = PauseThenSound(0, 3 * kOnsetRampSamples);
  const std::vector<int16_t> gap = PauseThenSound(kOnsetSilenceSamples - 1, kOnsetRampSamples);
  in.insert(in.end(), gap.begin(), gap.end());
  const std::vector<int16_t> out = Shape(in, 500);
  for (size_t k = 3 * kOnsetRampSamples; k < in.size(); ++k) ASSERT_EQ(in[k], out[k]) << k;

  // Quiet samples through a pause are kept and keep it a pause.
  std::vector<int16_t> quiet(kOnsetSilenceSamples, kOnsetSilentLevel);
  quiet.push_back(kLoud);
  quiet.push_back(kLoud);
  const std::vector<int16_t> shaped = Shape(quiet, 64, OnsetRamp{0, kOnsetRampSamples});
  for (int32_t k = 0; k < kOnsetSilenceSamples; ++k) ASSERT_EQ(kOnsetSilentLevel, shaped[static_cast<size_t>(k)]);
  EXPECT_EQ(0, shaped[kOnsetSilenceSamples]);
  EXPECT_EQ(kLoud / kOnsetRampSamples, shaped[kOnsetSilenceSamples + 1]);
}

}  // namespace
