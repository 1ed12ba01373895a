// The rules shipped for French, Spanish, Italian and German: they read
// without a complaint, no two rules whose order is left open can both
// match one word with different phonemes, and common words come out right.
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "voice/languages/language_messages.h"
#include "voice/languages/singing_languages.h"
#include "voice/phonetics/text_to_phonemes.h"

namespace {

constexpr uint16_t kFrench = 1, kSpanish = 6, kItalian = 7, kGerman = 10;

class ShippedRules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    BeginLanguageMessages();
    LoadSingingLanguagesFrom(CAVELO_SOURCE_DIR "/data/voice/languages");
    loadMessages_ = CountLanguageMessagesForTesting();
    EndLanguageMessages();
  }
  static void TearDownTestSuite() { LoadSingingLanguagesFrom(nullptr); }

  // The SAMPA names of a text's words, as the voice lines hand them over
  // (apostrophes cut words, '-' separates syllables), a space between
  // phonemes, " / " between words, "(z)" for a liaison.
  std::string Say(uint16_t language, const std::u16string& text) {
    std::vector<std::vector<uint16_t>> words(1), syllables(1);
    for (char16_t c : text) {
      if (c == u' ' || c == u'\'') {
        words.emplace_back();
        syllables.emplace_back();
      } else if (c == u'-') {
        marks_.push_back(static_cast<uint16_t>(words.back().size()));
      } else {
        uint16_t n = 0;
        for (uint16_t at : marks_) n += at <= words.back().size() && at > 0;
        words.back().push_back(c);
        syllables.back().push_back(static_cast<uint16_t>(words.size() * 100 + n));
      }
      if (c == u' ' || c == u'\'') marks_.clear();
    }
    marks_.clear();
    const PhonemeTable* table = GetLanguagePhonemeTable(language);
    std::string out;
    std::vector<uint16_t> previous(kPhonemeOutputSize, 0);
    for (size_t i = 0; i < words.size(); ++i) {
      std::vector<uint16_t> word = words[i], prev = i ? words[i - 1] : std::vector<uint16_t>{},
                            next = i + 1 < words.size() ? words[i + 1] : std::vector<uint16_t>{};
      word.push_back(0);
      prev.push_back(0);
      next.push_back(0);
      std::vector<uint16_t> phonemes(kPhonemeOutputSize, 0);
      uint16_t liaison[kLiaisonSize] = {};
      EXPECT_EQ(PhonetizeLyrics(&context_, language, word.data(), syllables[i].data(), prev.data(), next.data(),
                                i ? previous.data() : nullptr, phonemes.data(), liaison),
                1);
      if (i) out += " / ";
      if (liaison[0]) out += std::string("(") + static_cast<char>(liaison[0]) + ") ";
      std::string names;
      for (int32_t k = 0; phonemes[k]; ++k) {
        if (phonemes[k] == ' ') continue;
        std::string name(1, static_cast<char>(phonemes[k]));
        for (const PhonemeEntry& e : *table)
          if (e.code == phonemes[k]) name = e.sampaName;
        names += (names.empty() ? "" : " ") + name;
      }
      out += names;
      previous = phonemes;
    }
    return out;
  }

  static int32_t loadMessages_;
  std::vector<uint16_t> marks_;
  const CharsetFragment fragments_[16] = {{"i", 0, 10}, {"e", 0, 10}, {"E", 0, 10},  {"a", 0, 10},
                                          {"O", 0, 10}, {"o", 0, 10}, {"u", 0, 10},  {"y", 0, 10},
                                          {"2", 0, 10}, {"9", 0, 10}, {"@", 0, 8},   {"e~", 0, 10},
                                          {"a~", 0, 10}, {"o~", 0, 10}, {"9~", 0, 10}, {"R", 4, 6}};
  CharsetContext context_{fragments_, 16, nullptr};
};

int32_t ShippedRules::loadMessages_ = -1;

TEST_F(ShippedRules, ReadWithoutComplaint) {
  EXPECT_EQ(loadMessages_, 0);
  for (uint16_t id : {kFrench, kSpanish, kItalian, kGerman}) {
    const LanguageRecord* language = FindLanguageRecord(id, true);
    ASSERT_NE(language, nullptr) << id;
    EXPECT_EQ(language->sampaFlag, 1) << id;
    EXPECT_FALSE(language->dictionary.empty()) << id;
  }
}

// Rules of one group and letter that the sort does not order (both or
// neither ending with '?') keep their file order; the data must not depend
// on it.
bool Overlap(const LetterRule& a, const LetterRule& b) {
  for (int32_t k = 0; k < kRulePatternSize; ++k) {
    if (a.pattern[k] == 0 || b.pattern[k] == 0) return a.pattern[k] == b.pattern[k];
    if (a.pattern[k] != '?' && b.pattern[k] != '?' && a.pattern[k] != b.pattern[k]) return false;
  }
  return true;
}

bool EndsWithWildcard(const LetterRule& r) {
  int32_t n = 0;
  while (n < kRulePatternSize && r.pattern[n]) ++n;
  return n > 0 && r.pattern[n - 1] == '?';
}

