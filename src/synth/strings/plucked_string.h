// One string of the plucked-string model and the microphones that listen to
// it: a two-way waveguide tuned by its length, a detuned sympathetic partner
// line driven by it, a left-hand finger (fretting, light touch, slides), an
// excitation made of a pre-impulse from the body, two crossfaded wave tables
// shaped by the body, a random part and a slap shape, slide noise from the
// windings, a mute, and three rows of microphones along the string.
//
// Reading and preparation run on the main thread; UpdatePluckedStringChunk
// and StepPluckedString run on the render thread under the synthesizer
// mutex and allocate nothing.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "synth/strings/delay_line.h"

#include "synth/strings/physical_model.h"

constexpr int32_t kHarmonicWeightCount = 64;
constexpr int32_t kTablesPerFret = 11;  // brightness 0 (fundamental alone) to 10 (every harmonic)

// One excitation stream: a table played from a position, with a hold and a
// falling envelope.
struct StringExcitation {
  int32_t remaining;  // samples left to play
  int32_t hold;       // samples before the envelope starts to fall
  float envelope;
  float decayStep;
  const FretWaveTable* table;
  int32_t position;
  float level;
};

// A microphone row's reading of one string, as the render takes it.
struct MicTap {
  int32_t main, sympathetic;  // taps on the two lines
  int32_t mode;               // 3 both directions, 2 the outgoing wave at the bridge
  float weight;               // entry volume × row volume, negative for a reverted row
};

struct PluckedString {
  uint32_t index;
  uint8_t sounding;
  // From the "STRG" chunk.
  float emptyfreq, lengthincm, decay, volume, soundsharpness, traitdensity, traitroughness;
  int16_t nbfrets;
  float* frets;          // nbfrets sounding lengths, fractions of the open string ('vupa')
  int16_t storedFrets;   // positions the file really held
  float sympathyPower, sympathyDecay, sympathySharpness, sympathyDetune;
  float farthestMicrophone;
  void* noteBlock;
  void (*noteBlockRelease)(void* block);
  FretWaveTable* fretTables;  // nbfrets × kTablesPerFret ('shsa', samples 'shdt')
  // The frets whose tables the preparation builds: every fret unless
  // someFrets is 1, then those whose bits are set (MarkStringFretWanted).
  uint8_t someFrets;
  uint64_t wantedFrets[2];
  float openLength;           // main-line samples of the open string
  float levelStep, targetLevel;
  float harmotable[kHarmonicWeightCount];
  int32_t slideCountdown, slideDuration;  // ms
  int16_t slideTargetFret;
  DelayLine* mainLine;
  float currentLength, preparedLength, soundingLength, mainLoss;
  DelayLine* sympatheticLine;
  float detuneFactor, coupling, sympathyLevel, sympatheticLoss;
  int32_t glideSteps, glideStep;  // step -1: no glide
  float startPosition, currentPosition, targetPosition;
  float startPressure, currentPressure, targetPressure;  // 1 fretted, below 1 a light touch
  uint8_t fullContact, keepLength;
  float excitationPosition;
  // The main line's last two excitation samples, newest first: the
  // sympathetic line takes its input between them.
  float excitationHistory[2];
  StringExcitation preImpulse;
  StringExcitation generators[3];
  float muteProgress, mutePrevious, muteNext;
  float windingSlope;  // windings per sample of finger travel
  float slideActive, slideAccumulator, slideRate;
  int16_t clickSign;
  float glideCurveValue;
  int32_t chunkCounter;
  float outputLevel;
  float vibratoRate, vibratoDepth, tremoloRate, tremoloDepth;
  float pitchFactor;
  float sampleRate;
  const int16_t* plectrumHit;
  float plectrumHitGain;
  int32_t plectrumHitRemaining, plectrumHitDelay;
  uint32_t noiseSeed;  // the slide noise's own generator, render thread only
  MicTap micTaps[kMicrophoneRowCount];
  int16_t micTapCount;
  uint8_t micTapsStale;  // taken again at the next sample
  // Both lines hold only zeros: they were cleared to silence and have only
  // been moved on silently since, so they need no new look.
  uint8_t linesCleared;
};

// Both read what is present and leave the rest as the allocation left it;
// the model is checked as a whole afterwards (ValidatePhysicalModel).
void ReadStringsChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);
void ReadMicrophonesChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);

// Answers the main line's integer length, 0 when no line could be made.
int32_t PreparePluckedString(PluckedString* string, float power, float decayRatio, float sharpnessRatio,
                             float detuneCents, float rate);
int32_t RepreparePluckedString(PluckedString* string, float rate);
void SetStringPitchCents(PluckedString* string, float cents);
void GlideString(PluckedString* string, float ratio, float pressure, float seconds);
void SetStringMute(PluckedString* string, float level);
void ExciteString(PhysicalInstrument* instrument, PluckedString* string, float positionCm, float strength, float slap);
void UpdatePluckedStringChunk(PluckedString* string, int32_t frames);
float StepPluckedString(PhysicalInstrument* instrument, int32_t stringIndex, float impulse, float gain);
// StepPluckedString for `frames` samples in a row, impulses (or none) one a
// sample, into out.
void StepPluckedStringFrames(PhysicalInstrument* instrument, int32_t stringIndex, const float* impulses, float gain,
                             float* out, int32_t frames);

// Moves on every string that has rung down to silence (and is not being
// muted, touched, slid or knocked) by `frames` samples at once, as its
// block render would, marking it in `silent` (one byte a string); the
// others are left for StepPluckedStringFrames. Answers how many it took.
int32_t AdvanceSilentStrings(PhysicalInstrument* instrument, int32_t frames, uint8_t* silent);

// Marks in `quiet` the strings that only ring through the next `frames`
// (at most 256), on the grid of step fractions and without ramps, leaving
// out those marked in `silent`: StepQuietStringPair takes any two of them.
void FindQuietStrings(PhysicalInstrument* instrument, int32_t frames, const uint8_t* silent, uint8_t* quiet);
// StepPluckedStringFrames of two quiet strings, without impulses, their
// lines stepped side by side.
void StepQuietStringPair(PhysicalInstrument* instrument, int32_t a, int32_t b, float gain, float* outA, float* outB,
                         int32_t frames);

void BuildFretWaveTables(PluckedString* string, const PhysicalBody* body);
// Limits the string's tables to the frets marked from now on, the given
// one among them (none for kNoFretWanted, all frets again for any other
// negative fret); the marks only grow.
constexpr int32_t kNoFretWanted = -2;
void MarkStringFretWanted(PluckedString* string, int32_t fret);
// Builds the tables of the wanted frets that have none yet (after more
// frets were marked on a string already prepared).
void BuildMissingFretWaveTables(PluckedString* string, const PhysicalBody* body);
void FreeFretWaveTables(PluckedString* string);
void FreeStringNoteBlock(PluckedString* string);
void DisposePluckedString(PluckedString* string);
// A deep copy (frets, fret tables, both lines) without note block or
// excitation tables; null for null or when memory ran out.
PluckedString* ClonePluckedString(const PluckedString* string);

int16_t GetStringFrequencies(const PhysicalInstrument* instrument, float* out);
void SetStringFrequencies(PhysicalInstrument* instrument, int16_t count, const float* frequencies);

// The glide curve's value at u in [0, 1] (entry u × 99, interpolated).
float GlideCurveAt(float u);
