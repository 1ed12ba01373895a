#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/phoneme_tables.h"

namespace {

PhonemeTable Read(const std::u16string& text, bool p2f) {
  PhonemeTable table;
  ReadPhonemeTableText(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), p2f, &table);
  return table;
}

std::string Row(const PhonemeEntry& e) {
  char code[16];
  std::snprintf(code, sizeof code, "%X/%X ", e.code, e.base);
  std::string row = code + std::string(e.sampaName, strnlen(e.sampaName, sizeof e.sampaName));
  for (int k = 0; k < kPhonemeFragmentNames && e.fragmentNames[k][0]; ++k)
    row += " " + std::string(e.fragmentNames[k], strnlen(e.fragmentNames[k], kFragmentNameSize));
  return row;
}

std::vector<std::string> Rows(const PhonemeTable& table) {
  std::vector<std::string> rows;
  for (const PhonemeEntry& e : table) rows.push_back(Row(e));
  return rows;
}

// Longer names get codes from 0x80 in file order, and sort first.
TEST(PhonemeTableRows, LongerNamesCountFrom0x80AndComeFirst) {
  EXPECT_EQ(Rows(Read(u"a A\naI a I\n@U @ U\n", false)),
            (std::vector<std::string>{"80/61 aI a I", "81/40 @U @ U", "61/61 a A"}));
  PhonemeEntry shorter{}, longer{};
  shorter.sampaName[0] = 'a';
  longer.sampaName[0] = 'a';
  longer.sampaName[1] = 'I';
  EXPECT_LT(ComparePhonemeNameLength(longer, shorter), 0);
  EXPECT_GT(ComparePhonemeNameLength(shorter, longer), 0);
  EXPECT_EQ(ComparePhonemeNameLength(shorter, shorter), 0);
}

// A phoneme-to-fragment row whose base is several characters keeps its code
// and ends there; one whose code is several characters is dropped.
TEST(PhonemeTableRows, PhonemeToFragmentRowsWithLongWords) {
  EXPECT_EQ(Rows(Read(u"a a a A1\nk kk k K1\nch c ch S1\n_ _ _ Q\nz\n", true)),
            (std::vector<std::string>{"61/61 a A1", "20/20 _ Q", "6B/0 ", "7A/0 "}));
}

}  // namespace
