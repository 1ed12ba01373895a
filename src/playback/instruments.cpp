// Instruments: records and the table; names; channels; devices; codes.
#include "playback/instruments.h"

#include "playback/devices/physical_playback.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/strings/physical_instrument.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "foundation/text/strings.h"
#include "foundation/time/time_services.h"
#include "playback/metronome.h"
#include "playback/playback_host.h"
#include "score/objects/chord_records.h"
#include "score/document_record.h"
#include "score/objects/range_lists.h"
#include "score/score_handles.h"
#include "score/score_host.h"
#include "synth/sounds/instrument_sounds.h"

namespace {

constexpr FourCharTag kInstrumentTableTag = MakeTag("T152");
constexpr FourCharTag kInstrumentGrownTag = MakeTag("T153");

// The preference counts channels from 1, while records store them from 0, so callers subtract 1.
int32_t DrumChannelPreference() {
  auto pref = PlaybackDevices().GetDrumChannelPreference;
  return pref ? pref() : 10;
}

// AttachInstrumentDevice refuses any other kind, including the 0 that a freshly initialised record
// carries.
bool IsDeviceKind(FourCharTag kind) {
  return kind == MakeTag("obsn") || kind == MakeTag("exmo") || kind == MakeTag("vtls");
}

// The pointer goes straight into the table and is stale once the table is replaced, so callers
// fetch it again instead of keeping it.
InstrumentRecord* Records(ScoreHandle score) { return (*score)->instruments ? *(*score)->instruments : nullptr; }

// Takes the smaller of the score's count and the records really stored, so loops cannot run past
// the table.
int32_t TableCount(ScoreHandle score) {
  const int32_t stored = RecordCount((*score)->instruments);
  return (*score)->instrumentCount < stored ? (*score)->instrumentCount : stored;
}

// Answers true so that a staff on the silent device counts as prepared.
bool NullPrepare(StaffHandle, StaffPlayState*, int32_t, int32_t) { return true; }
void NullPlay(StaffHandle, StaffPlayState*, int32_t, int16_t, int8_t, int8_t, uint8_t, int32_t) {}
void NullStop(StaffHandle, StaffPlayState*, int32_t, int16_t, uint8_t) {}
void NullHook(StaffHandle, StaffPlayState*) {}

}  // namespace

InstalledTable<PlaybackDeviceProcs>& PlaybackDeviceTable() {
  static InstalledTable<PlaybackDeviceProcs> table;
  return table;
}

// ---- Records and the table -------------------------------------------------------

void InitInstrumentRecord(InstrumentRecord* record) {
  if (!record) return;
  // The index, name, used flag and channel are not set here; AllocateInstruments writes the index
  // itself.
  record->programCode = 0;
  record->defaultFlag = 1;
  record->velocityScale = 127;
  record->deviceKind = 0;
  record->volumeEnabled = 1;
  record->volume = 127;
  record->panEnabled = 0;
  record->pan = 64;
  record->setupByte1 = 15;
  record->setupByte2 = 39;
  // The same value that DecodeInstrumentCode gives when a code has no packed number.
  record->packedNumber = 65535;
  // The zones, sample tables and effect block start at their defaults: any
  // sounds go, and the synthesizer makes them afresh when it needs them.
  FreeInstrumentSampleSlots(record);
}

bool AllocateInstruments(ScoreHandle score, int32_t n) {
  // The score keeps its count, and each record its index, in 16 signed bits, hence the upper
  // limit.
  if (!score || n < 0 || n > INT16_MAX) return false;
  auto table = NewRecordHandle<InstrumentRecord>(n, kInstrumentTableTag);
  if (!table) {
    ReportMemoryError();
    return false;
  }
  for (int32_t i = 0; i < n; ++i) {
    (*table)[i].index = static_cast<int16_t>(i);
    InitInstrumentRecord(&(*table)[i]);
  }
  // The old table goes only once the new one is complete, so a failed allocation leaves the score
  // as it was.
  FreeInstrumentTable(score);
  (*score)->instruments = table;
  (*score)->instrumentCount = static_cast<int16_t>(n);
  return true;
}

