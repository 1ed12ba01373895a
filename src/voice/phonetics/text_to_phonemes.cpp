// Text to phonemes. Sections: letter classes; matching the rules; the
// French postprocessing (mute e, liaison); the English one (contractions,
// linking r); the Hebrew one.
#include "voice/phonetics/text_to_phonemes.h"

#include <cstring>

#include "foundation/text/text_encoding.h"
#include "voice/languages/language_messages.h"
#include "voice/languages/singing_languages.h"
#include "voice/rules/letter_rules.h"
#include "voice/rules/phoneme_calls.h"

namespace {

constexpr uint16_t kBlank = 32;
constexpr uint16_t kFrenchId = 1;
constexpr uint16_t kEnglishId = 3;

bool Equals(const uint16_t* word, const char16_t* text) {
  if (!word) return text[0] == 0;
  int32_t i = 0;
  for (; text[i]; ++i)
    if (word[i] != static_cast<uint16_t>(text[i])) return false;
  return word[i] == 0;
}

bool EqualsAny(const uint16_t* word, std::initializer_list<const char16_t*> texts) {
  for (const char16_t* t : texts)
    if (Equals(word, t)) return true;
  return false;
}

bool EndsWith(const uint16_t* word, int32_t length, const char16_t* text) {
  int32_t n = 0;
  while (text[n]) ++n;
  if (n > length) return false;
  for (int32_t i = 0; i < n; ++i)
    if (word[length - n + i] != static_cast<uint16_t>(text[i])) return false;
  return true;
}

int32_t Length(const uint16_t* text) { return text ? UniStrLen(text) : 0; }

void SetLiaison(uint16_t* liaison, char phoneme) {
  if (!liaison) return;
  liaison[0] = static_cast<uint8_t>(phoneme);
  liaison[1] = 0;
}

// The letter's slots up to the first blank, as a terminated string.
void LetterPhonemes(const uint16_t* phonemes, int32_t letter, uint16_t out[kPhonemeSlots + 1]) {
  int32_t n = 0;
  for (; n < kPhonemeSlots; ++n) {
    uint16_t c = phonemes[letter * kPhonemeSlots + n];
    if (c == kBlank || c == 0) break;
    out[n] = c;
  }
  out[n] = 0;
}

// Whether a letter other than `letter` of its syllable sings a vowel.
bool SyllableHasVowel(CharsetContext* context, uint16_t language, const uint16_t* phonemes, const uint16_t* syllables,
                      int32_t count, int32_t letter) {
  const uint16_t own = syllables ? syllables[letter] : 0;
  for (int32_t q = 0; q < count; ++q) {
    if (q == letter || (syllables ? syllables[q] : 0) != own) continue;
    uint16_t slot[kPhonemeSlots + 1];
    LetterPhonemes(phonemes, q, slot);
    if (slot[0] && PhonemesContainVowel(context, language, slot)) return true;
  }
  return false;
}

// Whether a phoneme code stands for a nasal vowel: the code '~' itself, or a
// code whose SAMPA name in the language's table ends with '~' ("a~").
bool IsNasalCode(uint16_t language, uint16_t code) {
  if (code == '~') return true;
  const PhonemeTable* table = GetLanguagePhonemeTable(language);
  if (!table) return false;
  for (const PhonemeEntry& e : *table) {
    if (e.code != code) continue;
    size_t n = strnlen(e.sampaName, sizeof e.sampaName);
    return n > 0 && e.sampaName[n - 1] == '~';
  }
  return false;
}

// ---- French ----

void FrenchMuteE(CharsetContext* context, uint16_t language, const uint16_t* word, int32_t count,
                 const uint16_t* syllables, uint16_t* phonemes) {
  for (int32_t p = 1; p < count; ++p) {
    if (word[p] != 'e' || phonemes[p * kPhonemeSlots] != kBlank) continue;
    const uint16_t before = word[p - 1], after = word[p + 1];
    if (IsVowelLetter(before) && before != 'i' && IsVowelLetter(after)) continue;
    if (language == kFrenchId && SyllableHasVowel(context, kFrenchId, phonemes, syllables, count, p)) continue;
    phonemes[p * kPhonemeSlots] = '?';
  }
}

// The consonant sung between the previous word and this one, or 0.
char FrenchLiaison(const uint16_t* word, const uint16_t* previousWord, const uint16_t* previousPhonemes) {
  if (Equals(previousWord, u"tous"))
    return EqualsAny(word, {u"les", u"mes", u"tes", u"ses", u"nos", u"vos", u"leurs", u"ces"}) ? 0 : 's';
  if (EqualsAny(word, {u"ou", u"oui"})) return 0;
  if (IsWordInExceptionList(previousWord, FindExceptionList(kFrenchId, "LIAISON"))) return 0;

  int32_t prevLength = Length(previousWord);
  while (prevLength > 0 && previousWord[prevLength - 1] == kBlank) --prevLength;
  if (prevLength == 0) return 0;
  const uint16_t c = previousWord[prevLength - 1];
  const int32_t phonemeLength = Length(previousPhonemes);
  const uint16_t f = phonemeLength >= kPhonemeSlots ? previousPhonemes[phonemeLength - kPhonemeSlots] : 0;
  if (c > 0x7F || !strchr("szxntdrp", static_cast<char>(c))) return 0;

  uint16_t v = word[0] == 'h' ? word[1] : word[0];
  if (IsWordInExceptionList(word, FindExceptionList(kFrenchId, "HASPIRE"))) v = 0;
  if (!IsVowelLetter(v)) return 0;

  const uint16_t* prev = previousWord;
  switch (c) {
    case 'd':
      return EqualsAny(prev, {u"quand", u"grand"}) ? 't' : 0;
    case 'n': {
      const uint16_t before = prevLength >= 2 ? prev[prevLength - 2] : 0;
      bool liaison = (before == 'e' && EqualsAny(prev, {u"en", u"bien", u"rien"})) ||
                     (before == 'i' && Equals(prev, u"plein")) ||
                     (before == 'o' && EqualsAny(prev, {u"on", u"mon", u"ton", u"son"})) ||
                     (before == 'u' && EqualsAny(prev, {u"un", u"aucun"}));
      return liaison ? 'n' : 0;
    }
    case 'p':
      return f == 'p' ? 0 : 'p';
    case 'r':
      if (!EqualsAny(prev, {u"dernier", u"premier", u"léger"})) return 0;
      return f == 'R' ? 0 : 'R';
    case 's':
    case 'x':
    case 'z':
      return (f == 's' || f == 'z') ? 0 : 'z';
    case 't': {
      if (f == 't') return 0;
      if (Equals(prev, u"devant") && EqualsAny(word, {u"un", u"une"})) return 't';
      if (Equals(prev, u"prêt") && Equals(word, u"à")) return 't';
      if (Equals(prev, u"partout") && EqualsAny(word, {u"a", u"à", u"en"})) return 't';
      if (Equals(prev, u"nuit") && EqualsAny(word, {u"et", u"à", u"au"})) return 't';
      if (EqualsAny(prev, {u"tout", u"est", u"quant", u"vingt"})) return 't';
      if (EndsWith(prev, prevLength, u"it") || EndsWith(prev, prevLength, u"ont") ||
          EndsWith(prev, prevLength, u"int") || EndsWith(prev, prevLength, u"ut"))
        return 't';
      if (EndsWith(prev, prevLength, u"ent")) {
        int32_t i = phonemeLength - 1;
        while (i >= 0 && previousPhonemes[i] == kBlank) --i;
        if (i >= 0 && !IsNasalCode(kFrenchId, previousPhonemes[i])) return 't';
      }
      return 0;
    }
    default:
      return 0;
  }
}

// ---- English ----

// Writes one SAMPA name per letter slot over the whole output (the letters
// past the names keep blank slots), each name as the language's codes, or as
// its characters when the table lacks it.
void WriteSlots(CharsetContext* context, uint16_t language, uint16_t* phonemes, int32_t count,
                std::initializer_list<const char*> names) {
  for (int32_t i = 0; i < count * kPhonemeSlots; ++i) phonemes[i] = kBlank;
  phonemes[count * kPhonemeSlots] = 0;
  int32_t letter = 0;
  for (const char* name : names) {
    if (letter >= count) break;
    uint16_t codes[kPhonemeSlots + 1] = {};
    int32_t n = SampaToPhonemeCodes(context, language, name, codes, kPhonemeSlots + 1);
    if (n <= 0 || codes[0] == 0)
      for (n = 0; name[n] && n < kPhonemeSlots; ++n) codes[n] = static_cast<uint8_t>(name[n]);
    for (int32_t k = 0; k < n && k < kPhonemeSlots && codes[k]; ++k) phonemes[letter * kPhonemeSlots + k] = codes[k];
    ++letter;
  }
}

void EnglishPostprocessing(CharsetContext* context, uint16_t language, const uint16_t* word, int32_t count,
                           const uint16_t* nextWord, const uint16_t* previousPhonemes, uint16_t* phonemes,
                           uint16_t* liaison) {
  if (Equals(word, u"the") && nextWord && IsVowelLetter(nextWord[0]))
    WriteSlots(context, language, phonemes, count, {"D", "I"});
  if (Equals(nextWord, u"t")) {
    if (Equals(word, u"don")) WriteSlots(context, language, phonemes, count, {"d", "@U", "n"});
    if (Equals(word, u"won")) WriteSlots(context, language, phonemes, count, {"w", "@U", "n"});
    if (Equals(word, u"can")) WriteSlots(context, language, phonemes, count, {"k", "A", "n"});
  } else if (Equals(nextWord, u"re")) {
    if (Equals(word, u"they")) WriteSlots(context, language, phonemes, count, {"d", "e"});
    if (Equals(word, u"you")) WriteSlots(context, language, phonemes, count, {"j", "O"});
  }
  const int32_t previousLength = Length(previousPhonemes);
  if (previousLength > 3 && IsVowelLetter(word[0])) {
    int32_t i = previousLength - 1;
    while (i >= 1 && previousPhonemes[i] == kBlank) --i;
    if (i >= 1 && previousPhonemes[i] == '?') SetLiaison(liaison, 'r');
  }
}

// ---- Hebrew ----

void HebrewPostprocessing(CharsetContext* context, uint16_t language, int32_t count, const uint16_t* syllables,
                          uint16_t* phonemes) {
  for (int32_t p = 0; p < count; ++p)
    if (phonemes[p * kPhonemeSlots] == '\'' && SyllableHasVowel(context, language, phonemes, syllables, count, p))
      phonemes[p * kPhonemeSlots] = '?';
}

}  // namespace

