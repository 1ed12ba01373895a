/*
 * Spells pitches as a diatonic position plus an alteration code, and picks the accidental to print
 * by comparing that code with gState, the state of the current measure. A measure query resets
 * gState to the key, replays the measure's earlier symbols through ApplySymbolToAccidentalState,
 * then leaves SpellNote to judge the note in question. In a group of several staves the symbols
 * are merged by time, so an accidental on one staff counts on the others. The state and the scan
 * list are shared by the whole process, so two queries must not overlap.
 */
#include "score/time/accidentals.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "score/time/accidental_scan.h"
#include "score/time/measure_table.h"
#include "score/native/score_format.h"
#include "score/symbol_attributes.h"

namespace {

constexpr int32_t kLetterSemitone[7] = {0, 2, 4, 5, 7, 9, 11};
// Letter and alteration code of each pitch class when the key offers none.
constexpr uint8_t kDefaultSpelling[12][2] = {{0, 0}, {0, 1}, {1, 0}, {2, 3}, {2, 0}, {3, 0},
                                             {3, 1}, {4, 0}, {4, 1}, {5, 0}, {6, 3}, {6, 0}};
constexpr int32_t kNaturalLetter[12] = {0, -1, 1, -1, 2, 3, -1, 4, -1, 5, -1, 6};

int8_t gState[kDiatonicPositions];
// The key gState was last reset to while nothing has been stored since: every
// note drawn resets the state, mostly to the same key, so such a reset is skipped.
bool gStateIsKey = false;
int8_t gStateKey[7];

int32_t Offset(int32_t code) {
  switch (code) {
    case 1: return 1;
    case 3: return -1;
    case 4: return 2;
    case 5: return -2;
    default: return 0;
  }
}

// A key's alteration of a letter; 2 (natural) counts as none.
int32_t KeyCode(const uint8_t* key, int32_t letter) {
  const int32_t code = key ? key[letter] : 0;
  return code == 1 || code >= 3 ? (code > 5 ? 0 : code) : 0;
}

int32_t ClampPosition(int32_t position) { return std::clamp(position, 0, kDiatonicPositions - 1); }

bool IsFileFlagSet(const SymbolAttributeRecord* record) { return record->headFlags[0] != 0; }

// Stores the added heads whose flag equals `wanted`, each spelled as a note of its own. Nothing is
// stored unless slot 0 is in use, and heads that land outside 0..127 are skipped.
void StoreHeads(StaffHandle staff, const KeyRecord* key, const StaffSymbol* symbol, uint8_t wanted) {
  const SymbolAttributeRecord* record = GetAttributeRecord(staff, symbol->attrIndex);
  if (!record || !record->heads[0].inUse || IsFileFlagSet(record)) return;
  for (const AddedHeadSlot& slot : record->heads) {
    if (!slot.inUse || slot.flag != wanted) continue;
    const int32_t pitch = symbol->pitch + slot.pitchOffset;
    if (pitch < 0 || pitch > 127) continue;
    uint8_t request = slot.accidental;
    int32_t displayed = 0;
    int32_t position = 0;
    SpellNote(key->alterations, pitch, &request, &displayed, &position);
    StoreAccidentalState(position, request);
  }
}

int32_t SymbolEnd(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  return GetSymbolTime(staff, index) + static_cast<int32_t>(s ? std::min<uint32_t>(s->duration, 0x3fffffff) : 0);
}

// A symbol still sounding at the tick gets mode 2, which leaves out its heads with flag 1; once it
// has ended, mode 3 counts them too.
void ApplyAt(StaffHandle staff, const KeyRecord* key, int32_t index, int32_t tick) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  if (s) ApplySymbolToAccidentalState(staff, key, s, SymbolEnd(staff, index) > tick ? 2 : 3);
}

// The first symbol of the staff that starts at or after `start`, walking back
// from `from` (exclusive).
int32_t WalkBackToMeasure(StaffHandle staff, int32_t from, int32_t start) {
  int32_t i = from;
  while (i > 0 && GetSymbolTime(staff, i - 1) >= start) --i;
  return i;
}