// Only ever enlarges: a count no greater than the present one succeeds without touching the table.
bool GrowInstrumentTable(ScoreHandle score, int32_t count) {
  if (!score || count > INT16_MAX) return false;
  const int32_t old = (*score)->instruments ? TableCount(score) : 0;
  if (count <= old) return true;
  auto fresh = NewRecordHandle<InstrumentRecord>(count, kInstrumentGrownTag);
  if (!fresh) {
    ReportMemoryError();
    return false;
  }
  // A byte copy hands the sample and model pointers over to the new records. That is why the old
  // handle is later disposed of alone, without freeing what its records point to.
  if (old > 0) std::memcpy(*fresh, Records(score), sizeof(InstrumentRecord) * static_cast<size_t>(old));
  InstrumentRecord** stale = (*score)->instruments;
  // The render side reads the staves' instrument pointers, so the table and these pointers must
  // change under one lock.
  LockSynthMutex();
  (*score)->instruments = fresh;
  (*score)->instrumentCount = static_cast<int16_t>(count);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffPlayState& state = (*(*score)->staves[i])->playState;
    // Only pointers into the old table are moved, and they keep their position: one to the fourth
    // old record becomes one to the fourth new record.
    if (state.Instrument && stale && state.Instrument >= *stale && state.Instrument < *stale + old)
      state.Instrument = *fresh + (state.Instrument - *stale);
  }
  UnlockSynthMutex();
  // By now no staff of the score points into the old table.
  DisposeRecordHandle(stale);
  return true;
}

void ReleaseInstrumentResources(InstrumentRecord* record) {
  if (!record) return;
  FreeInstrumentSampleSlots(record);
  // The model may be rendering: it goes under the synthesizer mutex.
  DisposeInstrumentModel(record);
}

void FreeInstrumentRecord(InstrumentRecord* record) { ReleaseInstrumentResources(record); }

// Copies the whole record, including index, channel and device count, so a caller that needs the
// target's own index must restore it. Returns 0 for a null record or when the source's model could
// not be cloned.
int16_t CopyInstrument(const InstrumentRecord* from, InstrumentRecord* to, int32_t) {
  if (!from || !to) return 0;
  if (from == to) return 1;
  // Both pointers are saved before the byte copy overwrites them; otherwise the target's own
  // samples and model would be lost.
  InstrumentSounds* const kept = to->sampledSounds;
  auto* const keptModel = static_cast<PhysicalInstrument*>(to->physicalModel);
  std::memcpy(to, from, sizeof *to);
  // The copy owns its own samples and model; it never shares the source's.
  to->sampledSounds = kept;
  if (from->sampledSounds) {
    CopyInstrumentSamples(const_cast<InstrumentRecord*>(from), to, false);
    CopyInstrumentSettings(from, to);
  } else {
    // A source without sounds leaves the target without any as well, so old samples do not play
    // under the new program.
    FreeInstrumentSampleSlots(to);
  }
  DisposePhysicalInstrument(keptModel);
  to->physicalModel = ClonePhysicalInstrument(static_cast<const PhysicalInstrument*>(from->physicalModel));
  // A missing model is a failure only when the source had one to clone.
  return from->physicalModel && !to->physicalModel ? 0 : 1;
}

// Ignores case and accents and returns the first used record that matches, or -1. An excludeIndex
// of -1 excludes nothing.
int32_t FindInstrumentByName(ScoreHandle score, const char* name, int32_t excludeIndex) {
  if (!score || !name || !(*score)->instruments) return -1;
  const int32_t count = TableCount(score);
  for (int32_t i = 0; i < count; ++i) {
    const InstrumentRecord& r = Records(score)[i];
    if (!r.used || i == excludeIndex) continue;
    if (CompareStringNoCaseNoAccent(r.name, name) == 0) return i;
  }
  return -1;
}

void SetInstrumentDefaults(ScoreHandle score, int32_t staffType, int32_t, InstrumentRecord* record) {
  if (!record) return;
  BeginScoreChange(score);
  if (staffType == kStandardStaff) {
    // Considers the instruments of all devices and allows the drum channel. The search begins at
    // channel 1, and 0 is the answer when none of 1 to 15 is free.
    record->channel = FindFreeChannel(score, -1, 0, 1);
    record->programCode = 0;
  } else if (staffType == kDrumStaff) {
    const int32_t pref = DrumChannelPreference();
    // A preference of 1 to 16 is stored as 0 to 15, so the default 10 becomes 9; anything out of
    // range also gives 9.
    record->channel = static_cast<int16_t>(pref < 1 || pref > 16 ? 9 : pref - 1);
    record->programCode = kDrumKitCode;
    record->percussion = 1;
  }
  EndScoreChange(score);
}

