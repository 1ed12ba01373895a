// A rule text on arbitrary bytes, compiled with a small phoneme table; the
// dictionary must then write and read back as itself, and answer for every
// letter of the input taken as a word.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/host/host_procs.h"
#include "voice/rules/letter_rules.h"
#include "voice/rules/rule_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  if (size > (1u << 18)) return 0;
  static PhonemeTable table = [] {
    PhonemeTable t;
    const char* rows = "a A1\nI I1\naI A1 I1\n@U O1 U1\nk K1\ns S1\n";
    std::vector<uint16_t> text(rows, rows + std::strlen(rows));
    ReadPhonemeTableText(text.data(), static_cast<int32_t>(text.size()), false, &t);
    return t;
  }();
  PhonemeTable phonemes = table;
  LetterDictionary dictionary;
  std::string ruleText;
  uint8_t sampa = 0;
  int32_t flags = 0;
  char name[kLanguageNameSize] = {}, credits[kLanguageTextSize] = {}, comment[kLanguageTextSize] = {};
  uint16_t alphabet[kLanguageAlphabetSize] = {};
  LanguageRuleFields fields;
  fields.code = "fuz-0";
  fields.phonemeTable = &phonemes;
  fields.dictionary = &dictionary;
  fields.ruleText = &ruleText;
  fields.sampaFlag = &sampa;
  fields.flags = &flags;
  fields.englishName = fields.frenchName = name;
  fields.englishCredits = fields.frenchCredits = credits;
  fields.englishComment = fields.frenchComment = comment;
  fields.alphabet = alphabet;
  ReadRuleTextBytes(fields, data, static_cast<int32_t>(size));
  CompileRuleText(fields);
  if (strnlen(name, sizeof name) >= sizeof name || strnlen(credits, sizeof credits) >= sizeof credits) std::abort();
  if (alphabet[kLanguageAlphabetSize - 1] != 0) std::abort();

  int32_t skipped = 0;
  const std::u16string written = WriteCompiledRulesText(dictionary, &skipped);
  LetterDictionary read;
  if (!ReadCompiledRulesText(reinterpret_cast<const uint16_t*>(written.data()), static_cast<int32_t>(written.size()), &read))
    std::abort();  // what the compiler makes stays within the limits
  size_t rules = 0, back = 0;
  for (const LetterRuleGroup& g : dictionary)
    for (const LetterRuleSet& s : g.sets) rules += s.rules.size();
  for (const LetterRuleGroup& g : read)
    for (const LetterRuleSet& s : g.sets) back += s.rules.size();
  if (back + static_cast<size_t>(skipped) != rules) std::abort();

  std::vector<uint16_t> word(data, data + std::min<size_t>(size, 64));
  int32_t found = 0;
  for (int32_t p = 0; p < static_cast<int32_t>(word.size()); ++p)
    found += FindLetterRule(dictionary, word.data(), static_cast<int32_t>(word.size()), p) != nullptr;
  return found < 0 ? 1 : 0;
}
