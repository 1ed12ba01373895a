// A score's instrument table: creation, naming, the transposition and the
// used flags that the score model reads and writes, beside playback's part
// of each record (device, samples, model, effects).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/instruments/staff_effects.h"

struct ScoreRecord;
struct InstrumentSounds;
using ScoreHandle = ScoreRecord**;

// What a plucked-string instrument file adds to its instrument ("ADDS"):
// vibrato, tremolo and the digital effects, as the file stores them.
struct InstrumentAddedSettings {
  int16_t vibratoFlag, vibratoDelay, vibratoDuration, vibratoSpeed, vibratoAmplitude;
  int16_t tremoloFlag, tremoloDelay, tremoloDuration, tremoloSpeed, tremoloAmplitude;
  int16_t effectsFlag;
  uint8_t resonatorOn;
  int16_t fixedFrequency, fixedResonance, fixedGain;
  int16_t lfoStartFrequency, lfoFrequencyMin, lfoFrequencyMax, lfoResonance, lfoGain, lfoPeriod;
  uint8_t lfoDirection;
  int16_t wahFrequencyMin, wahFrequencyMax, wahVolumeMin, wahVolumeMax, wahResonance, wahGain;
  uint8_t distortionOn;
  int16_t distortionPower, distortionGain, distortionTone;
  int16_t overdrivePower, overdriveGain, overdriveTone;
  uint8_t flangerOn;
  int16_t flangerDelayMin, flangerDelayMax, flangerPeriod, flangerPower;
  uint8_t panningOn;
  int16_t fixedStereo, fixedFading;
  int16_t lfoStereoStart, lfoStereoMin, lfoStereoMax, lfoFaderMin, lfoFaderMax, lfoPanningPeriod;
  uint8_t lfoPanningDirection;
  uint8_t reverbOn;
  int16_t delayTime, delayPower;
  uint8_t delayPingPong;
  int16_t multiDelayTime, multiDelayPower;
  uint8_t multiDelayPingPong;
  int16_t reverbTime, reverbPower;
  uint8_t reverbPingPong;
  uint8_t equalizerOn;
  int16_t equalizerBass, equalizerTreble, equalizerGain, equalizerLimiter;
};

constexpr int32_t kInstrumentFileNameSize = 2048;

struct InstrumentRecord {
  int16_t index;
  uint8_t used;                // non-zero: the instrument is in use
  uint8_t option;
  uint8_t keepsTransposition;  // set: a score transposition leaves the instrument alone
  uint8_t percussion;
  int16_t transposition;       // semitones added to written pitches
  int16_t volume;
  int16_t pan;
  char name[80];
  // Playback's part of the record (devices and instrument codes).
  uint32_t deviceRefCount;  // staves whose device holds this instrument
  uint8_t defaultFlag;
  int32_t programCode;  // instrument code; 0 the default
  void* physicalModel;  // the plucked-string model, when the instrument is one
  InstrumentSounds* sampledSounds;  // the synthesizer's samples and zones (synth/sounds/instrument_sounds.h), or null
  FourCharTag deviceKind;  // 'obsn', 'exmo' sampled; 'vtls' physical model; else no device
  uint32_t devicePort;
  uint8_t setupByte1;  // 15
  uint8_t setupByte2;  // 39
  int16_t velocityOffset;
  int16_t velocityScale;  // 127: velocity x scale / 127
  int16_t channel;        // 0..15
  uint8_t volumeEnabled;
  uint8_t panEnabled;
  uint8_t elevationEnabled;
  int16_t elevation;  // 0 front .. 127 rear
  // Effect sends an import gives (0..127), each with its set flag.
  uint8_t reverbEnabled;
  int16_t reverbSend;
  uint8_t chorusEnabled;
  int16_t chorusSend;
  int16_t bank;
  uint8_t decimalCode;    // the code is below 20000
  uint16_t packedNumber;  // decimal codes: the two-digit sound number x 128; else 65535
  uint16_t program;       // codes from 20000: 0..124
  EffectParameters effects;  // the instrument's default effects (all modes 0: none)
  InstrumentAddedSettings added;  // from the plucked-string instrument file
  char modelFileName[kInstrumentFileNameSize];  // the instrument file the model was read from
};

// Program codes of the sampled synthesizer (here, below playback, because the
// score reader makes them too).
int32_t MakeInstrumentCode(int32_t bank, int32_t program);
int32_t MakeDecimalInstrumentCode(int32_t bank, uint16_t packed);

// Appends a zeroed instrument; its index, or -1 when memory ran out.
int32_t AllocateInstrument(ScoreHandle score);
void SetInstrumentName(ScoreHandle score, int32_t index, const char* text);
void FreeInstrumentTable(ScoreHandle score);
// What the layers above keep in a record (samples, models) is freed through
// this hook, called for every record when the table is freed.
void SetInstrumentRecordFreeHook(void (*hook)(InstrumentRecord* record));
// The instrument at the index, or null outside 0..count-1.
InstrumentRecord* GetScoreInstrument(ScoreHandle score, int32_t index);
// An instrument in use whose device is the plucked-string model ('vtls')
// and whose model has been built.
bool IsPhysicalModelInstrument(const InstrumentRecord* record);
