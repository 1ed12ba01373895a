#include "voice/rules/letter_rules.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "foundation/host/error_report.h"
#include "foundation/text/text_encoding.h"

namespace {

constexpr int32_t kMaxUnits = 254;

bool IsLineEnd(uint16_t u) { return u == 13 || u == 10; }

int32_t PatternLength(const uint16_t* pattern) {
  int32_t n = 0;
  while (n < kRulePatternSize && pattern[n] != 0) ++n;
  return n;
}

bool EndsWithWildcard(const uint16_t* pattern) {
  const int32_t n = PatternLength(pattern);
  return n > 0 && pattern[n - 1] == '?';
}

// A decimal number at `*at` after blanks; false when there is none.
bool ReadNumber(const uint16_t* line, int32_t count, int32_t* at, int32_t* value) {
  int32_t i = *at;
  while (i < count && line[i] <= 32) ++i;
  bool negative = false;
  if (i < count && (line[i] == '-' || line[i] == '+')) negative = line[i++] == '-';
  if (i >= count || line[i] < '0' || line[i] > '9') return false;
  int64_t v = 0;
  while (i < count && line[i] >= '0' && line[i] <= '9') {
    if (v < 1000000000) v = v * 10 + (line[i] - '0');
    ++i;
  }
  *value = static_cast<int32_t>(negative ? -v : v);
  *at = i;
  return true;
}

}  // namespace

int CompareLetterRules(int16_t contextA, uint16_t letterA, const uint16_t* patternA, int16_t contextB,
                       uint16_t letterB, const uint16_t* patternB) {
  if (contextA != contextB) return contextA < contextB ? -1 : 1;
  if (letterA != letterB) return letterA < letterB ? -1 : 1;
  const bool wildA = EndsWithWildcard(patternA), wildB = EndsWithWildcard(patternB);
  if (wildA != wildB) return wildA ? 1 : -1;
  return 0;
}

const LetterRule* FindLetterRule(const LetterDictionary& dictionary, const uint16_t* word, int32_t length,
                                 int32_t position) {
  if (!word || position < 0 || position >= length) return nullptr;
  const uint16_t letter = word[position];
  for (auto group = dictionary.rbegin(); group != dictionary.rend(); ++group) {
    const int32_t context = group->contextLength;
    if (context < 0 || context > kMaxRuleContext) continue;
    const LetterRuleSet* set = nullptr;
    for (const LetterRuleSet& s : group->sets) {
      if (s.letter == letter) {
        set = &s;
        break;
      }
    }
    if (!set) continue;
    // The letter's own pattern: '.' in the middle, '*' outside the word.
    uint16_t built[kRulePatternSize] = {};
    const int32_t before = context / 2;
    for (int32_t i = 0; i <= context; ++i) {
      const int32_t at = position - before + i;
      if (i == before)
        built[i] = '.';
      else
        built[i] = at >= 0 && at < length ? word[at] : uint16_t{'*'};
    }
    for (const LetterRule& rule : set->rules) {
      if (PatternLength(rule.pattern) != context + 1) continue;
      bool match = true;
      for (int32_t i = 0; i <= context && match; ++i) match = rule.pattern[i] == '?' || rule.pattern[i] == built[i];
      if (match) return &rule;
    }
  }
  return nullptr;
}

int32_t ReadUniLine(const uint16_t* text, int32_t position, int32_t length, uint16_t* out, int32_t* count) {
  int32_t n = 0;
  int32_t i = position;
  while (i < length && IsLineEnd(text[i])) ++i;
  while (i < length && !IsLineEnd(text[i])) {
    if (n < kMaxUnits) out[n++] = text[i];
    ++i;
  }
  out[n] = 0;
  if (count) *count = n;
  return i;
}

int32_t ReadUniToken(const uint16_t* text, int32_t position, int32_t length, uint16_t* out, int32_t* count) {
  int32_t n = 0;
  int32_t i = position;
  while (i < length && text[i] <= 32) ++i;
  while (i < length && text[i] > 32) {
    if (n < kMaxUnits) out[n++] = text[i];
    ++i;
  }
  out[n] = 0;
  if (count) *count = n;
  return i;
}

