#include "voice/phonetics/syllabic_schwa.h"

#include "foundation/text/text_encoding.h"
#include "voice/languages/singing_languages.h"
#include "voice/rules/phoneme_calls.h"

namespace {

constexpr uint16_t kEnglishId = 3;

// The code at distance d from the end of entry i, counted back across the
// entries before it; 0 when there is none.
uint16_t CodeBack(const SyllabicSchwaEntry* entries, int32_t i, int32_t d) {
  for (; i >= 0; --i) {
    const int32_t n = UniStrLen(entries[i].phonemes);
    if (d <= n) return entries[i].phonemes[n - d];
    d -= n;
  }
  return 0;
}

bool InClass(uint16_t code, const char16_t* members) {
  for (; *members; ++members)
    if (code == static_cast<uint16_t>(*members)) return true;
  return false;
}

bool EndsWith(const uint16_t* phonemes, int32_t length, const char16_t* ending, int32_t n) {
  if (length < n) return false;
  for (int32_t k = 0; k < n; ++k)
    if (phonemes[length - n + k] != static_cast<uint16_t>(ending[k])) return false;
  return true;
}

bool SyllabicPass(SyllabicSchwaEntry* entries, int32_t i) {
  struct Ending {
    const char16_t* text;
    int32_t length;
    const char16_t* before;
  };
  static const Ending kEndings[] = {
      {u"l", 1, u"vJpbtnkdg\u00BAfszSZm"},  {u"ls", 2, u"vJpbtnkdg\u00BAfszSZm"},
      {u"lz", 2, u"vJpbtnkdg\u00BAfszSZm"}, {u"n", 1, u"vJpbtlkdg\u00BAfszSZm"},
      {u"ns", 2, u"vJpbtlkdg\u00BAfszSZm"}, {u"nz", 2, u"vJpbtlkdg\u00BAfszSZm"},
  };
  uint16_t* phonemes = entries[i].phonemes;
  const int32_t length = UniStrLen(phonemes);
  for (const Ending& e : kEndings) {
    if (!EndsWith(phonemes, length, e.text, e.length)) continue;
    if (!InClass(CodeBack(entries, i, e.length + 1), e.before)) continue;
    if (length + 1 >= kNoteEntryPhonemeSize) return false;
    for (int32_t k = length; k >= length - e.length; --k) phonemes[k + 1] = phonemes[k];
    phonemes[length - e.length] = '@';
    return true;
  }
  return false;
}

uint16_t BaseOf(uint16_t language, uint16_t code) {
  const PhonemeTable* table = GetLanguagePhonemeTable(language);
  if (!table) return 0;
  for (const PhonemeEntry& e : *table)
    if (e.code == code) return e.base;
  return 0;
}

}  // namespace

void InsertSyllabicSchwa(CharsetContext* context, SyllabicSchwaEntry* entries, int32_t count, SplitNoteEntryProc split,
                         void* user) {
  if (!entries) return;
  for (int32_t i = 0; i < count; ++i) {
    if (entries[i].language != kEnglishId || entries[i].startsWord || !entries[i].phonemes) continue;
    if (SyllabicPass(entries, i) && split) split(user, i);
  }
  for (int32_t i = 1; i < count; ++i) {
    SyllabicSchwaEntry& previous = entries[i - 1];
    SyllabicSchwaEntry& current = entries[i];
    if (current.startsWord || previous.endsPhonetizedChunk || current.language == 0) continue;
    if (!previous.phonemes || !current.phonemes) continue;
    const int32_t previousLength = UniStrLen(previous.phonemes);
    const int32_t currentLength = UniStrLen(current.phonemes);
    if (previousLength == 0 || currentLength + 1 >= kNoteEntryPhonemeSize) continue;
    // Only a syllable without a vowel of its own borrows the one before:
    // carried in front of a syllable's own vowel, it held the old vowel over
    // the new note and put the syllable's consonants and vowel after its beat
    // ("a-mi" sang "a", then "a m i").
    if (PhonemesContainVowel(context, current.language, current.phonemes)) continue;
    const uint16_t vowel[2] = {previous.phonemes[previousLength - 1], 0};
    if (!PhonemesContainVowel(context, current.language, vowel)) continue;
    for (int32_t k = currentLength; k >= 0; --k) current.phonemes[k + 1] = current.phonemes[k];
    current.phonemes[0] = vowel[0];
    const uint16_t base = BaseOf(previous.language, vowel[0]);
    previous.phonemes[previousLength - 1] = base;  // 0 removes it
    if (split) {
      split(user, i - 1);
      split(user, i);
    }
  }
}
