// The character set of a singing language (its phoneme table) as the
// singing voice walks lyric text through it: the entry of one character,
// byte strings into character codes, fragment names written between '+'
// signs, and questions about the voice fragments a character stands for.
// Main thread; the literal entry is one process-wide record, valid until
// the next '+' literal.
#pragma once
#include <cstdint>
#include <vector>

#include "voice/languages/phoneme_tables.h"

// What the walk needs of the voice in use: its fragments by name, and
// where the table of the last call is left.
struct CharsetFragment {
  char name[kFragmentNameSize];
  int16_t typeFrag;  // "TypeFrag"
  float duration;    // "Duree"
};
struct CharsetContext {
  const CharsetFragment* fragments = nullptr;
  int32_t fragmentCount = 0;
  const PhonemeTable* charset = nullptr;
};

// The entry of the character at *position, which moves past it; null, the
// position unchanged, when the language has none. A '+' starts a literal:
// the characters after it up to the next '+' or the end (at most 9 kept)
// become the one fragment of the literal entry, returned with the position
// on that '+' or end (so a last '+' gives an empty literal).
const PhonemeEntry* MapStringToCharset(CharsetContext* context, uint16_t language, const uint16_t** position);
// The character of the first entry (in table order, no longest match)
// whose byte form starts the text at *position, which moves past it; 0
// when none does.
uint16_t MatchCharsetByteForm(CharsetContext* context, uint16_t language, const char** position);
// The characters of an 8-bit text, terminated; a byte no entry matches is
// skipped. A text starting with '+' is taken whole, from Mac Roman. The
// result holds at most the text's length and the terminator.
std::vector<uint16_t> ConvertTextToCharsetCodes(CharsetContext* context, uint16_t language, const char* text);
// Whether a character of the text stands for a fragment of "TypeFrag" 0.
bool TextMapsToTypeZeroFragment(CharsetContext* context, uint16_t language, const uint16_t* text);
// The sum of the whole "Duree" of the next entry's fragments; 0, the
// position moved by one, when there is no entry.
int32_t SumCharsetFragmentDurations(CharsetContext* context, uint16_t language, const uint16_t** position);
