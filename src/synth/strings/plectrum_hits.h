// Plectrum hits: short recorded plectrum noises, numbered WAV files "0.wav",
// "1.wav", ... in the synthesizer's "PlectrumHit" folder, added to every
// plucked note. The set is loaded once per output rate on the main thread
// (when playback is prepared); the render thread only picks from it.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Every file's 16-bit mono samples at one rate, in file-number order.
struct PlectrumHitSet {
  Handle samples;  // Handle[count] of sample handles ('plht')
  int32_t count;
  float sampleRate;
};

// (Re)loads the set for the rate; nothing when it is already loaded for it.
// The scan stops at the first number whose file cannot be read.
void LoadPlectrumHitSamples(float sampleRate);
// The samples for x in [0, 1] (index trunc(count × x), kept inside the
// set), with gain = x and their frame count; null, gain 0 and 0 frames
// without samples. Loads the set when it is missing or for another rate:
// callers on the render thread load it beforehand.
const int16_t* GetPlectrumHitSample(float* gain, int32_t* frameCount, float sampleRate, float x);
// The loaded set (null for none), for callers that must not load.
const PlectrumHitSet* CurrentPlectrumHitSet();
void FreePlectrumHitSamples();
