#include "voice/rules/phoneme_calls.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "voice/languages/singing_languages.h"

namespace {

constexpr uint16_t kFrench = 1;

class PhonemeCalls : public ::testing::Test {
 protected:
  void SetUp() override { LoadSingingLanguagesFrom(CAVELO_TEST_FIXTURES "/Languages"); }
  void TearDown() override { LoadSingingLanguagesFrom(nullptr); }
  // The fixture's French table: ch (0x80, S1), aI (0x81, A1 I1), a (A1 A2), c (K1), S (S1)...
  const CharsetFragment fragments_[4] = {{"A1", 1, 120.9f}, {"A2", 0, 80.2f}, {"K1", 3, 40.0f}, {"I1", 2, 10.0f}};
  CharsetContext context_{fragments_, 4, nullptr};
};

std::string FirstName(const PhonemeEntry* e) {
  return e ? std::string(e->fragmentNames[0], strnlen(e->fragmentNames[0], kFragmentNameSize)) : "(none)";
}

TEST_F(PhonemeCalls, EntriesOfCodesAndOfFragmentNamesGivenDirectly) {
  struct Case {
    std::vector<uint16_t> text;
    uint16_t language;
    const char* first;  // the entry's first fragment name
    int advance;
  } cases[] = {
      {{'a', 'c', 0}, kFrench, "A1", 1},
      {{0x80, 0}, kFrench, "S1", 1},
      {{0x81, 'a', 0}, kFrench, "A1", 1},
      {{'q', 0}, kFrench, "(none)", 0},  // no such phoneme
      {{'a', 0}, 0, "(none)", 0},        // no language
      {{'+', 'X', 'Y', '+', 'a', 0}, kFrench, "XY", 3},
      {{0}, kFrench, "(none)", 0},
  };
  for (const Case& c : cases) {
    const uint16_t* p = c.text.data();
    const PhonemeEntry* e = FindPhonemeEntry(&context_, c.language, &p);
    EXPECT_EQ(FirstName(e), c.first) << "text starting with " << c.text[0];
    EXPECT_EQ(p - c.text.data(), c.advance) << "text starting with " << c.text[0];
  }
}

TEST_F(PhonemeCalls, SampaTextBecomesCodesLongestNameFirst) {
  const char* text = "aIcha";
  const char* p = text;
  EXPECT_EQ(MatchSampaName(&context_, kFrench, &p), 0x81);
  EXPECT_EQ(MatchSampaName(&context_, kFrench, &p), 0x80);
  EXPECT_EQ(MatchSampaName(&context_, kFrench, &p), 'a');
  EXPECT_EQ(*p, 0);
  EXPECT_EQ(MatchSampaName(&context_, kFrench, &p), 0);

  uint16_t codes[8];
  EXPECT_EQ(SampaToPhonemeCodes(&context_, kFrench, "aI q ch", codes, 8), 2);  // blanks and q start no name
  EXPECT_EQ(codes[0], 0x81);
  EXPECT_EQ(codes[1], 0x80);
  EXPECT_EQ(codes[2], 0);
  // The capacity holds the terminator.
  EXPECT_EQ(SampaToPhonemeCodes(&context_, kFrench, "aIcha", codes, 2), 1);
  EXPECT_EQ(codes[0], 0x81);
  EXPECT_EQ(codes[1], 0);
  // A text written as fragment names is copied as it stands.
  EXPECT_EQ(SampaToPhonemeCodes(&context_, kFrench, "+Q", codes, 8), 2);
  EXPECT_EQ(codes[0], '+');
  EXPECT_EQ(codes[1], 'Q');
  EXPECT_EQ(SampaToPhonemeCodes(&context_, 0, "a", codes, 8), 0);
}

TEST_F(PhonemeCalls, DurationIsTheFirstFragmentsAndVowelsAreKindZero) {
  // 'a' sings A1 (120.9) then A2: only the first counts, truncated.
  const uint16_t text[] = {'a', 0x81, 'q', 'c', 0};
  const uint16_t* p = text;
  EXPECT_EQ(PhonemeFragmentDuration(&context_, kFrench, &p), 120);
  EXPECT_EQ(PhonemeFragmentDuration(&context_, kFrench, &p), 120);
  EXPECT_EQ(PhonemeFragmentDuration(&context_, kFrench, &p), 0);  // unknown: skipped by one
  EXPECT_EQ(p, text + 3);
  EXPECT_EQ(PhonemeFragmentDuration(&context_, kFrench, &p), 40);
  EXPECT_EQ(PhonemeFragmentDuration(&context_, kFrench, &p), 0);
  EXPECT_EQ(p, text + 4);

  const uint16_t vowel[] = {'c', 'a', 0};
  const uint16_t none[] = {'c', 0x80, 0x81, 0};  // K1, S1, A1 + I1: no fragment of kind 0
  EXPECT_TRUE(PhonemesContainVowel(&context_, kFrench, vowel));
  EXPECT_FALSE(PhonemesContainVowel(&context_, kFrench, none));
  EXPECT_FALSE(PhonemesContainVowel(&context_, 0, vowel));
  CharsetContext noFragments{};
  EXPECT_FALSE(PhonemesContainVowel(&noFragments, kFrench, vowel));
}

}  // namespace