// ---- Letter classes ----

bool IsVowelLetter(uint16_t character) {
  if (character == 0) return false;
  const uint16_t c = UniCharToLower(character);
  switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u': case 'y':
    case 0xE0: case 0xE1: case 0xE2: case 0xE3: case 0xE4: case 0xE6:
    case 0xE8: case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: case 0xEE: case 0xEF:
    case 0xF1: case 0xF2: case 0xF3: case 0xF4: case 0xF5: case 0xF6:
    case 0xF9: case 0xFA: case 0xFB: case 0xFC: case 0xFD: case 0xFF:
    case 0x0129: case 0x0153: case 0x0169: case 0x0177: case 0x1EBD: case 0x1EF9:
      return true;
    default:
      return false;
  }
}

bool IsLanguageLetter(uint16_t language, uint16_t character) {
  const uint16_t* alphabet = GetLanguageAlphabet(language);
  if (alphabet && alphabet[0]) {
    if (character == 0) return false;
    for (const uint16_t* a = alphabet; *a; ++a)
      if (*a == character) return true;
    return false;
  }
  return (character >= 'A' && character <= 'Z') || (character >= 'a' && character <= 'z') ||
         IsVowelLetter(character) || character == 0xDF;
}

bool UniEndsWithText(const uint16_t* word, const char* text) {
  if (!word || !text) return false;
  const int32_t length = UniStrLen(word);
  const int32_t tail = static_cast<int32_t>(strlen(text));
  if (tail > length) return false;
  return UniStrDiffersFromMacRoman(word + (length - tail), text) == 0;
}

