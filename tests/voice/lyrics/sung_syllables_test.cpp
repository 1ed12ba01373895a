// Sung syllables: lyric characters cleaned, bracket commands, syllables
// matched to notes and chords, rests, melismas and generated lyrics.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "score/links/element_links.h"
#include "score/objects/staff_objects.h"
#include "score/objects/velocity_curves.h"
#include "score/symbol_attributes.h"
#include "score/score_record.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "support/test_support.h"
#include "text/lyrics_test_support.h"
#include "text/staff_texts/text_bands.h"
#include "voice/languages/singing_languages.h"
#include "foundation/memory/memory.h"
#include "text/chords/note_rules.h"
#include "voice/lyrics/sung_syllables.h"
#include "voice/sung_staves.h"
#include "voice/presets/voice_parameters.h"
#include "voice/presets/voice_record.h"

namespace {

constexpr int32_t kQ = 40320;

std::string Ascii(const uint16_t* units) {
  std::string out;
  for (const uint16_t* p = units; *p; ++p) out.push_back(*p < 128 ? static_cast<char>(*p) : '?');
  return out;
}
const uint16_t* P(const std::u16string& s) { return reinterpret_cast<const uint16_t*>(s.data()); }

uint16_t LanguageId(const char* code) { return GetLanguageIdAt(FindLanguageIndexByCode(code)); }

// What NextSungChar makes of a whole text: dropped characters left out.
std::u16string Cleaned(const std::u16string& text, int32_t mode, std::string* capitals = nullptr) {
  const uint16_t* cursor = P(text);
  const uint16_t* end = cursor + text.size();
  std::u16string out;
  uint16_t previous = 0;
  while (cursor < end) {
    bool capital = false;
    const uint16_t c = NextSungChar(&cursor, end, previous, mode, &capital);
    if (!c) continue;
    previous = c;
    out.push_back(static_cast<char16_t>(c));
    if (capitals) capitals->push_back(capital ? '^' : '.');
  }
  return out;
}

TEST(SungChars, TypographyIsCleanedForSinging) {
  const struct {
    std::u16string text;
    std::u16string cleaned;
  } cases[] = {
      {u"\u00ABoui\u00BB", u"oui"},
      {u"\"(so)\u201Cit\u201D goes\u2026", u"soit goes"},
      {u"l\u2019eau l\u00B4air l=or l\u2018un", u"l'eau l'air l'or l'un"},
      {u"a{hidden}b", u"ab"},
      {u"a{to the bracket]b", u"a]b"},
      {u"a{never closed", u"a"},
      {u"a}b", u"ab"},
      {u"pay $5", u"pay 5"},
      {u"$(field (inner) text)after", u"after"},
      {u"one\rtwo", u"one,two"},
      {u"one\r\rtwo", u"one,\rtwo"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.cleaned, Cleaned(c.text, kLyricModePunctuation)) << Ascii(P(c.text));
}

TEST(SungChars, CapitalsAreFlaggedOnlyWhenCapitalsMarkPhrases) {
  std::string flags;
  EXPECT_EQ(u"Go Now", Cleaned(u"Go Now", kLyricModeCapitals, &flags));
  EXPECT_EQ("^..^..", flags);
  flags.clear();
  Cleaned(u"Go Now", kLyricModePunctuation, &flags);
  EXPECT_EQ("......", flags);
}

TEST(SungChars, PrefixesCompareWithoutCaseOrAccents) {
  const struct {
    std::u16string text;
    const char* macRoman;
    int32_t n;
    int32_t result;
  } cases[] = {
      {u"scat:da", "SCAT:", 5, 0},
      {u"Choir:3", "choir:", 6, 0},
      {u"ETE", "\x8E" "t\x8E", 3, 0},    // Mac Roman accents are folded
      {u"\u00E9t\u00E9", "ETE", 3, 1},  // the lyric's own are not
      {u"abc", "abd", 3, -1},
      {u"abd", "abc", 3, 1},
      {u"abc", "abd", 2, 0},
      {u"abc", "abc", 0, -1},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.result, ComparePrefixNoCase(P(c.text), c.macRoman, c.n)) << c.macRoman << " " << c.n;
  EXPECT_EQ(-1, ComparePrefixNoCase(nullptr, "a", 1));
  EXPECT_EQ(-1, ComparePrefixNoCase(P(u"a"), nullptr, 1));
}

TEST(SungChars, PhraseMarksAreClassifiedByTheirDensity) {
  const struct {
    std::string text;
    int32_t mode;
  } cases[] = {
      {"one two, three four.", kLyricModePunctuation},
      {"one two\rthree four\r", kLyricModeLineBreaks},
      {"Rain falls on the roof Wind blows on the hill", kLyricModeCapitals},
      {"NO WAY out here", kLyricModeNone},  // capitals in a row are no phrase marks
      {"la la la la", kLyricModeNone},
      {"", kLyricModeNone},
  };
  for (const auto& c : cases)
    EXPECT_EQ(c.mode, ClassifyPhraseMarks(c.text.data(), static_cast<int32_t>(c.text.size()))) << c.text;
}

// AddSungSyllable alone, with the shipped languages.
class SungSyllableText : public ::testing::Test {
 protected:
  void SetUp() override {
    LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
    english_ = LanguageId("eng-0");
    french_ = LanguageId("fre-0");
    ASSERT_NE(0, english_);
    ASSERT_NE(0, french_);
    records_ = NewHandleClearTagged(0, kSungSyllablesTag);
    state_.language = english_;
  }
  void TearDown() override {
    FreeSungSyllables(records_);
    LoadSingingLanguagesFrom(nullptr);
  }
  const SungSyllable& Add(const std::u16string& text, bool previousIsRest = false) {
    SungNoteInput note;
    note.pitches[0] = 60;
    note.previousIsRest = previousIsRest;
    AddSungSyllable(nullptr, records_, note, P(text), static_cast<int32_t>(text.size()), &state_, false);
    return *SungSyllableAt(records_, SungSyllableCount(records_) - 1);
  }
  uint16_t english_ = 0, french_ = 0;
  SungSyllables records_ = nullptr;
  SungTextState state_;
};

TEST_F(SungSyllableText, CharactersAreTidiedAndWordsSeparated) {
  const struct {
    std::u16string text;
    std::string stored;
  } cases[] = {
      {u"hel-", "hel-"},
      {u"lo ", "lo "},
      {u"two  blanks", "two blanks"},  // after "lo " no blank goes in front; after "blanks" one does
      {u"a_b*c9d", " a b c d"},
      {u"\u0152il \u0153uvre", " OEil oeuvre"},
      {u"stop.-on", " stop.on"},
  };
  state_.previousEndedWord = true;
  for (const auto& c : cases) {
    const SungSyllable& r = Add(c.text);
    EXPECT_EQ(c.stored, Ascii(r.text)) << Ascii(P(c.text));
  }
}

TEST_F(SungSyllableText, BracketCommandsAreTakenOutAndApplied) {
  const SungSyllable& fr = Add(u"[!fr]bon ");
  EXPECT_EQ(french_, fr.language);
  EXPECT_EQ("bon ", Ascii(fr.text));
  EXPECT_EQ(french_, Add(u"jour ").language) << "the switch holds for the syllables after it";
  EXPECT_EQ(french_, Add(u"[!xx]rien ").language) << "no installed language has that name";
  EXPECT_EQ(english_, Add(u"[!en]back ").language);

  const SungSyllable& choir = Add(u"[choir:3]all ");
  EXPECT_EQ(1, choir.choirFlag);
  EXPECT_EQ(3, choir.choirValue);
  const SungSyllable& next = Add(u"sing ");
  EXPECT_EQ(1, next.choirFlag);
  EXPECT_EQ(3, next.choirValue);

  const SungSyllable& comment = Add(u"[%a note to self]word ");
  EXPECT_EQ("word ", Ascii(comment.text));
  EXPECT_STREQ("", comment.phonemeOverride);

  const SungSyllable& sounds = Add(u"[#h@'loU] ");
  EXPECT_EQ("@ ", Ascii(sounds.text)) << "sung from the override alone";
  EXPECT_STREQ("h@'loU", sounds.phonemeOverride);
  const SungSyllable& both = Add(u"[#wVn]one ");
  EXPECT_EQ("one ", Ascii(both.text));
  EXPECT_STREQ("wVn", both.phonemeOverride);
  const SungSyllable& cleared = Add(u"[#wVn][other]one ");
  EXPECT_STREQ("", cleared.phonemeOverride) << "another bracket clears the override";
  const SungSyllable& dollar = Add(u"[$#tu:]");
  EXPECT_STREQ("tu:", dollar.phonemeOverride);
}

TEST_F(SungSyllableText, AnOverlongOverrideIsCutAtItsField) {
  const std::u16string text = u"[#" + std::u16string(300, u'a') + u"]";
  const SungSyllable& r = Add(text);
  EXPECT_EQ(std::string(kPhonemeOverrideCapacity - 1, 'a'), std::string(r.phonemeOverride));
  EXPECT_EQ("@ ", Ascii(r.text));
}

TEST_F(SungSyllableText, ALetterStandingAloneIsSpelled) {
  // The letter becomes "@" and what ends it stays, so that the next word
  // does not join it.
  struct Case {
    const char16_t* text;
    const char* sung;
    const char* override;
  } cases[] = {
      {u"B. ", "@. ", "bi:"},
      {u"I ", "@ ", "aI"},
      {u"Y, ", "@, ", "waI"},
  };
  for (const Case& c : cases) {
    const SungSyllable& r = Add(c.text);
    EXPECT_EQ(c.sung, Ascii(r.text)) << Ascii(P(c.text));
    EXPECT_STREQ(c.override, r.phonemeOverride) << Ascii(P(c.text));
  }
  const SungSyllable& word = Add(u"Be. ");
  EXPECT_EQ("Be. ", Ascii(word.text));
  EXPECT_STREQ("", word.phonemeOverride);
  const SungSyllable& apostrophe = Add(u"I'm ");
  EXPECT_EQ("I'm ", Ascii(apostrophe.text));
}

TEST_F(SungSyllableText, ANoteWithoutWordsHumsAfterARestAndHoldsTheVowelOtherwise) {
  Add(u"la");
  const SungSyllable& held = Add(u" ");
  EXPECT_EQ("*", Ascii(held.text));
  EXPECT_EQ("la ", Ascii(SungSyllableAt(records_, 0)->text)) << "the previous word is ended";
  const SungSyllable& hum = Add(u" ", true);
  EXPECT_EQ("@ ", Ascii(hum.text));
  EXPECT_STREQ("+Q", hum.phonemeOverride);
}

TEST_F(SungSyllableText, AHyphenCarriesOverANoteWithoutWords) {
  Add(u"glo-");
  EXPECT_EQ("-", Ascii(Add(u" ").text));
  EXPECT_EQ("-", Ascii(Add(u" ").text));
  EXPECT_EQ("ri ", Ascii(Add(u"ri ").text));
}

TEST_F(SungSyllableText, OverlongTextsAreCut) {
  const SungSyllable& r = Add(std::u16string(200, u'o'));
  EXPECT_EQ(kSungTextMax, static_cast<int32_t>(Ascii(r.text).size()));
}

// Whole staves.
class SungLyrics : public LyricsTest {
 protected:
  void SetUp() override {
    LyricsTest::SetUp();
    LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
  }
  void TearDown() override {
    FreeSungSyllables(records_);
    LoadSingingLanguagesFrom(nullptr);
    LyricsTest::TearDown();
  }
  StaffHandle Staff(int32_t measures, const std::vector<std::pair<int32_t, int32_t>>& notes,
                    const std::vector<int32_t>& pitches, uint32_t kind = kStandardStaff) {
    builder_->Measures(measures);
    StaffHandle staff = builder_->AddStaff(kind);
    for (size_t i = 0; i < notes.size(); ++i)
      builder_->Note(staff, notes[i].first, i < pitches.size() ? pitches[i] : 60, notes[i].second);
    builder_->Refresh();
    (*staff)->textBands.lyricsBandOn = 1;
    TextBand& band = (*staff)->textBands.lyricsBand;
    band.style.tsFont = font_;
    band.style.tsSize = 12;
    (*staff)->voiceLanguage = LanguageId("eng-0");
    ComputeTextBandHeight(staff, 1);
    return staff;
  }
  void Lyric(StaffHandle staff, int32_t measure, const char* text) {
    ASSERT_GE(SetStaffTextAt(staff, measure, 0, 1, text, nullptr), 0);
    ASSERT_EQ(text, TextAt(staff, measure, 0));
  }
  std::vector<std::string> Texts() {
    std::vector<std::string> out;
    for (int32_t i = 0; i < SungSyllableCount(records_); ++i) out.push_back(Ascii(SungSyllableAt(records_, i)->text));
    return out;
  }
  void Prepare(StaffHandle staff, bool keep = false) {
    FreeSungSyllables(records_);
    records_ = PrepareSungLyrics(builder_->document(), staff, &count_, keep);
  }
  int32_t Ms(int32_t tick) { return static_cast<int32_t>(PositionToTime(score(), tick, false)); }
  const SungSyllable& At(int32_t i) { return *SungSyllableAt(records_, i); }
  SungSyllables records_ = nullptr;
  int32_t count_ = 0;
};

TEST_F(SungLyrics, SyllablesFollowTheirNotes) {
  StaffHandle staff = Staff(2, {{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}, {4 * kQ, 4 * kQ}}, {60, 62, 64, 65, 67});
  Lyric(staff, 0, "Hel-lo world");
  Lyric(staff, 1, "again");
  Prepare(staff);
  ASSERT_NE(nullptr, records_);
  // Capitals mark the phrases here: '$' goes before a capitalised word.
  EXPECT_EQ((std::vector<std::string>{"$Hel-", "lo ", "world ", "*", "again"}), Texts());
  EXPECT_EQ(5, count_);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(Ms(i * kQ), At(i).start) << i;
    EXPECT_EQ(Ms(i * kQ), At(i).scoreStart) << i;
    EXPECT_EQ(1, At(i).noteCount);
  }
  EXPECT_EQ(64, At(2).notes[0].pitch);
  EXPECT_EQ(At(3).start - At(2).start, At(2).duration) << "world ends where the held vowel starts";
  EXPECT_EQ(Ms(8 * kQ) - Ms(4 * kQ), At(4).duration);
  EXPECT_EQ(-1, At(0).glideRate);
}

TEST_F(SungLyrics, AStaffNotYetSetUpSingsInTheLanguageItsSetUpGives) {
  // An imported score's staff has no language before its set-up: its
  // syllables take the one the set-up would give, an installed language,
  // never id 0 (whose phonemes no fragment table knows: the line was silent).
  StaffHandle staff = Staff(1, {{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}}, {60, 62, 64, 65});
  (*staff)->voiceLanguage = 0;
  Lyric(staff, 0, "the wa-ter is");
  Prepare(staff);
  ASSERT_EQ(4, SungSyllableCount(records_));
  const uint16_t expected = SungStaffLanguage(staff);
  EXPECT_NE(0, ValidateLanguageId(expected));
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(expected, At(i).language) << i;
  EXPECT_EQ(0, (*staff)->voiceLanguage) << "preparing leaves the staff's own setting alone";
}

TEST_F(SungLyrics, MeasuresAreSungInPlayOrderWithTheVerseOfEachPlaying) {
  // Two measures played twice (a repeat): the second playing of the first
  // measure sings its second verse, the second measure its only verse again,
  // each at its play time.
  StaffHandle staff = Staff(2, {{0, 2 * kQ}, {2 * kQ, 2 * kQ}, {4 * kQ, 4 * kQ}}, {60, 62, 64});
  Lyric(staff, 0, "one two");
  Lyric(staff, 1, "three.");
  ASSERT_GE(SetStaffTextAt(staff, 0, 1, 1, "four five", nullptr), 0);
  ScoreHandle s = score();
  const int32_t measure = GetMeasureDuration(s, 0);
  const PlayOrderItem items[] = {{0, 0, 0, 0}, {measure, 0, 1, measure}, {2 * measure, 1, 0, 0},
                                 {3 * measure, 1, 1, measure}};
  Handle order = NewHandleClearTagged(sizeof items, MakeTag("play"));
  ASSERT_NE(nullptr, order);
  std::memcpy(*order, items, sizeof items);
  (*s)->playOrder = reinterpret_cast<PlayOrderItem**>(order);
  (*s)->playOrderCount = 4;
  (*s)->playOrderOn = 1;
  Prepare(staff);
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(6u, texts.size());
  EXPECT_EQ("four ", texts[3].substr(texts[3].find_first_not_of("$, ")));
  EXPECT_EQ(texts[2], texts[5]);
  const int32_t twice = static_cast<int32_t>(PositionToTime(s, 2 * measure, true));
  EXPECT_EQ(twice, At(3).scoreStart);
  EXPECT_EQ(static_cast<int32_t>(PositionToTime(s, 3 * measure, true)), At(5).scoreStart);
  EXPECT_LT(At(2).scoreStart, At(3).scoreStart);
  EXPECT_EQ(62, At(4).notes[0].pitch);
  (*s)->playOrder = nullptr;
  (*s)->playOrderCount = 0;
  DisposeHandle(order);
}

TEST_F(SungLyrics, AFiveNoteChordIsSungOnItsFirstFourHighestFirst) {
  StaffHandle staff = Staff(1, {}, {});
  builder_->Chord(staff, 0, {60, 64, 67, 72, 76}, 4 * kQ);
  builder_->Refresh();
  // The chord's notes in an order of their own: the fifth one is left out.
  const int32_t stored[] = {64, 76, 60, 72, 67};
  for (int32_t i = 0; i < 5; ++i) GetStaffSymbol(staff, i)->pitch = static_cast<int8_t>(stored[i]);
  Lyric(staff, 0, "ah");
  Prepare(staff);
  ASSERT_EQ(1, SungSyllableCount(records_));
  ASSERT_EQ(4, At(0).noteCount);
  std::vector<int32_t> pitches;
  for (int32_t i = 0; i < 4; ++i) pitches.push_back(At(0).notes[i].pitch);
  EXPECT_EQ((std::vector<int32_t>{76, 72, 64, 60}), pitches);
}

TEST_F(SungLyrics, TheVoiceTransposesEveryNote) {
  StaffHandle staff = Staff(1, {{0, 4 * kQ}}, {60});
  (*staff)->voiceParameters = NewHandleClearTagged(sizeof(VoiceParameters), MakeTag("Voix"));
  VoiceParameters* voice = StaffVoiceParametersOf(staff);
  ASSERT_NE(nullptr, voice);
  voice->decalageDemiTon = 2;
  voice->decalageOctave = -1;
  voice->timeShiftMax = 0;
  Lyric(staff, 0, "oh");
  Prepare(staff);
  ASSERT_EQ(1, SungSyllableCount(records_));
  EXPECT_EQ(60 + 2 - 12, At(0).notes[0].pitch);
  FreeStaffVoiceParameters(staff);
}

TEST_F(SungLyrics, ARestOfMoreThan250MsBreaksPunctuatedPhrases) {
  // Two quarters and a half rest, then a quarter in the next measure.
  const std::vector<std::pair<int32_t, int32_t>> notes = {{0, kQ}, {kQ, kQ}, {4 * kQ, kQ}};
  ASSERT_GT(Ms(4 * kQ) - Ms(2 * kQ), 250) << "the tempo makes the rest long enough";
  const struct {
    const char* first;
    const char* second;
    std::vector<std::string> texts;
  } cases[] = {
      {"one two", "three.", {"one ", "two,", " three."}},
      {"one two,", "three.", {"one ", "two,", " three."}},  // never a second ','
      {"la la", "la", {"la ", "la", " la"}},                // no marks: nothing is added
  };
  for (const auto& c : cases) {
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Staff(2, notes, {60, 62, 64});
    Lyric(staff, 0, c.first);
    Lyric(staff, 1, c.second);
    Prepare(staff);
    EXPECT_EQ(c.texts, Texts()) << c.first;
  }
}

TEST_F(SungLyrics, ScatListsSingByDegreeUntilNoScat) {
  // C, D, E, C | C.
  StaffHandle staff = Staff(2, {{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}, {4 * kQ, 4 * kQ}}, {60, 62, 64, 72, 60});
  Lyric(staff, 0, "[scat:da,du;ba]");
  Lyric(staff, 1, "[noscat]");
  Prepare(staff);
  const std::vector<std::string> texts = Texts();
  ASSERT_EQ(5u, texts.size());
  EXPECT_TRUE(texts[0] == "da " || texts[0] == "du ") << texts[0];
  EXPECT_EQ("ba ", texts[1]);
  EXPECT_EQ("*", texts[2]) << "degree 2 has nothing: the vowel goes on";
  EXPECT_TRUE(texts[3] == "da " || texts[3] == "du ") << texts[3];
  EXPECT_EQ("*", texts[4]) << "after [noscat] a note without words holds the vowel";
}

TEST_F(SungLyrics, ANoteWithoutWordsAfterARestHums) {
  StaffHandle staff = Staff(1, {{0, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}}, {60, 62, 64});
  Lyric(staff, 0, "la");
  Prepare(staff);
  EXPECT_EQ((std::vector<std::string>{"la", "@ ", "*"}), Texts());
  EXPECT_STREQ("+Q", At(1).phonemeOverride);
}

TEST_F(SungLyrics, AStaffWithoutWordsIsNotSung) {
  StaffHandle staff = Staff(1, {{0, kQ}}, {60});
  (*staff)->textBands.lyricsBandOn = 0;
  Prepare(staff);
  EXPECT_EQ(nullptr, records_);
}

TEST_F(SungLyrics, GeneratedLyricsLeaveTheStaffUnlessKept) {
  for (bool keep : {false, true}) {
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Staff(1, {{0, kQ}, {kQ, kQ}}, {60, 62});
    Prepare(staff, keep);
    EXPECT_EQ((std::vector<std::string>{"$La ", "$La "}), Texts()) << keep;
    EXPECT_EQ(keep ? 1 : 0, CountStaffTextsOfKind(staff, 1)) << keep;
    EXPECT_EQ(keep ? "La La " : "", TextAt(staff, 0, 0));
  }
}

TEST_F(SungLyrics, ABracketedFirstLyricBecomesTheScatText) {
  StaffHandle staff = Staff(1, {{0, kQ}, {kQ, kQ}}, {60, 62});
  Lyric(staff, 0, "[doo]");
  Prepare(staff);
  EXPECT_EQ((std::vector<std::string>{"$Doo ", "$Doo "}), Texts());
  EXPECT_EQ("[doo]", TextAt(staff, 0, 0)) << "the staff's own lyric is put back";
}

TEST_F(SungLyrics, ATextStaffIsSpokenPhraseByPhrase) {
  StaffHandle staff = Staff(1, {}, {}, 3);
  (*staff)->voiceLanguage = LanguageId("eng-0");
  Lyric(staff, 0, "Good day. How are [skip]you? Fine");
  Prepare(staff);
  ASSERT_NE(nullptr, records_);
  EXPECT_EQ((std::vector<std::string>{"Good day.", " How are you?", " Fine"}), Texts());
  const int32_t span = Ms(GetMeasureStartTime(score(), 1)) - Ms(0);
  int32_t total = 0;
  for (int32_t i = 0; i < SungSyllableCount(records_); ++i) {
    EXPECT_EQ(1, At(i).textStaff);
    EXPECT_EQ(0, At(i).noteCount);
    EXPECT_EQ(Ms(0) + total, At(i).start) << i;
    total += At(i).duration;
  }
  EXPECT_LE(span - 3, total);
  EXPECT_LE(total, span);
}

}  // namespace

