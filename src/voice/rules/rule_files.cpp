#include "voice/rules/rule_files.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/host/error_report.h"
#include "foundation/text/text_encoding.h"

// Sections: file bytes and small text helpers; the rule text reader; the
// rule line expansion and the compiler; the file entry points.

namespace {

constexpr int32_t kMaxRuleLine = 2047;
constexpr int32_t kMaxKeyBytes = 1024;
constexpr int32_t kMaxValueWord = 19;
constexpr size_t kMaxValueWords = 64;

bool ReadFileBytes(const char* path, std::vector<uint8_t>* bytes) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return false;
  // A regular file is read at its length in one go: grown block by block, a
  // 600 KB rule file was copied four times over into ever larger buffers.
  // Anything else (a folder gives a length of 2^63) is read by blocks.
  // What the size misses (a file that grew) the blocks read after.
  constexpr int64_t kMostSized = int64_t{64} << 20;
  const int64_t size = RegularFileSize(path);
  if (size > 0 && size <= kMostSized) {
    const auto length = static_cast<size_t>(size);
    const size_t at = bytes->size();
    bytes->resize(at + length);
    bytes->resize(at + std::fread(bytes->data() + at, 1, length, file));
  }
  uint8_t block[65536];
  size_t got = 0;
  while ((got = std::fread(block, 1, sizeof block, file)) > 0) bytes->insert(bytes->end(), block, block + got);
  std::fclose(file);
  return true;
}

// UTF-8 bytes of a text, cut to capacity - 1 on a character boundary.
void CopyCut(char* field, int32_t capacity, const std::string& text, bool append) {
  if (!field || capacity <= 0) return;
  const size_t have = append ? strnlen(field, static_cast<size_t>(capacity - 1)) : 0;
  size_t room = static_cast<size_t>(capacity - 1) - have;
  size_t n = std::min(room, text.size());
  while (n > 0 && n < text.size() && (static_cast<uint8_t>(text[n]) & 0xC0) == 0x80) --n;
  std::memcpy(field + have, text.data(), n);
  field[have + n] = 0;
}

std::u16string FromUtf8(const std::string& text) {
  std::u16string out;
  const auto* bytes = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t length = static_cast<int32_t>(text.size());
  for (int32_t i = 0; i < length;) {
    uint16_t unit = 0;
    const int32_t used = DecodeUtf8Char(bytes + i, length - i, &unit);
    if (used <= 0) break;
    out += static_cast<char16_t>(unit);
    i += used;
  }
  return out;
}

// Mac Roman bytes of a UTF-8 text, as the tables keep their names.
std::string ToMacRoman(const std::string& text) {
  if (text.empty()) return {};
  int32_t length = 0;
  char* bytes = Utf8ToMacRoman(text.data(), 0, static_cast<int32_t>(text.size()), &length);
  if (!bytes) return {};
  std::string out(bytes, static_cast<size_t>(std::max(length, 0)));
  ReleaseScratchBuffer(bytes);
  return out;
}

void AddLetter(uint16_t* alphabet, uint16_t letter) {
  if (!alphabet || letter == 0) return;
  int32_t n = 0;
  while (n < kLanguageAlphabetSize - 1 && alphabet[n] != 0) {
    if (alphabet[n] == letter) return;
    ++n;
  }
  if (n >= kLanguageAlphabetSize - 1) return;
  alphabet[n] = letter;
  alphabet[n + 1] = 0;
}

// Messages met in a loop: each goes to the log, the first is shown once.
class MessageSummary {
 public:
  void Add(const std::string& text) {
    WriteAppLogLine("%s", text.c_str());
    if (count_++ == 0) first_ = text;
  }
  void Show() const {
    if (count_ == 1) Collapse("%s", first_.c_str());
    if (count_ > 1) Collapse("%s (and %d more, see the log)", first_.c_str(), count_ - 1);
  }

 private:
  std::string first_;
  int count_ = 0;
};

// ---- The rule text reader ----

// One line of UTF-8 text: control characters before it are skipped; it runs
// while its bytes are above 13 or tabs, at most 2047 kept. A NUL ends the text.
bool NextRuleLine(const std::string& text, size_t* at, std::string* line) {
  size_t i = *at;
  while (i < text.size() && text[i] >= 1 && text[i] <= 13) ++i;
  if (i >= text.size() || text[i] == 0) {
    *at = text.size();
    return false;
  }
  line->clear();
  while (i < text.size() && (static_cast<uint8_t>(text[i]) > 13 || text[i] == '\t')) {
    if (line->size() < static_cast<size_t>(kMaxRuleLine)) *line += text[i];
    ++i;
  }
  *at = i;
  return true;
}

