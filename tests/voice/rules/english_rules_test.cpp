// The English rules the build learns: on the held-out tenth of the lexicon
// (written beside the build by cavelo-voicedata rules), the phoneme error
// rate stays within the goal of 12 %; common lyric words, those the lexicon's
// rules alone got wrong among them, come out as a speech synthesizer says them.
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

const std::string kRulesPath = std::string(CAVELO_APP_DIR) + "/Chorivox/Languages/eng-0/eng-0-rules.dic";
const std::string kTablePath = std::string(CAVELO_SOURCE_DIR) + "/data/voice/languages/eng-0/eng-0.sam";

// The phoneme codes the rules give a lower-case word, letter by letter (a
// letter no rule takes stands for itself).
std::vector<uint16_t> Apply(const LetterDictionary& dictionary, const std::u16string& word) {
  std::vector<uint16_t> got;
  const auto* units = reinterpret_cast<const uint16_t*>(word.data());
  for (int32_t p = 0; p < static_cast<int32_t>(word.size()); ++p) {
    const LetterRule* rule = FindLetterRule(dictionary, units, static_cast<int32_t>(word.size()), p);
    if (!rule) got.push_back(units[p]);
    for (int32_t k = 0; rule && k < kMaxRulePhonemes && rule->phonemes[k]; ++k) got.push_back(rule->phonemes[k]);
  }
  return got;
}

class EnglishRules : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!Exists(kRulesPath) || !Exists(kTablePath))
      GTEST_SKIP() << "the build has not learned the English rules (no lexicon or no English table)";
    const std::string rules = ReadWholeFile(kRulesPath);
    ASSERT_TRUE(ReadCompiledRulesBytes(reinterpret_cast<const uint8_t*>(rules.data()),
                                       static_cast<int32_t>(rules.size()), &dictionary_));
    const std::string tableBytes = ReadWholeFile(kTablePath);
    ReadPhonemeTableBytes(reinterpret_cast<const uint8_t*>(tableBytes.data()), static_cast<int32_t>(tableBytes.size()),
                          false, &table_);
  }
  uint16_t Code(const std::string& name) const {
    for (const PhonemeEntry& e : table_)
      if (name == std::string(e.sampaName, strnlen(e.sampaName, sizeof e.sampaName))) return e.code;
    return 0;
  }
  // SAMPA names separated by spaces; a code the table lacks as "<N>".
  std::string Names(const std::vector<uint16_t>& codes) const {
    std::string out;
    for (uint16_t c : codes) {
      std::string name = "<" + std::to_string(c) + ">";
      for (const PhonemeEntry& e : table_)
        if (e.code == c) name = std::string(e.sampaName, strnlen(e.sampaName, sizeof e.sampaName));
      out += (out.empty() ? "" : " ") + name;
    }
    return out;
  }
  LetterDictionary dictionary_;
  PhonemeTable table_;
};

TEST_F(EnglishRules, HeldOutWordsStayWithinTheErrorGoal) {
  const std::string heldOutPath = std::string(CAVELO_APP_DIR) + "/../../voice/eng-0-held-out.txt";
  if (!Exists(heldOutPath)) GTEST_SKIP() << "the build wrote no held-out words";
  const LetterDictionary& dictionary = dictionary_;
  const auto code = [this](const std::string& name) { return Code(name); };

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
    const std::vector<uint16_t> got = Apply(dictionary, word);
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

// Expected phonemes are espeak-ng's American ones (`espeak-ng -q -x -v
// en-us WORD`, read by hand) in the table's names: its r-coloured schwa is
// 3:, a vowel before r keeps the r (fear: f I r), its short a is {.
TEST_F(EnglishRules, CommonLyricWordsAsSpoken) {
  const struct {
    const char16_t* word;
    const char* phonemes;
  } cases[] = {
      // Words the lexicon's rules alone said wrong.
      {u"summer", "s V m 3:"},
      {u"fear", "f I r"},
      {u"every", "e v r i:"},
      {u"forever", "f 3: r e v 3:"},
      {u"pa", "p A:"},
      {u"they", "D eI"},
      {u"who", "h u:"},
      {u"does", "d V z"},
      {u"try", "t r aI"},
      {u"different", "d I f r @ n t"},
      {u"around", "3: r aU n d"},
      {u"an", "{ n"},
      {u"got", "g A: t"},
      {u"lonely", "l @U n l i:"},
      // Words the learned rules say right, which the whole words must leave so.
      {u"love", "l V v"},
      {u"heart", "h A: r t"},
      {u"baby", "b eI b i:"},
      {u"tonight", "t @ n aI t"},
      {u"never", "n e v 3:"},
      {u"heaven", "h e v @ n"},
      {u"dreams", "d r i: m z"},
      {u"mother", "m V D 3:"},
      {u"together", "t @ g e D 3:"},
      {u"shine", "S aI n"},
      {u"alone", "@ l @U n"},
      {u"silver", "s I l v 3:"},
      {u"dance", "d { n s"},
      // A longer word that begins like a whole word given, and one that ends like one.
      {u"trying", "t r aI I N"},
      {u"hammer", "h { m 3:"},
  };
  for (const auto& c : cases) EXPECT_EQ(Names(Apply(dictionary_, c.word)), c.phonemes) << std::string(c.word, c.word + std::char_traits<char16_t>::length(c.word));
}

}  // namespace