struct ScanEntry {
  StaffHandle staff;
  int32_t index;
  int32_t end;  // one past the last symbol to apply
};
// Reused across queries; it only grows.
std::vector<ScanEntry> gScanList;

}  // namespace

void SpellNote(const uint8_t* keyAlterations, int32_t pitch, uint8_t* request, int32_t* displayed, int32_t* position) {
  const uint8_t incoming = *request;
  if (pitch < 0) {
    *displayed = 2;
    *position = 0;
    return;
  }
  pitch = std::min(pitch, 127);
  const int32_t r = incoming & kSpellingCodeMask;
  int32_t pos = -1;
  int32_t alteration = 0;
  // An explicit alteration is honoured only if taking it off leaves a natural letter: pitch 61
  // with code 3 gives base 62, so D at position 5 * 7 + 1 = 36. Otherwise the key is tried next.
  if (r == 1 || r == 3 || r == 4 || r == 5) {
    const int32_t base = pitch - Offset(r);
    if (base >= 0 && kNaturalLetter[base % 12] >= 0) {
      pos = (base / 12) * 7 + kNaturalLetter[base % 12];
      alteration = r;
    }
  }
  if (pos < 0) {
    const int32_t q = pitch % 12;
    for (int32_t letter = 0; letter < 7; ++letter) {
      const int32_t o = Offset(KeyCode(keyAlterations, letter));
      if ((kLetterSemitone[letter] + o + 12) % 12 == q) {
        // The octave comes from the pitch without its alteration: pitch 59 as C flat counts as 60
        // and lands on position 35, one above B. With no break, the last matching letter wins.
        pos = ((pitch - o) / 12) * 7 + letter;
        alteration = KeyCode(keyAlterations, letter);
      }
    }
    if (pos < 0) {
      pos = (pitch / 12) * 7 + kDefaultSpelling[q][0];
      alteration = kDefaultSpelling[q][1];
    }
  }
  pos = ClampPosition(pos);
  const int32_t state = gState[pos];
  // A code equal to the state prints nothing (2). An unaltered note against a stored sharp
  // differs, so it comes out as 0, a natural.
  int32_t shown = (!(incoming & kAlwaysShowAccidental) && state == alteration) ? 2 : alteration;
  // A stored sharp followed by a flat differs by 2 semitones and gives 3 + 64 = 67. Equal codes
  // differ by 0, so a 2 never gets the 64.
  if (CurrentScoreFormat()->optionE && state != 0 && std::abs(Offset(alteration) - Offset(state)) >= 2)
    shown += kCautionaryNatural;
  *request = static_cast<uint8_t>(alteration);
  *displayed = shown;
  *position = pos;
}

void StoreAccidentalState(int32_t position, int32_t alteration) {
  // While the scan switch is off, neither this nor the reset touches the state, so it stays
  // frozen.
  if (!GetAccidentalScanMode() || position < 0 || position >= kDiatonicPositions) return;
  // A natural is kept as 0, the code SpellNote has for an unaltered letter, so that its comparison
  // matches.
  const int8_t value = static_cast<int8_t>(alteration == 2 ? 0 : alteration);
  gStateIsKey = false;
  if (CurrentScoreFormat()->optionB) {
    // Here an accidental holds in each octave: position 36 sets 1, 8 and so on up to 71.
    for (int32_t p = position % 7; p < kDiatonicPositions; p += 7) gState[p] = value;
  } else {
    gState[position] = value;
  }
}

int32_t GetAccidentalState(int32_t position) {
  return position < 0 || position >= kDiatonicPositions ? 0 : gState[position];
}

