// The front of a voice line: sung syllables joined into phrases and
// phonetized by the fixture languages, then grouped into note entries.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <filesystem>

#include "foundation/files/app_folders_setup.h"
#include "foundation/folder_env.h"
#include "support/test_support.h"
#include "voice/fragments/fragment_table.h"
#include "voice/fragments/shipped_fragment_table.h"
#include "voice/fragments/voice_fragments_file.h"
#include "voice/languages/singing_languages.h"
#include "voice/lyrics/sung_syllables.h"
#include "voice/phonetics/syllabic_schwa.h"
#include "voice/phonetics/text_to_phonemes.h"
#include "voice/rules/phoneme_calls.h"
#include "voice/synthesis/voice_lines.h"

namespace {

constexpr uint16_t kEnglish = 3;

SungSyllable Syllable(const std::u16string& text, int32_t start, int32_t duration, int16_t pitch = 60) {
  SungSyllable s{};
  std::copy(text.begin(), text.end(), s.text);
  s.start = s.scoreStart = start;
  s.duration = duration;
  s.language = kEnglish;
  if (pitch >= 0) {
    s.noteCount = 1;
    s.notes[0] = {pitch, 40, 80, 60, 0};
  }
  return s;
}

std::u16string Phonemes(const SungNoteEntry& e) {
  std::u16string s;
  for (const uint16_t* p = e.phonemes; *p; ++p) s.push_back(*p);
  return s;
}

class VoiceLinePhrases : public ::testing::Test {
 protected:
  void SetUp() override { LoadSingingLanguagesFrom(CAVELO_TEST_FIXTURES "/Phonetics"); }
  void TearDown() override { LoadSingingLanguagesFrom(nullptr); }
  std::vector<SungNoteEntry> Entries(const std::vector<SungSyllable>& syllables) {
    std::vector<SungNoteEntry> entries;
    PhonetizeSyllables(&context, nullptr, syllables.data(), static_cast<int32_t>(syllables.size()), &entries);
    return entries;
  }
  const CharsetFragment fragments[4] = {{"a", 0, 10}, {"e", 0, 10}, {"l", 4, 6}, {"s", 2, 8}};
  CharsetContext context{fragments, 4, nullptr};
};

TEST_F(VoiceLinePhrases, SyllablesBecomeEntriesAndAMelismaExtendsTheLast) {
  // "Hel-lo world" on three notes and a fourth note that goes on with "world".
  const std::vector<SungSyllable> syllables = {Syllable(u"Hel-", 0, 400), Syllable(u"lo ", 400, 400),
                                               Syllable(u"world", 800, 400, 62), Syllable(u"*", 1200, 400, 64)};
  const std::vector<SungNoteEntry> entries = Entries(syllables);
  ASSERT_EQ(3u, entries.size());
  for (int32_t i = 0; i < 3; i++) {
    SCOPED_TRACE(i);
    EXPECT_EQ(i, entries[i].note);
    EXPECT_FALSE(Phonemes(entries[i]).empty());
    EXPECT_EQ(syllables[i].start, entries[i].scoreStart);
    EXPECT_EQ(80, entries[i].pitches[0].velocity[0][1]);
  }
  EXPECT_TRUE(entries[0].firstSyllable);
  EXPECT_FALSE(entries[1].firstSyllable);
  EXPECT_TRUE(entries[1].endOfPhonetized);
  EXPECT_TRUE(entries[2].firstSyllable);
  EXPECT_TRUE(entries[2].endOfPhonetized);
  // The fourth note is a second pitch record of "world".
  ASSERT_EQ(2u, entries[2].pitches.size());
  EXPECT_EQ(800, entries[2].duration);
  EXPECT_NEAR(NoteFrequency(64, 0, 0), entries[2].pitches[1].frequency[0], 1e-3);
  EXPECT_EQ(u'h', Phonemes(entries[0])[0]);
}

TEST_F(VoiceLinePhrases, PunctuationEndsAPhraseAndALeadingMelismaHums) {
  const std::vector<SungSyllable> syllables = {Syllable(u"*", 0, 300), Syllable(u"sea,", 300, 400),
                                               Syllable(u"sail", 700, 400)};
  const std::vector<SungNoteEntry> entries = Entries(syllables);
  ASSERT_EQ(3u, entries.size());
  // Humming: the silent phoneme of a voice without settings.
  EXPECT_EQ(u"+Q", Phonemes(entries[0]));
  EXPECT_TRUE(entries[1].endOfPhrase);
  EXPECT_FALSE(entries[2].endOfPhrase);
  // A rest ending a phrase drops to 90 Hz.
  std::vector<SungNoteEntry> rest(1);
  PitchRecord r{};
  r.duration = 100;
  AddPitchRecord(&rest, r);
  MarkEndOfPhrase(&rest);
  EXPECT_FLOAT_EQ(90.0f, rest[0].pitches[0].frequency[0]);
}

TEST_F(VoiceLinePhrases, PhonemeOverrideIsUsedOnce) {
  std::vector<SungSyllable> syllables = {Syllable(u"la", 0, 400), Syllable(u"la", 400, 400)};
  std::strcpy(syllables[0].phonemeOverride, "+s+");
  const std::vector<SungNoteEntry> entries = Entries(syllables);
  ASSERT_EQ(2u, entries.size());
  EXPECT_EQ(u"+s+", Phonemes(entries[0]));
  EXPECT_NE(u"+s+", Phonemes(entries[1]));
}

// A paragraph's second line break stays in its syllable: the word after it
// is sung as without it.
TEST_F(VoiceLinePhrases, ALineBreakInASyllableIsNoLetter) {
  for (const char16_t* word : {u"hello ", u"the ", u"la "}) {
    const std::u16string plain = std::u16string(u",") + word;
    const std::u16string broken = std::u16string(u",\r") + word;
    const std::vector<SungNoteEntry> a = Entries({Syllable(u"la ", 0, 400), Syllable(plain, 400, 400)});
    const std::vector<SungNoteEntry> b = Entries({Syllable(u"la ", 0, 400), Syllable(broken, 400, 400)});
    ASSERT_EQ(a.size(), b.size());
    ASSERT_FALSE(a.empty());
    EXPECT_EQ(Phonemes(a.back()), Phonemes(b.back())) << std::string(plain.begin(), plain.end());
  }
}

// Spelled letters sung one after another ("I, Y, I."): each keeps its own
// diphthong; none is carried into the next letter as a vowel inside a word.
TEST_F(VoiceLinePhrases, SpelledLettersKeepTheirOwnVowels) {
  const char* spellings[] = {"aI", "waI", "aI"};
  std::vector<SungSyllable> syllables = {Syllable(u"@, ", 0, 500), Syllable(u"@, ", 500, 500),
                                         Syllable(u"@. ", 1000, 500)};
  for (size_t i = 0; i < syllables.size(); ++i) std::strcpy(syllables[i].phonemeOverride, spellings[i]);
  std::vector<SungNoteEntry> entries = Entries(syllables);
  ASSERT_EQ(3u, entries.size());
  std::vector<SyllabicSchwaEntry> views;
  for (SungNoteEntry& e : entries) views.push_back({e.phonemes, e.language, e.firstSyllable, e.endOfPhonetized});
  InsertSyllabicSchwa(&context, views.data(), static_cast<int32_t>(views.size()), nullptr, nullptr);
  for (size_t i = 0; i < entries.size(); ++i) {
    uint16_t codes[16] = {};
    const int32_t n = SampaToPhonemeCodes(&context, kEnglish, spellings[i], codes, 16);
    EXPECT_EQ(std::u16string(codes, codes + n), Phonemes(entries[i])) << spellings[i];
  }
}

TEST_F(VoiceLinePhrases, PreparedLinesJoinTheListOrSayTheDataIsMissing) {
  FolderEnv env;
  std::filesystem::create_directories(env.App() + "Chorivox/Data");
  ASSERT_EQ(CreateApplicationFolders(nullptr, 0), noErr);
  const std::vector<SungSyllable> syllables = {Syllable(u"la", 0, 500), Syllable(u"la", 500, 500, 64)};
  {
    AlertRecorder alerts;
    EXPECT_EQ(0, PrepareVoiceLine(nullptr, nullptr, kEnglish, syllables.data(), 2));
    ASSERT_FALSE(alerts.alerts.empty());
    EXPECT_NE(alerts.alerts.back().find("Can't find data voice"), std::string::npos) << alerts.alerts.back();
    EXPECT_TRUE(VoiceLines().empty());
  }
  std::vector<FragmentTableRow> rows;
  std::string error;
  ASSERT_TRUE(ReadShippedFragmentTable(&rows, &error)) << error;
  std::vector<BuiltFragment> built = BuildFragmentRecords(rows, true);
  WriteWholeFile(env.App() + "Chorivox/Data/VoiceFragments.vsv", WriteVoiceFragmentsText(built, 1));
  FreeBuiltFragments(&built);
  EXPECT_EQ(1, PrepareVoiceLine(nullptr, nullptr, kEnglish, syllables.data(), 2));
  ASSERT_EQ(1u, VoiceLines().size());
  const VoiceLine& line = *VoiceLines()[0];
  ASSERT_EQ(2u, line.entries.size());
  // Each "la": the consonant, then the vowel lasting to the note's end.
  std::vector<int32_t> sung;
  std::string names;
  for (const VoiceEvent& ev : line.voices[0]) {
    names += std::string(FragmentAt(&line.set, ev.fragment)->name) + " ";
    if (ev.fromNote && ev.entry >= 0 && (sung.empty() || sung.back() != ev.entry)) sung.push_back(ev.entry);
  }
  EXPECT_EQ((std::vector<int32_t>{0, 1}), sung) << names;
  EXPECT_EQ(0u, names.find("l ")) << names;
  FreeVoiceLines();
  EXPECT_TRUE(VoiceLines().empty());
}

TEST_F(VoiceLinePhrases, EveryNoteIsSungOnceAfterAContinuedVowel) {
  // "Ja!" held over a second note, then "Tra-" with a melisma note and "ra!":
  // each note's record belongs to one entry only, so the line keeps the
  // score's time. Read as a melisma, the '-' put between "*" and "Tra-"
  // gave "Tra"'s note to "Ja" as well.
  struct Case {
    std::vector<SungSyllable> syllables;
    std::vector<std::vector<int32_t>> records;  // the starts of each entry's records
  };
  const Case cases[] = {
      {{Syllable(u"Ja! ", 0, 500), Syllable(u"*", 500, 500), Syllable(u"Tra-", 1000, 500), Syllable(u"-", 1500, 500),
        Syllable(u"ra! ", 2000, 500)},
       {{0, 500}, {1000, 1500}, {2000}}},
      {{Syllable(u"la ", 0, 400), Syllable(u"*", 400, 400), Syllable(u"*", 800, 400), Syllable(u"sea", 1200, 400)},
       {{0, 400, 800}, {1200}}},
      {{Syllable(u"la", 0, 400), Syllable(u"*", 400, 400), Syllable(u"-", 800, 400), Syllable(u"sea", 1200, 400)},
       {{0, 400, 800}, {1200}}},
  };
  for (size_t c = 0; c < std::size(cases); c++) {
    SCOPED_TRACE(c);
    const std::vector<SungNoteEntry> entries = Entries(cases[c].syllables);
    ASSERT_EQ(cases[c].records.size(), entries.size());
    for (size_t e = 0; e < entries.size(); e++) {
      SCOPED_TRACE(e);
      std::vector<int32_t> starts;
      int32_t duration = 0;
      for (const PitchRecord& r : entries[e].pitches) {
        starts.push_back(r.start);
        duration += r.duration;
      }
      EXPECT_EQ(cases[c].records[e], starts);
      EXPECT_EQ(static_cast<int32_t>(cases[c].records[e].size()) * cases[c].syllables[0].duration, duration);
    }
  }
}

}  // namespace
