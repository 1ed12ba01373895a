// The velocity layers the sound-base builder writes, read through the
// digital device's layer gains: one voice a note, at the level a General
// MIDI SoundFont gives that velocity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "playback/devices/digital_device.h"
#include "sound_base_builder.h"

namespace {

TEST(ConvertedVelocityLayers, OneLayerSoundsAtTheSoundFontsLevel) {
  for (int count : {2, 3, 4}) {
    const VelocityLayers layers = FitVelocityLayers(count);
    EXPECT_LT(layers.worstDb, 2.0) << count;
    double worst = 0;
    for (int v = 1; v <= 127; ++v) {
      int sounding = 0;
      int32_t gain = -1;
      for (int layer = 0; layer < count; ++layer) {
        const int32_t g = LayerGain(layers.table, layer, v);
        // The builder fits against the device's own interpolation.
        EXPECT_EQ(g, LayerTableGain(layers.table, layer, v)) << count << " " << layer << " " << v;
        if (g >= 0) ++sounding, gain = g;
      }
      EXPECT_LE(sounding, 1) << count << " velocity " << v;
      if (v < 16) continue;
      ASSERT_EQ(sounding, 1) << count << " velocity " << v;
      ASSERT_GT(gain, 0) << count << " velocity " << v;
      worst = std::max(worst, std::fabs(20 * std::log10(gain / (v * v / 127.0))));
    }
    EXPECT_LT(worst, 2.0) << count;
    EXPECT_NEAR(worst, layers.worstDb, 1e-9) << count;
    // The layers' ranges follow each other up to 127.
    EXPECT_EQ(layers.highest[count - 1], 127);
    for (int k = 1; k < count; ++k) EXPECT_LT(layers.highest[k - 1], layers.highest[k]);
  }
}

// Whole gains of a few units miss the SoundFont's level by a decibel or two
// at the lowest velocities whatever the lines; three layers or more keep
// every velocity within 0.6 dB of what whole gains allow there (fitted
// against the error itself, the loud layer was left 1.4 dB off).
TEST(ConvertedVelocityLayers, LayersComeAsCloseAsWholeGainsAllow) {
  for (int count : {3, 4}) {
    const VelocityLayers layers = FitVelocityLayers(count);
    double worst = 0;
    for (int v = 16; v <= 127; ++v) {
      int32_t gain = -1;
      for (int layer = 0; layer < count && gain < 0; ++layer) gain = LayerTableGain(layers.table, layer, v);
      ASSERT_GT(gain, 0) << count << " velocity " << v;
      const double target = v * v / 127.0, below = std::max(1.0, std::floor(target));
      const double least = std::min(std::fabs(20 * std::log10(below / target)), std::fabs(20 * std::log10((below + 1) / target)));
      worst = std::max(worst, std::fabs(20 * std::log10(gain / target)) - least);
    }
    EXPECT_LT(worst, 0.6) << count;
    EXPECT_NEAR(worst, layers.worstExcessDb, 1e-9) << count;
  }
}

TEST(ConvertedVelocityLayers, TwoZonesAtOnceSoundWithOneGainAtEveryVelocity) {
  // The device's own layer gains: layers 1 and 3 sound on every note from
  // velocity 16 with the same gain, at the SoundFont's level; layers 0 and 2
  // never do.
  const LayersAtOnce f = FitLayersAtOnce();
  for (int v = 1; v <= 127; ++v) {
    EXPECT_LT(LayerGain(f.table, 0, v), 0) << v;
    EXPECT_LT(LayerGain(f.table, 2, v), 0) << v;
    const int32_t g = LayerGain(f.table, 1, v);
    EXPECT_EQ(LayerGain(f.table, 3, v), g) << v;
    if (v < 16) continue;
    ASSERT_GT(g, 0) << v;
    EXPECT_LT(std::fabs(20 * std::log10(g / (v * v / 127.0))), 1.7) << v;
  }
}

}  // namespace
