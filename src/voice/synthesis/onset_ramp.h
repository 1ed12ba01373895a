// Sound that starts out of silence rises over a few milliseconds: a voice,
// a breath or a burst written straight after a pause would otherwise jump
// from zero to its level, a click at every phrase start.
#pragma once
#include <cstdint>

// A pause is 50 ms at or below -70 dBFS; the rise after it lasts 7 ms.
inline constexpr int32_t kOnsetSilentLevel = 10;
inline constexpr int32_t kOnsetSilenceSamples = 44100 / 20;
inline constexpr int32_t kOnsetRampSamples = 44100 * 7 / 1000;

struct OnsetRamp {
  // Silent samples written last; the start of a track counts as a pause.
  int32_t silentRun = kOnsetSilenceSamples;
  // Samples of the current rise done; kOnsetRampSamples when none is under way.
  int32_t rampDone = kOnsetRampSamples;
};

// Shapes the samples as they follow what the ramp saw before: a sound
// after a pause starts at zero and reaches its own level linearly. The
// samples of a rise under way may be silent; a quiet sample never starts one.
void ShapeOnsets(OnsetRamp* ramp, int16_t* samples, int32_t count);
