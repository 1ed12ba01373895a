// The English syllabic l and n, and vowels carried over syllable boundaries,
// applied to the note entries of a voice line once their phonemes are known.
// The voice line hands over its entries as views and splits the changed ones
// into fragments again through the callback.
#pragma once
#include <cstdint>

#include "voice/languages/lyrics_charsets.h"

constexpr int32_t kNoteEntryPhonemeSize = 96;  // 95 codes and the terminator

struct SyllabicSchwaEntry {
  uint16_t* phonemes;        // terminated, kNoteEntryPhonemeSize units
  uint16_t language;         // 0: none
  bool startsWord;           // first syllable of its phonetized phrase
  bool endsPhonetizedChunk;  // end of phonetized phrase
};

// Called for each entry whose phonemes changed, the earlier one first.
using SplitNoteEntryProc = void (*)(void* user, int32_t index);

// Two passes: an English entry ending in "l", "ls", "lz", "n", "ns" or "nz"
// after a consonant of the class gets '@' before the ending; then a vowel
// that ends an entry inside a word moves to the front of the next entry when
// that entry has no vowel of its own, leaving the base of its phoneme in its
// place.
void InsertSyllabicSchwa(CharsetContext* context, SyllabicSchwaEntry* entries, int32_t count, SplitNoteEntryProc split,
                         void* user);
