// Keys, clefs and transposition.
//   the tables; records and arithmetic; queries; setting; transposition.
#include "score/time/key_signatures.h"

#include <algorithm>
#include <cstring>

#include "score/document_record.h"
#include "score/instruments/instrument_table.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/score_internal.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_symbols.h"

namespace {

constexpr int32_t kLetterSemitones[7] = {0, 2, 4, 5, 7, 9, 11};

// Rows 0 to 7 raise that many letters, rows 8 to 14 lower 1 to 7 of them; the columns run from C
// to B. Code 1 raises and 3 lowers. An unaltered letter is 0 here but 2 in the tonic tables, and
// FindKeySignature compares these bytes exactly, so the two forms must not be mixed.
constexpr uint8_t kKeyAlterations[kKeySignatureCount][7] = {
    {0, 0, 0, 0, 0, 0, 0}, {0, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 1, 0, 0, 0}, {1, 0, 0, 1, 1, 0, 0},
    {1, 1, 0, 1, 1, 0, 0}, {1, 1, 0, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 0}, {1, 1, 1, 1, 1, 1, 1},
    {0, 0, 0, 0, 0, 0, 3}, {0, 0, 3, 0, 0, 0, 3}, {0, 0, 3, 0, 0, 3, 3}, {0, 3, 3, 0, 0, 3, 3},
    {0, 3, 3, 0, 3, 3, 3}, {3, 3, 3, 0, 3, 3, 3}, {3, 3, 3, 3, 3, 3, 3},
};
// Tonic letter and alteration per key index.
constexpr uint8_t kMajorTonics[kKeySignatureCount][2] = {{0, 2}, {4, 2}, {1, 2}, {5, 2}, {2, 2}, {6, 2}, {3, 1}, {0, 1},
                                                         {3, 2}, {6, 3}, {2, 3}, {5, 3}, {1, 3}, {4, 3}, {0, 3}};
constexpr uint8_t kMinorTonics[kKeySignatureCount][2] = {{5, 2}, {2, 2}, {6, 2}, {3, 1}, {0, 1}, {4, 1}, {1, 1}, {5, 1},
                                                         {1, 2}, {4, 2}, {0, 2}, {3, 2}, {6, 3}, {2, 3}, {5, 3}};
// The circle of fifths, flat side first.
constexpr int32_t kCircle[kKeySignatureCount] = {14, 13, 12, 11, 10, 9, 8, 0, 1, 2, 3, 4, 5, 6, 7};
// The place of key index 0 in kCircle, C major or A minor.
constexpr int32_t kCircleC = 7;

// Spelling of each pitch class: letter and alteration.
constexpr uint8_t kSharpSpelling[12][2] = {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {3, 0},
                                           {3, 1}, {4, 0}, {4, 1}, {5, 0}, {5, 1}, {6, 0}};
// Only classes 1, 3, 6, 8 and 10 differ from the sharp table; they take the lowered letter above.
constexpr uint8_t kFlatSpelling[12][2] = {{0, 0}, {1, 3}, {1, 0}, {2, 3}, {2, 0}, {3, 0},
                                          {4, 3}, {4, 0}, {5, 3}, {5, 0}, {6, 3}, {6, 0}};

int32_t Mod(int32_t a, int32_t n) { return ((a % n) + n) % n; }

int32_t LetterOfNatural(int32_t pitchClass) {
  for (int32_t l = 0; l < 7; ++l)
    if (kLetterSemitones[l] == pitchClass) return l;
  return -1;
}

int32_t ClampPitch(int32_t pitch) { return pitch < 0 ? 0 : pitch > 127 ? 127 : pitch; }

// Two rows can share a class: in major, row 5 (B) and row 14 (C flat) both give 11.
int32_t TableTonicClass(int32_t index, bool major) {
  const uint8_t* t = major ? kMajorTonics[index] : kMinorTonics[index];
  return Mod(kLetterSemitones[t[0]] + GetAccidentalSemitones(t[1]), 12);
}

int32_t CirclePlace(int32_t index) {
  for (int32_t p = 0; p < kKeySignatureCount; ++p)
    if (kCircle[p] == index) return p;
  return 0;
}

// From a place on the circle, the first key at distance 0..7 (flat side
// first) whose tonic has the pitch class; -1 when none.
int32_t SearchCircle(int32_t place, int32_t pitchClass, bool major) {
  // The ring wraps, so distances 0 to 7 on both sides reach all 15 places. Where two keys share a
  // tonic class the nearer one wins, and the flat side wins a tie: from C major, class 6 lies 6
  // places away both ways, at index 13 and at index 6, and 13 (G flat) is returned.
  for (int32_t d = 0; d <= 7; ++d) {
    const int32_t sides[2] = {Mod(place - d, kKeySignatureCount), Mod(place + d, kKeySignatureCount)};
    for (int32_t p : sides) {
      const int32_t index = kCircle[p];
      if (TableTonicClass(index, major) == pitchClass) return index;
    }
  }
  return -1;
}

bool IsPitchedStaffInScore(StaffHandle staff) { return staff && IsPitchedNoteStaff(staff); }

}  // namespace

