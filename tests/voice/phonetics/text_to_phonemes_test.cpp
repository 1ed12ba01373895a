#include "voice/phonetics/text_to_phonemes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/test_support.h"
#include "voice/languages/language_messages.h"
#include "voice/languages/singing_languages.h"

namespace {

constexpr uint16_t kFrench = 1, kSecondFrench = 2, kEnglish = 3;

using Units = std::vector<uint16_t>;

Units U(const std::u16string& text) {
  Units units(text.begin(), text.end());
  units.push_back(0);
  return units;
}

std::u16string S(const uint16_t* units) {
  std::u16string text;
  for (; *units; ++units) text.push_back(static_cast<char16_t>(*units));
  return text;
}

// The slots with each code written as its SAMPA name in the language's
// table, letters separated by '|', blanks dropped: "l|e|" for "les".
std::string Slots(uint16_t language, const uint16_t* phonemes) {
  const PhonemeTable* table = GetLanguagePhonemeTable(language);
  std::string text;
  for (int32_t i = 0; phonemes[i]; ++i) {
    if (i > 0 && i % kPhonemeSlots == 0) text += '|';
    const uint16_t c = phonemes[i];
    if (c == ' ') continue;
    std::string name;
    for (const PhonemeEntry& e : *table)
      if (e.code == c) name = e.sampaName;
    text += name.empty() ? std::string(1, static_cast<char>(c)) : name;
  }
  return text;
}

class TextToPhonemes : public ::testing::Test {
 protected:
  void SetUp() override { LoadSingingLanguagesFrom(CAVELO_TEST_FIXTURES "/Phonetics"); }
  void TearDown() override { LoadSingingLanguagesFrom(nullptr); }

  // One word with its neighbours; the syllable numbers, when given, are one
  // digit per letter.
  std::string Phonetize(uint16_t language, const std::u16string& word, const char* syllables = nullptr,
                        const std::u16string& previous = u"", const std::u16string& next = u"",
                        const Units* previousPhonemes = nullptr) {
    Units w = U(word), p = U(previous), n = U(next), numbers;
    if (syllables)
      for (const char* s = syllables; *s; ++s) numbers.push_back(static_cast<uint16_t>(*s - '0'));
    phonemes_.assign(kPhonemeOutputSize, 0xFFFF);
    liaison_[0] = 0xFFFF;
    result_ = PhonetizeLyrics(&context_, language, w.data(), syllables ? numbers.data() : nullptr, p.data(), n.data(),
                              previousPhonemes ? previousPhonemes->data() : nullptr, phonemes_.data(), liaison_);
    return Slots(language, phonemes_.data());
  }
  // The liaison sung before `word` after `previous` (the previous word
  // phonetized first, as the voice lines do).
  std::string Liaison(uint16_t language, const std::u16string& previous, const std::u16string& word) {
    Phonetize(language, previous, nullptr, u"", word);
    Units before = phonemes_;
    Phonetize(language, word, nullptr, previous, u"", &before);
    return std::string(liaison_[0] ? 1 : 0, static_cast<char>(liaison_[0]));
  }

