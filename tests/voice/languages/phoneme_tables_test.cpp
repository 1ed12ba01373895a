// The two phoneme table forms, as the language loader reads them.
#include "voice/languages/phoneme_tables.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

PhonemeTable Read(const std::string& text, bool p2f) {
  PhonemeTable table;
  ReadPhonemeTableBytes(reinterpret_cast<const uint8_t*>(text.data()), static_cast<int32_t>(text.size()), p2f, &table);
  return table;
}

TEST(PhonemeTableForms, SampaNamesGetTheirCodesInFileOrder) {
  const PhonemeTable table = Read("a A1\naI A1 I1\n@U @1 U1\n# comment\n\nb B1\n", false);
  ASSERT_EQ(table.size(), 4u);
  // The longer names first, each keeping the code of its place in the file.
  EXPECT_STREQ(table[0].sampaName, "aI");
  EXPECT_EQ(table[0].code, 0x80);
  EXPECT_STREQ(table[1].sampaName, "@U");
  EXPECT_EQ(table[1].code, 0x81);
  EXPECT_EQ(table[2].code, 'a');
  EXPECT_EQ(table[2].base, 'a');
  EXPECT_EQ(table[3].code, 'b');
  EXPECT_STREQ(table[0].fragmentNames[1], "I1");
  EXPECT_EQ(table[0].fragmentNames[2][0], 0);
}

TEST(PhonemeTableForms, PhonemeToFragmentRows) {
  struct Case {
    const char* text;
    size_t rows;
    uint16_t code, base;
    const char* name;
    const char* firstFragment;
  } cases[] = {
      {"x _ ks K1 S1", 1, 'x', ' ', "ks", "K1"},
      {"_ _ sp P1", 1, ' ', ' ', "sp", "P1"},
      {"xx y ks K1", 0, 0, 0, "", ""},  // a code of several characters: no row
      {"x yy ks K1", 1, 'x', 0, "", ""},  // a base of several characters ends the line; the row stays
      {"x", 1, 'x', 0, "", ""},
      {"x y ks # K1", 1, 'x', 'y', "ks", ""},
      {"x y ksxx K1", 1, 'x', 'y', "ksx", "K1"},  // the name keeps 3 characters
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    const PhonemeTable table = Read(c.text, true);
    ASSERT_EQ(table.size(), c.rows);
    if (!c.rows) continue;
    EXPECT_EQ(table[0].code, c.code);
    EXPECT_EQ(table[0].base, c.base);
    EXPECT_STREQ(table[0].sampaName, c.name);
    EXPECT_STREQ(table[0].fragmentNames[0], c.firstFragment);
  }
}

TEST(PhonemeTableForms, ASampleWordOf64CharactersEndsItsRow) {
  const PhonemeTable shorter = Read("a [" + std::string(63, 'w') + "] A1\n", false);
  ASSERT_EQ(shorter.size(), 1u);
  EXPECT_EQ(shorter[0].sampleWord[62], 'w');
  EXPECT_EQ(shorter[0].sampleWord[63], 0);
  EXPECT_STREQ(shorter[0].fragmentNames[0], "A1");
  const PhonemeTable longer = Read("a [" + std::string(64, 'w') + "] A1\n", false);
  ASSERT_EQ(longer.size(), 1u);
  EXPECT_EQ(longer[0].sampleWord[0], 0);
  EXPECT_EQ(longer[0].fragmentNames[0][0], 0);
}

}  // namespace