// ---- Records and arithmetic ------------------------------------------------------------

int32_t GetAccidentalSemitones(int32_t alteration) {
  switch (alteration) {
    case 1: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return -2;
    default: return 0;
  }
}

bool SameKey(const KeyRecord* a, const KeyRecord* b) {
  // The bytes are compared as they stand, so an alteration of 2 differs from 0 though both mean
  // none, and keys that differ only in cancelStyle are not the same.
  return std::memcmp(a->alterations, b->alterations, 7) == 0 && a->tonicLetter == b->tonicLetter &&
         a->tonicAlteration == b->tonicAlteration && a->mode == b->mode && a->cancelStyle == b->cancelStyle;
}

bool SameClef(const ClefRecord* a, const ClefRecord* b) {
  return a->clefKind == b->clefKind && a->clefLine == b->clefLine && a->octaveShift == b->octaveShift &&
         a->referencePitch == b->referencePitch && a->sizePercent == b->sizePercent &&
         a->clefFlags[0] == b->clefFlags[0] && a->clefFlags[1] == b->clefFlags[1];
}

void MakeKeySignature(int32_t index, int32_t mode, KeyRecord* key) {
  // An index out of range falls back to 0. Only mode 1 picks the major tonics; another value is
  // stored as given but takes the minor ones.
  if (index < 0 || index >= kKeySignatureCount) index = 0;
  std::memset(key, 0, sizeof *key);
  std::memcpy(key->alterations, kKeyAlterations[index], 7);
  const uint8_t* tonic = mode == 1 ? kMajorTonics[index] : kMinorTonics[index];
  key->tonicLetter = tonic[0];
  key->tonicAlteration = tonic[1];
  key->mode = mode;
  key->cancelStyle = 2;
}

// Returns -1 for alterations that match none of the 15 rows, such as a mix of sharps and flats.
int32_t FindKeySignature(const uint8_t* alterations) {
  for (int32_t i = 0; i < kKeySignatureCount; ++i)
    if (std::memcmp(alterations, kKeyAlterations[i], 7) == 0) return i;
  return -1;
}

int32_t GetPitchClass(const KeyRecord* key) {
  return Mod(kLetterSemitones[key->tonicLetter % 7] + GetAccidentalSemitones(key->tonicAlteration), 12);
}

int32_t GetKeyMajorTonicClass(const KeyRecord* key) {
  // A minor key is moved up 3 semitones to its relative major: A minor is 9 + 3 = 12, so 0.
  const int32_t sum = kLetterSemitones[key->tonicLetter % 7] + GetAccidentalSemitones(key->tonicAlteration) +
                      (key->mode == 0 ? 3 : 0);
  return sum % 12;  // keeps the sign: C flat major gives -1
}