void ResetAccidentalState(const uint8_t* keyAlterations) {
  if (!GetAccidentalScanMode()) return;
  int8_t codes[7];
  for (int32_t letter = 0; letter < 7; ++letter) codes[letter] = static_cast<int8_t>(KeyCode(keyAlterations, letter));
  if (gStateIsKey && std::memcmp(codes, gStateKey, sizeof codes) == 0) return;
  for (int32_t p = 0; p < kDiatonicPositions; ++p) gState[p] = codes[p % 7];
  std::memcpy(gStateKey, codes, sizeof codes);
  gStateIsKey = true;
}

// The modes build up: 1 takes the added heads with flag 0, 2 adds the note itself unless its voice
// byte has kOutsideAccidentalState, and 3 adds the heads with flag 1. Rests and mode 0 change
// nothing.
void ApplySymbolToAccidentalState(StaffHandle staff, const KeyRecord* key, const StaffSymbol* symbol, int32_t mode) {
  if (mode == 0 || !symbol || symbol->pitch < 0) return;
  StoreHeads(staff, key, symbol, 0);
  if (mode >= 2 && !(symbol->voice & kOutsideAccidentalState)) {
    uint8_t request = symbol->voice;
    int32_t displayed = 0;
    int32_t position = 0;
    SpellNote(key->alterations, symbol->pitch, &request, &displayed, &position);
    StoreAccidentalState(position, request);
  }
  if (mode >= 3) StoreHeads(staff, key, symbol, 1);
}

int32_t ComputeNoteAccidentals(StaffHandle staff, int32_t index, int32_t tick, KeyRecord* key, int32_t mode) {
  // Set first, so that the caller has a valid key (C major) after the early return and for a
  // kStaffKind8 staff.
  MakeKeySignature(0, 1, key);
  if (!staff || !*staff) return index;
  ScoreHandle score = (*staff)->score;
  const int32_t measure = score ? FindMeasureAtTime(score, tick) : 0;
  const int32_t start = score ? GetMeasureStartTime(score, measure) : 0;
  if ((*staff)->kind != kStaffKind8) GetKeyAtMeasure(staff, measure, key);
  ResetAccidentalState(key->alterations);

  const int32_t count = (*staff)->symbolCount;
  index = std::clamp(index, 0, std::max(count, 0));
  // Steps back to the first member of the chord, so that the notes of one chord do not affect each
  // other.
  int32_t c = index;
  while (c > 0 && GetStaffSymbol(staff, c - 1) && (GetStaffSymbol(staff, c - 1)->flags & chordNext)) --c;

  const int32_t self = GetStaffIndex(staff);
  const int32_t first = score ? GetStaffGroupFirstIndex(score, self) : self;
  const int32_t last = score ? GetStaffGroupLastIndex(score, self) : self;
  // A lone staff, or a group range that does not fit the score, is replayed from its own symbols
  // alone.
  if (!score || first == last || first < 0 || last < first || last >= (*score)->staffCount) {
    for (int32_t i = WalkBackToMeasure(staff, c, start); i < c; ++i) ApplyAt(staff, key, i, tick);
  } else {
    gScanList.clear();
    for (int32_t k = first; k <= last; ++k) {
      StaffHandle other = (*score)->staves ? (*score)->staves[k] : nullptr;
      if (!other) continue;
      const int32_t at = other == staff ? c : FindSymbolIndexAtTime(other, tick);
      gScanList.push_back({other, WalkBackToMeasure(other, at, start), (*other)->symbolCount});
    }
    // A merge by time: each round applies the earliest pending symbol among the staves. At equal
    // times the staff listed first goes first, since only a strictly smaller time replaces the
    // best. Symbols at the tick itself are left out.
    for (;;) {
      ScanEntry* best = nullptr;
      int32_t bestTime = 0;
      for (ScanEntry& e : gScanList) {
        if (e.index >= e.end) continue;
        const int32_t t = GetSymbolTime(e.staff, e.index);
        if (t < start || t >= tick) continue;
        if (!best || t < bestTime) {
          best = &e;
          bestTime = t;
        }
      }
      if (!best) break;
      ApplyAt(best->staff, key, best->index, tick);
      ++best->index;
    }
  }
  if (mode != 0) {
    if (const StaffSymbol* s = GetStaffSymbol(staff, index)) ApplySymbolToAccidentalState(staff, key, s, mode);
  }
  return c;
}

