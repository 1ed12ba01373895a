// Lyric words into phoneme codes: each letter matched against its
// language's compiled rules, then the language's own postprocessing (the
// French mute e and liaisons, English contractions and the linking r, the
// Hebrew glottal mark), plus the Catalan stress accent written into words
// before they are phonetized, and the letter classes of sung text. Main
// thread; the languages are those of the registry.
#pragma once
#include <cstdint>

#include "voice/languages/lyrics_charsets.h"

constexpr int32_t kMaxLyricWord = 254;                        // code units of a word
constexpr int32_t kPhonemeSlots = 4;                          // codes per letter
constexpr int32_t kPhonemeOutputSize = kMaxLyricWord * kPhonemeSlots + 1;
constexpr int32_t kLiaisonSize = 4;                           // one phoneme and the terminator

// The word's letters (terminated UTF-16, at most 254 used) as four phoneme
// slots per letter, blanks where a letter gives fewer, terminated after the
// last slot, into `phonemes` (kPhonemeOutputSize units). `syllables` holds one
// syllable number per letter (null: one syllable). The neighbouring words are
// lower-cased (null or empty: none); `previousPhonemes` is the previous word's
// output. `liaison` (kLiaisonSize units) gets the consonant sung between the
// previous word and this one, or nothing. 1, or 0 when the language has no
// dictionary (reported through the language messages).
int16_t PhonetizeLyrics(CharsetContext* context, uint16_t language, const uint16_t* word, const uint16_t* syllables,
                        const uint16_t* previousWord, const uint16_t* nextWord, const uint16_t* previousPhonemes,
                        uint16_t* phonemes, uint16_t* liaison);

// Writes the Catalan stress accent into a word (letters, possibly with '-'
// between syllables) in place, for a language whose preprocessing is "CAT".
void MarkCatalanStress(uint16_t language, uint16_t* word);
// Accents the vowel of the n-th vowel group from the end of the word (the
// leftmost group when it has fewer).
void PlaceStressAccent(uint16_t* word, int32_t n);
// Whether the word, letters at its end other than 'A'-'Z', 'a'-'z' and
// 192..254 ignored, ends with the ending's letters in either case.
bool WordEndsWithLetters(const uint16_t* word, const char* ending);

bool IsVowelLetter(uint16_t character);
bool IsLanguageLetter(uint16_t language, uint16_t character);
// Whether a terminated UTF-16 word ends with a Mac Roman text.
bool UniEndsWithText(const uint16_t* word, const char* text);
// Copies the language's spelling of a letter said alone (kSoloSpellingSize
// bytes at most), or an empty text; true when it is not empty.
bool CopySoloLetterSpelling(uint16_t letter, uint16_t language, char* destination);
