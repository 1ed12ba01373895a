// Transposed display: the switch, the shifts, the instrument copies.
#include "playback/concert_pitch.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "foundation/time/time_services.h"
#include "playback/instruments.h"
#include "playback/playback_host.h"
#include "score/links/element_links.h"
#include "score/instruments/instrument_table.h"
#include "score/time/key_signatures.h"
#include "score/structure/score_views.h"
#include "score/links/slur_shapes.h"
#include "score/staff_symbols.h"
#include "synth/voices/voices.h"

namespace {

// TransposeStaffForDisplay ends by calling SetConcertPitchDisplay, which itself calls
// TransposeStaffForDisplay for each staff. While this is set the inner call returns at once, which
// ends the recursion.
bool gApplying = false;  // the staff transposition applies the display again

// Truncated towards zero to a multiple of 12.
int32_t OctavePart(int32_t t) { return t / 12 * 12; }

bool Eligible(ScoreHandle score, int32_t i) {
  StaffHandle staff = GetScoreStaff(score, i);
  return staff && (*staff)->kind == kStandardStaff && IsStaffDisplayed(score, i);
}

InstrumentRecord* StaffInstrument(ScoreHandle score, StaffHandle staff) {
  return GetScoreInstrument(score, (*staff)->instrumentIndex);
}

// Works on addresses alone and never reads through the old pointer, since the old table may be
// gone. A pointer to the fourth old record becomes newBase + 3; null and pointers outside the old
// table stay as they are.
void Rebase(InstrumentRecord*& p, uintptr_t oldBase, uintptr_t oldEnd, InstrumentRecord* newBase) {
  const uintptr_t at = reinterpret_cast<uintptr_t>(p);
  if (!p || at < oldBase || at >= oldEnd) return;
  p = newBase + (at - oldBase) / sizeof(InstrumentRecord);
}

void RekeyStaff(ScoreHandle score, StaffHandle staff, int32_t delta) {
  // The staff's key changes, found before any of them moves.
  struct Change {
    int32_t measure;
    KeyRecord key;
  };
  std::vector<Change> changes;
  KeyRecord previous{};
  for (int32_t m = 0; m < (*score)->measureCount; ++m) {
    KeyRecord key{};
    GetKeyAtMeasure(staff, m, &key);
    // Measure 0 is always recorded so that the opening key moves too. Keys C, C, G give entries
    // for measures 0 and 2.
    if (m == 0 || !SameKey(&key, &previous)) changes.push_back({m, key});
    previous = key;
  }
  for (const Change& c : changes) {
    KeyRecord moved{};
    TransposeKey(&c.key, delta, &moved);
    SetKeyAtMeasure(score, staff, c.measure, &moved, 0);
  }
}

}  // namespace

int32_t AllocateInstrumentWhilePlaying(ScoreHandle score) {
  if (!score) return -1;
  LockSynthMutex();
  InstrumentRecord* oldTable = (*score)->instruments ? *(*score)->instruments : nullptr;
  const uintptr_t oldBase = reinterpret_cast<uintptr_t>(oldTable);
  // The old bounds must be taken before the allocation, which may change both the table's address
  // and its count.
  const uintptr_t oldEnd = oldBase + sizeof(InstrumentRecord) * static_cast<size_t>(std::max<int32_t>(0, (*score)->instrumentCount));
  const int32_t index = AllocateInstrument(score);
  InstrumentRecord* newTable = (*score)->instruments ? *(*score)->instruments : nullptr;
  if (index >= 0 && oldTable && newTable != oldTable) {
    for (int32_t i = 0; i < (*score)->staffCount; ++i) Rebase((*GetScoreStaff(score, i))->playState.Instrument, oldBase, oldEnd, newTable);
    SynthVoice* voices = GetVoiceTable();
    for (int32_t v = 0; voices && v < GetVoiceTableCount(); ++v) Rebase(voices[v].Instrument, oldBase, oldEnd, newTable);
  }
  UnlockSynthMutex();
  return index;
}

