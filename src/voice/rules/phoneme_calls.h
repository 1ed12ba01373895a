// The phonetic calls of the singing voice over a language's phoneme table:
// the entry of a phoneme code, SAMPA text into codes, and what the voice
// fragments of a phoneme string are. The context carries the voice's
// fragments (name, kind, nominal duration); '+' starts a fragment name given
// directly, up to the next '+' (see languages/lyrics_charsets.h). Main thread.
#pragma once
#include <cstdint>

#include "voice/languages/lyrics_charsets.h"

// The phoneme-table entry of the phoneme at *position, which moves past it;
// for '+' the entry naming the fragment written after it. Null, the position
// unchanged, for an unknown phoneme or language 0.
const PhonemeEntry* FindPhonemeEntry(CharsetContext* context, uint16_t language, const uint16_t** position);
// The code of the first table entry (longest names first) whose SAMPA name
// starts the text at *position, which moves past it; 0 when none does.
uint16_t MatchSampaName(CharsetContext* context, uint16_t language, const char** position);
// A SAMPA text (Mac Roman) as phoneme codes, terminated, at most capacity - 1
// codes; bytes that start no name are skipped; a text starting with '+' is
// copied as it is. Returns the number of codes.
int32_t SampaToPhonemeCodes(CharsetContext* context, uint16_t language, const char* sampa, uint16_t* codes,
                            int32_t capacity);
// The nominal duration (10-ms units, truncated) of the first fragment of the
// phoneme at *position, which moves past it (by one when the phoneme is
// unknown); 0 when the fragment is not in the context.
int32_t PhonemeFragmentDuration(CharsetContext* context, uint16_t language, const uint16_t** position);
// Whether a phoneme of the terminated string has a table entry naming a
// vowel fragment (kind 0) of the context.
bool PhonemesContainVowel(CharsetContext* context, uint16_t language, const uint16_t* phonemes);