// Walks the six scale steps above the tonic and gives each letter one code, spelled from the sharp
// or the flat table; a 2 marks a letter not yet taken. A step that asks for a taken letter is
// moved to a neighbouring one. For D major the steps fall on 4, 6, 7, 9, 11 and 1, which raises F
// and C.
void ComputeKeyAlterations(KeyRecord* key) {
  uint8_t codes[7] = {2, 2, 2, 2, 2, 2, 2};
  // Letters and alterations from outside are brought into range first.
  const int32_t letter = key->tonicLetter < 7 ? key->tonicLetter : 0;
  const uint8_t alteration = key->tonicAlteration <= 5 ? key->tonicAlteration : 0;
  const bool major = key->mode != 0;
  int32_t t = kLetterSemitones[letter];
  bool sharpSide = true;
  if (alteration == 1) {
    t += 1;
  } else if (alteration == 3) {
    t -= 1;
    sharpSide = false;
  } else if (major) {
    sharpSide = letter != 3;
  } else {
    // The natural tonics whose minor keys have flats: C, D, F and G. In major it is F alone.
    sharpSide = !(letter == 0 || letter == 1 || letter == 3 || letter == 4);
  }
  codes[letter] = alteration;
  const int32_t majorSteps[6] = {2, 4, 5, 7, 9, 11};
  const int32_t minorSteps[6] = {2, 3, 5, 7, 8, 10};
  const int32_t* steps = major ? majorSteps : minorSteps;
  int32_t previous = Mod(t, 12);
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t q = Mod(t + steps[k], 12);
    const uint8_t* spelling = sharpSide ? kSharpSpelling[q] : kFlatSpelling[q];
    const int32_t l = spelling[0];
    const uint8_t a = spelling[1];
    if (codes[l] == 2) {
      codes[l] = a;
    } else if (a == 1) {
      // The step before may have taken this letter as a natural, and then both are respelled. In C
      // sharp major class 5 was put down as F, then class 6 asks for F sharp, so E and F are both
      // raised.
      const int32_t below = LetterOfNatural(Mod(previous - 1, 12));
      if (below >= 0 && codes[below] == 2) {
        codes[below] = 1;
        codes[l] = 1;
      }
    } else if (a == 0) {
      // The letter is already held with an alteration, so its neighbour stands in for the natural.
      // In F sharp major class 5 finds F taken and raises E; in G flat major class 11 finds B
      // lowered and lowers C.
      const int32_t r = LetterOfNatural(Mod(sharpSide ? q - 1 : q + 1, 12));
      if (r >= 0 && codes[r] == 2) codes[r] = sharpSide ? 1 : 3;
    }
    previous = q;
  }
  // Letters still at 2 end as 0, the form used in kKeyAlterations.
  for (int32_t l = 0; l < 7; ++l) key->alterations[l] = codes[l] == 2 ? 0 : codes[l];
}

void MakeClef(int32_t clefCode, ClefRecord* clef) {
  std::memset(clef, 0, sizeof *clef);
  clef->clefKind = static_cast<uint32_t>(clefCode);
  // Needs clefKind set and the other fields cleared, since the pitch is worked out from the record
  // itself: kind 1 gives E, 12 * 5 + 4 = 64.
  clef->referencePitch = static_cast<int8_t>(GetClefReferencePitch(clef));
}

namespace {
// Letter index (from C0) of the clef's bottom line.
int32_t BottomLineStep(const ClefRecord* clef) {
  int32_t baseLetter = 2, baseOctave = 5;  // G clef: E
  if (clef->clefKind == 2) baseLetter = 4, baseOctave = 3;       // F clef: G
  else if (clef->clefKind == 3) baseLetter = 3, baseOctave = 4;  // C clef: F
  // Each line the clef moves up lowers the bottom line by two letters. The division rounds down
  // for negative values: a G clef with clefLine 2 gives d = -2, so without an octave shift octave
  // 4 and letter 5, step 33 instead of 37.
  const int32_t d = baseLetter - 2 * clef->clefLine;
  const int32_t octave = baseOctave + clef->octaveShift + (d >= 0 ? d / 7 : -((-d + 6) / 7));
  return octave * 7 + Mod(d, 7);
}

int32_t NaturalPitchOfStep(int32_t step) { return 12 * (step >= 0 ? step / 7 : -((-step + 6) / 7)) + kLetterSemitones[Mod(step, 7)]; }
}  // namespace

