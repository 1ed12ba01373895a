// A language's pronunciation files: its phoneme table (a SAMPA table or a
// phoneme-to-fragment table, "p2f") and its rules (a rule text with "$"
// keywords, or a compiled rule file, "dic"), and the compiler that turns the
// collected rule lines into the dictionary. The setup file names them with
// the keys "SAMPA" and "DICT"; main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "voice/languages/phoneme_tables.h"
#include "voice/rules/letter_rules.h"

// The fields of a language record that these files fill. The language
// registry owns the record and points the fields here; a null field is left
// alone. Texts are UTF-8 and terminated; the sizes are the record's.
struct LanguageRuleFields {
  const char* code = "";  // the language code, for the messages
  PhonemeTable* phonemeTable = nullptr;
  LetterDictionary* dictionary = nullptr;
  std::string* ruleText = nullptr;  // collected rule lines: key NUL value NUL, ...
  uint8_t* sampaFlag = nullptr;     // 1: rule values are SAMPA names
  int32_t* flags = nullptr;         // bit 0: "$PROCESSUNBREAKABLESPACE"
  char* englishName = nullptr;      // 100 bytes
  char* englishCredits = nullptr;   // 1024 bytes
  char* englishComment = nullptr;   // 1024 bytes
  char* frenchName = nullptr;
  char* frenchCredits = nullptr;
  char* frenchComment = nullptr;
  uint16_t* alphabet = nullptr;  // 1024 units, terminated, no repeats
};

constexpr int32_t kLanguageNameSize = 100;
constexpr int32_t kLanguageTextSize = 1024;
constexpr int32_t kLanguageAlphabetSize = 1024;

// The phoneme table the file holds ("p2f": the phoneme-to-fragment form),
// replacing the field's rows. A missing file reports "File lut
// phoneme->fragment '%s' not found" and reads nothing.
void ReadPhonemeTable(const LanguageRuleFields& language, const char* path);
// A compiled rule file ("dic") into the dictionary, else a rule text file: its
// keywords into the fields, its rule lines appended to the rule text. A
// missing file is ignored; false when nothing was read.
bool ReadRuleFile(const LanguageRuleFields& language, const char* path);
// Rule text bytes (any encoding the text reader detects, read as UTF-8).
void ReadRuleTextBytes(const LanguageRuleFields& language, const uint8_t* bytes, int32_t length);
// The collected rule lines, expanded letter by letter with the phoneme
// table, become the dictionary (replacing it) and the rule text is emptied.
void CompileRuleText(const LanguageRuleFields& language);
