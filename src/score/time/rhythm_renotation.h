// Re-notation of played rhythm: a staff of notes with exact onsets and played
// lengths (an imported performance) is rewritten into chords on a grid with
// written note values, the played timing kept in each note's play offset and
// play percentage, and a per-staff map from written back to played ticks.
#pragma once
#include <cstdint>

#include "foundation/host/fixed_answers.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

struct SymbolAttributeRecord;

constexpr FourCharTag kRhythmMapTag = MakeTag("tqph");
// Returned by NearestNoteValue when no candidate fits.
constexpr int32_t kNoNoteValue = 1612800;

struct RhythmEntry {
  StaffSymbol symbol;  // `duration` holds the played length
  int32_t onset;       // played tick
  SymbolAttributeRecord* attributes;  // owned copy, or null
  int32_t newStart;    // written tick; -1 unset
  int32_t newDuration;
  uint32_t chordId;
};

struct RhythmMapPair {
  int32_t played;
  int32_t written;
};

// Only the low 16 bits of the first value count: the grid exponent (3 by default).
void SetRhythmSettings(const int32_t* pair);
// The same setting from the importers' options record (null: the default).
void SetRenotationOptions(const RenotationOptions* options);
int32_t RebuildStaffRhythm(ScoreHandle score, StaffHandle staff);
void RenotateDurations(ScoreHandle score, RhythmEntry* entries, int32_t count, bool drumStaff);
bool SetChordStart(RhythmEntry* entries, int32_t index, int32_t count, int32_t tick);
int32_t NearestNoteValue(int32_t length, int32_t deviation, bool preferDotted);
bool IsNoteValue(int32_t length);
int32_t MapRhythmTime(StaffHandle staff, int32_t tick);
// A chord whose notes were played at different offsets becomes a sequence of
// sub-chords, one per offset, lasting as long as the chord did. Every chord's
// offsets are rounded to sixteenths of a quarter first.
void SplitStaggeredChords(StaffHandle staff);
void DisposeStaffRhythmMap(StaffHandle staff);
void DisposeRhythmMaps(ScoreHandle score);
// The importers' name for the same: the re-notation's maps are freed once the
// import is done with them.
void ClearStaffRhythmCache(ScoreHandle score);
