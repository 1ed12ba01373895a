// The additive spectral synthesis of the singing voice: spectral fragments
// (recorded spectral envelopes of 256 bins of 44100 / 512 Hz) are picked,
// interpolated, warped to the voice's formants, cross-faded and shaped by
// the singing formant each synthesis millisecond, and a bank of 150
// partials at whole multiples of the pitch follows them. It also renders
// the breath that ends the silence before a phrase, from the fragment
// "ASP". Main thread only; the tables are process-wide, the banks belong to
// the choir voices.
#pragma once
#include <cstdint>

#include "voice/fragments/voice_fragment.h"

struct VoiceParameters;

constexpr int32_t kPartialCount = 150;
constexpr int32_t kEnvelopeBins = 256;
constexpr int32_t kCosineTableSize = 16384;

// One choir voice's oscillators, zeroed and initialised on first use.
struct PartialBank {
  float amplitude[kPartialCount];
  // Table steps per sample, 16.16 fixed point. 64 bits: a high partial of
  // a high pitch needs more than 31.
  int64_t increment[kPartialCount];
  uint32_t phase[kPartialCount];  // 16.16 fixed point, within 30 bits
  float weight[kPartialCount];    // how far the noise moves the partial
  float lips;                     // smoothed lips factor; 0 means it starts at 1
  uint32_t seed;                  // the voice's own random numbers, so renders repeat
  uint8_t initialised;
};

// What the voice event synthesis knows of the millisecond being rendered.
struct SpectralFrameTiming {
  uint8_t singingFormant;    // the event's duration came from the note and this is not its first call
  float msSincePitchChange;  // time since the pitch changed
  float contextGain;         // the synthesis context's output gain
  // F1 .. F6 (Hz) of the consonant before and after the event, when one is
  // next to it: a vowel's formants leave from and move toward its loci.
  const float* fromFormants = nullptr;
  const float* towardFormants = nullptr;
  // When the next fragment is a vowel of the same syllable: how long the
  // glide into it lasts (ms; 0 the fragment's own cross-fade).
  int32_t glideMs = 0;
};

// How long a vowel's formants take to leave a consonant's loci or reach
// them, and where they stand when it sounds: part way from the vowel's own
// toward the consonant's.
constexpr int32_t kConsonantGlideMs = 25;
constexpr float kLocusShare = 0.5f;
// Two vowels in one syllable (a diphthong) glide over up to half of the
// first one, at most this long.
constexpr int32_t kDiphthongGlideMs = 150;

// F1 .. F6 a fraction t of the way from `from` to `to`, on a log scale.
void GlideFormants(const float* from, const float* to, float t, float* out);
// Moves the envelope's formants `from` to `to` (F1 .. F6, Hz), stretching
// the spectrum between them; left alone where either set is not rising.
void MoveEnvelopeFormants(float* envelope, const float* from, const float* to);
// The envelope (256 bins) and noise one millisecond of a spectral fragment
// sounds with, before the singing formant; the arguments as for
// RenderSpectralFrame. It moves the bank's lips.
void ComposeSpectralEnvelope(const VoiceFragmentSet* set, const VoiceParameters* voice, PartialBank* bank,
                             const VoiceFragment* fragment, int32_t transitionIndex, const VoiceFragment* next,
                             int32_t nextTransitionIndex, int32_t hold, int32_t ms, int32_t length, float gain,
                             const SpectralFrameTiming& timing, float* envelope, float* noise);

void InitAdditiveTables();
void FreeAdditiveTables();
void InitPartials(PartialBank* bank);

// Which stored spectrum sounds at millisecond `position` of `length`: the
// row (-1 when the fragment has none) and the fraction toward the next.
int32_t SpectrumRowAt(const VoiceFragment* fragment, int32_t samplesPerMs, int32_t position, int32_t length,
                      float* fraction);
// Moves the envelope's formant regions to the voice's (lips: 1 open).
void WarpSpectralEnvelope(const VoiceParameters* voice, float* envelope, float lips);
void RenderPartials(const VoiceParameters* voice, PartialBank* bank, const float* envelope, int16_t* output,
                    int32_t samples, bool firstVoice, float pitchHz, float level, float noise);
// The factor by which RenderPartials colours partial k (0 the fundamental)
// at hz Hz before scaling them all to the envelope's sum: the bank's own
// source, which a measurement of the envelope's formants divides out. 0
// where the bank sings nothing.
double PartialColouring(const VoiceParameters* voice, int32_t k, double hz, double pitchHz, float level);
// One millisecond (samples, normally 44) of a spectral fragment at ms of
// length; the first choir voice writes, the others add. hold is the next
// event's hold length (-1 none); next may be null after the line's last event.
void RenderSpectralFrame(const VoiceFragmentSet* set, const VoiceParameters* voice, PartialBank* bank,
                         const VoiceFragment* fragment, int32_t transitionIndex, const VoiceFragment* next,
                         int32_t nextTransitionIndex, int32_t hold, int32_t ms, int32_t length, float openRatio,
                         int16_t* output, int32_t samples, bool firstVoice, float pitchHz, float gain,
                         const SpectralFrameTiming& timing);

// A line's side of the breath: its fragments and voice, the first choir
// voice's bank, and where its samples go (the staff's track).
struct BreathLine {
  const VoiceFragmentSet* set;
  const VoiceParameters* voice;
  PartialBank* bank;
  float contextGain;
  uint32_t framesWritten;    // samples written to the track so far
  uint32_t lastBreathFrame;  // where the previous breath of the line began
  void* sink;
  void (*WriteSilence)(void* sink, int32_t ms);
  void (*WriteSamples)(void* sink, const int16_t* samples, int32_t count);
};
// The breath length (ms) that ends a silence of silenceMs when the line's
// last "ASP" fragment lasts breathMs; 0 without one.
int32_t BreathLengthFor(int32_t silenceMs, int32_t breathMs);
// silenceMs of silence before an event whose first frequency is given (0
// none): silence, then the breath that ends it.
void RenderSilenceWithBreath(BreathLine* line, float eventFrequency, int32_t silenceMs);
