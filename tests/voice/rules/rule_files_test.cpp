#include "voice/rules/rule_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/rules/rule_test_language.h"
#include "support/test_support.h"

namespace {

using Lines = std::vector<std::string>;

// Each rule line expands into one rule per letter, context around a '.',
// the shorter side padded; sorted by context, then letter.
TEST(RuleTextCompiler, RuleLinesExpandLetterByLetter) {
  struct Case {
    const char* name;
    const char* rules;
    bool sampa;
    Lines expected;
  } cases[] = {
      {"boundary and two letters", "[_]h|x=h\n", true, {"2 h *.? h", "2 x *.? h"}},
      {"three letters, one phoneme", "eau=o\n", true, {"2 a e.u -", "4 e ??.au o", "4 u ea.?? -"}},
      {"two blanks end the value", "ab=a  k\n", true, {"2 a ?.b a", "2 b a.? -"}},
      {"plus separates", "s=a+k\n", true, {"0 s . ak"}},
      {"left and right alternatives", "[a|_]s[e]=z\n", true, {"2 s a.e z", "2 s *.e z"}},
      {"boundary on the right pads with stars", "a[b_]=a\n", true, {"4 a ??.b* a"}},
      {"boundary on the left, right padded with ?", "[_b]a=a\n", true, {"4 a *b.?? a"}},
      {"a left boundary pads with stars", "[_]a[bc]=a\n", true, {"4 a **.bc a"}},
      {"a left letter pads with ?", "[k]a[bc]=a\n", true, {"4 a ?k.bc a"}},
      {"a letter gets one code, the last the rest", "ks=k s a\n", true, {"2 k ?.s k", "2 s k.? sa"}},
      {"fragment names: most names win", "i=A1 I1 O1 U1\n", false, {"0 i . <80><81>"}},
      {"fragment names: one name", "i=A1\n", false, {"0 i . a"}},
      {"no letters, no rule", "[a]=a\n", true, {}},
  };
  for (const Case& c : cases) {
    RuleTestLanguage language;
    language.Compile(RuleBlock(c.rules, c.sampa));
    EXPECT_EQ(RuleLines(language.dictionary), c.expected) << c.name;
    EXPECT_TRUE(language.ruleText.empty()) << c.name;
  }
}

TEST(RuleTextCompiler, RulesEndingInAWildcardComeAfterTheOthers) {
  RuleTestLanguage language;
  language.Compile(RuleBlock("[k]a=o\na[s]=a\nb=k\na=h\n[hs]a[sh]=z\n"));
  EXPECT_EQ(RuleLines(language.dictionary),
            (Lines{"0 a . h", "0 b . k", "2 a ?.s a", "2 a k.? o", "4 a hs.sh z"}));
  // One group per context length, one set per letter.
  ASSERT_EQ(language.dictionary.size(), 3u);
  EXPECT_EQ(language.dictionary[0].sets.size(), 2u);
  EXPECT_EQ(language.dictionary[1].sets.size(), 1u);
  // The letters join the alphabet once each.
  EXPECT_EQ(std::u16string(reinterpret_cast<const char16_t*>(language.alphabet)), u"ab");
}

TEST(RuleTextCompiler, UnknownNamesAreReportedOnceAndTheRuleKeepsTheRest) {
  RuleTestLanguage language;
  AlertRecorder alerts;
  language.Compile(RuleBlock("a=aI zz\nk=yy k\n"));
  EXPECT_EQ(RuleLines(language.dictionary), (Lines{"0 a . <80>", "0 k . k"}));
  ASSERT_EQ(alerts.alerts.size(), 1u);  // two words, one summary
  EXPECT_NE(alerts.alerts[0].find("Phonetic conversion in language tst-0: can't convert aI zz into Sampa phonetic "
                                  "elements. Please adjust your Sampa table."),
            std::string::npos)
      << alerts.alerts[0];
  EXPECT_NE(alerts.alerts[0].find("1 more"), std::string::npos) << alerts.alerts[0];
}

TEST(RuleTextCompiler, LimitsOfARuleAreKeptAndReported) {
  {
    // Five codes for the last letter: four fit beside the terminator.
    RuleTestLanguage language;
    AlertRecorder alerts;
    language.Compile(RuleBlock("x=k s a k s\n"));
    EXPECT_EQ(RuleLines(language.dictionary), (Lines{"0 x . ksak"}));
    EXPECT_EQ(alerts.alerts.size(), 1u);
  }
  {
    // Seven letters of context make 14: that rule is left out, the others stay.
    RuleTestLanguage language;
    AlertRecorder alerts;
    language.Compile(RuleBlock("[abcdefg]x=k\n[abcdef]x=s\n"));
    EXPECT_EQ(RuleLines(language.dictionary), (Lines{"12 x abcdef.?????? s"}));
    EXPECT_EQ(alerts.alerts.size(), 1u);
  }
}

TEST(RuleTextReader, KeywordsFillTheLanguageAndRuleLinesAccumulate) {
  RuleTestLanguage language;
  language.ReadText(
      "\xEF\xBB\xBF# a comment\n"
      "$ENTITLE = English test\n"
      "$ENAUTHOR=First\n"
      "$ENAUTHOR=, second\n"
      "$FRTITLE=Anglais\n"
      "$CHARSET=\xC3\xA9z\n"
      "$PROCESSUNBREAKABLESPACE\n"
      "outside=ignored\n"
      "$DATASTART\n"
      "  a = a\n"
      "\tb\t=k\n"
      "=nokey\n"
      "$DATAEND\n"
      "late=k\n");
  EXPECT_STREQ(language.englishName, "English test");
  EXPECT_STREQ(language.englishCredits, "First, second");
  EXPECT_STREQ(language.frenchName, "Anglais");
  EXPECT_EQ(language.alphabet[0], 0xE9);
  EXPECT_EQ(language.alphabet[1], 'z');
  EXPECT_EQ(language.flags & 1, 1);
  EXPECT_EQ(language.sampa, 0);
  EXPECT_EQ(language.ruleText, std::string("a\0a\0b\0k\0", 8));
  // A second rule file of the language adds to the lines.
  language.ReadText("$SAMPA\n$DATASTART\nk=k\n");
  EXPECT_EQ(language.sampa, 1);
  CompileRuleText(language.Fields());
  EXPECT_EQ(RuleLines(language.dictionary), (Lines{"0 a . a", "0 b . k", "0 k . k"}));
}

TEST(RuleTextReader, CompiledRulesGiveWayToARuleTextReadAfterThem) {
  TempFolder folder;
  WriteWholeFile(folder.File("old.dic"), "#T 0 1\n#Lq 1\n. k\n");
  WriteWholeFile(folder.File("new.txt"), RuleBlock("a=a\n"));
  RuleTestLanguage language;
  ASSERT_TRUE(ReadRuleFile(language.Fields(), folder.File("old.dic").c_str()));
  EXPECT_EQ(RuleLines(language.dictionary), (Lines{"0 q . k"}));
  ASSERT_TRUE(ReadRuleFile(language.Fields(), folder.File("new.txt").c_str()));
  CompileRuleText(language.Fields());
  EXPECT_EQ(RuleLines(language.dictionary), (Lines{"0 a . a"}));
  EXPECT_FALSE(ReadRuleFile(language.Fields(), folder.File("missing.txt").c_str()));
}

// A rule file named by a setup may be a folder (an empty value names the
// language's own): it reads as nothing, however long the system says it is.
TEST(RuleTextReader, AFolderReadsAsNoRules) {
  TempFolder folder;
  WriteWholeFile(folder.File("q.dic"), "#T 0 1\n#Lq 1\n. k\n");
  RuleTestLanguage language;
  ASSERT_TRUE(ReadRuleFile(language.Fields(), folder.File("q.dic").c_str()));
  EXPECT_FALSE(ReadRuleFile(language.Fields(), folder.path().c_str()));
  EXPECT_EQ(RuleLines(language.dictionary), (Lines{"0 q . k"}));
}

// A missing table is only logged and reads nothing; a table file replaces the rows.
TEST(RuleTextReader, PhonemeTableFiles) {
  RuleTestLanguage language;
  AlertRecorder alerts;
  const size_t rows = language.table.size();
  ReadPhonemeTable(language.Fields(), "/nonexistent/eng.sam");
  EXPECT_TRUE(alerts.alerts.empty());
  EXPECT_EQ(language.table.size(), rows);
  TempFolder folder;
  WriteWholeFile(folder.File("two.p2f"), "\xEF\xBB\xBF" "a a a A1\nk k k K1\n");
  ReadPhonemeTable(language.Fields(), folder.File("two.p2f").c_str());
  ASSERT_EQ(language.table.size(), 2u);
  EXPECT_STREQ(language.table[1].fragmentNames[0], "K1");
  // Rows a, aI, @U: codes 'a', 0x80, 0x81; the longer names sort first.
  WriteWholeFile(folder.File("three.sam"), "a A1\naI A1 I1\n@U O1 U1\n");
  ReadPhonemeTable(language.Fields(), folder.File("three.sam").c_str());
  ASSERT_EQ(language.table.size(), 3u);
  EXPECT_STREQ(language.table[0].sampaName, "aI");
  EXPECT_EQ(language.table[0].code, 0x80);
  EXPECT_STREQ(language.table[1].sampaName, "@U");
  EXPECT_EQ(language.table[1].code, 0x81);
  EXPECT_EQ(language.table[2].code, 'a');
}

// Damaged rule texts end cleanly with the lines read so far.
TEST(RuleTextReader, DamagedTextsEndCleanly) {
  struct Case {
    const char* name;
    std::string text;
    Lines expected;
  } cases[] = {
      {"a NUL ends the text", "\xEF\xBB\xBF" + RuleBlock("a=a\n") + std::string("\0k=k\n", 5), {"0 a . a"}},
      {"no end of data", "$SAMPA\n$DATASTART\na=a", {"0 a . a"}},
      {"unclosed brackets", RuleBlock("[_a=a\nb[k=k\n"), {"2 b ?.k k"}},
      {"a line past 2047 bytes is cut", RuleBlock("a=a " + std::string(3000, 'k') + "\nb=k\n"), {"0 a . a", "0 b . k"}},
  };
  for (const Case& c : cases) {
    RuleTestLanguage language;
    AlertRecorder quiet;
    language.Compile(c.text);
    EXPECT_EQ(RuleLines(language.dictionary), c.expected) << c.name;
  }
}

}  // namespace
