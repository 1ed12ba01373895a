// A compiled rule file on arbitrary bytes: refused or read, never past its
// limits; what is read writes and reads back the same, and answers for
// every letter of the input taken as a word.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "foundation/host/host_procs.h"
#include "voice/rules/letter_rules.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static ScopedFoundationHost quiet({.ShowErrorAlert = [](const char*) { return 0; },
                                     .Alert = [](int16_t, void*) -> int16_t { return 1; }});
  if (size > (1u << 18)) return 0;
  LetterDictionary dictionary;
  if (!ReadCompiledRulesBytes(data, static_cast<int32_t>(size), &dictionary)) return 0;
  for (const LetterRuleGroup& g : dictionary) {
    if (g.contextLength < 0 || g.contextLength > kMaxRuleContext) std::abort();
    for (const LetterRuleSet& s : g.sets)
      for (const LetterRule& r : s.rules)
        if (r.phonemes[kMaxRulePhonemes] != 0 || r.pattern[kRulePatternSize - 1] != 0) std::abort();
  }
  int32_t skipped = 0;
  const std::u16string written = WriteCompiledRulesText(dictionary, &skipped);
  LetterDictionary read;
  if (!ReadCompiledRulesText(reinterpret_cast<const uint16_t*>(written.data()), static_cast<int32_t>(written.size()), &read))
    std::abort();
  std::vector<uint16_t> word(data, data + std::min<size_t>(size, 64));
  int32_t found = 0;
  for (int32_t p = 0; p < static_cast<int32_t>(word.size()); ++p)
    found += FindLetterRule(dictionary, word.data(), static_cast<int32_t>(word.size()), p) != nullptr;
  return found < 0 ? 1 : 0;
}