bool CopySoloLetterSpelling(uint16_t letter, uint16_t language, char* destination) {
  if (!destination) return false;
  destination[0] = 0;
  const char* spelling = GetSoloLetterSpelling(language, letter);
  if (!spelling) return false;
  strncat(destination, spelling, kSoloSpellingSize - 1);
  return destination[0] != 0;
}

// ---- Matching ----

int16_t PhonetizeLyrics(CharsetContext* context, uint16_t language, const uint16_t* word, const uint16_t* syllables,
                        const uint16_t* previousWord, const uint16_t* nextWord, const uint16_t* previousPhonemes,
                        uint16_t* phonemes, uint16_t* liaison) {
  if (liaison) liaison[0] = 0;
  if (!phonemes) return 0;
  phonemes[0] = 0;
  uint16_t letters[kMaxLyricWord + 2] = {};
  int32_t count = 0;
  if (word)
    while (count < kMaxLyricWord && word[count]) {
      letters[count] = word[count];
      ++count;
    }
  UniTextToLower(letters, 0, count);
  while (count > 0 && letters[count - 1] == kBlank) letters[--count] = 0;
  for (int32_t i = 0; i < count * kPhonemeSlots; ++i) phonemes[i] = kBlank;
  phonemes[count * kPhonemeSlots] = 0;

  if (language == 0) language = kEnglishId;
  const LetterDictionary* dictionary = GetLanguageDictionary(language);
  if (!dictionary || dictionary->empty()) {
    ReportLanguageMessage("Chorivox: can't found dictionary for language #%d", language);
    return 0;
  }
  for (int32_t p = 0; p < count; ++p) {
    uint16_t* slot = phonemes + p * kPhonemeSlots;
    const LetterRule* rule = FindLetterRule(*dictionary, letters, count, p);
    if (!rule) {
      slot[0] = letters[p];
      continue;
    }
    for (int32_t k = 0; k < kMaxRulePhonemes && rule->phonemes[k]; ++k) slot[k] = rule->phonemes[k];
  }

  const char* post = GetLanguagePostprocessing(language);
  if (!post) return 1;
  if (strcmp(post, "FR") == 0) {
    FrenchMuteE(context, language, letters, count, syllables, phonemes);
    if (count > 0 && Length(previousWord) > 0)
      if (char c = FrenchLiaison(letters, previousWord, previousPhonemes)) SetLiaison(liaison, c);
  } else if (strcmp(post, "EN") == 0) {
    EnglishPostprocessing(context, language, letters, count, nextWord, previousPhonemes, phonemes, liaison);
  } else if (strcmp(post, "HEB") == 0) {
    HebrewPostprocessing(context, language, count, syllables, phonemes);
  }
  return 1;
}