void ReadRuleLines(const LanguageRuleFields& language, const std::string& text) {
  bool inData = false;
  size_t at = 0;
  std::string line;
  while (NextRuleLine(text, &at, &line)) {
    if (line.empty() || line[0] == '#') continue;
    size_t i = 0;
    while (i < line.size() && line[i] >= 1 && line[i] <= 32) ++i;
    std::string key, value;
    while (i < line.size() && line[i] != 0 && line[i] != ' ' && line[i] != '\t' && line[i] != '=') {
      if (key.size() < static_cast<size_t>(kMaxKeyBytes)) key += line[i];
      ++i;
    }
    while (i < line.size() && (line[i] == '=' || line[i] == ' ' || line[i] == '\t')) ++i;
    while (i < line.size() && static_cast<uint8_t>(line[i]) >= 32) {
      if (value.size() < static_cast<size_t>(kMaxKeyBytes)) value += line[i];
      ++i;
    }
    if (key == "$ENTITLE") {
      CopyCut(language.englishName, kLanguageNameSize, value, false);
    } else if (key == "$ENAUTHOR") {
      CopyCut(language.englishCredits, kLanguageTextSize, value, true);
    } else if (key == "$ENCOMMENT") {
      CopyCut(language.englishComment, kLanguageTextSize, value, true);
    } else if (key == "$FRTITLE") {
      CopyCut(language.frenchName, kLanguageNameSize, value, false);
    } else if (key == "$FRAUTHOR") {
      CopyCut(language.frenchCredits, kLanguageTextSize, value, true);
    } else if (key == "$FRCOMMENT") {
      CopyCut(language.frenchComment, kLanguageTextSize, value, true);
    } else if (key == "$CHARSET") {
      for (char16_t c : FromUtf8(value)) AddLetter(language.alphabet, c);
    } else if (key == "$SAMPA") {
      if (language.sampaFlag) *language.sampaFlag = 1;
    } else if (key == "$PROCESSUNBREAKABLESPACE") {
      if (language.flags) *language.flags |= 1;
    } else if (key == "$DATASTART") {
      inData = true;
    } else if (key == "$DATAEND") {
      inData = false;
    } else if (inData && !key.empty() && language.ruleText) {
      *language.ruleText += key;
      *language.ruleText += '\0';
      *language.ruleText += value;
      *language.ruleText += '\0';
    }
  }
}

// ---- Rule line expansion ----

struct RuleKey {
  std::vector<std::u16string> left, letters, right;
};

std::vector<std::u16string> Alternatives(const std::string& text, bool bracket) {
  std::vector<std::u16string> out;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && text[i] != '|') continue;
    std::u16string choice = FromUtf8(text.substr(start, i - start));
    if (bracket) std::replace(choice.begin(), choice.end(), u'_', u'*');
    out.push_back(std::move(choice));
    start = i + 1;
  }
  return out;
}

// [left alternatives] letters [right alternatives]; brackets optional.
RuleKey ParseRuleKey(const std::string& key) {
  RuleKey parsed;
  size_t i = 0;
  if (i < key.size() && key[i] == '[') {
    const size_t close = key.find(']', i + 1);
    const size_t end = close == std::string::npos ? key.size() : close;
    parsed.left = Alternatives(key.substr(i + 1, end - i - 1), true);
    i = close == std::string::npos ? key.size() : close + 1;
  }
  const size_t open = key.find('[', i);
  const size_t lettersEnd = open == std::string::npos ? key.size() : open;
  parsed.letters = Alternatives(key.substr(i, lettersEnd - i), false);
  if (open != std::string::npos) {
    const size_t close = key.find(']', open + 1);
    const size_t end = close == std::string::npos ? key.size() : close;
    parsed.right = Alternatives(key.substr(open + 1, end - open - 1), true);
  }
  if (parsed.left.empty()) parsed.left.emplace_back();
  if (parsed.right.empty()) parsed.right.emplace_back();
  return parsed;
}

// The value's words: separated by a blank or '+', two separators in a row
// end the list, at most 19 bytes a word.
std::vector<std::string> ValueWords(const std::string& value) {
  std::vector<std::string> words;
  const auto separator = [](char c) { return c == ' ' || c == '+'; };
  size_t i = 0;
  while (i < value.size() && words.size() < kMaxValueWords) {
    std::string word;
    while (i < value.size() && !separator(value[i])) {
      if (word.size() < static_cast<size_t>(kMaxValueWord)) word += value[i];
      ++i;
    }
    if (!word.empty()) words.push_back(std::move(word));
    if (i >= value.size()) break;
    ++i;
    if (i < value.size() && separator(value[i])) break;
  }
  return words;
}