int16_t TransposeStaffForDisplay(ScoreHandle score, StaffHandle staff, int32_t newTransposition, int32_t mode) {
  if (!score || !staff) return 0;
  InstrumentRecord* instrument = StaffInstrument(score, staff);
  if (!instrument) return 0;
  if (auto begin = PlaybackHost().BeginScoreChange) begin(score);
  // From transposition 2 to 0 the delta is +2: the notes go up two semitones and the instrument
  // shifts them two less, so the sounding pitch stays the same.
  const int32_t delta = instrument->transposition - newTransposition;
  // Whole octaves leave key signatures unchanged, so a delta of 12 or -24 skips this step.
  if (delta % 12 != 0) RekeyStaff(score, staff, delta);
  // With another mode the notes stay put, and just the keys and the instrument's transposition
  // change.
  if (mode == 1 || mode == 2) {
    // The staff's own tablature record stands for the tablature the notes
    // carry frets for (the group's tablature lookup lies above playback).
    const bool frets = (*staff)->tablature != nullptr;
    // The render side reads the pitches and walks the tie links while it
    // plays: both change in one step for it.
    LockSynthMutex();
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      StaffSymbol* s = GetStaffSymbol(staff, i);
      // Skips rests, whose pitch is negative, and also pitch 0.
      if (s->pitch <= 0) continue;
      // Held to the key range: a pitch byte past 127 would read as a rest.
      s->pitch = static_cast<int8_t>(std::clamp(s->pitch + delta, 0, 127));
      if (frets) s->fretting[0] = static_cast<uint8_t>(std::clamp(s->fretting[0] + delta, 0, 255));
    }
    RefreshLinkStavesAndRebuild(score);
    UnlockSynthMutex();
    (*staff)->chordNamesComputed = 0;
    ReshapeSlursInRange(staff, 0, (*staff)->symbolCount, false);
  }
  if (instrument->transposition != newTransposition) {
    // Other staves using this instrument must keep their transposition, so the staff gets a record
    // of its own.
    if (CountInstrumentUses(score, (*staff)->instrumentIndex) >= 2) {
      const int32_t from = (*staff)->instrumentIndex;
      const int32_t index = AllocateInstrumentWhilePlaying(score);
      if (index >= 0) {
        InstrumentRecord* copy = GetScoreInstrument(score, index);
        CopyInstrument(GetScoreInstrument(score, from), copy, 0);
        // CopyInstrument works on the whole record, so the copy's own slot number and a zero
        // device count are set after it.
        copy->index = static_cast<int16_t>(index);
        copy->deviceRefCount = 0;
        if (std::strlen(copy->name) < 60) std::strncat(copy->name, " [Transp]", sizeof copy->name - std::strlen(copy->name) - 1);
        (*staff)->instrumentIndex = static_cast<int16_t>(index);
      }
    }
    // Looked up again, because the staff may now use the copy and the allocation may have moved
    // the table under the earlier pointer.
    if (InstrumentRecord* r = StaffInstrument(score, staff)) r->transposition = static_cast<int16_t>(newTransposition);
  }
  if (auto end = PlaybackHost().EndScoreChange) end(score);
  // With concert pitch on, the new transposition may again hold a part of an octave, which this
  // call moves into the notes.
  SetConcertPitchDisplay(score, false);
  return 1;
}

int16_t SetStaffTransposition(ScoreHandle score, StaffHandle staff, int32_t semitones, int32_t mode) {
  return TransposeStaffForDisplay(score, staff, semitones, mode);
}

int16_t SetConcertPitchDisplay(ScoreHandle score, bool) {
  if (!score || !IsConcertPitchDisplay(score) || gApplying) return 0;
  gApplying = true;
  int16_t changed = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    if (!Eligible(score, i)) continue;
    StaffHandle staff = GetScoreStaff(score, i);
    const InstrumentRecord* instrument = StaffInstrument(score, staff);
    if (!instrument) continue;
    const int32_t t = instrument->transposition;
    const int32_t o = OctavePart(t);
    const int32_t r = t - o;
    // Splits t into shift + kept, with kept a whole number of octaves. For t = -14: o = -12, r =
    // -2, so shift -2 and kept -12. For t = 9: r = 9 is past 6, so shift -3 and kept 12, which
    // moves the notes down three rather than up nine.
    const int32_t shift = r < 7 ? r : r - 12;
    const int32_t kept = r < 7 ? o : o + 12;
    if (shift == 0) continue;
    TransposeStaffForDisplay(score, staff, kept, shift > 0 ? 1 : 2);
    (*staff)->displayTransposition = static_cast<int16_t>(shift);
    changed = 1;
  }
  gApplying = false;
  return changed;
}

int16_t SwitchConcertPitchDisplay(ScoreHandle score, bool on) {
  if (!score || IsConcertPitchDisplay(score) == on) return 0;
  (*score)->concertPitchDisplay = on ? 1 : 0;
  if (on) return SetConcertPitchDisplay(score, true);
  // The flag is already off here, so the call at the end of each TransposeStaffForDisplay returns
  // without applying concert pitch again.
  int16_t changed = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    if (!Eligible(score, i)) continue;
    StaffHandle staff = GetScoreStaff(score, i);
    const int32_t d = (*staff)->displayTransposition;
    const InstrumentRecord* instrument = StaffInstrument(score, staff);
    if (d == 0 || !instrument) continue;
    const int32_t t = instrument->transposition;
    // Adds the stored shift back to the whole octaves. Adding 120 before dividing and taking 10
    // off afterwards rounds down for negative t as far as -120. With d = -3 and t = 12 this gives
    // -3 + 12 = 9; with d = -2 and t = -12 it gives -14.
    TransposeStaffForDisplay(score, staff, d + 12 * ((t + 120) / 12 - 10), d < 1 ? 1 : 2);
    (*staff)->displayTransposition = 0;
    changed = 1;
  }
  return changed;
}
