/*
 * Checks how the interface language is chosen and how numbered and listed strings are found and
 * converted for it. The fixture writes one resource file into a private application folder and
 * opens it, and the lookups then go through the open files. The language is global and the choice
 * is kept in a preferences file, so the fixture removes that file and restores the language around
 * each test.
 */
#include "foundation/resources/language.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/layer_folders.h"
#include "foundation/resources/resource_file.h"
#include "foundation/text/text_to_utf8.h"
#include "foundation/resource_bytes.h"
#include "support/test_support.h"

namespace {

constexpr FourCharTag kSTRs = MakeTag("STR#");

class LocalizedStrings : public testing::Test {
 protected:
  // A choice file left in the preferences folder would win over the 'Lang' resource, so each test
  // starts without one.
  LocalizedStrings() {
    saved_ = GetInterfaceLanguage();
    std::remove(LanguageFile().c_str());
  }
  ~LocalizedStrings() override {
    CloseAllResourceFilesForTesting();
    std::remove(LanguageFile().c_str());
    SetInterfaceLanguage(saved_);
  }
  static std::string LanguageFile() { return GetPreferencesFolderPath() + "Langue.cfg"; }
  void Open(const std::vector<TestResource>& resources) {
    WriteWholeFile(folder_.File("t.rsr"), ResourceBytes(resources).Done());
    ASSERT_GT(OpenResFile("t.rsr"), 0);
  }