int32_t GetClefReferencePitch(const ClefRecord* clef) {
  // Computed as an int and kept within the pitch range before it is stored in a byte.
  return ClampPitch(NaturalPitchOfStep(BottomLineStep(clef)));
}

bool IsOctaveMultiple(int32_t semitones) { return semitones % 12 == 0; }

int32_t GetStaffPositionPitch(const ClefRecord* clef, const KeyRecord* key, int32_t position) {
  // Positions count letters up from the bottom line. Under a plain G clef with clefLine 0,
  // position 1 is step 38, F at pitch 65, and a key that raises F makes it 66.
  const int32_t step = BottomLineStep(clef) + position;
  int32_t pitch = NaturalPitchOfStep(step);
  if (key) pitch += GetAccidentalSemitones(key->alterations[Mod(step, 7)]);
  return ClampPitch(pitch);
}

// ---- Queries ------------------------------------------------------------------------------

void GetKeyAtMeasure(StaffHandle staff, int32_t measure, KeyRecord* key) {
  // Without a staff, for a negative measure, for kStaffKind8 or with no change found, the answer
  // is C major.
  const int32_t index = staff && measure >= 0 && (*staff)->kind != kStaffKind8 ? FindAttributeChange(staff, measure) : -1;
  if (index < 0) MakeKeySignature(0, 1, key);
  else *key = GetAttributeChange(staff, index)->key;
}

void GetClefAtMeasure(StaffHandle staff, int32_t measure, ClefRecord* clef) {
  const int32_t index = staff && (*staff)->kind != kStaffKind8 ? FindAttributeChange(staff, measure) : -1;
  if (index < 0) MakeClef(1, clef);
  else *clef = GetAttributeChange(staff, index)->clef;
}

void GetKeyAtTime(StaffHandle staff, int32_t tick, KeyRecord* key) {
  // A negative tick gives C major whatever the staff holds, while GetClefAtTime reads it as tick
  // 0.
  if (!staff || tick < 0) {
    MakeKeySignature(0, 1, key);
    return;
  }
  GetKeyAtMeasure(staff, FindMeasureAtTime((*staff)->score, tick), key);
}

void GetClefAtTime(StaffHandle staff, int32_t tick, ClefRecord* clef) {
  GetClefAtMeasure(staff, staff ? FindMeasureAtTime((*staff)->score, tick < 0 ? 0 : tick) : 0, clef);
}

int32_t GetClefPitchAtMeasure(StaffHandle staff, int32_t measure) {
  ClefRecord clef;
  GetClefAtMeasure(staff, measure, &clef);
  return clef.referencePitch;
}

int32_t GetClefPitchAtTime(StaffHandle staff, int32_t tick) {
  ClefRecord clef;
  GetClefAtTime(staff, tick, &clef);
  return clef.referencePitch;
}

// Each visible pitched staff with a used instrument votes for its key at the measure. The
// instrument's transposition is added first, so D major on a staff with transposition -2 votes for
// C major. With no votes the result is C major.
void GetPrevailingKey(ScoreHandle score, int32_t measure, KeyRecord* key) {
  MakeKeySignature(0, 1, key);
  if (!score) return;
  const int32_t count = (*score)->staffCount;
  KeyRecord keys[64];
  int32_t votes[64];
  int32_t distinct = 0;
  for (int32_t i = 0; i < count; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!(*staff)->visible || !IsPitchedStaffInScore(staff)) continue;
    // Both bounds of the instrument index are checked.
    const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
    if (!instrument || !instrument->used) continue;
    KeyRecord k;
    GetKeyAtMeasure(staff, measure, &k);
    const int32_t remainder = instrument->transposition % 12;
    if (remainder != 0) {
      KeyRecord t;
      TransposeKey(&k, remainder, &t);
      k = t;
    }
    // One staff without transposition, or with one of whole octaves, outweighs three transposing
    // ones that agree on another key; four of them draw level.
    const int32_t weight = remainder == 0 ? 4 : 1;
    int32_t j = 0;
    while (j < distinct && !SameKey(&keys[j], &k)) ++j;
    if (j == distinct) {
      // Once 64 distinct keys are recorded a further one is dropped, but staves that agree with a
      // recorded key still vote.
      if (distinct == 64) continue;
      keys[distinct] = k;
      votes[distinct++] = 0;
    }
    votes[j] += weight;
  }
  int32_t best = -1;
  // A tie goes to the key met first in staff order.
  for (int32_t j = 0; j < distinct; ++j)
    if (best < 0 || votes[j] > votes[best]) best = j;
  if (best >= 0) *key = keys[best];
}