  const CharsetFragment fragments_[14] = {{"a", 0, 10}, {"e", 0, 10}, {"E", 0, 10}, {"i", 0, 10}, {"o", 0, 10},
                                          {"u", 0, 10}, {"y", 0, 10}, {"@", 0, 8},  {"a~", 0, 10}, {"o~", 0, 10},
                                          {"e~", 0, 10}, {"I", 0, 10}, {"l", 4, 6}, {"s", 2, 8}};
  CharsetContext context_{fragments_, 14, nullptr};
  Units phonemes_;
  uint16_t liaison_[kLiaisonSize] = {};
  int16_t result_ = -1;
};

TEST_F(TextToPhonemes, EveryLetterGetsFourSlots) {
  EXPECT_EQ(Phonetize(kFrench, u"Amis  "), "a|m|i|");  // lower-cased, blanks at the end dropped
  EXPECT_EQ(result_, 1);
  EXPECT_EQ(S(phonemes_.data()), u"a   m   i       ");
  // A letter that no rule names gives itself; one whose rule gives nothing, a blank slot.
  EXPECT_EQ(Phonetize(kFrench, u"kw"), "k|w");
  EXPECT_EQ(Phonetize(kFrench, u"haut"), "|a|y|");
  // Language 0 is the default language.
  EXPECT_EQ(Phonetize(0, u"bat"), "b|a|t");
}

TEST_F(TextToPhonemes, LanguageWithoutRulesGivesNothingAndIsReportedOnce) {
  AlertRecorder alerts;
  const uint16_t catalan = LanguageCodeToId("cat-0");
  BeginLanguageMessages();
  Phonetize(catalan, u"casa");
  EXPECT_EQ(result_, 0);
  Phonetize(catalan, u"gat");
  EXPECT_EQ(CountLanguageMessagesForTesting(), 2);
  EXPECT_TRUE(alerts.alerts.empty());
  EndLanguageMessages();
  ASSERT_EQ(alerts.alerts.size(), 1u);
  EXPECT_NE(alerts.alerts[0].find("can't found dictionary for language #" + std::to_string(catalan)), std::string::npos);
  EXPECT_NE(alerts.alerts[0].find("1 more"), std::string::npos);
}

TEST_F(TextToPhonemes, FrenchMuteE) {
  struct Case {
    uint16_t language;
    const char16_t* word;
    const char* syllables;
    const char* slots;
  } cases[] = {
      // A silent final e alone in its syllable is sung; with a vowel beside it, it stays silent.
      {kFrench, u"belle", "00011", "b|E|l||?"},
      {kFrench, u"belle", "00000", "b|E|l||"},
      {kFrench, u"belle", nullptr, "b|E|l||"},
      // In another language with the French postprocessing, always sung.
      {kSecondFrench, u"belle", "00000", "b|E|l||?"},
      {kFrench, u"mangeons", "00011111", "m|a~||g||o~||"},
      {kSecondFrench, u"mangeons", "00011111", "m|a~||g|?|o~||"},
      // Between two vowels (the first not an i) it is no mute e.
      {kSecondFrench, u"soeur", "00000", "s|o||y|"},
      {kSecondFrench, u"mieux", "00000", "m|i|?|y|"},
      // The first letter and the e that rules pronounce are left alone.
      {kSecondFrench, u"es", "00", "|"},
      {kSecondFrench, u"elle", "0000", "E|l||?"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Phonetize(c.language, c.word, c.syllables), c.slots)
        << "language " << c.language << " syllables " << (c.syllables ? c.syllables : "none");
  }
}

TEST_F(TextToPhonemes, FrenchLiaisons) {
  struct Case {
    const char16_t* previous;
    const char16_t* word;
    const char* liaison;
  } cases[] = {
      {u"tous", u"les", ""},        {u"tous", u"ces", ""},         {u"tous", u"amis", "s"},
      {u"tous", u"garcons", "s"},   {u"les", u"ou", ""},           {u"les", u"oui", ""},
      {u"et", u"amis", ""},         {u"mais", u"il", ""},       {u"la", u"amie", ""},
      {u"les", u"amis", "z"},       {u"les", u"hommes", "z"},      {u"les", u"haricots", ""},
      {u"les", u"garcons", ""},     {u"deux", u"amis", "z"},       {u"chez", u"eux", "z"},
      {u"bus", u"arrive", ""},      {u"grand", u"ami", "t"},       {u"quand", u"il", "t"},
      {u"chaud", u"ami", ""},       {u"bien", u"aimer", "n"},      {u"rien", u"a", "n"},
      {u"en", u"avril", "n"},       {u"plein", u"air", "n"},       {u"mon", u"ami", "n"},
      {u"un", u"ami", "n"},         {u"aucun", u"homme", "n"},     {u"brun", u"ami", ""},
      {u"main", u"ami", ""},        {u"trop", u"aimer", "p"},      {u"cap", u"ouest", ""},
      {u"dernier", u"ami", "R"},    {u"premier", u"homme", "R"},   {u"l\u00E9ger", u"accent", "R"},
      {u"cher", u"ami", ""},        {u"sept", u"ans", ""},         {u"devant", u"un", "t"},
      {u"devant", u"elle", ""},     {u"pr\u00EAt", u"\u00E0", "t"}, {u"partout", u"en", "t"},
      {u"nuit", u"et", "t"},        {u"tout", u"ami", "t"},        {u"est", u"un", "t"},
      {u"vingt", u"ans", "t"},      {u"quant", u"\u00E0", "t"},    {u"petit", u"ami", "t"},
      {u"sont", u"amis", "t"},      {u"saint", u"esprit", "t"},    {u"parlent", u"ici", "t"},
      {u"vent", u"arrive", ""},     {u"chat", u"ami", ""},         {u"but", u"ultime", ""},
  };
  for (const Case& c : cases) {
    std::u16string p(c.previous), w(c.word);
    EXPECT_EQ(Liaison(kFrench, p, w), c.liaison) << std::string(p.begin(), p.end()) << " + "
                                                  << std::string(w.begin(), w.end());
  }
  // Without a previous word there is none.
  Phonetize(kFrench, u"amis");
  EXPECT_EQ(liaison_[0], 0);
}

TEST_F(TextToPhonemes, EnglishTheAndContractions) {
  EXPECT_EQ(Phonetize(kEnglish, u"the", nullptr, u"", u"apple"), "D|I|");
  EXPECT_EQ(S(phonemes_.data()).size(), 12u);  // still the word's own twelve slots
  EXPECT_EQ(Phonetize(kEnglish, u"the", nullptr, u"", u"pear"), "D||");
  EXPECT_EQ(Phonetize(kEnglish, u"can", nullptr, u"", u"t"), "k|A|n");
  EXPECT_EQ(S(phonemes_.data()), u"k   A   n   ");
  EXPECT_EQ(Phonetize(kEnglish, u"don", nullptr, u"", u"t"), "d|@U|n");
  EXPECT_EQ(Phonetize(kEnglish, u"won", nullptr, u"", u"t"), "w|@U|n");
  EXPECT_EQ(Phonetize(kEnglish, u"don", nullptr, u"", u"re"), "d|O|n");
  EXPECT_EQ(Phonetize(kEnglish, u"they", nullptr, u"", u"re"), "d|e||");
  EXPECT_EQ(Phonetize(kEnglish, u"you", nullptr, u"", u"re"), "j|O|");
  EXPECT_EQ(Phonetize(kEnglish, u"they", nullptr, u"", u"t"), "D||e|");
}

TEST_F(TextToPhonemes, EnglishLinkingR) {
  EXPECT_EQ(Liaison(kEnglish, u"far", u"away"), "r");
  EXPECT_EQ(Liaison(kEnglish, u"far", u"down"), "");
  EXPECT_EQ(Liaison(kEnglish, u"bad", u"apple"), "");
  // Phonemes of three units or fewer are not looked at.
  Units shortPhonemes = U(u"?  ");
  Phonetize(kEnglish, u"away", nullptr, u"x", u"", &shortPhonemes);
  EXPECT_EQ(liaison_[0], 0);
  // The first unit is not looked at: the search stops at the second.
  Units firstOnly = U(u"?   ");
  Phonetize(kEnglish, u"away", nullptr, u"x", u"", &firstOnly);
  EXPECT_EQ(liaison_[0], 0);
  Units secondToo = U(u"a?  ");
  Phonetize(kEnglish, u"away", nullptr, u"x", u"", &secondToo);
  EXPECT_EQ(liaison_[0], 'r');
}

TEST_F(TextToPhonemes, HebrewGlottalMark) {
  const uint16_t hebrew = LanguageCodeToId("heb-0");
  EXPECT_EQ(Phonetize(hebrew, u"ham", "000"), "?|a|m");
  EXPECT_EQ(Phonetize(hebrew, u"ham", "011"), "'|a|m");
  EXPECT_EQ(Phonetize(hebrew, u"hk", "00"), "'|k");
}

TEST_F(TextToPhonemes, CatalanStress) {
  const uint16_t catalan = LanguageCodeToId("cat-0");
  struct Case {
    const char16_t* word;
    const char16_t* marked;
  } cases[] = {
      {u"cantar", u"cant\u00E0r"},      // no vowel ending: the last group
      {u"casa", u"c\u00E0sa"},          // a: the one before
      {u"cases", u"c\u00E0ses"},        // es
      {u"parlen", u"p\u00E0rlen"},      // en
      {u"correu", u"corr\u00E8u"},      // eu: the last, the u no group of its own
      {u"aigua", u"\u00E0igua"},        // the u after g is not counted
      {u"caf\u00E8", u"caf\u00E8"},     // an accent already
      {u"per", u"per"},                 // unstressed word
      {u"PER", u"PER"},                 // listed, in any case
      {u"ca-sa", u"c\u00E0-sa"},        // syllable marks are stepped over
      {u"sa", u"s\u00E0"},              // fewer groups than asked: the leftmost
      {u"Barcelona", u"Barcel\u00F2na"},
      {u"CASA!", u"C\u00C0SA!"},       // non-letters at the end ignored
  };
  for (const Case& c : cases) {
    Units w = U(c.word);
    MarkCatalanStress(catalan, w.data());
    EXPECT_EQ(S(w.data()), std::u16string(c.marked));
  }
  Units french = U(u"casa");
  MarkCatalanStress(kFrench, french.data());
  EXPECT_EQ(S(french.data()), u"casa");
}

TEST_F(TextToPhonemes, LetterClasses) {
  for (char16_t c : std::u16string(u"aeiouyAEIOUY\u00E0\u00E2\u00E6\u00E9\u00F1\u00FF\u0153\u0129\u0169\u0177\u1EBD\u1EF9\u00C9"))
    EXPECT_TRUE(IsVowelLetter(c)) << static_cast<int>(c);
  for (char16_t c : std::u16string(u"bzZ\u00E5\u00F8\u00E7\u00DF1 "))
    EXPECT_FALSE(IsVowelLetter(c)) << static_cast<int>(c);
  EXPECT_FALSE(IsVowelLetter(0));
  // A language without an alphabet takes the Latin letters, the vowels and ß.
  const uint16_t catalan = LanguageCodeToId("cat-0");
  EXPECT_TRUE(IsLanguageLetter(catalan, 'q'));
  EXPECT_TRUE(IsLanguageLetter(catalan, 0xDF));
  EXPECT_FALSE(IsLanguageLetter(catalan, 0xE7));
  // One with an alphabet, only its letters.
  EXPECT_TRUE(IsLanguageLetter(kFrench, 0xE2));
  EXPECT_FALSE(IsLanguageLetter(kFrench, 'q'));

  Units word = U(u"chant\u00E9");
  EXPECT_TRUE(UniEndsWithText(word.data(), "t\x8E"));  // Mac Roman é
  EXPECT_TRUE(UniEndsWithText(word.data(), ""));
  EXPECT_FALSE(UniEndsWithText(word.data(), "te"));
  EXPECT_FALSE(UniEndsWithText(word.data(), "xchant\x8E"));
}

TEST(SoloLetters, SpellingIsCopiedOrEmpty) {
  LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
  char spelling[kSoloSpellingSize];
  EXPECT_TRUE(CopySoloLetterSpelling('W', 1, spelling));
  EXPECT_STREQ(spelling, "dubl@ve");
  EXPECT_FALSE(CopySoloLetterSpelling('#', 1, spelling));
  EXPECT_STREQ(spelling, "");
  LoadSingingLanguagesFrom(nullptr);
}

}  // namespace
