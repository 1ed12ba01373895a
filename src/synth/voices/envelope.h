// Breakpoint envelopes: short point programs stepped once per 5 ms chunk
// (hold, ramp, repeat, release point, hold until loop), the builders that
// make the amplitude, pitch and oscillator-depth envelopes of a note, and
// the triangle oscillator. Integer arithmetic except on curved ramps; no
// allocation.
#pragma once
#include <cstdint>

constexpr int32_t kEnvelopeWords = 128;
constexpr int32_t kEnvelopeUnset = 32000;   // a level word's "no value"
constexpr int32_t kEnvelopeMaxSteps = 16383;

enum EnvelopePointKind : uint32_t {
  kEnvelopeHold = 0,
  kEnvelopeRamp = 1,
  kEnvelopeRepeat = 2,
  kEnvelopeReleasePoint = 3,
  kEnvelopeHoldUntilLoop = 4,
};

struct BreakpointEnvelope {
  uint8_t WordCount;
  uint8_t Index;  // next point's word index; >= WordCount: ended
  uint32_t Words[kEnvelopeWords];
  int32_t Value;  // 16.16
  uint16_t StepsLeft;
  int32_t Delta;
  int16_t Curve;
  int32_t From, To;
  int32_t TotalSteps;
  uint8_t LoopReached;
  uint8_t Ramping;
  uint8_t Released;
  uint8_t Sustaining;
};

// The note's attributes the builders read (null: none).
struct NoteEnvelopeAttributes {
  int16_t PlayStyle = 0;  // 2 legato
  int32_t GlideStart = 0;  // 1/256 quarter
  int16_t GlideSemitones = 0, GlideCents = 0;
  uint8_t BendOn = 0;
  int32_t BendDelay = 0, BendHold = 0;  // 1/256 quarter
  int16_t BendRise = 0, BendFall = 0;   // 10 ms units
  int16_t BendCents = 0;
  uint8_t Staccato = 0, ShortDecay = 0;
  uint8_t OwnEnvelope = 0;
  int16_t EnvRise = 0, EnvFall = 0;  // 10 ms units
  int16_t EnvStartLevel = 0, EnvPeakLevel = 100, EnvEndLevel = 0;  // percent
  int16_t Detune = 0;  // cents
  uint8_t LegatoLinked = 0;
  // Vibrato and tremolo overrides: flag, delay, rise, rate, depth.
  uint8_t VibratoOverride = 0;
  int16_t Vibrato[4] = {};
  uint8_t TremoloOverride = 0;
  int16_t Tremolo[4] = {};
};

struct TriangleLfo {
  int32_t Step;
  uint16_t MaximumDepth;
  int16_t Depth;
  int32_t Phase;  // -65536..65536
  int16_t Output;
  uint8_t Rising;
};

inline uint32_t EnvelopeKindWord(uint32_t kind, uint32_t steps) { return (kind << 24) | (steps & 0xFFFFFF); }

// value + delta, kept within INT32_MIN..0x7FFF0000.
inline int32_t EnvelopeSaturatingAdd(int32_t value, int32_t delta) {
  const int64_t sum = static_cast<int64_t>(value) + delta;
  if (sum > 0x7FFF0000ll) return 0x7FFF0000;
  if (sum < INT32_MIN) return INT32_MIN;
  return static_cast<int32_t>(sum);
}

void ResetEnvelope(BreakpointEnvelope* e, int16_t curve);
int16_t StepEnvelope(BreakpointEnvelope* e, bool released, bool* changed);
// StepEnvelope(e, released, nullptr), the steps that neither start a point
// nor release nor curve taken here: a point held or ramping straight, and an
// envelope past its last point that keeps its value (the render's usual cases).
inline int16_t StepEnvelopeQuick(BreakpointEnvelope* e, bool released) {
  if (e->Index >= e->WordCount) {
    if ((e->Value >> 16) != kEnvelopeUnset) return static_cast<int16_t>(e->Value >> 16);
  } else if (e->StepsLeft != 0 && (!released || e->Released) && (!e->Ramping || e->Curve == 0)) {
    if (e->LoopReached && e->Index >= 2 && (e->Words[e->Index - 1] >> 24) == kEnvelopeHoldUntilLoop) e->StepsLeft = 1;
    e->StepsLeft -= 1;
    if (e->Ramping) e->Value = EnvelopeSaturatingAdd(e->Value, e->Delta);
    return static_cast<int16_t>(e->Value >> 16);
  }
  return StepEnvelope(e, released, nullptr);
}
int32_t BuildVoiceEnvelope(BreakpointEnvelope* e, int32_t attack, int32_t decay, int32_t release, int16_t curve,
                           bool hold, const NoteEnvelopeAttributes* attributes, int32_t durationChunks, int32_t k,
                           int16_t* pedalSteps, int16_t* releaseSteps);
int32_t AppendLongSegment(uint32_t* words, int32_t index, int32_t steps);
void SetEnvelopeReleaseSteps(BreakpointEnvelope* e, int32_t steps);
void BuildPitchEnvelope(BreakpointEnvelope* e, const NoteEnvelopeAttributes* attributes, int32_t writtenChunks,
                        int32_t durationChunks, int32_t k);
void BuildLfoEnvelope(BreakpointEnvelope* e, int32_t delaySteps, int32_t riseSteps);
int16_t StepLinearRamp(TriangleLfo* lfo);
