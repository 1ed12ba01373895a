// The singing voice's settings: the process-wide current record (the
// defaults, set once at start-up), the copy every sung staff owns, and the
// voice preset files (".prv", keyword text files) that fill them.
//
// Preset paths name a style folder and a file with colons (":Default:Std
// voice.prv"); they are taken relative to the user's voice folder first and
// to the program's Voices folder next. A record owns its fragment set: a
// copy duplicates it, and every spectrum in it. Main thread only.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>

#include "foundation/types.h"
#include "score/staff_record.h"
#include "voice/presets/voice_record.h"

// Loads the singing languages, then zeroes the current record and writes
// the defaults; marks the voice initialised. The current folder is kept.
void ResetVoiceParameters();
bool IsSingingVoiceInitialised();
// The current record, fragment handle included (shared, not duplicated).
void GetVoiceParameters(VoiceParameters* dest);
// The current record itself, for the readers that fill it.
VoiceParameters* CurrentVoiceParameters();
// The whole record; dest gets its own duplicate of the source's fragments.
void CopyVoiceParameters(const VoiceParameters* source, VoiceParameters* dest);
// Reads one preset file (a path as above, or a plain path) into dest: 1 when
// it could be opened (dest starts as the current record, keeping its own
// fragment set, to which the file's fragments are appended), else 0 and
// dest is untouched.
int16_t ReadVoicePresetFile(const char* path, VoiceParameters* dest);
// The same from an open file, which it closes (1 unless either is null).
int16_t ReadVoicePresetStream(FILE* in, VoiceParameters* dest);
// The preset text of a record: every setting it reads back, and its own
// fragments (spectra as plain values), in one "DebutParamVoix" block.
std::string FormatVoicePreset(const VoiceParameters& params);
// Writes it to the path (replacing the file at once); false on failure.
bool WriteVoicePresetFile(const char* path, const VoiceParameters* params);
// The keyword reader's handler inside a "DebutParamVoix" block; context is
// the destination record. Always true: reading goes on.
bool ParseVoicePresetKey(const char* key, void* context);
// Reads a preset into the current record, from the user's voice folder or
// else the Voices folder; the current folder is kept. The reader's result.
int16_t LoadVoiceParameters(const char* path);
// The built-in preset's style folder and file of a singing instrument code;
// false for codes that have none.
bool GetBuiltInVoicePreset(int32_t instrumentCode, const char** folder, const char** file);
// The built-in preset of a singing instrument code read into the staff's
// own copy (made when missing, else its fragments released); other codes do
// nothing. A preset that cannot be read is reported; the staff's sung voice
// is recomputed either way.
void DoChargePredefVoix(StaffHandle staff, int32_t instrumentCode);

// Fragment sets of voices: a handle of VoiceFragment records.
// A new handle with the same records, each spectral one with its own copy of
// the spectra; null for null (or when memory runs out).
Handle DuplicateFragmentSet(Handle fragments);
// Each spectral record's spectra, then the handle.
void FreeVoiceFragments(Handle fragments);
// Frees the record's fragment set and clears the field.
void ReleaseVoiceFragments(VoiceParameters* params);
// Frees a staff's copy with its fragments and clears the staff's field.
void FreeStaffVoiceParameters(StaffHandle staff);

// The staff's voice sings its instrument's transposition, in semitones;
// nothing for a staff without voice parameters.
void SetSungStaffTransposition(StaffHandle staff, int16_t semitones);

// A staff's own copy (a new handle of the current record), or null.
Handle NewStaffVoiceParameters();
inline VoiceParameters* StaffVoiceParametersOf(StaffHandle staff) {
  return staff && *staff && (*staff)->voiceParameters ? reinterpret_cast<VoiceParameters*>(*(*staff)->voiceParameters)
                                                      : nullptr;
}