TEST_F(ShippedRules, NoRuleDependsOnFileOrder) {
  for (uint16_t id : {kFrench, kSpanish, kItalian, kGerman}) {
    int32_t ambiguous = 0;
    std::string pairs;
    auto text = [](const LetterRule& r) {
      std::string out;
      for (int32_t k = 0; k < kRulePatternSize && r.pattern[k]; ++k)
        out += r.pattern[k] < 128 ? static_cast<char>(r.pattern[k]) : '#';
      return out;
    };
    for (const LetterRuleGroup& group : FindLanguageRecord(id, true)->dictionary)
      for (const LetterRuleSet& set : group.sets)
        for (size_t i = 0; i < set.rules.size(); ++i)
          for (size_t j = i + 1; j < set.rules.size(); ++j) {
            const LetterRule &a = set.rules[i], &b = set.rules[j];
            if (EndsWithWildcard(a) != EndsWithWildcard(b) || !Overlap(a, b)) continue;
            if (std::u16string(reinterpret_cast<const char16_t*>(a.phonemes)) !=
                std::u16string(reinterpret_cast<const char16_t*>(b.phonemes)))
            {
              ++ambiguous;
              pairs += " " + text(a) + "~" + text(b);
            }
          }
    EXPECT_EQ(ambiguous, 0) << "language " << id << ":" << pairs;
  }
}

// The rule text reader keeps 1024 bytes of a key and of a value: a longer
// line would lose rules without a word.
TEST_F(ShippedRules, RuleLinesFitTheReader) {
  for (const char* code : {"fre-0", "spa-0", "ita-0", "ger-0"}) {
    const std::string path = std::string(CAVELO_SOURCE_DIR "/data/voice/languages/") + code + "/" + code + "-rules.txt";
    std::ifstream in(path);
    ASSERT_TRUE(in) << path;
    std::string line;
    int32_t number = 0;
    while (std::getline(in, line)) {
      ++number;
      const size_t equals = line.find('=');
      const size_t key = equals == std::string::npos ? line.size() : equals;
      EXPECT_LT(key, 1024u) << path << ":" << number;
      EXPECT_LT(line.size() - key, 1024u) << path << ":" << number;
    }
  }
}

TEST_F(ShippedRules, CommonWords) {
  struct Case {
    uint16_t language;
    const char16_t* text;
    const char* phonemes;
  } cases[] = {
      {kFrench, u"les enfants chantent", "l e / (z) a~ f a~ / S a~ t"},
      {kFrench, u"beaucoup d'oiseaux", "b o k u / d / w a z o"},
      {kFrench, u"la fille de la ville", "l a / f i j / d @ / l a / v i l"},
      {kFrench, u"un bon pain", "9~ / b o~ / p e~"},
      {kFrench, u"bonne nuit", "b O n / n H i"},
      {kFrench, u"une question", "y n / k E s t j o~"},
      {kFrench, u"les haricots", "l e / a R i k o"},
      {kFrench, u"les hommes", "l e / (z) O m"},
      {kFrench, u"mais il chante", "m E / i l / S a~ t"},
      {kFrench, u"ils aiment", "i l / (z) E m a~"},
      {kFrench, u"tous ensemble", "t u / (s) a~ s a~ b l"},
      {kFrench, u"bel-le", "b E l ?"},
      {kSpanish, u"el coraz\u00F3n", "e l / k o r a T o n"},
      {kSpanish, u"guitarra cielo llamar", "g i t a rr a / T j e l o / L a m a r"},
      {kSpanish, u"ni\u00F1o queso gente agua", "n i J o / k e s o / x e n t e / a G w a"},
      {kItalian, u"chiesa gnocchi figlio", "k j e z a / J o k k i / f i L o"},
      {kItalian, u"sciare gatto giorno", "S a r e / g a t t o / dZ o r n o"},
      {kGerman, u"Liebe Herz", "l i: b @ / h E R ts"},
      {kGerman, u"singen Nacht ich", "z I N @ n / n a x t / I C"},
      {kGerman, u"Sonne Stadt Wasser", "z O n @ / S t a t / v a s 6"},
      {kGerman, u"Schule schreiben", "S u: l @ / S R aI b @ n"},
      // Nouns and adverbs in -ent keep their vowel; verbs in -ent do not.
      {kFrench, u"le vent souvent content", "l @ / v a~ / s u v a~ / k o~ t a~"},
      {kFrench, u"un parent absent", "9~ / p a R a~ / a b s a~"},
      {kFrench, u"ils trouvent", "i l / t R u v"},
      {kFrench, u"la pluie", "l a / p l H i"},
      // Words in -er said with their r beside infinitives without it.
      {kFrench, u"la mer hier", "l a / m E R / j E R"},
      {kFrench, u"l'hiver cher", "l / i v E R / S E R"},
      {kFrench, u"chanter aimer", "S a~ t e / E m e"},
      {kFrench, u"il vient donc vers mon coeur", "i l / v j e~ / d o~ k / v E R / m o~ / k 2 R"},
      // A word of one syllable stresses its e; endings and prefixes do not.
      {kGerman, u"Bett dem Welt", "b E t / d e: m / v E l t"},
      {kGerman, u"geben gegen", "g e: b @ n / g e: g @ n"},
      {kGerman, u"gesagt bekommen Engel", "g @ z a k t / b @ k O m @ n / E N @ l"},
      // Long before one final consonant in words of one syllable, short in
      // the function words beside them and before two consonants.
      {kGerman, u"Tag gut Tod schon nach", "t a: k / g u: t / t o: t / S o: n / n a: x"},
      {kGerman, u"das was mit man Wirt", "d a s / v a s / m I t / m a n / v I R t"},
      // The r after a long vowel is sung; the ending -er keeps its vocalic r.
      {kGerman, u"der wir nur hier war", "d e: R / v i: R / n u: R / h i: R / v a: R"},
      {kGerman, u"Meer oder Vater", "m e: R / o: d 6 / f a: t 6"},
      {kGerman, u"es euch auch", "E s / OY C / aU x"},
  };
  for (const Case& c : cases) {
    const std::u16string text(c.text);
    EXPECT_EQ(Say(c.language, text), c.phonemes) << std::string(text.begin(), text.end());
  }
}

}  // namespace