namespace {

TEST_F(SungLyrics, NotesUnderASlurOnASungStaffAreMelismaNotes) {
  StaffHandle staff = Staff(1, {{0, kQ}, {kQ, kQ}, {2 * kQ, kQ}, {3 * kQ, kQ}}, {62, 64, 65, 67}, 9);
  ASSERT_EQ(1, ConnectElements(staff, 0, staff, 2, kLinkSlur));
  Lyric(staff, 0, "Ky- ri");
  Prepare(staff);
  const std::vector<std::string> texts = Texts();
  EXPECT_EQ((std::vector<std::string>{"$Ky-", "-", "-", " ri"}), texts) << "the slurred notes take no syllable";
  ASSERT_EQ(4u, texts.size());
  EXPECT_EQ(64, At(1).notes[0].pitch);
  EXPECT_EQ(65, At(2).notes[0].pitch);
  EXPECT_EQ(At(0).start + At(0).duration, At(1).start) << "each melisma note follows the one before";
  EXPECT_EQ(At(1).start + At(1).duration, At(2).start);
}

}  // namespace

namespace {

TEST_F(SungLyrics, NoteRulesSetTheSungVelocity) {
  const struct {
    uint8_t range;
    uint8_t fixed;
    int16_t x1, x2, y1, y2;
    uint8_t noteVelocity;
    uint8_t sung;
  } cases[] = {
      {0, 255, 0, 0, 0, 0, 80, 80},      // 255 keeps the note's velocity
      {0, 100, 0, 0, 0, 0, 80, 100},     // a fixed velocity
      {1, 0, 0, 127, 40, 80, 64, 60},    // mapped between two points
      {1, 0, 0, 100, 0, 500, 64, 127},   // limited to 127
      {1, 0, 0, 100, 0, -500, 64, 0},    // and to 0
      {1, 0, 50, 50, 70, 90, 50, 70},    // one input: the first output
  };
  for (const auto& c : cases) {
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Staff(1, {{0, 4 * kQ}}, {60});
    GetStaffSymbol(staff, 0)->velocity = c.noteVelocity;
    AddNoteRule(staff);
    NoteRule* rule = GetNoteRule(staff, 0);
    rule->pitch = 60;
    rule->velocityRange = c.range;
    rule->velocity = c.fixed;
    rule->velocityLow = c.x1;
    rule->velocityHigh = c.x2;
    rule->velocityOutLow = c.y1;
    rule->velocityOutHigh = c.y2;
    Lyric(staff, 0, "ah");
    Prepare(staff);
    ASSERT_EQ(1, SungSyllableCount(records_));
    EXPECT_EQ(c.sung, At(0).notes[0].velocityStart) << int(c.fixed) << " " << c.y2;
    EXPECT_EQ(c.sung, At(0).notes[0].velocityMiddle);
    EXPECT_EQ(c.sung, At(0).notes[0].velocityEnd);
  }
}

}  // namespace

