// The sampled-sound part of an instrument: the sound base's template with
// its sample zones, and the sample blocks as loaded, as voices play them
// (16-bit) and their soft and loud variants. An InstrumentRecord owns one
// through `sampledSounds`, made on first use and freed with the record.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/instruments/instrument_table.h"
#include "synth/effects/effect_presets.h"
#include "synth/samples/variant_filter_block.h"

constexpr int32_t kSampleSlotCount = 256;

// One zone per sample slot (zone i belongs to slot i).
struct SampleZone {
  int16_t SoundNumber;  // negative: no sound
  int16_t AttackRate;   // 9999 unset
  int16_t DecayRate;
  int16_t ReleaseRate;
  int16_t KeepLoop;       // low byte: the loop keeps running after release
  uint32_t AttackOffset;  // frames
  uint8_t Layer;          // 0..3
  uint8_t HoldFlag;
  int8_t EnvelopeCurve;
  uint8_t Spare;
};

struct InstrumentTemplate {
  int16_t SampleFileOverride;
  int16_t FixedKey;  // key of every note of a percussion instrument
  int16_t ExclusiveGroup;
  int16_t GainPerMille;  // 1..999 scales the velocity gain
  int16_t SoftVelocity, MiddleVelocity, LoudVelocity;
  int16_t VelocityCurve;  // -100..100
  uint8_t VelocitySwitch;
  uint8_t Layered;
  int8_t LayerTable[14];  // A L0a L0b B C L1a L1b D E L2a L2b F L3a L3b
  int16_t ZoneCount;
  SampleZone Zones[kSampleSlotCount];
  VariantFilterPair SoftVariant, LoudVariant;  // filters of the velocity variants
};

struct InstrumentSounds {
  uint32_t LoadedProgram;
  uint8_t OwnVibrato;
  int16_t Vibrato[4];  // delay, rise, rate, depth (cents)
  uint8_t OwnTremolo;
  int16_t Tremolo[4];  // delay, rise, rate, depth (percent)
  // Set when the instrument carries its own effect settings, which the
  // sound base's preset then leaves alone.
  uint8_t OwnEffects;
  EffectParameters Effects;  // the instrument's default effect settings
  int16_t ControllerValue;  // 0..100, 0 pedal up
  uint8_t OwnSamples;
  uint8_t SoundsLoaded;
  uint32_t CacheId;
  InstrumentTemplate Template;
  Handle SourceSamples[kSampleSlotCount];
  Handle Samples[kSampleSlotCount];
  Handle LoudSamples[kSampleSlotCount];
  Handle SoftSamples[kSampleSlotCount];
};

// Slots of a table may hold one block together (the zones of the velocity
// layers of a sound base that sound one sample): a block is freed, copied
// and converted once, whatever number of slots hold it.
// The first slot before `i` that holds the block of slot i, or -1.
int32_t SharedSampleSlotBefore(Handle* const table, int32_t i);
// Frees every block of the kSampleSlotCount slots once and clears them.
void FreeSampleSlotTable(Handle* table);
// Copies every block once into `to`, whose slots share as `from`'s do;
// false with `to` cleared when memory runs out.
bool DuplicateSampleSlotTable(Handle* const from, Handle* to);

// The record's sounds, made (zones initialised) when `create` is set; null
// when absent or when memory ran out.
InstrumentSounds* GetInstrumentSounds(InstrumentRecord* record, bool create);
// Zones and the effect block to their defaults, the handle tables cleared
// (nothing freed).
void InitInstrumentSampleSlots(InstrumentSounds* sounds);
// Frees every sample and the sounds record itself.
void FreeInstrumentSampleSlots(InstrumentRecord* record);
// Duplicates the template and the source samples (and the playable ones
// with `withPlayable`); 1/0, nothing half-copied on failure.
int16_t CopyInstrumentSamples(InstrumentRecord* from, InstrumentRecord* to, bool withPlayable);
// The vibrato, tremolo and effect settings with their own-flags, as a whole
// copy of the instrument takes them.
void CopyInstrumentSettings(const InstrumentRecord* from, InstrumentRecord* to);
