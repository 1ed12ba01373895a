// The English rules built into the application folder against a table of
// common lyric words written for the program. The rules are learned from a
// lexicon at build time; without them (a build that did not make them) the
// test has nothing to measure.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "voice/languages/singing_languages.h"
#include "voice/phonetics/text_to_phonemes.h"

namespace {

constexpr uint16_t kEnglish = 3;

std::string Names(const uint16_t* phonemes) {
  const PhonemeTable* table = GetLanguagePhonemeTable(kEnglish);
  std::string out;
  for (int32_t k = 0; phonemes[k]; ++k) {
    if (phonemes[k] == ' ') continue;
    std::string name(1, static_cast<char>(phonemes[k]));
    for (const PhonemeEntry& e : *table)
      if (e.code == phonemes[k]) name = e.sampaName;
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

TEST(EnglishLyricWords, MostAreSungAsWritten) {
  const std::string folder = CAVELO_APP_DIR "/Chorivox/Languages";
  struct stat info;
  if (stat((folder + "/eng-0/eng-0-rules.dic").c_str(), &info) != 0)
    GTEST_SKIP() << "no English rules built in " << folder;
  LoadSingingLanguagesFrom(folder.c_str());
  std::ifstream in(CAVELO_TEST_FIXTURES "/lyric-words/english.tsv");
  ASSERT_TRUE(in);
  std::string line;
  int32_t words = 0, alike = 0;
  std::string misses;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    const size_t tab = line.find('\t');
    ASSERT_NE(tab, std::string::npos) << line;
    std::vector<uint16_t> word(line.begin(), line.begin() + static_cast<std::ptrdiff_t>(tab));
    word.push_back(0);
    std::vector<uint16_t> phonemes(kPhonemeOutputSize, 0);
    uint16_t liaison[kLiaisonSize] = {};
    ASSERT_EQ(PhonetizeLyrics(nullptr, kEnglish, word.data(), nullptr, nullptr, nullptr, nullptr, phonemes.data(),
                              liaison),
              1);
    ++words;
    const std::string got = Names(phonemes.data());
    if (got == line.substr(tab + 1)) ++alike;
    else misses += "  " + line + " -> " + got + "\n";
  }
  LoadSingingLanguagesFrom(nullptr);
  EXPECT_GE(words, 300);
  // Nineteen of twenty at least.
  EXPECT_GE(alike * 100, words * 95) << alike << " of " << words << " alike; the others:\n" << misses;
  std::printf("English lyric words alike: %d of %d\n", alike, words);
}

}  // namespace
