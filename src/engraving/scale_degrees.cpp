/*
 * Places a pitch in the major or minor scale of a key and reports its degree, alteration and
 * octave. GetNoteScaleDegree collects a staff note's pitch, key and accidental and passes them to
 * NoteScaleDegree, which tries the plain scale tones first and then tones one or two semitones
 * off. If the accidental rules out every match, the staff version asks again with code 2, which
 * skips the accidental test.
 */
#include "engraving/scale_degrees.h"

#include "score/staff_symbols.h"

namespace {

constexpr int32_t kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
constexpr int32_t kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
constexpr int32_t kLetters[7] = {0, 2, 4, 5, 7, 9, 11};

// The addition and second % are needed because % keeps the sign: -1 gives 11.
int32_t Mod12(int32_t v) { return ((v % 12) + 12) % 12; }

}  // namespace

int16_t NoteScaleDegree(int32_t pitch, int32_t accidental, const KeyRecord* key, int16_t* degree,
                        int16_t* alteration, int16_t* octave) {
  if (!key || pitch < 0) return 0;
  const int32_t p0 = GetPitchClass(key);
  const int32_t* scale = key->mode == 1 ? kMajor : kMinor;
  const int32_t code = accidental & 7;
  const int32_t offset = GetAccidentalSemitones(code);
  int32_t s[7], a[7];
  for (int32_t i = 0; i < 7; ++i) {
    s[i] = Mod12(scale[i] + p0);
    a[i] = 0;
    // The key's alteration of the letter that falls on the degree.
    for (int32_t letter = 0; letter < 7; ++letter) {
      const int32_t alt = GetAccidentalSemitones(key->alterations[letter]);
      if (Mod12(kLetters[letter] + alt) == s[i]) {
        a[i] = alt;
        break;
      }
    }
  }
  auto found = [&](int32_t i, int32_t d) {
    if (degree) *degree = static_cast<int16_t>(i);
    if (alteration) *alteration = static_cast<int16_t>(d);
    // d is taken off first, so the octave is that of the unaltered degree: with p0 2, pitch 61 on
    // the scale gives 59 / 12 = 4.
    if (octave) *octave = static_cast<int16_t>((pitch - p0 - d) / 12);
    return int16_t{1};
  };
  for (int32_t i = 0; i < 7; ++i)
    if (Mod12(pitch) == s[i] && (code == 2 || offset == a[i])) return found(i, 0);
  // With p0 0 and no key alterations, pitch 61 is degree 0 raised under a sharp, but degree 1
  // lowered under a flat.
  for (int32_t d : {1, -1, 2, -2})
    for (int32_t i = 0; i < 7; ++i)
      if (Mod12(pitch) == Mod12(s[i] + d) && (code == 2 || a[i] + d == offset)) return found(i, d);
  return 0;
}

int16_t GetNoteScaleDegree(StaffHandle staff, int32_t symbolIndex, int16_t* degree, int16_t* alteration,
                           int16_t* octave) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, symbolIndex);
  if (!symbol || symbol->pitch < 0) return 0;
  const int32_t tick = GetSymbolTime(staff, symbolIndex);
  KeyRecord key{};
  GetKeyAtTime(staff, tick, &key);
  uint8_t flags = 0;
  if (auto slot = (*staff)->kindHandlers.NoteY) slot(staff, tick, symbolIndex, symbol, &flags);
  const int32_t accidental = flags & 7;
  if (NoteScaleDegree(symbol->pitch, accidental, &key, degree, alteration, octave)) return 1;
  return NoteScaleDegree(symbol->pitch, 2, &key, degree, alteration, octave);
}