int16_t CreateStaffInstrument(StaffHandle staff) {
  if (!staff || !(*staff)->score) return 0;
  ScoreHandle score = (*staff)->score;
  const int32_t index = AllocateInstrument(score);
  InstrumentRecord* record = GetScoreInstrument(score, index);
  // A failed allocation shows up here as a missing record.
  if (!record) return 0;
  record->used = 1;
  (*staff)->instrumentIndex = static_cast<int16_t>(index);
  char name[80];
  // A staff name that is already taken is replaced by a numbered one: index 4 becomes "Instr 5".
  if (FindInstrumentByName(score, (*staff)->name, -1) < 0) {
    // Copies a fixed 79 bytes whatever the name's length, so the staff's name field must be at
    // least that large.
    std::memcpy(name, (*staff)->name, sizeof name - 1);  // the record keeps 79 characters
    name[sizeof name - 1] = '\0';
  } else {
    std::snprintf(name, sizeof name, "Instr %d", index + 1);
  }
  SetInstrumentDefaults(score, static_cast<int32_t>((*staff)->kind), 0, record);
  SetInstrumentName(score, index, name);
  return 1;
}

const char* GetInstrumentName(ScoreHandle score, int32_t index) {
  // One buffer serves all calls: the next call overwrites the returned text, so copy it if it must
  // last.
  static char buffer[80];
  const InstrumentRecord* r = score ? GetScoreInstrument(score, index) : nullptr;
  std::snprintf(buffer, sizeof buffer, "%s", r && r->used ? r->name : "<unknown>");
  return buffer;
}

int16_t GetInstrumentPan(DocumentRecord* document, int32_t index) {
  // Without a score or a record the answer is the same 64 that InitInstrumentRecord sets.
  if (!document || !document->currentScore) return 64;
  const InstrumentRecord* r = GetScoreInstrument(document->currentScore, index);
  return r ? r->pan : 64;
}

// Counts references, not staves: a user staff on instrument 2 with two note rules naming it adds
// 3.
int32_t CountInstrumentUses(ScoreHandle score, int32_t index) {
  if (!score) return 0;
  int32_t uses = IsMetronomeInstrument(score, index) ? 1 : 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    const StaffRecord& s = **(*score)->staves[i];
    if (s.generatedTag != 0) continue;
    if (s.instrumentIndex == index) ++uses;
    // Generated copies carry duplicates of these rules: only the user staves' count.
    auto** rules = reinterpret_cast<NoteRule**>(s.noteRules);
    // The smaller count is used, so a staff's rule count cannot lead past the stored rules.
    const int32_t n = rules ? std::min<int32_t>(s.noteRuleCount, RecordCount(rules)) : 0;
    for (int32_t r = 0; r < n; ++r) uses += (*rules)[r].instrumentIndex == index;
  }
  for (Handle list : {(*score)->rangeList, (*score)->markRangeList}) {
    const RangeList ranges = list;
    for (int32_t r = 0; r < CountRanges(ranges); ++r)
      if (const MeasureRange* range = GetRange(ranges, r); range && range->id == static_cast<uint16_t>(index)) ++uses;
  }
  return uses;
}

// Returns 1 when there was nothing to clear and 0 when counts were left over and had to be reset.
int16_t ResetInstrumentDeviceCounts(ScoreHandle score) {
  if (!score || !(*score)->instruments) return 1;
  const int32_t count = TableCount(score);
  int32_t first = -1;
  // Only used records are looked at to find the first leftover count, but the reset from there on
  // covers unused ones too.
  for (int32_t i = 0; i < count && first < 0; ++i)
    if (Records(score)[i].used && Records(score)[i].deviceRefCount != 0) first = i;
  if (first < 0) return 1;
  for (int32_t i = first; i < count; ++i) Records(score)[i].deviceRefCount = 0;
  return 0;
}

// ---- Channels and devices ------------------------------------------------------------