// ---- Setting --------------------------------------------------------------------------------

void SetKeyAtMeasure(ScoreHandle score, StaffHandle staff, int32_t measure, const KeyRecord* key, int32_t noteMode) {
  if (!score || !key) return;
  if (!staff) {
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle s = (*score)->staves[i];
      // A null staff stands for all pitched staves, each handled by a call of its own; tablature
      // staves get note mode 0 whatever the caller asked for.
      if (IsPitchedNoteStaff(s)) SetKeyAtMeasure(score, s, measure, key, IsTablatureStaff(s) ? 0 : noteMode);
    }
    return;
  }
  if (!IsPitchedNoteStaff(staff)) return;
  // The measure's own flags are read and handed on, so a new key does not by itself ask for other
  // ones.
  SetMeasureAttributes(score, staff, measure, key, nullptr, noteMode, GetMeasureAttributeFlags(staff, measure),
                       GetCourtesyFlagsAt(staff, measure), -1);
}

void SetClefAtMeasure(ScoreHandle score, StaffHandle staff, int32_t measure, ClefRecord* clef, int32_t noteMode) {
  if (!score || !staff || !clef || !IsPitchedNoteStaff(staff)) return;
  KeyRecord key;
  // The key in force is passed along with the clef. referencePitch follows from the clef's other
  // fields, so it is worked out again, in the caller's record, before the clef is stored.
  GetKeyAtMeasure(staff, measure, &key);
  clef->referencePitch = static_cast<int8_t>(GetClefReferencePitch(clef));
  SetMeasureAttributes(score, staff, measure, &key, clef, noteMode, GetMeasureAttributeFlags(staff, measure),
                       GetCourtesyFlagsAt(staff, measure), -1);
}

void SetClefEverywhere(ScoreHandle score, StaffHandle staff, ClefRecord* clef) {
  if (!score || !staff || !clef) return;
  SetClefAtMeasure(score, staff, 0, clef, 0);
  // Comes after the call above, which on a pitched staff has filled in referencePitch, so each
  // change receives the finished clef.
  for (int32_t i = 0; i < CountAttributeChanges(staff); ++i) GetAttributeChange(staff, i)->clef = *clef;
  (*staff)->attrCacheMeasure = 65535;
}

void SetInitialKeyAllStaves(ScoreHandle score, const KeyRecord* key, uint32_t changeFlags) {
  if (!score || !key) return;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    // Takes the change flags from the caller and 0 as courtesy flags, where SetKeyAtMeasure hands
    // on those of the measure.
    if (IsNotationOrTablatureStaff(s)) SetMeasureAttributes(score, s, 0, key, nullptr, 0, changeFlags, 0, -1);
  }
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

// ---- Transposition ----------------------------------------------------------------------------

void TransposeKey(const KeyRecord* key, int32_t semitones, KeyRecord* out) {
  const bool major = key->mode != 0;
  // Brought to exactly 1 or 0, since MakeKeySignature takes the major tonics for 1 alone.
  const int32_t mode = major ? 1 : 0;
  int32_t start = FindKeySignature(key->alterations);
  // Alterations outside the table have no place on the circle, so a table key with the same tonic
  // class serves as the starting point.
  if (start < 0) start = SearchCircle(kCircleC, GetPitchClass(key), major);
  const int32_t target = Mod(GetPitchClass(key) + semitones % 12, 12);  // any count, without overflow
  // Searching outward from the old key picks the closer of two keys that sound alike: E major up 2
  // gives F sharp major, while F major up 1 gives G flat major, both of class 6.
  const int32_t found = SearchCircle(start >= 0 ? CirclePlace(start) : 0, target, major);
  MakeKeySignature(found >= 0 ? found : 0, mode, out);
}