  PrivateAppFolder folder_;
  int16_t saved_ = -1;
};

TEST_F(LocalizedStrings, LanguageFileThenLangResource) {
  // The resource holds the big-endian code 3, which is the answer whenever the choice file is
  // refused.
  Open({{MakeTag("Lang"), 128, std::string("\0\3", 2)}});
  // A valid choice file is the two mark bytes 1 and 2, then a big-endian code. Code 9, code -1, a
  // different mark and a missing byte each fall back to the resource's 3.
  struct Case { const char* name; std::string file; int16_t expected; } const cases[] = {
      {"Japanese", std::string("\x01\x02\x00\x05", 4), 5},
      {"another mark", std::string("\x01\x03\x00\x05", 4), 3},
      {"code out of range", std::string("\x01\x02\x00\x09", 4), 3},
      {"negative code", std::string("\x01\x02\xFF\xFF", 4), 3},
      {"cut short", std::string("\x01\x02\x00", 3), 3},
      {"French", std::string("\x01\x02\x00\x00", 4), 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WriteWholeFile(LanguageFile(), c.file);
    EXPECT_EQ(LoadLanguageChoice(), 1);
    EXPECT_EQ(GetInterfaceLanguage(), c.expected);
  }
  std::remove(LanguageFile().c_str());
  EXPECT_EQ(LoadLanguageChoice(), 1);
  EXPECT_EQ(GetInterfaceLanguage(), 3);

  SetInterfaceLanguage(6);
  ASSERT_EQ(SaveLanguageChoice(), 1);
  EXPECT_EQ(ReadWholeFile(LanguageFile()), std::string("\x01\x02\x00\x06", 4));
  // Moves away from 6 first, so that the load has to bring it back from the file.
  SetInterfaceLanguage(1);
  LoadLanguageChoice();
  EXPECT_EQ(GetInterfaceLanguage(), 6);
}

TEST_F(LocalizedStrings, NoLanguageAnywhere) {
  Open({});
  EXPECT_EQ(LoadLanguageChoice(), 0);
  EXPECT_EQ(GetInterfaceLanguage(), -1);
}

TEST_F(LocalizedStrings, NumberedStringsCountsAndSearch) {
  // Numbers run on from list to list, starting at 1: number 2 is item 2 of list 1000, and 501 is
  // item 1 of list 1001.
  Open({{kSTRs, 1000, StrList({"one", "two"})},
        {kSTRs, 1001, StrList({"five hundred one"})},
        {kSTRs, 7, StrList({"Ab", "abc", "", "\x8E" "t\x8E"})},  // "été" in Mac Roman
        {kSTRs, 8, StrList({"x", "y"}).substr(0, 4)}});
  EXPECT_STREQ(GetStringByNumber(0), "");
  EXPECT_STREQ(GetStringByNumber(2), "two");
  EXPECT_STREQ(GetStringByNumber(500), "");
  EXPECT_STREQ(GetStringByNumber(501), "five hundred one");
  EXPECT_STREQ(GetListString(99, 1), "");
  EXPECT_EQ(CountListStrings(7), 4);
  EXPECT_EQ(CountListStrings(8), 1);  // the count says 2, one is there
  EXPECT_EQ(CountListStrings(99), 0);

  // Flag 0 needs an exact match, and flag 2 ignores case and accents. Flag 1 accepts an item that
  // begins the text, with case counting: "Abd" stops at item 1, "Ab", while "abd" passes it and
  // "abc" and stops at the empty item 3. No match gives 0.
  struct Case { const char* text; int16_t flags; int16_t expected; } const cases[] = {
      {"abc", 0, 2}, {"ABC", 0, 0}, {"ABC", 2, 2}, {"Abd", 1, 1},
      {"abd", 1, 3}, {"xyz", 1, 3},  // the empty item is a prefix of every text
      {"ETE", 2, 4}, {"missing", 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(FindListString(7, c.text, c.flags), c.expected);
  }
  EXPECT_EQ(FindListString(99, "abc", 1), 0);
}

TEST_F(LocalizedStrings, ConversionToUtf8) {
  const std::string sjis = "\x93\xFA\x96\x7B\x8C\xEA";  // 日本語
  const std::string longRoman(255, '\x8E');                // 255 times é
  Open({{kSTRs, 6202, StrList({sjis, "\x8E" "t\x8E", longRoman})}});
  // Under language 1 the stored bytes are read as Mac Roman; under language 5, further down, the
  // first item is read as Shift JIS.
  SetInterfaceLanguage(1);
  char* first = GetLocalizedString(6202, 2);
  EXPECT_STREQ(first, "été");
  char* second = GetLocalizedString(6202, 3);
  EXPECT_EQ(first, second);  // one buffer, holding the second result
  // 510 bytes of UTF-8 cut to fit: 127 whole characters, never half of one.
  EXPECT_EQ(std::strlen(second), 254u);
  EXPECT_EQ(std::string(second), [] {
    std::string s;
    for (int i = 0; i < 127; ++i) s += "é";
    return s;
  }());

  SetInterfaceLanguage(5);
  EXPECT_STREQ(GetLocalizedString(6202, 1), "日本語");
  EXPECT_STREQ(GetLocalizedStringByNumber(0), "");
}

TEST(Utf8Cut, BoundaryTable) {
  // The result is the longest length within the limit that ends between characters. "a" plus a
  // two-byte character with limit 2 gives 1, and a limit beyond the text gives the text's own
  // length.
  struct Case { const char* text; size_t limit; size_t expected; } const cases[] = {
      {"abc", 2, 2}, {"abc", 5, 3}, {"a\xC3\xA9", 2, 1}, {"a\xC3\xA9", 3, 3},
      {"\xE6\x97\xA5x", 2, 0}, {"\xE6\x97\xA5x", 3, 3},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8BoundaryAtMost(c.text, std::strlen(c.text), c.limit), c.expected) << c.text;
}

}  // namespace

// This test does not use the fixture, so it saves and restores the global language itself.
TEST(InterfaceLanguage, OnlyLanguageFiveIsJapanese) {
  const int16_t saved = GetInterfaceLanguage();
  for (int16_t language : {0, 1, 4, 5, 6, 7}) {
    SetInterfaceLanguage(language);
    EXPECT_EQ(IsJapaneseInterface(), language == 5) << language;
  }
  SetInterfaceLanguage(saved);
}
