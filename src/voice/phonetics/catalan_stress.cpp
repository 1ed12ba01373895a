// The Catalan stress accent: words without a written accent get one on the
// vowel group that their ending says is stressed, so that the rules see it.
#include <cstring>

#include "foundation/text/text_encoding.h"
#include "voice/languages/singing_languages.h"
#include "voice/phonetics/text_to_phonemes.h"

namespace {

bool IsAccentedVowel(uint16_t c) {
  return (c >= 0xE0 && c <= 0xE5) || (c >= 0xE8 && c <= 0xEF) || (c >= 0xF2 && c <= 0xF6) ||
         (c >= 0xF9 && c <= 0xFD) || (c >= 0xC0 && c <= 0xC5) || (c >= 0xC8 && c <= 0xCF) ||
         (c >= 0xD2 && c <= 0xD6) || (c >= 0xD9 && c <= 0xDD);
}

bool IsStressLetter(uint16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= 192 && c <= 254); }

bool IsPlainVowel(uint16_t c) {
  switch (c) {
    case 'a': case 'e': case 'i': case 'o': case 'u':
    case 'A': case 'E': case 'I': case 'O': case 'U':
      return true;
    default:
      return false;
  }
}

// The nearest position left of i that is not a '-', or -1.
int32_t LeftOf(const uint16_t* word, int32_t i) {
  --i;
  while (i >= 0 && word[i] == '-') --i;
  return i;
}

uint16_t Accented(uint16_t c) {
  switch (c) {
    case 'a': return 0xE0;
    case 'e': return 0xE8;
    case 'i': return 0xED;
    case 'o': return 0xF2;
    case 'u': return 0xFA;
    case 'A': return 0xC0;
    case 'E': return 0xC8;
    case 'I': return 0xCD;
    case 'O': return 0xD2;
    case 'U': return 0xDA;
    default: return c;
  }
}

}  // namespace

bool WordEndsWithLetters(const uint16_t* word, const char* ending) {
  if (!word || !ending) return false;
  int32_t end = UniStrLen(word);
  while (end > 0 && !IsStressLetter(word[end - 1])) --end;
  const int32_t n = static_cast<int32_t>(strlen(ending));
  if (n > end) return false;
  for (int32_t i = 0; i < n; ++i) {
    uint16_t w = word[end - n + i], e = static_cast<uint8_t>(ending[i]);
    if (w != UniCharToUpper(e) && w != UniCharToLower(e)) return false;
  }
  return true;
}

void PlaceStressAccent(uint16_t* word, int32_t n) {
  if (!word) return;
  int32_t i = UniStrLen(word) - 1;
  while (i >= 0 && !IsStressLetter(word[i])) --i;
  int32_t found = 0, leftmost = -1;
  while (i >= 0) {
    if (word[i] == '-') {
      --i;
      continue;
    }
    const uint16_t c = word[i], lc = UniCharToLower(c);
    const int32_t left = LeftOf(word, i);
    bool group = false;
    if (lc == 'a' || lc == 'e' || lc == 'o') group = true;
    else if ((lc == 'i' || lc == 'u') && (left < 0 || !IsPlainVowel(word[left]))) group = true;
    else if (i == 0 && IsPlainVowel(c)) group = true;
    if (group) {
      leftmost = i;
      if (++found == n) {
        word[i] = Accented(c);
        return;
      }
      // A 'u' between g or q and this vowel is not read as a vowel of its own.
      if (left >= 0 && (UniCharToLower(word[left]) == 'u' || UniCharToLower(word[left]) == 0xFC)) {
        const int32_t further = LeftOf(word, left);
        if (further >= 0 && (UniCharToLower(word[further]) == 'g' || UniCharToLower(word[further]) == 'q')) {
          i = further;
          continue;
        }
      }
    }
    --i;
  }
  if (leftmost >= 0) word[leftmost] = Accented(word[leftmost]);
}

void MarkCatalanStress(uint16_t language, uint16_t* word) {
  if (!word) return;
  const LanguageRecord* record = FindLanguageRecord(language, false);
  if (!record || strcmp(record->preprocessing, "CAT") != 0) return;
  for (const uint16_t* p = word; *p; ++p)
    if (IsAccentedVowel(*p)) return;

  uint16_t bare[kMaxLyricWord + 1];
  int32_t n = 0;
  for (const uint16_t* p = word; *p && n < kMaxLyricWord; ++p)
    if (*p != '-') bare[n++] = *p;
  bare[n] = 0;
  if (IsWordInExceptionList(bare, FindExceptionList(language, "ATONE"))) return;

  static const char* const kPenultimate[] = {"A", "AS", "E", "ES", "I", "IS", "O", "OS", "U", "US", "EN", "IN"};
  static const char* const kFalling[] = {"AU", "AUS", "EU", "EUS", "IU", "IUS", "OU", "OUS", "AI",
                                         "AIS", "EI", "EIS", "II", "IIS", "OI", "OIS", "UI", "UIS"};
  bool penultimate = false;
  for (const char* e : kPenultimate) penultimate = penultimate || WordEndsWithLetters(bare, e);
  if (penultimate)
    for (const char* e : kFalling)
      if (WordEndsWithLetters(bare, e)) penultimate = false;
  PlaceStressAccent(word, penultimate ? 2 : 1);
}
