/*
 * Maps an integer to one of twelve fixed colours plus a sign character and a flag, through two
 * constant tables that share one lookup, so both public functions wrap and treat null outputs
 * alike.
 */
#include "import/musicxml/note_colors.h"

namespace {

struct NoteColorEntry {
  RGBColor color;
  // '+', '-' or a zero byte for no sign, so test it before using it as text.
  char sign;
  bool flag;
};

// Index 0 also serves every negative remainder.
constexpr NoteColorEntry kScaleDegreeColors[12] = {
    {{0, 0, 0}, 0, false},
    {{0, 65535, 0}, '-', false},
    {{0, 65535, 0}, 0, false},
    {{44800, 1792, 20992}, '-', true},
    {{44800, 1792, 20992}, 0, false},
    {{0, 0, 65535}, 0, false},
    {{65535, 37376, 5632}, '-', false},
    {{65535, 37376, 5632}, 0, false},
    {{65535, 37376, 5632}, '+', false},
    {{35328, 41216, 52224}, 0, false},
    {{65280, 65280, 0}, 0, false},
    {{65280, 65280, 0}, '+', false},
};

constexpr NoteColorEntry kPitchClassColors[12] = {
    {{65280, 0, 0}, 0, false},
    {{65280, 0, 0}, '+', true},
    {{46336, 28672, 5888}, 0, false},
    {{46336, 28672, 5888}, '+', true},
    {{65280, 48128, 26112}, 0, false},
    {{44800, 58624, 9728}, 0, false},
    {{44800, 58624, 9728}, '+', false},
    {{0, 47104, 65280}, 0, false},
    {{0, 47104, 65280}, '+', false},
    {{24320, 3840, 37120}, 0, false},
    {{24320, 3840, 37120}, '+', true},
    {{65280, 0, 65280}, 0, false},
};

const RGBColor& Lookup(const NoteColorEntry (&table)[12], int32_t n, char* sign, bool* flag) {
  if (sign) *sign = 0;
  if (flag) *flag = false;
  // C++ remainder keeps the sign of n, so r runs from -11 to 11 and needs the clamp below before
  // indexing.
  const int32_t r = n % 12;
  const NoteColorEntry& e = table[r < 0 ? 0 : r];
  if (sign) *sign = e.sign;
  if (flag) *flag = e.flag;
  // The reference points into a table with static storage, so it stays valid after the call.
  return e.color;
}

}  // namespace

const RGBColor& ScaleDegreeNoteColor(int32_t n, char* sign, bool* flag) { return Lookup(kScaleDegreeColors, n, sign, flag); }

// For example, 13 leaves remainder 1 and gives {65280, 0, 0} with '+' and true.
const RGBColor& PitchClassNoteColor(int32_t n, char* sign, bool* flag) { return Lookup(kPitchClassColors, n, sign, flag); }
