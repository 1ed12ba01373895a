// A score's instruments as playback sees them: the record's defaults, the
// table's allocation and naming, the MIDI-style channel, the attachment of a
// staff's device through its instrument, and the instrument codes: decimal
// codes below 20000 and 20000 + bank x 125 + program from there.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_record.h"

constexpr int32_t kDrumKitCode = 20035;
constexpr int32_t kMetronomeBellCode = 20034;
constexpr int32_t kMetronomeClickCode = 20033;

// The sound base's program map: 255 melodic entries and 9 percussion groups.
struct ProgramMapEntry {
  int32_t code;
  int16_t bank;
  uint8_t decimalCode;
  uint16_t packedNumber;
};
struct ProgramMapDrumGroup {
  int16_t bank;
  uint8_t decimalCode;
  uint16_t packedNumber;
  int32_t programs[254];  // codes; 0 none
};
struct InstrumentProgramMap {
  ProgramMapEntry melodic[255];
  ProgramMapDrumGroup percussion[9];
};

// The devices above playback (the synthesizer) fill a staff's device slots.
struct PlaybackDeviceProcs {
  // The sampled synthesizer. [the silent device]
  bool (*InstallDigitalDevice)(StaffHandle staff, StaffPlayState* state) = nullptr;
  // The drum-channel preference (1..16; below 1: none). [10]
  int32_t (*GetDrumChannelPreference)() = nullptr;
};
InstalledTable<PlaybackDeviceProcs>& PlaybackDeviceTable();
inline const PlaybackDeviceProcs& PlaybackDevices() { return PlaybackDeviceTable().Get(); }
inline void InstallPlaybackDeviceProcs(const PlaybackDeviceProcs& procs) { PlaybackDeviceTable().Install(procs); }
class ScopedPlaybackDevices : public InstalledTable<PlaybackDeviceProcs>::Scoped {
 public:
  explicit ScopedPlaybackDevices(const PlaybackDeviceProcs& fake) : Scoped(PlaybackDeviceTable(), fake) {}
};

void InitInstrumentRecord(InstrumentRecord* record);
// n zeroed records, each initialised with its index; used flags stay 0.
// False (the old table kept) when memory ran out.
bool AllocateInstruments(ScoreHandle score, int32_t n);
// Frees the record's sample slots and its plucked-string model; the record
// itself stays in the table.
void ReleaseInstrumentResources(InstrumentRecord* record);
void FreeInstrumentRecord(InstrumentRecord* record);
int16_t CopyInstrument(const InstrumentRecord* from, InstrumentRecord* to, int32_t flags);
int16_t CreateStaffInstrument(StaffHandle staff);
int32_t FindInstrumentByName(ScoreHandle score, const char* name, int32_t excludeIndex);
void SetInstrumentDefaults(ScoreHandle score, int32_t staffType, int32_t clef, InstrumentRecord* record);
const char* GetInstrumentName(ScoreHandle score, int32_t index);
int16_t GetInstrumentPan(DocumentRecord* document, int32_t index);
int32_t CountInstrumentUses(ScoreHandle score, int32_t index);
int16_t ResetInstrumentDeviceCounts(ScoreHandle score);
int16_t FindFreeChannel(ScoreHandle score, int32_t deviceIndex, int32_t startChannel, int16_t allowDrum);
int16_t AttachStaffDevice(ScoreHandle score, StaffHandle staff);
int16_t AttachInstrumentDevice(InstrumentRecord* record, StaffPlayState* state, StaffHandle staff);
void MakeDrumStaffInstrument(StaffHandle staff, StaffHandle modelStaff, int32_t program);
// The importers' name: the new staff plays the source staff's drum kit on one key.
void SetUpDrumNoteStaff(StaffHandle staff, StaffHandle sourceStaff, int32_t drumKey);
// The code of a MIDI program and bank (bank MSB x 128 + LSB), or of a drum
// kit's key when the record's percussion flag is set: 20000 + program x 125
// (programs below 64) + key (at most 124); otherwise program x 100 and the
// bank MSB's two digits reversed. The bank fields follow the code.
void SetInstrumentCodeFromProgram(InstrumentRecord* record, int32_t program, int32_t bank, int32_t drumKey);

void DecodeInstrumentCode(int32_t code, int16_t* bank, uint8_t* isDecimal, uint16_t* packed, uint16_t* program);
void SplitInstrumentCode(int32_t code, int16_t* bank, uint8_t* isDecimal, uint16_t* packed, uint16_t* program);
void UpdateInstrumentBankFields(InstrumentRecord* record);
void ResolveInstrumentCode(const InstrumentProgramMap* programMap, InstrumentRecord* record);

// The silent device: every slot but the tick hook and the controller does
// nothing, and its sounds are always ready.
void InstallNullDevice(StaffPlayState* state);

// Grows the table to `count` records without moving the records that a
// playing staff points to in place: the new block is built first, swapped in
// under the synthesizer mutex with every staff re-pointed, and the old one
// freed afterwards. False (nothing changed) when memory ran out.
bool GrowInstrumentTable(ScoreHandle score, int32_t count);
