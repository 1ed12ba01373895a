#include "voice/phonetics/syllabic_schwa.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "voice/languages/singing_languages.h"

namespace {

constexpr uint16_t kEnglish = 3, kFrench = 1;

struct Entry {
  std::u16string phonemes;
  uint16_t language = kEnglish;
  bool startsWord = false;
  bool endsChunk = false;
};

class SyllabicSchwa : public ::testing::Test {
 protected:
  void SetUp() override { LoadSingingLanguagesFrom(CAVELO_TEST_FIXTURES "/Phonetics"); }
  void TearDown() override { LoadSingingLanguagesFrom(nullptr); }

  // The entries' phonemes after both passes, and which were split again.
  std::vector<std::u16string> Run(const std::vector<Entry>& entries) {
    buffers_.assign(entries.size(), std::vector<uint16_t>(kNoteEntryPhonemeSize, 0));
    std::vector<SyllabicSchwaEntry> views;
    for (size_t i = 0; i < entries.size(); ++i) {
      std::copy(entries[i].phonemes.begin(), entries[i].phonemes.end(), buffers_[i].begin());
      views.push_back({buffers_[i].data(), entries[i].language, entries[i].startsWord, entries[i].endsChunk});
    }
    splits_.clear();
    InsertSyllabicSchwa(&context_, views.data(), static_cast<int32_t>(views.size()),
                        [](void* user, int32_t index) { static_cast<std::vector<int32_t>*>(user)->push_back(index); },
                        &splits_);
    std::vector<std::u16string> out;
    for (const auto& b : buffers_) out.emplace_back(b.begin(), b.begin() + std::char_traits<char16_t>::length(reinterpret_cast<const char16_t*>(b.data())));
    return out;
  }

  const CharsetFragment fragments_[3] = {{"a", 0, 10}, {"I", 0, 10}, {"l", 4, 6}};
  CharsetContext context_{fragments_, 3, nullptr};
  std::vector<std::vector<uint16_t>> buffers_;
  std::vector<int32_t> splits_;
};

TEST_F(SyllabicSchwa, EnglishSyllabicConsonants) {
  struct Case {
    std::vector<Entry> in;
    std::vector<std::u16string> out;
  } cases[] = {
      // The consonant before the ending is looked for across the entries before.
      {{{u"tb", kEnglish, true}, {u"l"}}, {u"tb", u"@l"}},
      {{{u"ta", kEnglish, true, true}, {u"l"}}, {u"ta", u"l"}},
      {{{u"p", kEnglish, true}, {u"tlz"}}, {u"p", u"t@lz"}},
      {{{u"p", kEnglish, true}, {u"dns"}}, {u"p", u"d@ns"}},
      // n takes l before it, l does not take n.
      {{{u"p", kEnglish, true}, {u"ln"}}, {u"p", u"l@n"}},
      {{{u"p", kEnglish, true}, {u"nl"}}, {u"p", u"n@l"}},
      {{{u"p", kEnglish, true}, {u"rl"}}, {u"p", u"rl"}},
      // Only English, and not the first entry of a word.
      {{{u"p", kEnglish, true}, {u"tl", kFrench}}, {u"p", u"tl"}},
      {{{u"tl", kEnglish, true}}, {u"tl"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Run(c.in), c.out);
  Run({{u"tb", kEnglish, true}, {u"l"}});
  EXPECT_EQ(splits_, std::vector<int32_t>{1});
}

TEST_F(SyllabicSchwa, VowelCarriedIntoTheNextSyllable) {
  // "aI" is code 0x81 in the fixture table, its base 'a'.
  const std::u16string diphthong(1, u'\x81');
  EXPECT_EQ(Run({{u"k" + diphthong, kEnglish, true}, {u"t"}}), (std::vector<std::u16string>{u"ka", diphthong + u"t"}));
  EXPECT_EQ(splits_, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Run({{u"ka", kEnglish, true}, {u"t"}}), (std::vector<std::u16string>{u"ka", u"at"}));
  // A syllable with a vowel of its own keeps it first: the vowel before is
  // not sung again over its note.
  EXPECT_EQ(Run({{u"ka", kEnglish, true}, {u"tI"}}), (std::vector<std::u16string>{u"ka", u"tI"}));
  EXPECT_EQ(Run({{u"k" + diphthong, kEnglish, true}, {u"la"}}), (std::vector<std::u16string>{u"k" + diphthong, u"la"}));
  // A consonant at the end, a new word, the end of a chunk or no language: nothing moves.
  EXPECT_EQ(Run({{u"kt", kEnglish, true}, {u"t"}}), (std::vector<std::u16string>{u"kt", u"t"}));
  EXPECT_EQ(Run({{u"ka", kEnglish, true}, {u"t", kEnglish, true}}), (std::vector<std::u16string>{u"ka", u"t"}));
  EXPECT_EQ(Run({{u"ka", kEnglish, true, true}, {u"t"}}), (std::vector<std::u16string>{u"ka", u"t"}));
  EXPECT_EQ(Run({{u"ka", kEnglish, true}, {u"t", 0}}), (std::vector<std::u16string>{u"ka", u"t"}));
  EXPECT_TRUE(splits_.empty());
}

}  // namespace
