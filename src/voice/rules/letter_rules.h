// A language's compiled pronunciation rules: the dictionary that turns each
// letter of a word, seen in its context, into phoneme codes. Rules are grouped
// by context length (ascending) and, within a group, by letter, so that the
// matching needs no parsing. The compiled form is also a file (".dic").
#pragma once
#include <cstdint>
#include <string>
#include <vector>

constexpr int32_t kMaxRuleContext = 12;          // characters around the letter
constexpr int32_t kRulePatternSize = 14;         // 13 characters and the terminator
constexpr int32_t kRulePhonemeSize = 5;          // 4 codes and the terminator
constexpr int32_t kMaxRulePhonemes = kRulePhonemeSize - 1;

// The letter's context around a '.' that stands for it: '?' matches any
// character, '*' a position outside the word, any other character itself.
struct LetterRule {
  uint16_t pattern[kRulePatternSize];
  uint16_t phonemes[kRulePhonemeSize];
};

struct LetterRuleSet {
  uint16_t letter;
  std::vector<LetterRule> rules;
};

struct LetterRuleGroup {
  int16_t contextLength;
  std::vector<LetterRuleSet> sets;
};

using LetterDictionary = std::vector<LetterRuleGroup>;

// Ascending context length, then ascending letter, then the rules whose
// pattern ends with '?' after the others. Negative, zero, positive.
int CompareLetterRules(int16_t contextA, uint16_t letterA, const uint16_t* patternA, int16_t contextB,
                       uint16_t letterB, const uint16_t* patternB);

// The rule that gives the letter at `position` of the word (UTF-16, already
// lower-cased) its phonemes: the longest context first, the first matching
// rule of the letter's set; null when none matches.
const LetterRule* FindLetterRule(const LetterDictionary& dictionary, const uint16_t* word, int32_t length,
                                 int32_t position);

// Reads a compiled rule file's text (UTF-16) into the dictionary. A file whose
// groups name a context above 12 (or below 0), or whose patterns are longer
// than 13 characters, is refused: false, and the dictionary is left as it was.
// A rule line before any "#L", or a "#L" before any "#T", ends the reading.
bool ReadCompiledRulesText(const uint16_t* text, int32_t length, LetterDictionary* dictionary);
// The same from a file's bytes of any encoding the text reader detects.
bool ReadCompiledRulesBytes(const uint8_t* bytes, int32_t length, LetterDictionary* dictionary);
// The compiled rule file's text (UTF-16, host order) that reads back as the
// dictionary. Rules whose phonemes hold a code that a word cannot carry (32
// and below) are left out; `skipped` counts them.
std::u16string WriteCompiledRulesText(const LetterDictionary& dictionary, int32_t* skipped = nullptr);

// The UTF-16 line reader and word reader of the voice's text formats: CR and
// LF at the position are skipped, then units up to the next CR or LF are
// copied (at most 254 kept); or units up to 32 are skipped, then those above
// 32 copied (at most 254 kept). Both return the position after what they
// read; `out` holds 255 units and is terminated.
int32_t ReadUniLine(const uint16_t* text, int32_t position, int32_t length, uint16_t* out, int32_t* count);
int32_t ReadUniToken(const uint16_t* text, int32_t position, int32_t length, uint16_t* out, int32_t* count);