int16_t FindFreeChannel(ScoreHandle score, int32_t deviceIndex, int32_t startChannel, int16_t allowDrum) {
  const int32_t start = startChannel < 0 ? 0 : startChannel > 15 ? 15 : startChannel;
  bool used[16] = {};
  const int32_t pref = DrumChannelPreference();
  // Marking the drum channel as used keeps the search away from it.
  if (!allowDrum && pref > 0 && pref <= 16) used[pref - 1] = true;
  if (score && (*score)->instruments) {
    const int32_t count = TableCount(score);
    for (int32_t i = 0; i < count; ++i) {
      const InstrumentRecord& r = Records(score)[i];
      if (!r.used || r.channel < 0 || r.channel > 15) continue;
      // A device index from 0 to 65534 limits the check to instruments on that output device; any
      // other value takes in all of them.
      if (deviceIndex >= 0 && deviceIndex < 65535 && FindOutputDeviceIndex(r.deviceKind, r.devicePort) != deviceIndex)
        continue;
      used[r.channel] = true;
    }
  }
  // Starts one past the start channel and wraps around: from 14 with 15 taken it tries 16 % 16 = 0
  // next. The start channel itself is never tested.
  for (int32_t k = 1; k <= 16; ++k) {
    const int32_t c = (start + k) % 16;
    if (c == start) break;
    if (!used[c]) return static_cast<int16_t>(c);
  }
  // Channel 0 is the fallback even when it is in use, so the result does not prove that a channel
  // was free.
  return 0;
}

void InstallNullDevice(StaffPlayState* state) {
  if (!state) return;
  // Clears the callbacks of an earlier device. TickHook and SetController stay null, unlike the
  // slots filled below.
  state->callbacks = PlaybackDeviceCallbacks{};
  state->callbacks.PrepareSounds = NullPrepare;
  state->callbacks.PlayNote = NullPlay;
  state->callbacks.StopNote = NullStop;
  state->callbacks.StepHook = NullHook;
  state->callbacks.ReleaseSounds = NullHook;
  state->callbacks.Spare7 = NullHook;
  state->callbacks.Spare8 = NullHook;
}

int16_t AttachInstrumentDevice(InstrumentRecord* record, StaffPlayState* state, StaffHandle staff) {
  if (!record || !state) return 0;
  // The instrument is set before the installer runs, since the installer receives this state. Each
  // failure path undoes both the pointer and the count.
  state->Instrument = record;
  ++record->deviceRefCount;
  if (!IsDeviceKind(record->deviceKind)) {
    --record->deviceRefCount;
    state->Instrument = nullptr;
    return 0;
  }
  if (auto install = PlaybackDevices().InstallDigitalDevice) {
    if (install(staff, state)) return 1;
    --record->deviceRefCount;
    state->Instrument = nullptr;
    return 0;
  }
  // With no installer present the staff plays silently, yet it counts as attached and keeps its
  // instrument.
  InstallNullDevice(state);
  return 1;
}

int16_t AttachStaffDevice(ScoreHandle score, StaffHandle staff) {
  if (!score || !staff) return 0;
  StaffPlayState& state = (*staff)->playState;
  // Cleared first so that a failure below leaves no pointer to an earlier instrument.
  state.Instrument = nullptr;
  // A tempo staff gets the silent device and needs no instrument record.
  if ((*staff)->kind == kTempoStaff) {
    InstallNullDevice(&state);
    return 1;
  }
  const int32_t index = (*staff)->instrumentIndex;
  if (index < 0 || index >= TableCount(score)) {
    ReportBigBadError("SInstrum", 16);
    return 0;
  }
  InstrumentRecord* record = &Records(score)[index];
  if (!record->used) {
    ReportBigBadError("SInstrum", 17);
    return 0;
  }
  return AttachInstrumentDevice(record, &state, staff);
}

