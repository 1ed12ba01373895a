// Synthesizer voices: the fixed pool of voices notes play on, the choice of
// a voice for a new note (free voice, exclusive group, stealing), a voice's
// start and release, and the pitch tables phase increments come from.
// Voices are started, released and stepped on the render thread under the
// synthesizer mutex; the pitch tables are built on the main thread before
// the output runs.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "synth/voices/envelope.h"

enum VoiceState : uint16_t { kVoiceFree = 0, kVoiceSounding = 1, kVoiceReleasePending = 2, kVoiceReleasing = 3 };

struct SynthVoice {
  int32_t InstrumentIndex;
  int32_t LastSample;
  int32_t Note;  // the played symbol's index on its staff
  uint16_t NoteCode;
  uint8_t KeepLoopOnRelease;
  int16_t PedalReleaseSteps;
  int16_t ReleaseSteps;
  uint16_t InstrumentIndex16;
  uint16_t ExclusiveGroup;
  int16_t VelocityGain;
  uint32_t AttackOffset;  // positions are byte offsets into 16-bit data
  uint32_t Position;
  uint32_t EndPosition;
  uint32_t LoopLength;
  uint16_t LoopEndFraction;
  Handle Sample;
  int16_t SampleWeight;
  Handle SecondSample;
  int16_t BaseKey;
  uint32_t BaseIncrement;
  BreakpointEnvelope AmplitudeEnvelope;
  BreakpointEnvelope PitchEnvelope;
  BreakpointEnvelope VibratoEnvelope;
  BreakpointEnvelope TremoloEnvelope;
  TriangleLfo VibratoLfo;
  TriangleLfo TremoloLfo;
  int32_t EventTime;
  int32_t LoopCutCountdown;
  int16_t Key;
  uint32_t Increment;
  uint16_t State;
  int16_t Amplitude;
  int16_t PreviousAmplitude;
  int32_t AmplitudeSlope;
  uint16_t PhaseFraction;
  InstrumentRecord* Instrument;
  StaffHandle Staff;
  uint16_t Layer;
  int32_t DeclickValue;
  int16_t ReleaseCountdown;
};

// The oscillators' full depths: the vibrato's in cents x 100, the tremolo's
// in percent x 32767 / 100.
inline uint16_t& VibratoDepth(SynthVoice* v) { return v->VibratoLfo.MaximumDepth; }
inline uint16_t& TremoloDepth(SynthVoice* v) { return v->TremoloLfo.MaximumDepth; }

// A voice's amplitude from its envelope's whole level and its velocity
// gain, as the chunk step and the note's start both take it (the level is
// not cut to a 256th first: cut to 128 steps, every decay fell silent 42 dB
// below the peak).
inline int16_t VoiceAmplitude(int32_t level, int32_t velocityGain) {
  const int64_t product = int64_t{level} * velocityGain;
  return static_cast<int16_t>(product >= (int64_t{1} << 30) ? 32767 : product < -(int64_t{127} << 8) ? 0 : product / 32768);
}

// What StartVoice reads of the note beyond its key and velocity.
struct VoiceNote {
  int32_t playPercent = 100;    // played length, percent of the written one (0: none)
  int32_t durationTicks = 40320;
  const NoteEnvelopeAttributes* attributes = nullptr;
};

// The render side's settings, set when the effect channels open.
struct SynthRenderSettings {
  int32_t outputRateHz = 44100;
  uint32_t outputRateCode = 0xAC440000u;
  uint32_t quality = 1;
};
SynthRenderSettings& RenderSettings();

// The voice table: `count` cleared voices; false (and no table) when it
// cannot be allocated. A table of the same size is kept and cleared.
bool AllocateVoiceTable(int32_t count);
void FreeVoiceTable();
SynthVoice* GetVoiceTable();
int32_t GetVoiceTableCount();
// The leading records of the table that may be in use: past them every voice
// is free (voices are handed out and started in table order).
int32_t GetVoicesInReach();

// The play clock in ticks that voices stamp their events with (the
// transport's play time); null reads 0.
void SetVoicePlayTimeSource(float (*source)());
int32_t VoicePlayTime();

SynthVoice* AllocateVoice(const InstrumentRecord* instrument);
void StartVoice(SynthVoice* voice, int32_t note, int32_t noteCode, InstrumentRecord* instrument, Handle sample,
                int32_t weight, Handle secondSample, int32_t key, int32_t velocity, int32_t durationMs, int32_t zone,
                int32_t sustainFlag, const VoiceNote& info);
void ReleaseVoice(SynthVoice* voice);

bool BuildPitchIncrementTable(int16_t tuning);
void FreePitchIncrementTable();
uint32_t PitchIncrementAt(int32_t index);  // 0..256
float FineTuneAt(int32_t index);           // 0..256
bool IsDoubleRateQuality(uint32_t quality);
// 16.16 increment of a sample at `rateCode` for `semitones` + fraction/256
// at the output rate (0 without pitch table).
uint32_t GetPhaseIncrement(uint32_t rateCode, int32_t semitones, int32_t fraction);

// Drops the lowest open string to the key's pitch when the key lies below
// every string; 1 when a string was retuned.
int16_t RetuneLowestString(int32_t count, float* openFrequencies, int32_t key);
