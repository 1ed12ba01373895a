#include "synth/sounds/instrument_sounds.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "synth/strings/physical_instrument.h"

namespace {

void FreeTable(Handle* table) { FreeSampleSlotTable(table); }

bool DuplicateTable(Handle* const from, Handle* to) { return DuplicateSampleSlotTable(from, to); }

// What the synthesizer keeps in a record: its samples and its model.
void FreeInstrumentSynthParts(InstrumentRecord* record) {
  if (!record) return;
  FreeInstrumentSampleSlots(record);
  DisposePhysicalInstrument(static_cast<PhysicalInstrument*>(record->physicalModel));
  record->physicalModel = nullptr;
}

// Whoever can make sounds links this file, so the table's free hook is set
// before any record holds sounds.
const bool gHookSet = [] {
  SetInstrumentRecordFreeHook(FreeInstrumentSynthParts);
  return true;
}();

}  // namespace

int32_t SharedSampleSlotBefore(Handle* const table, int32_t i) {
  if (!table[i]) return -1;
  for (int32_t j = 0; j < i; ++j)
    if (table[j] == table[i]) return j;
  return -1;
}

void FreeSampleSlotTable(Handle* table) {
  for (int32_t i = 0; i < kSampleSlotCount; ++i) {
    if (SharedSampleSlotBefore(table, i) < 0) DisposeHandle(table[i]);
  }
  for (int32_t i = 0; i < kSampleSlotCount; ++i) table[i] = nullptr;
}

bool DuplicateSampleSlotTable(Handle* const from, Handle* to) {
  for (int32_t i = 0; i < kSampleSlotCount; ++i) {
    to[i] = nullptr;
    if (from[i] == nullptr) continue;
    if (const int32_t j = SharedSampleSlotBefore(from, i); j >= 0) {
      to[i] = to[j];
      continue;
    }
    to[i] = DuplicateHandle(from[i]);
    if (to[i] == nullptr) {
      FreeSampleSlotTable(to);
      return false;
    }
  }
  return true;
}

void InitInstrumentSampleSlots(InstrumentSounds* s) {
  if (!s) return;
  s->SoundsLoaded = 0;
  s->Template.ExclusiveGroup = 0;
  for (SampleZone& z : s->Template.Zones) {
    z.AttackRate = 9999;
    z.DecayRate = 0;
    z.ReleaseRate = 0;
    z.KeepLoop = 0;
    z.AttackOffset = 0;
  }
  std::memset(s->SourceSamples, 0, sizeof s->SourceSamples);
  std::memset(s->Samples, 0, sizeof s->Samples);
  std::memset(s->LoudSamples, 0, sizeof s->LoudSamples);
  std::memset(s->SoftSamples, 0, sizeof s->SoftSamples);
  InitEffectParameters(&s->Effects);
}

InstrumentSounds* GetInstrumentSounds(InstrumentRecord* record, bool create) {
  if (!record) return nullptr;
  if (record->sampledSounds || !create) return record->sampledSounds;
  auto* s = reinterpret_cast<InstrumentSounds*>(NewPtrClearTagged(sizeof(InstrumentSounds), MakeTag("dgis")));
  if (!s) return nullptr;
  for (SampleZone& z : s->Template.Zones) z.SoundNumber = -1;
  s->Template.MiddleVelocity = 127;
  InitInstrumentSampleSlots(s);
  record->sampledSounds = s;
  return s;
}

void FreeInstrumentSampleSlots(InstrumentRecord* record) {
  if (!record || !record->sampledSounds) return;
  InstrumentSounds* s = record->sampledSounds;
  FreeTable(s->SourceSamples);
  FreeTable(s->Samples);
  FreeTable(s->LoudSamples);
  FreeTable(s->SoftSamples);
  s->SoundsLoaded = 0;
  DisposePtr(s);
  record->sampledSounds = nullptr;
}

int16_t CopyInstrumentSamples(InstrumentRecord* from, InstrumentRecord* to, bool withPlayable) {
  if (!from || !to || !from->sampledSounds || from == to) return 0;
  InstrumentSounds* src = from->sampledSounds;
  InstrumentSounds* dst = GetInstrumentSounds(to, true);
  if (!dst) return 0;
  // Whatever `to` held goes; the copy replaces it.
  FreeTable(dst->SourceSamples);
  FreeTable(dst->Samples);
  FreeTable(dst->LoudSamples);
  FreeTable(dst->SoftSamples);
  std::memcpy(&dst->Template, &src->Template, sizeof dst->Template);
  dst->LoadedProgram = src->LoadedProgram;
  dst->OwnSamples = src->OwnSamples;
  bool ok = DuplicateTable(src->SourceSamples, dst->SourceSamples);
  if (ok && withPlayable) {
    ok = DuplicateTable(src->Samples, dst->Samples) && DuplicateTable(src->LoudSamples, dst->LoudSamples) &&
         DuplicateTable(src->SoftSamples, dst->SoftSamples);
  }
  dst->SoundsLoaded = 0;
  return ok ? 1 : 0;
}

void CopyInstrumentSettings(const InstrumentRecord* from, InstrumentRecord* to) {
  if (!from || !to || from == to || !from->sampledSounds) return;
  const InstrumentSounds* src = from->sampledSounds;
  InstrumentSounds* dst = GetInstrumentSounds(to, true);
  if (!dst) return;
  dst->OwnVibrato = src->OwnVibrato;
  std::memcpy(dst->Vibrato, src->Vibrato, sizeof dst->Vibrato);
  dst->OwnTremolo = src->OwnTremolo;
  std::memcpy(dst->Tremolo, src->Tremolo, sizeof dst->Tremolo);
  dst->OwnEffects = src->OwnEffects;
  dst->Effects = src->Effects;
}

#include "synth/sounds/sound_loader.h"

InstalledTable<InstrumentSoundLoaderProcs>& InstrumentSoundLoaderTable() {
  static InstalledTable<InstrumentSoundLoaderProcs> table;
  return table;
}
