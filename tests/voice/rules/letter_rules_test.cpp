#include "voice/rules/letter_rules.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/rules/rule_test_language.h"
#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

std::vector<uint16_t> Units(const std::u16string& text) { return {text.begin(), text.end()}; }

// The phonemes each letter of the word gets, "." for no rule, "-" for none.
std::string Spell(const LetterDictionary& dictionary, const std::u16string& word) {
  std::string out;
  const std::vector<uint16_t> units = Units(word);
  for (int32_t p = 0; p < static_cast<int32_t>(units.size()); ++p) {
    const LetterRule* rule = FindLetterRule(dictionary, units.data(), static_cast<int32_t>(units.size()), p);
    if (!rule) out += '.';
    else if (rule->phonemes[0] == 0) out += '-';
    for (int i = 0; rule && i < kMaxRulePhonemes && rule->phonemes[i]; ++i) out += static_cast<char>(rule->phonemes[i]);
    out += ' ';
  }
  return out;
}

// The longest context that matches decides; '*' stands outside the word.
TEST(LetterRules, LongestMatchingContextDecides) {
  RuleTestLanguage language;
  language.Compile(RuleBlock(
      "a=a\n"
      "a[_]=o\n"         // final a
      "[h]a[s]=z\n"      // a between h and s
      "[_]h=h\n"         // initial h
      "[_]s=z\n"
      "s=s\n"
      "sh=k\n"));        // s before h gives k, h nothing
  struct Case {
    std::u16string word;
    const char* expected;
  } cases[] = {
      {u"a", "o "},
      {u"has", "h z s "},
      {u"hash", "h z k - "},
      {u"sa", "z o "},
      {u"aa", "a o "},
      {u"x", ". "},
      {u"shh", "k - . "},  // the second h matches no rule of its own
  };
  for (const Case& c : cases)
    EXPECT_EQ(Spell(language.dictionary, c.word), c.expected) << std::string(c.word.begin(), c.word.end());
  EXPECT_EQ(FindLetterRule(language.dictionary, nullptr, 0, 0), nullptr);
  const std::vector<uint16_t> word = Units(u"as");
  EXPECT_EQ(FindLetterRule(language.dictionary, word.data(), 2, 2), nullptr);
  EXPECT_EQ(FindLetterRule(language.dictionary, word.data(), 2, -1), nullptr);
}

TEST(LetterRules, CompiledFileReadsBackAsTheDictionary) {
  RuleTestLanguage language;
  language.Compile(RuleBlock("[_]h|x=h\neau=o\nks=k s a\n[abcdef]z[_]=\xC3\xA9 aI @U\ni=a  k\n"));
  ASSERT_FALSE(language.dictionary.empty());
  int32_t skipped = -1;
  const std::u16string text = WriteCompiledRulesText(language.dictionary, &skipped);
  EXPECT_EQ(skipped, 0);
  LetterDictionary read;
  ASSERT_TRUE(ReadCompiledRulesText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), &read));
  EXPECT_EQ(RuleLines(read), RuleLines(language.dictionary));
  EXPECT_EQ(RuleLines(read).back(), "12 z abcdef.****** <FF8E><80><81>");
  // And through a file's bytes: UTF-16 with its byte-order mark.
  std::string bytes = "\xFF\xFE";
  for (char16_t u : text) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  LetterDictionary fromBytes;
  ASSERT_TRUE(ReadCompiledRulesBytes(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()), &fromBytes));
  EXPECT_EQ(RuleLines(fromBytes), RuleLines(language.dictionary));
}

// A damaged compiled file: refused whole when its contexts break the limits,
// otherwise read up to where it stops making sense.
TEST(LetterRules, DamagedCompiledFiles) {
  struct Case {
    const char* name;
    std::u16string text;
    bool accepted;
    Lines expected;  // when accepted
    size_t alerts;
  } cases[] = {
      {"context 13", u"#T 0 1\n#La 1\n. a\n#T 13 1\n#La 1\n?????????????. a\n", false, {}, 0},
      {"context 14", u"#T 14\n", false, {}, 0},
      {"negative context", u"#T -2 1\n", false, {}, 0},
      {"pattern of 14", u"#T 0 1\n#La 1\n??????.??????? a\n", false, {}, 0},
      {"rule before any set", u"#T 0 1\n. a\n#Lb 1\n. k\n", true, {}, 0},
      {"set before any group", u"#Lb 1\n. k\n#T 0 1\n", true, {}, 0},
      {"reading stops at a stray rule", u"#T 0 1\n#La 1\n. a\n#T 2 1\n. k\n#Lk 1\n. k\n", true, {"0 a . a"}, 0},
      {"five codes", u"#T 0\n#La\n. hksao\n", true, {"0 a . hksa"}, 1},
      {"no hints, comments, blank lines", u"\r\n#T 2\n# note\n#Lk\n\n?.a k\n*.? s\n", true, {"2 k ?.a k", "2 k *.? s"}, 0},
      {"a rule without phonemes", u"#T 0 1\n#Lh 1\n.\n", true, {"0 h . -"}, 0},
      {"#L without a letter", u"#T 0 1\n#L\n#Lh 1\n. h\n", true, {"0 h . h"}, 0},
  };
  for (const Case& c : cases) {
    LetterDictionary dictionary;
    RuleTestLanguage earlier;
    earlier.Compile(RuleBlock("a=o\n"));
    dictionary = earlier.dictionary;
    AlertRecorder alerts;
    const bool ok = ReadCompiledRulesText(reinterpret_cast<const uint16_t*>(c.text.data()),
                                          static_cast<int32_t>(c.text.size()), &dictionary);
    EXPECT_EQ(ok, c.accepted) << c.name;
    // A refused file leaves what was loaded before.
    EXPECT_EQ(RuleLines(dictionary), c.accepted ? c.expected : Lines{"0 a . o"}) << c.name;
    EXPECT_EQ(alerts.alerts.size(), c.alerts) << c.name;
  }
  LetterDictionary dictionary;
  EXPECT_FALSE(ReadCompiledRulesBytes(nullptr, 0, &dictionary));
  const uint8_t half[] = {0xFF, 0xFE, 'a'};  // a mark and half a unit
  EXPECT_FALSE(ReadCompiledRulesBytes(half, 3, &dictionary));
}

TEST(LetterRules, LinesAndWordsOfUtf16Text) {
  const std::u16string text = u"\r\n first line\rsecond\n\n";
  uint16_t out[255];
  int32_t count = 0;
  const auto* t = reinterpret_cast<const uint16_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t at = ReadUniLine(t, 0, n, out, &count);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), static_cast<size_t>(count)), u" first line");
  at = ReadUniLine(t, at, n, out, &count);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out), static_cast<size_t>(count)), u"second");
  ReadUniLine(t, at, n, out, &count);
  EXPECT_EQ(count, 0);
  at = ReadUniToken(t, 0, n, out, &count);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"first");
  ReadUniToken(t, at, n, out, &count);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), u"line");
  // At most 254 units are kept, the rest is passed over.
  const std::u16string longWord(300, u'x');
  at = ReadUniToken(reinterpret_cast<const uint16_t*>(longWord.data()), 0, 300, out, &count);
  EXPECT_EQ(count, 254);
  EXPECT_EQ(at, 300);
  EXPECT_EQ(out[254], 0);
}

}  // namespace
