// A language record's rule fields for the tests, with a small phoneme table.
#pragma once
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "voice/languages/phoneme_tables.h"
#include "voice/rules/letter_rules.h"
#include "voice/rules/rule_files.h"

struct RuleTestLanguage {
  PhonemeTable table;
  LetterDictionary dictionary;
  std::string ruleText;
  uint8_t sampa = 0;
  int32_t flags = 0;
  char englishName[kLanguageNameSize] = {};
  char englishCredits[kLanguageTextSize] = {};
  char englishComment[kLanguageTextSize] = {};
  char frenchName[kLanguageNameSize] = {};
  char frenchCredits[kLanguageTextSize] = {};
  char frenchComment[kLanguageTextSize] = {};
  uint16_t alphabet[kLanguageAlphabetSize] = {};

  // Rows: a (A1), I (I1), aI (A1 I1, code 0x80), @U (O1 U1, 0x81), and one
  // fragment each for h k s o z; "\u00E9" (Mac Roman 0x8E) gives 0xFF8E.
  RuleTestLanguage() {
    const char* rows = "a A1\nI I1\naI A1 I1\n@U O1 U1\nh H1\nk K1\ns S1\no O1\nz Z1\n\xE9 E1\n";
    std::vector<uint16_t> text;
    for (const char* p = rows; *p; ++p) text.push_back(static_cast<uint8_t>(*p) == 0xE9 ? 0xE9 : static_cast<uint8_t>(*p));
    ReadPhonemeTableText(text.data(), static_cast<int32_t>(text.size()), false, &table);
  }

  LanguageRuleFields Fields() {
    LanguageRuleFields f;
    f.code = "tst-0";
    f.phonemeTable = &table;
    f.dictionary = &dictionary;
    f.ruleText = &ruleText;
    f.sampaFlag = &sampa;
    f.flags = &flags;
    f.englishName = englishName;
    f.englishCredits = englishCredits;
    f.englishComment = englishComment;
    f.frenchName = frenchName;
    f.frenchCredits = frenchCredits;
    f.frenchComment = frenchComment;
    f.alphabet = alphabet;
    return f;
  }

  void ReadText(const std::string& text) {
    ReadRuleTextBytes(Fields(), reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()));
  }
  void Compile(const std::string& text) {
    ReadText(text);
    CompileRuleText(Fields());
  }
};

// "context letter pattern codes" per rule, in dictionary order; codes below
// 0x80 as characters, the others in hex; "-" for none.
inline std::vector<std::string> RuleLines(const LetterDictionary& dictionary) {
  std::vector<std::string> lines;
  for (const LetterRuleGroup& g : dictionary)
    for (const LetterRuleSet& s : g.sets)
      for (const LetterRule& r : s.rules) {
        std::string line = std::to_string(g.contextLength) + " " + static_cast<char>(s.letter) + " ";
        for (int i = 0; i < kRulePatternSize && r.pattern[i]; ++i) line += static_cast<char>(r.pattern[i]);
        line += ' ';
        if (r.phonemes[0] == 0) line += '-';
        for (int i = 0; i < kRulePhonemeSize && r.phonemes[i]; ++i) {
          if (r.phonemes[i] < 0x80) {
            line += static_cast<char>(r.phonemes[i]);
          } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "<%X>", r.phonemes[i]);
            line += hex;
          }
        }
        lines.push_back(line);
      }
  return lines;
}

inline std::string RuleBlock(const std::string& lines, bool sampa = true) {
  return std::string(sampa ? "$SAMPA\n" : "") + "$DATASTART\n" + lines + "$DATAEND\n";
}