bool NameEquals(const char* field, size_t size, const std::string& name) {
  return strnlen(field, size) == name.size() && std::memcmp(field, name.data(), name.size()) == 0;
}

// The value's phoneme codes through the table: SAMPA names, or runs of
// fragment names (the entry naming most of the words that follow wins).
std::vector<uint16_t> ValueCodes(const LanguageRuleFields& language, const std::string& value, bool sampa,
                                 MessageSummary* messages) {
  std::vector<std::string> words = ValueWords(value);
  for (std::string& word : words) word = ToMacRoman(word);
  std::vector<uint16_t> codes;
  const PhonemeTable empty;
  const PhonemeTable& table = language.phonemeTable ? *language.phonemeTable : empty;
  for (size_t w = 0; w < words.size();) {
    const PhonemeEntry* best = nullptr;
    size_t covered = 1;
    if (sampa) {
      for (const PhonemeEntry& e : table) {
        if (NameEquals(e.sampaName, sizeof e.sampaName, words[w])) {
          best = &e;
          break;
        }
      }
    } else {
      for (const PhonemeEntry& e : table) {
        size_t n = 0;
        while (n < static_cast<size_t>(kPhonemeFragmentNames) && e.fragmentNames[n][0] != 0) ++n;
        if (n == 0 || w + n > words.size() || (best && n <= covered)) continue;
        bool equal = true;
        for (size_t k = 0; k < n && equal; ++k) equal = NameEquals(e.fragmentNames[k], kFragmentNameSize, words[w + k]);
        if (equal) {
          best = &e;
          covered = n;
        }
      }
    }
    if (!best) {
      char text[512];
      std::snprintf(text, sizeof text,
                    "Phonetic conversion in language %s: can't convert %s into Sampa phonetic elements. "
                    "Please adjust your Sampa table.",
                    language.code ? language.code : "", value.c_str());
      messages->Add(text);
      ++w;
      continue;
    }
    codes.push_back(best->code);
    w += covered;
  }
  return codes;
}

struct ExpandedRule {
  int16_t context;
  uint16_t letter;
  LetterRule rule;
};

void Expand(const LanguageRuleFields& language, const std::string& key, const std::string& value, bool sampa,
            std::vector<ExpandedRule>* out, MessageSummary* messages) {
  const RuleKey parsed = ParseRuleKey(key);
  const std::vector<uint16_t> codes = ValueCodes(language, value, sampa, messages);
  for (const std::u16string& left : parsed.left) {
    for (const std::u16string& letters : parsed.letters) {
      for (const std::u16string& right : parsed.right) {
        size_t next = 0;
        for (size_t k = 0; k < letters.size(); ++k) {
          std::u16string before = left + letters.substr(0, k);
          std::u16string after = letters.substr(k + 1) + right;
          ExpandedRule expanded{};
          expanded.letter = letters[k];
          int32_t given = 0;
          if (k + 1 == letters.size()) {
            if (codes.size() - next > static_cast<size_t>(kMaxRulePhonemes))
              messages->Add("Pronunciation rules of language " + std::string(language.code ? language.code : "") +
                            ": the rule " + key + " gives its last letter more than 4 phonemes; the first 4 are kept.");
            while (next < codes.size()) {
              if (given < kMaxRulePhonemes) expanded.rule.phonemes[given++] = codes[next];
              ++next;
            }
          } else if (next < codes.size()) {
            expanded.rule.phonemes[given++] = codes[next++];
          }
          // The shorter side is padded to the longer: '*' beyond a word boundary.
          const size_t side = std::max(before.size(), after.size());
          if (side * 2 > static_cast<size_t>(kMaxRuleContext)) {
            messages->Add("Pronunciation rules of language " + std::string(language.code ? language.code : "") +
                          ": the rule " + key + " has a context above 12 characters and is left out.");
            continue;
          }
          if (before.size() < side) {
            const char16_t pad = !before.empty() && (before[0] == u'*' || before[0] == u'_') ? u'*' : u'?';
            before.insert(before.begin(), side - before.size(), pad);
          }
          if (after.size() < side) {
            const char16_t pad = !after.empty() && (after.back() == u'*' || after.back() == u'_') ? u'*' : u'?';
            after.append(side - after.size(), pad);
          }
          const std::u16string pattern = before + u'.' + after;
          std::copy(pattern.begin(), pattern.end(), expanded.rule.pattern);
          expanded.context = static_cast<int16_t>(side * 2);
          AddLetter(language.alphabet, expanded.letter);
          out->push_back(expanded);
        }
      }
    }
  }
}

}  // namespace