bool ReadCompiledRulesText(const uint16_t* text, int32_t length, LetterDictionary* dictionary) {
  if (!dictionary) return false;
  LetterDictionary read;
  int32_t overflows = 0;
  uint16_t line[kMaxUnits + 1];
  for (int32_t position = 0; text && position < length;) {
    int32_t count = 0;
    position = ReadUniLine(text, position, length, line, &count);
    if (count == 0) continue;
    if (line[0] == '#' && count >= 2 && line[1] == 'T') {
      int32_t at = 2, context = 0, hint = 0;
      if (!ReadNumber(line, count, &at, &context)) context = 0;
      if (!ReadNumber(line, count, &at, &hint) || hint < 1) hint = 64;
      if (context < 0 || context > kMaxRuleContext) {
        WriteAppLogLine("Compiled rules refused: a group of context %d (at most %d)", context, kMaxRuleContext);
        return false;
      }
      LetterRuleGroup group{static_cast<int16_t>(context), {}};
      group.sets.reserve(static_cast<size_t>(std::min(hint, 1024)));
      read.push_back(std::move(group));
      continue;
    }
    if (line[0] == '#' && count >= 2 && line[1] == 'L') {
      if (read.empty()) break;
      if (count < 3) continue;
      int32_t at = 3, hint = 0;
      if (!ReadNumber(line, count, &at, &hint) || hint < 1) hint = 256;
      LetterRuleSet set{line[2], {}};
      set.rules.reserve(static_cast<size_t>(std::min(hint, 4096)));
      read.back().sets.push_back(std::move(set));
      continue;
    }
    if (line[0] == '#') continue;
    if (read.empty() || read.back().sets.empty()) break;
    uint16_t word[kMaxUnits + 1];
    int32_t patternLength = 0, phonemeCount = 0;
    int32_t at = ReadUniToken(line, 0, count, word, &patternLength);
    if (patternLength >= kRulePatternSize) {
      WriteAppLogLine("Compiled rules refused: a pattern of %d characters (at most %d)", patternLength,
                      kRulePatternSize - 1);
      return false;
    }
    LetterRule rule{};
    std::copy(word, word + patternLength, rule.pattern);
    ReadUniToken(line, at, count, word, &phonemeCount);
    if (phonemeCount > kMaxRulePhonemes) {
      // Only four codes fit before the terminator the matching relies on.
      ++overflows;
      phonemeCount = kMaxRulePhonemes;
    }
    std::copy(word, word + phonemeCount, rule.phonemes);
    read.back().sets.back().rules.push_back(rule);
  }
  if (overflows > 0) {
    WriteAppLogLine("LitDico: debordement de phonetique (%d rules)", overflows);
    Collapse("LitDico: debordement de phonetique");
  }
  *dictionary = std::move(read);
  return true;
}

bool ReadCompiledRulesBytes(const uint8_t* bytes, int32_t length, LetterDictionary* dictionary) {
  if (!dictionary || !bytes || length <= 0) return false;
  int32_t mark = 0;
  const TextEncodingCode code = DetectTextEncoding(bytes, length, &mark);
  int32_t count = length - mark;
  if ((code & kEncodingMask) >= kEncodingUtf16) count /= 2;  // a half unit at the end is dropped
  if (count <= 0) return false;
  int32_t units = 0;
  auto* text = static_cast<uint16_t*>(
      ConvertTextEncoding(bytes + mark, 0, count, code, kEncodingUtf16 | kLineEndsKeep, &units));
  if (!text) return false;
  const bool ok = ReadCompiledRulesText(text, units, dictionary);
  ReleaseScratchBuffer(text);
  return ok;
}

std::u16string WriteCompiledRulesText(const LetterDictionary& dictionary, int32_t* skipped) {
  std::u16string out;
  int32_t left = 0;
  const auto number = [&out](int32_t v) {
    const std::string digits = std::to_string(v);
    out.append(digits.begin(), digits.end());
  };
  for (const LetterRuleGroup& group : dictionary) {
    out += u"#T ";
    number(group.contextLength);
    out += u' ';
    number(static_cast<int32_t>(group.sets.size()));
    out += u'\n';
    for (const LetterRuleSet& set : group.sets) {
      out += u"#L";
      out += static_cast<char16_t>(set.letter);
      out += u' ';
      number(static_cast<int32_t>(set.rules.size()));
      out += u'\n';
      for (const LetterRule& rule : set.rules) {
        const int32_t n = PatternLength(rule.pattern);
        int32_t codes = 0;
        while (codes < kMaxRulePhonemes && rule.phonemes[codes] != 0) ++codes;
        bool writable = n > 0 && rule.pattern[0] != '#';
        for (int32_t i = 0; i < n; ++i) writable = writable && rule.pattern[i] > 32;
        for (int32_t i = 0; i < codes; ++i) writable = writable && rule.phonemes[i] > 32;
        if (!writable) {
          ++left;
          continue;
        }
        out.append(reinterpret_cast<const char16_t*>(rule.pattern), static_cast<size_t>(n));
        if (codes > 0) {
          out += u' ';
          out.append(reinterpret_cast<const char16_t*>(rule.phonemes), static_cast<size_t>(codes));
        }
        out += u'\n';
      }
    }
  }
  if (skipped) *skipped = left;
  return out;
}