void MapKeyThroughTransposition(const KeyRecord* oldKey, const KeyRecord* newKey, const KeyRecord* key,
                                KeyRecord* out) {
  if (SameKey(key, oldKey)) {
    *out = *newKey;
    return;
  }
  if (SameKey(oldKey, newKey)) {
    *out = *key;
    return;
  }
  // Only the distance between the two tonics counts, so other keys in the piece move by the same
  // interval: with C to D, A major goes from 9 to 11, B major.
  const int32_t target = Mod(GetPitchClass(newKey) - GetPitchClass(oldKey) + 24 + GetPitchClass(key), 12);
  const int32_t oldOffset = GetAccidentalSemitones(oldKey->tonicAlteration);
  const int32_t newOffset = GetAccidentalSemitones(newKey->tonicAlteration);
  // Decides which of two keys that sound alike is met first. The upward walk reaches the sharp
  // keys first, the downward one starts at seven flats: with G to G flat, C major goes to class
  // 11, and row 14 (C flat) is met before row 5 (B).
  const bool downward = oldOffset > newOffset || (oldOffset == newOffset && oldKey->tonicAlteration == 3);
  // A change of mode carries over: major to minor makes the result minor, minor to major makes it
  // major. Without a change the key keeps its own mode.
  const bool minorTable = (oldKey->mode == newKey->mode && key->mode == 0) || (oldKey->mode != 0 && newKey->mode == 0);
  for (int32_t k = 0; k < kKeySignatureCount; ++k) {
    const int32_t index = downward ? kKeySignatureCount - 1 - k : k;
    const uint8_t* tonic = minorTable ? kMinorTonics[index] : kMajorTonics[index];
    if (Mod(kLetterSemitones[tonic[0]] + GetAccidentalSemitones(tonic[1]) + 24, 12) != target) continue;
    *out = *key;
    out->tonicLetter = tonic[0];
    out->tonicAlteration = tonic[1];
    out->mode = minorTable ? 0 : 1;
    std::memcpy(out->alterations, kKeyAlterations[index], 7);
    return;
  }
  *out = *key;
}

// `key` and `clef` only switch their searches on; the comparison is with what the staff has at
// `measure`, not with the records passed in. With neither the result is `measure`, with both it is
// the later of the two ends.
int32_t GetKeyStretchEnd(ScoreHandle score, StaffHandle staff, int32_t measure, const ClefRecord* clef,
                         const KeyRecord* key) {
  if (!score || !staff) return measure;
  const int32_t target = (*score)->targetMeasureCount;
  int32_t keyEnd = measure;
  int32_t clefEnd = measure;
  if (key) {
    KeyRecord at;
    GetKeyAtMeasure(staff, measure, &at);
    int32_t x = measure + 1;
    for (; x < target; ++x) {
      // A change marked as shown ends the stretch even if the key stays the same.
      if (GetMeasureAttributeFlags(staff, x) & kKeyChangeShown) break;
      KeyRecord k;
      GetKeyAtMeasure(staff, x, &k);
      if (!SameKey(&k, &at)) break;
    }
    keyEnd = x;
  }
  if (clef) {
    ClefRecord at;
    GetClefAtMeasure(staff, measure, &at);
    int32_t x = measure + 1;
    for (; x < target; ++x) {
      if (GetMeasureAttributeFlags(staff, x) & kClefChangeShown) break;
      ClefRecord c;
      GetClefAtMeasure(staff, x, &c);
      if (!SameClef(&c, &at)) break;
    }
    clefEnd = x;
  }
  return keyEnd > clefEnd ? keyEnd : clefEnd;
}

