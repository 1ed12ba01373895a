// The fragment set: reading "VoiceFragments.vsv" from the singing-voice
// data folder, its text-coded and Rice-packed spectra, the sorted set and
// the voice's own fragments merged into it. Main thread only.
#pragma once
#include <cstdint>

#include "voice/fragments/voice_fragment.h"

struct VoiceParameters;

// Reads the file; its fragments replace the set's records, the loaded
// languages' fragments join them, the spectral fragments' formants are
// filled and, with params, the voice's own fragments are merged and the
// parametric ones adjusted to the voice: 1. A file that cannot be read
// ("File voice '%s%s' not found"), is cut short or holds no fragment leaves
// the set as it was: 0. A damaged fragment is left out and logged.
int16_t ReadVoiceFragmentsFile(VoiceFragmentSet* set, const VoiceParameters* params);
// The file's fragments from its bytes, sorted and with the spectral
// fragments' formants filled (no languages, no voice): 1 when records were
// read, else 0 and the set as it was.
int16_t ReadVoiceFragmentsBytes(VoiceFragmentSet* set, const uint8_t* bytes, int32_t length);
// Each parametric fragment's formants and levels moved toward the voice's
// formant factors and its low/high balance.
void AdjustFragmentsToVoice(VoiceFragmentSet* set, const VoiceParameters* params);
void FreeFragmentSet(VoiceFragmentSet* set);

int32_t FragmentCount(const VoiceFragmentSet* set);
int32_t FindFragmentIndex(const VoiceFragmentSet* set, const char* name);
VoiceFragment* FragmentAt(const VoiceFragmentSet* set, int32_t index);  // null outside
bool IsVowelFragment(const VoiceFragmentSet* set, const char* name);
int32_t FragmentNominalDuration(const VoiceFragmentSet* set, const char* name);

// A zeroed record with the step length 256, as every fragment starts.
void ClearVoiceFragment(VoiceFragment* record);
// The keys of one fragment from the keyword input (just after "DebutFragment")
// up to "FinFragment", into a record cleared first. True when the fragment
// was read whole and is sound; else its spectra are freed, the input is
// past its "FinFragment" (when there was one) and the reason is logged.
bool ReadVoiceFragmentBlock(VoiceFragment* record);

// Appends the record as it stands: a spectral record's spectra pass to the
// set. The new index, or -1 when memory runs out.
int32_t AppendFragment(const VoiceFragment* record, VoiceFragmentSet* set);
// Appends a copy with its own spectra; false when memory runs out.
bool AppendFragmentCopy(const VoiceFragment* record, Handle handle);
// dest becomes source with its own copy of the spectra (none, with no
// spectra counted, when memory runs out: false).
bool CopyFragment(const VoiceFragment* source, VoiceFragment* dest);
// The voice's own fragments (params->fragments, a handle of records) replace
// the set's fragments of their names or join the set, which is then sorted.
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
