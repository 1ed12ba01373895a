// The English rules the build learns: on the held-out tenth of the lexicon
// (written beside the build by cavelo-voicedata rules), the phoneme error
// rate stays within the goal of 12 %.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "voice/rules/rule_files.h"
#include "voice/rules/letter_rules.h"

namespace {

int64_t EditDistance(const std::vector<uint16_t>& a, const std::vector<uint16_t>& b) {
  std::vector<int64_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = static_cast<int64_t>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    int64_t diagonal = row[0];
    row[0] = static_cast<int64_t>(i);
    for (size_t j = 1; j <= b.size(); ++j) {
      const int64_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

bool Exists(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file) std::fclose(file);
  return file != nullptr;
}

TEST(EnglishRules, HeldOutWordsStayWithinTheErrorGoal) {
  const std::string rulesPath = std::string(CAVELO_APP_DIR) + "/Chorivox/Languages/eng-0/eng-0-rules.dic";
  const std::string heldOutPath = std::string(CAVELO_APP_DIR) + "/../../voice/eng-0-held-out.txt";
  const std::string tablePath = std::string(CAVELO_SOURCE_DIR) + "/data/voice/languages/eng-0/eng-0.sam";
  if (!Exists(rulesPath) || !Exists(heldOutPath) || !Exists(tablePath))
    GTEST_SKIP() << "the build has not learned the English rules (no lexicon or no English table)";
  const std::string rules = ReadWholeFile(rulesPath);
  LetterDictionary dictionary;
  ASSERT_TRUE(ReadCompiledRulesBytes(reinterpret_cast<const uint8_t*>(rules.data()), static_cast<int32_t>(rules.size()),
                                     &dictionary));
  const std::string tableBytes = ReadWholeFile(tablePath);
  PhonemeTable table;
  ReadPhonemeTableBytes(reinterpret_cast<const uint8_t*>(tableBytes.data()), static_cast<int32_t>(tableBytes.size()),
                        false, &table);
  const auto code = [&table](const std::string& name) -> uint16_t {
    for (const PhonemeEntry& e : table)
      if (name == std::string(e.sampaName, strnlen(e.sampaName, sizeof e.sampaName))) return e.code;
    return 0;
  };

  const std::string heldOut = ReadWholeFile(heldOutPath);
  int64_t phonemes = 0, errors = 0;
  int32_t words = 0, exact = 0;
  for (size_t at = 0; at < heldOut.size();) {
    size_t end = heldOut.find('\n', at);
    if (end == std::string::npos) end = heldOut.size();
    const std::string line = heldOut.substr(at, end - at);
    at = end + 1;
    const size_t tab = line.find('\t');
    if (tab == std::string::npos) continue;
    const std::u16string word(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(tab));
    std::vector<uint16_t> expected;
    for (size_t i = tab + 1; i < line.size();) {
      size_t j = line.find(' ', i);
      if (j == std::string::npos) j = line.size();
      expected.push_back(code(line.substr(i, j - i)));
      i = j + 1;
    }
    std::vector<uint16_t> got;
    const auto* units = reinterpret_cast<const uint16_t*>(word.data());
    for (int32_t p = 0; p < static_cast<int32_t>(word.size()); ++p) {
      const LetterRule* rule = FindLetterRule(dictionary, units, static_cast<int32_t>(word.size()), p);
      if (!rule) got.push_back(units[p]);
      for (int32_t k = 0; rule && k < kMaxRulePhonemes && rule->phonemes[k]; ++k) got.push_back(rule->phonemes[k]);
    }
    const int64_t distance = EditDistance(got, expected);
    errors += distance;
    phonemes += static_cast<int64_t>(expected.size());
    ++words;
    exact += distance == 0;
  }
  ASSERT_GT(words, 1000);
  const double rate = 100.0 * static_cast<double>(errors) / static_cast<double>(phonemes);
  const double accuracy = 100.0 * exact / words;
  RecordProperty("phoneme_error_rate", std::to_string(rate));
  RecordProperty("word_accuracy", std::to_string(accuracy));
  EXPECT_LE(rate, 12.0) << words << " words";
  EXPECT_GE(accuracy, 50.0) << words << " words";
}

}  // namespace
