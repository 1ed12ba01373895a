// The curved fall the sound-base builder places its decays and releases
// with is the fall the voices' envelopes make.
#include <gtest/gtest.h>

#include <cmath>

#include "sound_base_builder.h"
#include "synth/voices/envelope.h"

namespace {

TEST(ConvertedEnvelope, TheBuildersCurveIsTheEnvelopesFall) {
  for (int32_t decay : {3, 15, 64, 400}) {
    BreakpointEnvelope e;
    int16_t pedal = 0, release = 0;
    // Attack rate -1: the note starts at the peak, then decays; the first
    // step loads the decay point.
    BuildVoiceEnvelope(&e, -1, decay, 100, kEnvelopeCurve, false, nullptr, 100000, 40, &pedal, &release);
    const int32_t steps = 32767 / decay;
    e.Value = 32767 << 16;
    for (int32_t i = 1; i <= steps; ++i) {
      const int16_t out = StepEnvelope(&e, false, nullptr);
      const double expected = 32767 * CurvedFallLevel(static_cast<double>(i - 1) / steps);
      ASSERT_NEAR(out, expected, 2.0 + expected * 1e-3) << decay << " step " << i;
    }
  }
}

}  // namespace