int32_t ComputeAccidentalsUpTo(StaffHandle staff, int32_t index, int32_t mode) {
  KeyRecord key;
  return ComputeNoteAccidentals(staff, index, GetSymbolTime(staff, index), &key, mode);
}

void ComputeNoteLineAndAccidental(StaffHandle staff, const StaffSymbol* note, int32_t* line, int32_t* accidental,
                                  int32_t index, int32_t tick) {
  KeyRecord key;
  const int32_t c = ComputeNoteAccidentals(staff, index, tick, &key, 0);
  const int32_t count = staff && *staff ? (*staff)->symbolCount : 0;
  // The flag 0 heads of the whole chord are stored before the note is spelled, so it is compared
  // with them; its own result is not stored.
  for (int32_t i = c; i < count; ++i) {
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    StoreHeads(staff, &key, s, 0);
    if (!(s->flags & chordNext)) break;
  }
  uint8_t request = note->voice;
  SpellNote(key.alterations, note->pitch, &request, accidental, line);
}

void SpellNoteAtTime(StaffHandle staff, const StaffSymbol* note, int32_t tick, int32_t* line, int32_t* accidental) {
  KeyRecord key;
  MakeKeySignature(0, 1, &key);
  if (staff && *staff && (*staff)->kind != kStaffKind8) GetKeyAtTime(staff, tick, &key);
  uint8_t request = note->voice;
  SpellNote(key.alterations, note->pitch, &request, accidental, line);
  // A rest comes back at position 0, which must not be written as if a note stood there.
  if (note->pitch >= 0) StoreAccidentalState(*line, request);
}

void PitchFromStaffPosition(StaffHandle staff, int32_t position, int32_t tick, uint8_t request,
                            const uint8_t* keyAlterations, int32_t* pitch, int32_t* accidental) {
  position = std::max(position, 0);
  // Position 36 is D, 2 + 12 * 5 = 62, and request 3 lowers it to 61. Request 2 takes the
  // alteration in force instead of one of its own.
  int32_t p = kLetterSemitone[position % 7] + 12 * (position / 7);
  int32_t shown = request;
  if (request == 1 || request == 3 || request == 4 || request == 5) {
    p += Offset(request);
  } else if (request == 2) {
    int32_t alteration;
    if (tick >= 0 && staff) {
      KeyRecord key;
      ComputeNoteAccidentals(staff, FindSymbolIndexAtTime(staff, tick), tick, &key, 0);
      alteration = GetAccidentalState(position);
    } else {
      alteration = KeyCode(keyAlterations, position % 7);
    }
    p += Offset(alteration);
    shown = alteration;
  }
  if (p < 0 || p > 127) {
    p = std::clamp(p, 0, 127);
    shown = 2;
  }
  *pitch = p;
  *accidental = shown;
}

void SpellPitchInKey(int32_t pitch, const uint8_t* keyAlterations, int32_t* letter, int32_t* alteration) {
  // This overwrites the shared state, so a measure built up before is lost.
  ResetAccidentalState(keyAlterations);
  uint8_t request = 2;
  int32_t displayed = 0;
  int32_t position = 0;
  SpellNote(keyAlterations, std::clamp(pitch, 0, 127) % 12 + 60, &request, &displayed, &position);
  *letter = position % 7;
  *alteration = request;
}

int32_t GetNoteDiatonicLine(StaffHandle staff, const StaffSymbol* note, int32_t tick, uint8_t* accidental) {
  int32_t line = 0, code = 2;
  if (note) ComputeNoteLineAndAccidental(staff, note, &line, &code, -1, tick);
  // The largest code is 64 + 5 = 69, so the mask loses nothing.
  if (accidental) *accidental = static_cast<uint8_t>(code & 0x7F);
  return line;
}