void TransposeStaffKeys(ScoreHandle score, StaffHandle staff, const KeyRecord* oldKey, const KeyRecord* newKey,
                        int32_t firstMeasure, int32_t endMeasure, int32_t direction, uint32_t changeMask,
                        uint32_t courtesyMask, bool keepFirst) {
  if (!score || !staff) return;
  int32_t m = firstMeasure < 0 ? 0 : firstMeasure;
  bool first = true;
  // Bounded by the measures: every step moves on by at least one.
  while (m < endMeasure) {
    KeyRecord x;
    GetKeyAtMeasure(staff, m, &x);
    KeyRecord next;
    if (first && keepFirst) {
      next = *newKey;
    } else {
      MapKeyThroughTransposition(oldKey, newKey, &x, &next);
      next.cancelStyle = newKey->cancelStyle;
    }
    // Found before the new key is written. Afterwards measure m would hold that key, and the
    // stretch would be compared with it instead of with x.
    int32_t end = GetKeyStretchEnd(score, staff, m, nullptr, &x);
    if (end <= m) end = m + 1;
    uint32_t change = GetMeasureAttributeFlags(staff, m);
    uint32_t courtesy = GetCourtesyFlagsAt(staff, m);
    if (first) {
      // Only the first stretch takes its key bit from the masks; its other bits, and the flags of
      // later stretches, stay as they were.
      change = (change & ~kKeyChangeShown) | (changeMask & kKeyChangeShown);
      courtesy = (courtesy & ~kKeyChangeShown) | (courtesyMask & kKeyChangeShown);
    }
    SetMeasureAttributes(score, staff, m, &next, nullptr, direction, change, courtesy, -1);
    first = false;
    m = end;
  }
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
}

namespace {

// A key's tonic as a pitch class, the minor keys' own.
int32_t KeyTonicValue(const KeyRecord* key) { return GetKeyMajorTonicClass(key) + (key->mode == 0 ? 9 : 0); }

}  // namespace

void TransposeChordNamesForKey(ScoreHandle score, const KeyRecord* oldKey, const KeyRecord* newKey,
                               int32_t firstMeasure, int32_t endMeasure, int32_t direction, bool keepFirst) {
  if (!score || !oldKey || !newKey || (direction != 1 && direction != 2)) return;
  const int32_t target = (*score)->targetMeasureCount;
  const int32_t first = std::max(firstMeasure, 0);
  int32_t end = std::min(endMeasure, target);
  if (first >= end) return;
  KeyRecord a, b;
  // The names run on to the end of the stretch of the key at the end.
  for (; end < target; ++end) {
    GetPrevailingKey(score, end, &a);
    GetPrevailingKey(score, end - 1, &b);
    if (!SameKey(&a, &b)) break;
  }
  int32_t firstStretchEnd = first + 1;
  // The end of the first stretch matters only with keepFirst, where its measures take newKey
  // itself instead of a mapped key.
  GetPrevailingKey(score, first, &a);
  for (; firstStretchEnd < end; ++firstStretchEnd) {
    GetPrevailingKey(score, firstStretchEnd, &b);
    if (!SameKey(&a, &b)) break;
  }
  for (int32_t x = end - 1; x >= first; --x) {
    KeyRecord was, now;
    GetPrevailingKey(score, x, &was);
    if (keepFirst && x < firstStretchEnd) {
      now = *newKey;
    } else {
      MapKeyThroughTransposition(oldKey, newKey, &was, &now);
      now.cancelStyle = newKey->cancelStyle;
    }
    // The shift is turned to the wanted direction: C to A is 9, which direction 2 makes -3, and B
    // to C is -11, which direction 1 makes 1. A shift of 0 stays.
    int32_t shift = KeyTonicValue(&now) - KeyTonicValue(&was);
    if (direction == 1 && shift < 0) shift += 12;
    if (direction == 2 && shift > 0) shift -= 12;
    if (auto grid = ScoreLyrics().TransposeChordGridBars) grid(score, x, x, shift, &now);
    if (auto names = ScoreLyrics().FormatStaffRangeChordNames) names(score, x, shift, &now);
  }
}

