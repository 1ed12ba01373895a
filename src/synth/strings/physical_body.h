// The resonant body of a plucked-string instrument: its parameters, an
// optional measured magnitude spectrum and equalizer points give a response
// curve over 0..22050 Hz, its envelope (the largest value from each bin up),
// a random-phase impulse response that excites the strings and shapes the
// slap, and the colouring of the fret tables and strokes. A simplified body
// takes standard parameters and the spectrum of "%s_IR.dat" in the "Bodies"
// folder of the synthesizer's "Guitars" folder. Main thread (preparation).
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"

constexpr size_t kBodyNameSize = 256;
constexpr uint32_t kDefaultBodyBins = 8193;  // 0..22050 Hz in steps of 2.69 Hz
constexpr int32_t kMaxSlapSize = 1 << 16;    // samples

// The four values of the instrument's "BODY" chunk that tune each string's
// sympathetic partner line.
struct BodySympathy {
  float sympathyPower, sympathyDecay, sympathySharpness, sympathyDetune;
};

struct PhysicalBody {
  uint8_t isSimplifiedBody;
  char name[kBodyNameSize];  // the stem of "%s_IR.dat"
  int32_t apertureType;      // 0 or 1
  float apertureScale, scale, thickness, hue;
  float volume;  // scales every string's output
  uint32_t IRSpectrumsize;
  float* IRSpectrum;  // magnitudes over 0..22050 Hz ('vupa')
  float IRSharpness;
  int16_t nbeq;
  float* equalizer;  // nbeq (frequency in Hz, gain) pairs by rising frequency
  uint32_t responseSize;  // N: bins of 44100 / (2N - 2) Hz
  float* response;        // 'spe4'
  float* envelope;        // 'mspe'
  uint32_t impulseLength;
  float* impulse;  // 'bwhn', at the prepared rate
  uint32_t slapLength;
  float* slapShape;  // 'bsln'
  int32_t onset;      // the sample before the zero crossing ahead of the peak; -1 none
  int32_t peakIndex;
  uint32_t randomState;  // the body's own generator for phases and the slap
  float sampleRate;      // Hz, the rate the instrument is prepared for
};

// "BODY" inside the parent: its fields, the sympathy values, "SPEC" and the
// equalizer. 1, or 0 when the chunk is missing (nothing changes then).
int16_t ReadBodyChunk(Handle file, int32_t parentOffset, PhysicalBody* body, BodySympathy* sympathy);
// "SPEC" inside the parent into the body's spectrum: 0 when missing.
int16_t ReadSpectrumChunk(Handle file, int32_t parentOffset, PhysicalBody* body);
// The standard parameters and the spectrum of the body's "%s_IR.dat": 1, or
// 0 when that file is missing (the body is left as it was).
int16_t VIBodyApplyStdParams(PhysicalBody* body);

float ComputeBodyResponse(const PhysicalBody* body, float frequency);
float BodyResponseAt(const PhysicalBody* body, float frequency);  // 1 before preparation
float BodyEnvelopeAt(const PhysicalBody* body, float frequency);

// The response, its envelope and the impulse response at body->sampleRate.
void PrepareBody(PhysicalBody* body);
void BuildBodyImpulseResponse(PhysicalBody* body);
// The slap excitation of slapsize samples (bounded to 0..kMaxSlapSize),
// from the impulse response and the body's generator.
void BuildSlapShape(PhysicalBody* body, int32_t slapsize, float slapsharpness, float slappower);
// Frees every array and clears its size; the parameters stay.
void DisposeBody(PhysicalBody* body);
// A deep copy of from's arrays into to (to is overwritten, not freed): 1, or
// 0 when memory ran out (to then owns nothing).
int16_t DuplicateBody(const PhysicalBody* from, PhysicalBody* to);
