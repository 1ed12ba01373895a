// Effect presets: which channel effects a staff uses from a point of the
// score on, and with which settings. The text form (".fx" files, and the
// effect resource of a sound base) is a keyword file of "Debut" ... "Fin"
// blocks; every block read fills the same entry.
//
// Main thread only (the keyword reader is process-wide).
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"
#include "score/instruments/staff_effects.h"

// Reads a preset from an open file (the caller closes it); 1 when there
// was a file, whatever it held.
int16_t ReadEffectPresetStream(FILE* file, StaffEffectEntry* entry);
int16_t ReadEffectPresetFile(const char* path, StaffEffectEntry* entry);
// A program's effect resource: "DebutParamFx" ... "DebutFinParamFx" blocks.
int16_t ReadEffectPresetHandle(Handle text, EffectParameters* out);

// What the keyword callbacks fill: the entry and the count of multiband
// levels read so far.
struct EffectPresetParse {
  StaffEffectEntry* entry;
  int32_t levelCount;
};

// The keyword callbacks of the reader (context: an EffectPresetParse); each
// answers 1, also for keywords it does not know. The top block's reader
// hands each block keyword to its block's reader.
bool ParseEffectPresetKey(const char* keyword, void* context);
bool ParseFixedResonatorKey(const char* keyword, void* context);
bool ParseLfoResonatorKey(const char* keyword, void* context);
bool ParseWahKey(const char* keyword, void* context);
bool ParseDistortionKey(const char* keyword, void* context);
bool ParseOverdriveKey(const char* keyword, void* context);
bool ParseFlangerKey(const char* keyword, void* context);
bool ParseEqualizerKey(const char* keyword, void* context);
bool ParseFixedPanningKey(const char* keyword, void* context);
bool ParseLfoPanningKey(const char* keyword, void* context);
bool ParseDelayKey(const char* keyword, void* context);
bool ParseMultiDelayKey(const char* keyword, void* context);
bool ParseReverbKey(const char* keyword, void* context);

// The preset of that file name (case and accents ignored) in the effects
// folder and its subfolders; 1 when found and read.
int16_t FindEffectPreset(const char* fileName, StaffEffectEntry* entry);
// The same search in the current folder.
int16_t ReadEffectPresetFolder(const char* fileName, StaffEffectEntry* entry);

struct ScoreRecord;
// Imported or opened scores: each staff's instrument gets the preset its
// program names in "MidiFx.rsrc" (a sung staff "Voice reverb.fx") as a hidden
// entry from the start; with setMasterDefaults the master settings get
// their defaults.
void AssignInstrumentEffectPresets(ScoreRecord** score, bool setMasterDefaults);