void TransposeScoreKeys(ScoreHandle score, const KeyRecord* oldKey, const KeyRecord* newKey, int32_t direction,
                        uint32_t changeMask, uint32_t courtesyMask) {
  if (!score) return;
  // Must come before the staves: the chord names read the old prevailing keys from them, and the
  // loop below replaces those keys.
  TransposeChordNamesForKey(score, oldKey, newKey, 0, (*score)->targetMeasureCount, direction, false);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle s = (*score)->staves[i];
    if (IsNotationOrTablatureStaff(s))
      TransposeStaffKeys(score, s, oldKey, newKey, 0, (*score)->targetMeasureCount, direction, changeMask,
                         courtesyMask, false);
  }
}

void TransposeCurrentScore(DocumentRecord* document, int32_t semitones) {
  if (!document || !document->currentScore || semitones == 0) return;
  ScoreHandle score = document->currentScore;
  if (IsOctaveMultiple(semitones)) {
    // Keys stay; the notes of the whole score move by whole octaves.
    ScoreRecord& r = **score;
    // The octave shift works on the selection, so the whole score is selected for it and the
    // previous selection is put back afterwards.
    const uint32_t selStart = r.selStart, selEnd = r.selEnd;
    const int32_t selFirstStaff = r.selFirstStaff, selLastStaff = r.selLastStaff;
    const uint8_t hasSelection = r.hasSelection;
    RefreshDirtyScore(score, kDirtyTiming);  // the measures reach the end of the content
    const int32_t end = GetMeasureStartTime(score, (*score)->targetMeasureCount);
    (*score)->selStart = 0;
    (*score)->selEnd = static_cast<uint32_t>(end > 0 ? end - 1 : 0);
    (*score)->selFirstStaff = 0;
    (*score)->selLastStaff = (*score)->staffCount - 1;
    (*score)->hasSelection = 1;
    ShiftSelectedNotes(score, semitones, 0);
    ScoreRecord& after = **score;
    after.selStart = selStart;
    after.selEnd = selEnd;
    after.selFirstStaff = selFirstStaff;
    after.selLastStaff = selLastStaff;
    after.hasSelection = hasSelection;
  } else {
    KeyRecord oldKey, newKey;
    GetPrevailingKey(score, 0, &oldKey);
    TransposeKey(&oldKey, semitones, &newKey);
    // The count is not 0 here, so below 1 means down (2). The courtesy mask of 0 clears
    // kKeyChangeShown from the courtesy flags at the start of each staff.
    TransposeScoreKeys(score, &oldKey, &newKey, semitones < 1 ? 2 : 1, 7, 0);
  }
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) MarkStaffChanged((*score)->staves[i]);
}

void TransposeScoreParts(DocumentRecord* document, int32_t semitones) {
  if (!document || !document->currentScore || semitones == 0) return;
  ScoreHandle score = document->currentScore;
  for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
    InstrumentRecord* instrument = GetScoreInstrument(score, i);
    if (!instrument || !instrument->used || instrument->keepsTransposition) continue;
    // A transposition of more than the pitch range is meaningless; it is kept within it.
    const int64_t t = static_cast<int64_t>(instrument->transposition) + semitones;
    instrument->transposition = static_cast<int16_t>(t < -127 ? -127 : t > 127 ? 127 : t);
  }
  // A sung staff sings its instrument's transposition, so it follows it.
  const ScoreVoiceProcs& voice = ScoreVoice();
  // Runs after the instruments are updated, as it passes on their new values; unless both
  // procedures are present the loop does not start.
  for (int32_t i = 0; i < (*score)->staffCount && voice.IsSungStaff && voice.SetSungStaffTransposition; ++i) {
    StaffHandle staff = (*score)->staves[i];
    const InstrumentRecord* instrument = staff && *staff ? GetScoreInstrument(score, (*staff)->instrumentIndex) : nullptr;
    if (!instrument || !instrument->used || instrument->keepsTransposition || !voice.IsSungStaff(staff)) continue;
    voice.SetSungStaffTransposition(staff, instrument->transposition);
  }
  if (voice.InvalidateSungStaves) voice.InvalidateSungStaves(score);
}
