#include "voice/languages/lyrics_charsets.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "voice/languages/phoneme_tables.h"
#include "voice/languages/singing_languages.h"

namespace {

constexpr uint16_t kFrench = 1, kItalian = 7, kLatin = 5, kSpanish = 6;

std::vector<uint16_t> U(const char* text) {
  std::vector<uint16_t> units;
  for (const char* p = text; *p; ++p) units.push_back(static_cast<unsigned char>(*p));
  units.push_back(0);
  return units;
}

std::string Names(const PhonemeEntry& e) {
  std::string all;
  for (int k = 0; k < kPhonemeFragmentNames && e.fragmentNames[k][0]; ++k)
    all += std::string(e.fragmentNames[k], strnlen(e.fragmentNames[k], kFragmentNameSize)) + " ";
  return all;
}

class LyricsCharsets : public ::testing::Test {
 protected:
  void SetUp() override { LoadSingingLanguagesFrom(CAVELO_TEST_FIXTURES "/Languages"); }
  void TearDown() override { LoadSingingLanguagesFrom(nullptr); }
  const CharsetFragment fragments_[5] = {
      {"A1", 1, 120.9f}, {"A2", 0, 80.2f}, {"K1", 3, 40.0f}, {"S1", 3, 55.5f}, {"I1", 2, 10.0f}};
  CharsetContext context_{fragments_, 5, nullptr};
};

// The registry takes the folders named by a five-character code with its
// hyphen, each with its own phoneme table.
TEST_F(LyricsCharsets, LanguagesBringTheirPhonemeTables) {
  EXPECT_GE(FindLanguageIndex(kFrench), 0);
  EXPECT_GE(FindLanguageIndex(kItalian), 0);
  EXPECT_EQ(GetLanguageCharset(0), nullptr);
  EXPECT_EQ(GetLanguageCharset(3), nullptr);  // not installed
  const PhonemeTable* french = GetLanguageCharset(kFrench);
  ASSERT_NE(french, nullptr);
  ASSERT_EQ(french->size(), 7u);
  // Longer names first; in file order the longer names count from 0x80.
  EXPECT_STREQ((*french)[0].sampaName, "ch");
  EXPECT_EQ((*french)[0].code, 0x80);
  EXPECT_STREQ((*french)[1].sampaName, "aI");
  EXPECT_EQ((*french)[1].code, 0x81);
  EXPECT_EQ((*french)[2].code, 'a');
  EXPECT_EQ(Names((*french)[2]), "A1 A2 ");
  EXPECT_EQ((*french)[2].sampleWord[0], 'p');
  EXPECT_EQ(Names((*french)[0]), "S1 ");  // '#' ends the row
  // At most fifteen names a row, each of at most nine characters.
  const PhonemeEntry* o = nullptr;
  const PhonemeEntry* z = nullptr;
  for (const PhonemeEntry& e : *french) {
    if (e.code == 'o') o = &e;
    if (e.code == 'z') z = &e;
  }
  ASSERT_NE(o, nullptr);
  ASSERT_NE(z, nullptr);
  EXPECT_EQ(o->fragmentNames[14][0], 'O');
  EXPECT_EQ(o->fragmentNames[15][0], 0);
  EXPECT_STREQ(z->fragmentNames[0], "Zfragment");
  // The phoneme-to-fragment form: code, base ('_' a blank), name; a code of
  // several characters drops the row.
  const PhonemeTable* italian = GetLanguageCharset(kItalian);
  ASSERT_NE(italian, nullptr);
  ASSERT_EQ(italian->size(), 2u);
  EXPECT_EQ((*italian)[0].code, 'x');
  EXPECT_EQ((*italian)[0].base, ' ');
  EXPECT_STREQ((*italian)[0].sampaName, "ks");
  EXPECT_EQ((*italian)[1].code, ' ');
  // A UTF-16 table with its byte-order mark; names kept in Mac Roman.
  const PhonemeTable* latin = GetLanguageCharset(kLatin);
  ASSERT_NE(latin, nullptr);
  ASSERT_EQ(latin->size(), 2u);
  EXPECT_EQ((*latin)[0].code, 'e');
  EXPECT_EQ(static_cast<unsigned char>((*latin)[1].sampaName[0]), 0x8E);  // é in Mac Roman
  EXPECT_EQ((*latin)[1].code, 0xFF8E);                                   // taken as a signed byte
  // A damaged setup file and table: the language is there with what its
  // table holds, and the others are read as well.
  EXPECT_GE(FindLanguageIndex(8), 0);
  ASSERT_NE(GetLanguageCharset(8), nullptr);
  for (const PhonemeEntry& e : *GetLanguageCharset(8))
    EXPECT_LT(strnlen(e.sampaName, sizeof e.sampaName), sizeof e.sampaName);
  // A table file that is missing leaves the language without rows.
  const PhonemeTable* spanish = GetLanguageCharset(kSpanish);
  ASSERT_NE(spanish, nullptr);
  EXPECT_TRUE(spanish->empty());
}

TEST_F(LyricsCharsets, CharactersFindTheirEntriesAndLiteralsTheirFragment) {
  struct Case {
    const char* text;
    std::vector<std::string> walk;  // fragment lists of each entry returned, "-" none
    size_t stoppedAt;
  } cases[] = {
      {"ac", {"A1 A2 ", "K1 "}, 2},
      {"a?c", {"A1 A2 ", "-"}, 1},          // no entry: the position stays
      {"+AB+CD", {"AB ", "CD "}, 6},        // a literal runs to the next '+'
      {"+S+", {"S ", ""}, 3},               // a last '+' gives an empty literal
      {"+ABCDEFGHIJKL", {"ABCDEFGHI "}, 13},  // nine characters kept
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint16_t> text = U(c.text);
    const uint16_t* p = text.data();
    for (const std::string& expected : c.walk) {
      const PhonemeEntry* e = MapStringToCharset(&context_, kFrench, &p);
      if (expected == "-") {
        EXPECT_EQ(e, nullptr);
        break;
      }
      ASSERT_NE(e, nullptr);
      EXPECT_EQ(Names(*e), expected);
    }
    EXPECT_EQ(static_cast<size_t>(p - text.data()), c.stoppedAt);
  }
  const std::vector<uint16_t> a = U("a");
  const uint16_t* p = a.data();
  EXPECT_EQ(MapStringToCharset(&context_, 0, &p), nullptr);  // language 0
  EXPECT_EQ(MapStringToCharset(&context_, kFrench, &p)->code, 'a');
  EXPECT_EQ(context_.charset, GetLanguageCharset(kFrench));
}

TEST_F(LyricsCharsets, TextBecomesCodesByTheFirstMatchingByteForm) {
  struct Case {
    const char* text;
    std::vector<uint16_t> codes;
  } cases[] = {
      {"chat", {0x80, 'a'}},  // "ch" comes first in table order; 't' is skipped
      {"caI", {'c', 0x81}},
      {"", {}},
      {"qqq", {}},
      {"+ab", {'+', 'a', 'b'}},  // taken whole
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const std::vector<uint16_t> out = ConvertTextToCharsetCodes(&context_, kFrench, c.text);
    ASSERT_EQ(out.size(), std::strlen(c.text) + 1);
    std::vector<uint16_t> got;
    for (uint16_t u : out) {
      if (!u) break;
      got.push_back(u);
    }
    EXPECT_EQ(got, c.codes);
  }
  const char* text = "xyz";
  const char* p = text;
  EXPECT_EQ(MatchCharsetByteForm(&context_, kFrench, &p), 0);
  EXPECT_EQ(p, text);
}

TEST_F(LyricsCharsets, FragmentQuestionsReadTheVoicesFragments) {
  // 'a' stands for A1 (type 1) and A2 (type 0); 'c' only for K1 (type 3).
  EXPECT_TRUE(TextMapsToTypeZeroFragment(&context_, kFrench, U("ca").data()));
  EXPECT_FALSE(TextMapsToTypeZeroFragment(&context_, kFrench, U("cS").data()));
  EXPECT_FALSE(TextMapsToTypeZeroFragment(&context_, kFrench, U("").data()));
  EXPECT_FALSE(TextMapsToTypeZeroFragment(&context_, 0, U("a").data()));
  const std::vector<uint16_t> text = U("a?+A1+");
  const uint16_t* p = text.data();
  EXPECT_EQ(SumCharsetFragmentDurations(&context_, kFrench, &p), 120 + 80);
  EXPECT_EQ(SumCharsetFragmentDurations(&context_, kFrench, &p), 0);  // '?': no entry, one step on
  EXPECT_EQ(p - text.data(), 2);
  EXPECT_EQ(SumCharsetFragmentDurations(&context_, kFrench, &p), 120);  // the literal A1
  EXPECT_EQ(SumCharsetFragmentDurations(&context_, kFrench, &p), 0);    // the empty literal
}

// Damaged tables: a clear empty result, never a read past the data.
TEST(PhonemeTables, DamagedBytesGiveWhatTheyHold) {
  struct Case {
    std::string bytes;
    size_t rows;
  } cases[] = {
      {"", 0},
      {std::string("\xFF\xFE", 2), 0},       // a byte-order mark alone
      {std::string("\xFF\xFE" "a\0", 4), 1},  // one UTF-16 row
      {std::string("\xFF\xFE" "a\0b", 5), 1},  // a half unit at the end
      {std::string(300, 'x'), 1},            // a word cut at 254 units
      {std::string("a [") + std::string(80, 'w') + " F1\n", 1},  // an overlong sample word ends the row
      {std::string("\0\0\0\n#\n\x01\x02", 8), 1},  // taken as UTF-16: one row of unknown characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes.size());
    PhonemeTable table;
    ReadPhonemeTableBytes(reinterpret_cast<const uint8_t*>(c.bytes.data()), static_cast<int32_t>(c.bytes.size()),
                          false, &table);
    EXPECT_EQ(table.size(), c.rows);
    for (const PhonemeEntry& e : table) {
      EXPECT_LT(strnlen(e.sampaName, sizeof e.sampaName), sizeof e.sampaName);
      for (const auto& name : e.fragmentNames) EXPECT_LT(strnlen(name, kFragmentNameSize), size_t{kFragmentNameSize});
    }
  }
  PhonemeTable table;
  const std::string overlong = "a [" + std::string(80, 'w') + " F1\n";
  ReadPhonemeTableBytes(reinterpret_cast<const uint8_t*>(overlong.data()), static_cast<int32_t>(overlong.size()),
                        false, &table);
  ASSERT_EQ(table.size(), 1u);
  EXPECT_EQ(table[0].fragmentNames[0][0], 0);
  EXPECT_EQ(table[0].sampleWord[0], 0);
}

}  // namespace