namespace {

TEST_F(SungLyrics, AShortSilenceIsSungLegato) {
  // The first note is played for half its length: a gap before the second.
  const struct {
    int16_t minSilence;  // tens of ms
    bool legato;
  } cases[] = {{0, false}, {10, false}, {200, true}};
  for (const auto& c : cases) {
    builder_ = std::make_unique<ScoreBuilder>();
    StaffHandle staff = Staff(1, {{0, kQ}, {kQ, kQ}}, {60, 62});
    GetStaffSymbol(staff, 0)->playPercent = 50;
    (*staff)->voiceParameters = NewHandleClearTagged(sizeof(VoiceParameters), MakeTag("Voix"));
    StaffVoiceParametersOf(staff)->DureeMinSilence = c.minSilence;
    Lyric(staff, 0, "la la");
    Prepare(staff);
    ASSERT_EQ(2, SungSyllableCount(records_));
    const int32_t gap = At(1).start - At(0).start - (Ms(kQ / 2) - Ms(0));
    ASSERT_GT(gap, 100);
    EXPECT_EQ(c.legato ? At(1).start - At(0).start : Ms(kQ / 2) - Ms(0), At(0).duration) << c.minSilence;
    FreeStaffVoiceParameters(staff);
  }
}

TEST_F(SungLyrics, DynamicsSetTheSungVelocities) {
  // p in the first measure, f in the second, on a score never prepared for
  // playback: the velocity byte 100 is sung at 40, then 120, all three.
  StaffHandle staff = Staff(2, {{0, 4 * kQ}, {4 * kQ, 4 * kQ}}, {60, 62});
  for (int32_t i = 0; i < 2; ++i) GetStaffSymbol(staff, i)->velocity = 100;
  const struct {
    uint32_t kind;
    int32_t tick;
  } marks[] = {{4, 0}, {8, 4 * kQ}};
  for (const auto& m : marks) {
    const int32_t at = AddDynamicsObject(staff);
    int32_t n = 0;
    DynamicsObject& o = GetStaffObjects(staff, &n)[at];
    InitDynamicsObject(&o, m.kind);
    o.startTick = o.endTick = m.tick;
  }
  Lyric(staff, 0, "soft");
  Lyric(staff, 1, "loud");
  Prepare(staff);
  ASSERT_EQ(2, SungSyllableCount(records_));
  const int expected[2] = {40, 120};
  for (int32_t i = 0; i < 2; ++i) {
    const SungChordNote& n = At(i).notes[0];
    EXPECT_EQ(expected[i], n.velocityStart) << i;
    EXPECT_EQ(expected[i], n.velocityMiddle) << i;
    EXPECT_EQ(expected[i], n.velocityEnd) << i;
  }
}

TEST_F(SungLyrics, EachPlayingOfAMeasureSingsItsOwnDynamics) {
  // A p of the first playing only: the repeat sings the note at its byte.
  StaffHandle staff = Staff(1, {{0, 4 * kQ}}, {60});
  GetStaffSymbol(staff, 0)->velocity = 100;
  const int32_t at = AddDynamicsObject(staff);
  int32_t n = 0;
  DynamicsObject& o = GetStaffObjects(staff, &n)[at];
  InitDynamicsObject(&o, 4);
  o.reserved = 1;  // the playings it applies in: the first
  Lyric(staff, 0, "la");
  ScoreHandle s = score();
  const int32_t measure = GetMeasureDuration(s, 0);
  const PlayOrderItem items[] = {{0, 0, 0, 0}, {measure, 1, 0, 0}};
  Handle order = NewHandleClearTagged(sizeof items, MakeTag("play"));
  ASSERT_NE(nullptr, order);
  std::memcpy(*order, items, sizeof items);
  (*s)->playOrder = reinterpret_cast<PlayOrderItem**>(order);
  (*s)->playOrderCount = 2;
  (*s)->playOrderOn = 1;
  Prepare(staff);
  ASSERT_EQ(2, SungSyllableCount(records_));
  EXPECT_EQ(40, At(0).notes[0].velocityStart);
  EXPECT_EQ(100, At(1).notes[0].velocityStart);
  (*s)->playOrder = nullptr;
  (*s)->playOrderCount = 0;
  DisposeHandle(order);
}

TEST_F(SungLyrics, ATrilledNoteIsSungInSteps) {
  // A whole note trilled at an eighth of a quarter: its parts alternate
  // between the note and the step above (a whole tone over C), each one
  // eighth of the quarter's time, and together last the note.
  StaffHandle staff = Staff(1, {{0, 4 * kQ}}, {60});
  const int32_t index = GetOrCreateSymbolAttributeRecord(staff, 0);
  ASSERT_GE(index, 0);
  SymbolAttributeRecord* r = GetAttributeRecord(staff, index);
  r->trillFlag = 1;
  r->trillCode = 31;
  r->trillOption = 0;
  r->trill[0] = 32;
  r->trill[1] = 100;
  Lyric(staff, 0, "trill");
  Prepare(staff);
  const int32_t n = SungSyllableCount(records_);
  ASSERT_GT(n, 8);
  const int32_t eighthOfQuarter = (Ms(kQ) - Ms(0) + 4) / 8;
  int32_t total = 0;
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_EQ(i % 2 ? 200 : 0, At(i).transposition) << i;
    EXPECT_EQ(i == 0 ? "trill" : "*", Texts()[static_cast<size_t>(i)]) << i;
    if (i + 1 < n) {
      EXPECT_NEAR(eighthOfQuarter, At(i).duration, 1) << i;
    }
    total += At(i).duration;
  }
  EXPECT_EQ(Ms(4 * kQ) - Ms(0), total);
}

