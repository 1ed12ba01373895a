// English letter-to-phoneme rules learned from a pronouncing lexicon (the CMU
// lexicon in Festival's form): letters aligned to phonemes, then for each
// letter a tree of growing contexts, written as the dictionary's rules so
// that the longest matching context decides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "voice/languages/phoneme_tables.h"
#include "voice/rules/letter_rules.h"

namespace voicedata {

struct LexiconWord {
  std::string letters;           // a to z
  std::vector<uint16_t> phonemes;  // codes of the language's table
};

struct Lexicon {
  std::vector<LexiconWord> training;
  std::vector<LexiconWord> heldOut;  // every tenth word
  int32_t skipped = 0;               // entries that are no plain word or name a phone the table lacks
};

// Reads the lexicon's entries ("word" pos ((( phones ) stress) ...)), the
// first of each word, through the phone map into the table's codes. False
// with a reason when the table lacks a phone's SAMPA name.
bool ReadLexicon(const std::string& text, const PhonemeTable& table, Lexicon* lexicon, std::string* error);

struct LearnSettings {
  int32_t maxContext = kMaxRuleContext;
  int32_t minMargin = 1;  // a rule must beat the one it overrides by this many words
};

LetterDictionary LearnEnglishRules(const std::vector<LexiconWord>& words, const LearnSettings& settings);

struct RuleScore {
  int64_t phonemes = 0;  // reference phonemes
  int64_t errors = 0;    // edit distance summed over the words
  int32_t words = 0;
  int32_t exact = 0;
};
// The phonemes the dictionary gives a lower-case word, letter by letter.
std::vector<uint16_t> ApplyRules(const LetterDictionary& dictionary, const std::string& word);
RuleScore ScoreRules(const LetterDictionary& dictionary, const std::vector<LexiconWord>& words);

}  // namespace voicedata
