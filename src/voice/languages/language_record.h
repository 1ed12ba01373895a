// One installed singing language as its setup file and the files it names
// leave it, and the small records it owns. Texts are NUL-terminated UTF-8
// unless said otherwise; every field keeps its stated limit. Records are
// plain bytes: the registry keeps them one after another in a handle.
#pragma once
#include <cstdint>

#include "foundation/memory/darray.h"
#include "foundation/types.h"

constexpr int32_t kLanguageNameSize = 100;      // 99 bytes and the terminator
constexpr int32_t kLanguageTextSize = 1024;     // credits and comments
constexpr int32_t kLanguageShortSize = 10;      // tag, pre- and postprocessing names
constexpr int32_t kInterfaceLanguages = 8;      // FR EN IT DE SP JP PT NL
constexpr int32_t kAlphabetSize = 1024;         // 1023 letters and the terminator
constexpr int32_t kSubstitutionSlots = 101;     // 100 used; the last stays empty
constexpr int32_t kSubstitutionTextSize = 10;   // 9 bytes and the terminator
constexpr int32_t kExceptionNameSize = 40;      // 39 characters and the terminator
constexpr int32_t kSoloSpellingSize = 120;      // 119 bytes and the terminator

// "PREPROCESS" pair: UTF-8 bytes.
struct PreprocessPair {
  char source[kSubstitutionTextSize];
  char replacement[kSubstitutionTextSize];
};

// A named word list: the words one after another as terminated UTF-16
// strings (handle tag 'wrdp'), and the 32-bit byte offsets of the words.
struct ExceptionList {
  char name[kExceptionNameSize];
  Handle words;
  Darray offsets;  // of uint32_t, growth step 512
};

// How a letter is said alone: SAMPA text run together (SampaToPhonemeCodes).
struct SoloLetter {
  uint16_t letter;
  char spelling[kSoloSpellingSize];
};

// The compiled rules, three levels: groups by ascending context length, one
// set per letter within a group, the rules of a set. A pattern is the
// letter's context around '.', context length + 1 units ('?' any letter,
// '*' outside the word); phonemes are at most 4 codes, terminated.
constexpr int32_t kRulePatternSize = 14;  // context length at most 12
constexpr int32_t kRulePhonemeSize = 5;
struct LetterRule {
  uint16_t pattern[kRulePatternSize];
  uint16_t phonemes[kRulePhonemeSize];
};
struct LetterRuleSet {
  uint16_t letter;  // UTF-16
  Darray rules;     // of LetterRule
};
struct LetterRuleGroup {
  int16_t contextLength;
  Darray sets;  // of LetterRuleSet
};

struct LanguageRecord {
  char names[kInterfaceLanguages][kLanguageNameSize];
  char credits[kInterfaceLanguages][kLanguageTextSize];
  char comments[kInterfaceLanguages][kLanguageTextSize];
  int32_t flags;  // bit 0: "$PROCESSUNBREAKABLESPACE" in the rule file
  char code[6];
  uint16_t id;
  char tag[kLanguageShortSize];             // names for "[!" switches, comma-separated
  char preprocessing[kLanguageShortSize];   // "CAT": Catalan stress marking
  char postprocessing[kLanguageShortSize];  // "FR", "EN", "HEB"
  uint8_t caseFlag;
  uint8_t sampaFlag;       // rule values are SAMPA names
  void* flagPicture;       // never decoded here: nothing shows it
  Darray phonemeTable;     // of PhonemeEntry (phoneme_tables.h)
  Darray dictionary;       // of LetterRuleGroup, the compiled rules
  Darray cantorFragments;  // of CantorFragment without alias
  Darray cantorAliases;    // of CantorFragment with an alias
  uint16_t alphabet[kAlphabetSize];  // UTF-16 letters, no repeats, terminated
  PreprocessPair substitutions[kSubstitutionSlots];
  Handle exceptionLists;  // of ExceptionList
  Handle soloLetters;     // of SoloLetter
  Handle fragmentList;    // of VoiceFragment ("FRAGMENTS")
  Handle ruleText;        // collected rule lines until they are compiled ('rdct')
};

// Adds a letter unless it is there already or 1023 are present.
void AddAlphabetLetter(LanguageRecord* record, uint16_t letter);
