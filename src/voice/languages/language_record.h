// One installed singing language as its setup file and the files it names
// leave it, and the small records it owns. Texts are NUL-terminated UTF-8
// unless said otherwise; every field keeps its stated limit, and a text cut
// to its field is cut on a character boundary.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "foundation/memory/darray.h"
#include "voice/fragments/voice_fragment.h"
#include "voice/languages/phoneme_tables.h"
#include "voice/rules/letter_rules.h"
#include "voice/rules/rule_files.h"

constexpr int32_t kInterfaceLanguages = 8;     // FR EN IT DE SP JP PT NL
constexpr int32_t kLanguageShortSize = 10;     // tag, pre- and postprocessing names
constexpr int32_t kSubstitutionSlots = 101;    // 100 used; the last stays empty
constexpr int32_t kSubstitutionTextSize = 10;  // 9 bytes and the terminator
constexpr int32_t kExceptionNameSize = 40;     // 39 characters and the terminator
constexpr int32_t kSoloSpellingSize = 120;     // 119 bytes and the terminator
constexpr int32_t kInterfaceFrench = 0, kInterfaceEnglish = 1;

// "PREPROCESS" pair: UTF-8 bytes.
struct PreprocessPair {
  char source[kSubstitutionTextSize];
  char replacement[kSubstitutionTextSize];
};

// A named word list: the words one after another as terminated UTF-16
// strings, and where each starts (in units).
struct ExceptionList {
  char name[kExceptionNameSize];
  std::vector<uint16_t> words;
  std::vector<uint32_t> offsets;
};

// How a letter is said alone: SAMPA text run together (SampaToPhonemeCodes).
struct SoloLetter {
  uint16_t letter;
  char spelling[kSoloSpellingSize];
};

struct LanguageRecord {
  LanguageRecord();
  ~LanguageRecord();
  LanguageRecord(LanguageRecord&& other) noexcept;
  LanguageRecord& operator=(LanguageRecord&& other) noexcept;
  LanguageRecord(const LanguageRecord&) = delete;
  LanguageRecord& operator=(const LanguageRecord&) = delete;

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
  uint8_t sampaFlag;  // rule values are SAMPA names
  void* flagPicture;  // never decoded here: nothing shows it
  PhonemeTable phonemeTable;
  LetterDictionary dictionary;             // the compiled rules
  Darray cantorFragments;                  // of CantorFragment without alias ("LIVECANTOR")
  Darray cantorAliases;                    // of CantorFragment with an alias
  uint16_t alphabet[kLanguageAlphabetSize];  // UTF-16 letters, no repeats, terminated
  PreprocessPair substitutions[kSubstitutionSlots];
  std::vector<ExceptionList> exceptionLists;
  std::vector<SoloLetter> soloLetters;
  Handle fragmentList;  // of VoiceFragment ("FRAGMENTS"), or null
  // The rules are made when a lookup first asks for the record
  // (LoadLanguageRules): a render without lyrics never needs them. Until
  // then the setup's compiled rule files (".dic", in its order) wait in
  // `compiledRuleFiles` and its rule lines in `ruleText`.
  std::string ruleText;  // collected rule lines until they are compiled
  std::vector<std::string> compiledRuleFiles;

 private:
  void Release();
};

// Makes the record's dictionary from what its setup named and is not yet
// read: the compiled rule files in order, then the rule lines, which
// replace them. The messages are summed up as the loading's are.
void LoadLanguageRules(LanguageRecord* record);
// Adds a letter unless it is there already or 1023 are present.
void AddAlphabetLetter(LanguageRecord* record, uint16_t letter);
// The rule files' view of the record's fields.
LanguageRuleFields RuleFieldsOf(LanguageRecord* record);
