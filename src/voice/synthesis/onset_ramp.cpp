/*
 * Fades sound in after a pause, in place, keeping its state in the ramp so a block may end
 * anywhere.
 */
#include "voice/synthesis/onset_ramp.h"

#include <algorithm>
#include <cstdlib>

void ShapeOnsets(OnsetRamp* ramp, int16_t* samples, int32_t count) {
  if (!ramp || !samples) return;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t s = samples[i];
    if (ramp->rampDone >= kOnsetRampSamples) {
      if (std::abs(s) <= kOnsetSilentLevel) {
        if (ramp->silentRun < kOnsetSilenceSamples) ++ramp->silentRun;
        continue;
      }
      if (ramp->silentRun < kOnsetSilenceSamples) {
        ramp->silentRun = 0;
        continue;
      }
      ramp->rampDone = 0;
    }
    // The first sample becomes 0; the 155th gets 154 / 308, half its level.
    samples[i] = static_cast<int16_t>(s * ramp->rampDone / kOnsetRampSamples);
    ++ramp->rampDone;
    // Judged on the unscaled input, so the rise's own faint start isn't counted as silence.
    ramp->silentRun = std::abs(s) <= kOnsetSilentLevel ? std::min(ramp->silentRun + 1, kOnsetSilenceSamples) : 0;
  }
}
