// Hyphenated lyric words through a voice line, with the French and English
// languages built into the application folder and the fragments of
// data/voice: each syllable's note entry holds that syllable's own sounds, so
// its vowel can start on its note. The vowel ending a syllable is not sung
// again at the start of the next one ("a-mi" is "a" then "m i").
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "foundation/files/app_folders_setup.h"
#include "foundation/folder_env.h"
#include "support/test_support.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/shipped_fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/singing_languages.h"
#include "voice/lyrics/sung_syllables.h"
#include "voice/synthesis/voice_lines.h"

namespace {

constexpr uint16_t kFrench = 1, kEnglish = 3;

SungSyllable Syllable(const std::u16string& text, uint16_t language, int32_t start) {
  SungSyllable s{};
  std::copy(text.begin(), text.end(), s.text);
  s.start = s.scoreStart = start;
  s.duration = 500;
  s.language = language;
  s.noteCount = 1;
  s.notes[0] = {67, 90, 90, 90, 0};
  return s;
}

// The entry's phonemes by their names in the language's table.
std::string Names(const SungNoteEntry& e) {
  const PhonemeTable* table = GetLanguagePhonemeTable(e.language);
  std::string out;
  for (const uint16_t* p = e.phonemes; *p; ++p) {
    std::string name(1, static_cast<char>(*p));
    if (table)
      for (const PhonemeEntry& row : *table)
        if (row.code == *p) name = row.sampaName;
    out += (out.empty() ? "" : " ") + name;
  }
  return out;
}

TEST(HyphenatedWords, EachSyllableSingsItsOwnSounds) {
  const std::string languages = CAVELO_APP_DIR "/Chorivox/Languages";
  struct stat info;
  if (stat((languages + "/fre-0").c_str(), &info) != 0 || stat((languages + "/eng-0").c_str(), &info) != 0)
    GTEST_SKIP() << "no French and English languages built in " << languages;
  FolderEnv env;
  std::filesystem::create_directories(env.App() + "Chorivox/Data");
  ASSERT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
  std::vector<FragmentTableRow> rows;
  std::string error;
  ASSERT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
  std::vector<BuiltFragment> built = BuildFragmentRecords(rows, true);
  WriteWholeFile(env.App() + "Chorivox/Data/VoiceFragments.vsv", WriteVoiceFragmentsText(built, 1));
  FreeBuiltFragments(&built);
  LoadSingingLanguagesFrom(languages.c_str());

  struct Case {
    uint16_t language;
    std::vector<std::u16string> syllables;
    std::vector<std::string> entries;
  };
  const Case cases[] = {
      {kFrench, {u"lu-", u"ne "}, {"l y", "n ?"}},
      {kFrench, {u"a-", u"mi "}, {"a", "m i"}},
      {kFrench, {u"Prê-", u"te-", u"moi "}, {"p R E", "t ?", "m w a"}},
      {kFrench, {u"Pier-", u"rot "}, {"p j E R", "o"}},
      {kFrench, {u"bel-", u"les "}, {"b E l", "?"}},
      {kEnglish, {u"Ma-", u"ry "}, {"m e", "r i:"}},
      {kEnglish, {u"lit-", u"tle "}, {"l I", "t @ l"}},
      {kEnglish, {u"twin-", u"kle "}, {"t w I N", "k @ l"}},
      {kEnglish, {u"lit-", u"tle ", u"star "}, {"l I", "t @ l", "s t A: r"}},
  };
  for (const Case& c : cases) {
    std::vector<SungSyllable> syllables;
    for (const std::u16string& s : c.syllables)
      syllables.push_back(Syllable(s, c.language, 500 * static_cast<int32_t>(syllables.size())));
    SCOPED_TRACE(c.entries.front());
    ASSERT_EQ(1, PrepareVoiceLine(nullptr, nullptr, c.language, syllables.data(),
                                  static_cast<int32_t>(syllables.size())));
    ASSERT_EQ(1u, VoiceLines().size());
    std::vector<std::string> got;
    for (const SungNoteEntry& e : VoiceLines()[0]->entries) got.push_back(Names(e));
    EXPECT_EQ(c.entries, got);
    FreeVoiceLines();
  }
  LoadSingingLanguagesFrom(nullptr);
}

}  // namespace