void MakeDrumStaffInstrument(StaffHandle staff, StaffHandle modelStaff, int32_t program) {
  if (!staff || !modelStaff || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  InstrumentRecord* to = GetScoreInstrument(score, (*staff)->instrumentIndex);
  const InstrumentRecord* from = GetScoreInstrument(score, (*modelStaff)->instrumentIndex);
  if (!to || !from) return;
  // CopyInstrument overwrites the index, and this record must keep its own place in the table.
  const int16_t index = to->index;
  CopyInstrument(from, to, 0);
  to->index = index;
  // A drum code has room for 125 programs in each bank, so larger numbers would spill into the
  // next bank.
  to->program = static_cast<uint16_t>(program < 0 ? 0 : program > 124 ? 124 : program);
  // Must be set before ResolveInstrumentCode, which picks the form of the code by this flag.
  to->percussion = 1;
  ResolveInstrumentCode(nullptr, to);
  // The copy brought the model staff's name along; emptying it keeps two records from answering to
  // one name.
  to->name[0] = '\0';
  InitStaffByType(staff, kDrumStaff);
}

void SetUpDrumNoteStaff(StaffHandle staff, StaffHandle sourceStaff, int32_t drumKey) {
  MakeDrumStaffInstrument(staff, sourceStaff, drumKey);
}

// ---- Instrument codes ---------------------------------------------------------------------

void SetInstrumentCodeFromProgram(InstrumentRecord* record, int32_t program, int32_t bank, int32_t drumKey) {
  if (!record) return;
  program = std::clamp(program, 0, 127);
  if (record->percussion) {
    record->programCode = MakeInstrumentCode(program < 64 ? program : 0, std::clamp(drumKey, 0, 124));
  } else {
    const int32_t msb = std::clamp(bank, 0, 16383) / 128;
    // The two digits of the bank's upper part are stored in reverse: program 5 with bank 1536 has
    // msb 12 and gives 500 + 20 + 1 = 521.
    record->programCode = program * 100 + (msb % 10) * 10 + (msb / 10) % 10;
  }
  // The separate fields are decoded from the finished code, so they agree with it.
  DecodeInstrumentCode(record->programCode, &record->bank, &record->decimalCode, &record->packedNumber,
                       &record->program);
}

void DecodeInstrumentCode(int32_t code, int16_t* bank, uint8_t* isDecimal, uint16_t* packed, uint16_t* program) {
  int16_t b = 0;
  uint8_t d = 0;
  uint16_t k = 65535;
  uint16_t p = 0;
  // Below 20000 the hundreds go to the bank output and the last two digits are swapped back: 521
  // gives 5 and (1 * 10 + 2) * 128 = 1536. From 20000 on the rest is bank times 125 plus program:
  // 20257 gives bank 2 and program 7.
  if (code < 20000) {
    // Negative codes are read as 0.
    const int32_t c = code < 0 ? 0 : code;
    b = static_cast<int16_t>(c / 100);
    d = 1;
    const int32_t low = c % 100;
    k = static_cast<uint16_t>(((low % 10) * 10 + low / 10) * 128);
  } else {
    b = static_cast<int16_t>((code - 20000) / 125);
    p = static_cast<uint16_t>((code - 20000) % 125);
  }
  // Each output may be null when the caller does not need it.
  if (bank) *bank = b;
  if (isDecimal) *isDecimal = d;
  if (packed) *packed = k;
  if (program) *program = p;
}

// Differs from DecodeInstrumentCode only below 20000, where it reports a decimal code without bank
// or packed number.
void SplitInstrumentCode(int32_t code, int16_t* bank, uint8_t* isDecimal, uint16_t* packed, uint16_t* program) {
  if (code >= 20000) {
    DecodeInstrumentCode(code, bank, isDecimal, packed, program);
    return;
  }
  if (bank) *bank = 0;
  if (isDecimal) *isDecimal = 1;
  if (packed) *packed = 65535;
  if (program) *program = 0;
}

void UpdateInstrumentBankFields(InstrumentRecord* record) {
  if (!record) return;
  FindOutputDeviceIndex(record->deviceKind, record->devicePort);
  // The program code is the source here: whatever the four fields held before is overwritten.
  DecodeInstrumentCode(record->programCode, &record->bank, &record->decimalCode, &record->packedNumber,
                       &record->program);
}

// Goes the other way, from the fields to the code. A map entry comes first; without one the code
// is computed from the fields.
void ResolveInstrumentCode(const InstrumentProgramMap* map, InstrumentRecord* record) {
  if (!record) return;
  if (map && !record->percussion) {
    const ProgramMapEntry* other = nullptr;
    for (const ProgramMapEntry& e : map->melodic) {
      if (e.bank != record->bank) continue;
      if (e.decimalCode == record->decimalCode) {
        // The packed number matters only for decimal entries; for the others bank and kind are
        // enough.
        if (!e.decimalCode || e.packedNumber == record->packedNumber) {
          record->programCode = e.code;
          return;
        }
      } else {
        // Remembered as second choice: same bank but the other kind of code. The last such entry
        // wins, and it is used only when no exact match turns up.
        other = &e;
      }
    }
    if (other) {
      record->programCode = other->code;
      return;
    }
  } else if (map) {
    for (const ProgramMapDrumGroup& g : map->percussion) {
      if (g.bank != record->bank || g.decimalCode != record->decimalCode) continue;
      // A zero entry means that the map has no code for this program.
      if (record->program < 254 && g.programs[record->program] != 0) {
        record->programCode = g.programs[record->program];
        return;
      }
      // Only the first group that fits is consulted; if it has no code, the computed one below is
      // used.
      break;
    }
  }
  record->programCode = record->percussion ? MakeInstrumentCode(record->bank, record->program)
                                           : MakeDecimalInstrumentCode(record->bank, record->packedNumber);
}