void ReadPhonemeTable(const LanguageRuleFields& language, const char* path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) {
    // Shown by nothing in this program: the log keeps it.
    WriteAppLogLine("File lut phoneme->fragment '%s' not found", path ? path : "");
    return;
  }
  if (!language.phonemeTable) return;
  ReadPhonemeTableBytes(bytes.data(), static_cast<int32_t>(bytes.size()), HasFileExtension(path, "p2f") != 0,
                        language.phonemeTable);
}

void ReadRuleTextBytes(const LanguageRuleFields& language, const uint8_t* bytes, int32_t length) {
  if (!bytes || length <= 0) return;
  int32_t mark = 0;
  const TextEncodingCode code = DetectTextEncoding(bytes, length, &mark);
  int32_t count = length - mark;
  if ((code & kEncodingMask) >= kEncodingUtf16) count /= 2;
  if (count <= 0) return;
  int32_t size = 0;
  auto* text = static_cast<char*>(ConvertTextEncoding(bytes + mark, 0, count, code, kEncodingUtf8 | kLineEndsKeep, &size));
  if (!text) return;
  ReadRuleLines(language, std::string(text, static_cast<size_t>(std::max(size, 0))));
  ReleaseScratchBuffer(text);
}

bool ReadRuleFile(const LanguageRuleFields& language, const char* path) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes) || bytes.empty()) return false;
  if (HasFileExtension(path, "dic")) {
    if (!language.dictionary) return false;
    if (!ReadCompiledRulesBytes(bytes.data(), static_cast<int32_t>(bytes.size()), language.dictionary)) {
      Collapse("Language %s: the compiled rules '%s' are damaged (a context above 12 characters) and were not read",
               language.code ? language.code : "", path);
      return false;
    }
    return true;
  }
  ReadRuleTextBytes(language, bytes.data(), static_cast<int32_t>(bytes.size()));
  return true;
}

void CompileRuleText(const LanguageRuleFields& language) {
  if (!language.dictionary) return;
  language.dictionary->clear();
  if (!language.ruleText) return;
  const std::string text = *language.ruleText;
  language.ruleText->clear();
  const bool sampa = language.sampaFlag && *language.sampaFlag != 0;
  MessageSummary messages;
  std::vector<ExpandedRule> expanded;
  for (size_t at = 0; at < text.size();) {
    const size_t keyEnd = text.find('\0', at);
    if (keyEnd == std::string::npos) break;
    const size_t valueEnd = text.find('\0', keyEnd + 1);
    const std::string key = text.substr(at, keyEnd - at);
    const std::string value = text.substr(keyEnd + 1, (valueEnd == std::string::npos ? text.size() : valueEnd) - keyEnd - 1);
    at = valueEnd == std::string::npos ? text.size() : valueEnd + 1;
    Expand(language, key, value, sampa, &expanded, &messages);
  }
  std::stable_sort(expanded.begin(), expanded.end(), [](const ExpandedRule& a, const ExpandedRule& b) {
    return CompareLetterRules(a.context, a.letter, a.rule.pattern, b.context, b.letter, b.rule.pattern) < 0;
  });
  // Each array gets its final size before it is filled.
  LetterDictionary& dictionary = *language.dictionary;
  for (size_t i = 0; i < expanded.size();) {
    size_t groupEnd = i;
    size_t letters = 0;
    for (uint16_t last = 0; groupEnd < expanded.size() && expanded[groupEnd].context == expanded[i].context; ++groupEnd) {
      if (groupEnd == i || expanded[groupEnd].letter != last) ++letters;
      last = expanded[groupEnd].letter;
    }
    LetterRuleGroup group{expanded[i].context, {}};
    group.sets.reserve(letters);
    for (size_t j = i; j < groupEnd;) {
      size_t setEnd = j;
      while (setEnd < groupEnd && expanded[setEnd].letter == expanded[j].letter) ++setEnd;
      LetterRuleSet set{expanded[j].letter, {}};
      set.rules.reserve(setEnd - j);
      for (size_t k = j; k < setEnd; ++k) set.rules.push_back(expanded[k].rule);
      group.sets.push_back(std::move(set));
      j = setEnd;
    }
    dictionary.push_back(std::move(group));
    i = groupEnd;
  }
  messages.Show();
}
