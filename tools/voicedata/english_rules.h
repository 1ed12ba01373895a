// English letter-to-phoneme rules learned from a pronouncing lexicon (the CMU
// lexicon in Festival's form): letters aligned to phonemes, then for each
// letter a tree of growing contexts, written as the dictionary's rules so
// that the longest matching context decides.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "voice/rules/rule_files.h"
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
  bool lookahead = true;  // split a mixed node even when one more letter alone wins nothing
};

LetterDictionary LearnEnglishRules(const std::vector<LexiconWord>& words, const LearnSettings& settings);

// Whole words the lexicon's rules get wrong, one a line: the word (a to z),
// blanks, its SAMPA names separated by blanks; '#' starts a comment. False
// with the line and its fault for a letter outside a to z, a name the table
// lacks, a word without phonemes, a word longer than 32 letters or given twice.
bool ReadWordExceptions(const std::string& text, const PhonemeTable& table, std::vector<LexiconWord>* words,
                        std::string* error);

// The rules learned from `words`, and before them, in the longest context, a
// rule for each letter of each exception that sees as much of that word as
// the context holds (the whole word up to six letters), so that the word
// comes out as listed. False with a reason when an exception's phonemes
// cannot be spread over its letters (at most two a letter) or two exceptions
// give one letter in one context different phonemes.
bool LearnEnglishRules(const std::vector<LexiconWord>& words, const LearnSettings& settings,
                       const std::vector<LexiconWord>& exceptions, LetterDictionary* dictionary, std::string* error);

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
