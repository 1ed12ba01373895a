// The fragment set: reading "VoiceFragments.vsv" from the singing-voice
// data folder, its text-coded and Rice-packed spectra, the sorted set and
// the voice's own fragments merged into it. Main thread only.
#pragma once
#include <cstdint>

#include "voice/fragments/voice_fragment.h"

struct VoiceParameters;

// Frees the old records, reads the file, appends the loaded languages'
// fragments, fills the spectral fragments' formants and, with params,
// merges the voice's own fragments and adjusts the parametric ones to the
// voice. 1 when the set has records, else 0.
int16_t ReadVoiceFragmentsFile(VoiceFragmentSet* set, const VoiceParameters* params);
// The same from a file's bytes (no languages, no voice): 1 when records were read.
int16_t ReadVoiceFragmentsBytes(VoiceFragmentSet* set, const uint8_t* bytes, int32_t length);
void FreeFragmentSet(VoiceFragmentSet* set);

int32_t FragmentCount(const VoiceFragmentSet* set);
int32_t FindFragmentIndex(const VoiceFragmentSet* set, const char* name);
VoiceFragment* FragmentAt(const VoiceFragmentSet* set, int32_t index);  // null outside
bool IsVowelFragment(const VoiceFragmentSet* set, const char* name);
int32_t FragmentNominalDuration(const VoiceFragmentSet* set, const char* name);

int32_t AppendFragment(const VoiceFragment* record, VoiceFragmentSet* set);
bool AppendFragmentCopy(const VoiceFragment* record, Handle handle);
void CopyFragment(const VoiceFragment* source, VoiceFragment* dest);
void MergeVoiceFragments(const VoiceParameters* params, VoiceFragmentSet* set);
void SortFragmentSet(VoiceFragmentSet* set);
// Spectral fragments of kinds 0, 4 and 5 take the formants of the parametric
// fragment of their name in source; the other spectral ones get none (F1 -1).
void FillSpectralFormants(VoiceFragmentSet* set, const VoiceFragmentSet* source);

bool AllocateFragmentSpectra(VoiceFragment* record);
void FreeFragmentSpectra(VoiceFragment* record);
void RoundSpectra(VoiceFragment* record);

// The spectra of a record whose NbSpectre and TailleSpectre are set and
// whose block is allocated, from a Rice block of length bytes. False when
// the block is damaged (the spectra are then zero).
bool DecodeRicePackedSpectra(const uint8_t* bytes, int32_t length, VoiceFragment* record);
// count values from a value block of length bytes; false when it runs short.
bool UnpackRiceValues(const uint8_t* bytes, int32_t length, int32_t* out, int32_t count, bool isSigned);