TEST_F(SungLyrics, AJoiningSlurGlidesIntoTheNextNote) {
  // A slur of the joining style from C to E: the first note glides up four
  // semitones over its whole length after the slur's start value.
  StaffHandle staff = Staff(1, {{0, 2 * kQ}, {2 * kQ, 2 * kQ}}, {60, 64});
  ASSERT_EQ(1, ConnectElements(staff, 0, staff, 1, kLinkSlur));
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, 0);
  ASSERT_NE(nullptr, r);
  r->slur.style = 2;
  r->slur.value = 128;  // half a quarter before the glide
  Lyric(staff, 0, "up it");
  Prepare(staff);
  ASSERT_EQ(3, SungSyllableCount(records_));
  const int32_t halfQuarter = (Ms(kQ) - Ms(0)) / 2;
  EXPECT_EQ(halfQuarter, At(0).duration);
  EXPECT_EQ(0, At(0).transposition);
  EXPECT_EQ(400, At(1).transposition);
  EXPECT_EQ("*", Texts()[1]);
  EXPECT_EQ(Ms(2 * kQ) - Ms(0), At(0).duration + At(1).duration);
  EXPECT_EQ(100, At(1).glideRate);
  EXPECT_EQ(0, At(2).transposition) << "the second note is sung plain";
}

}  // namespace
