// A due symbol becomes pending notes: the symbol's own note with its start
// and end in play ticks, and the notes its playing attributes stand for
// (trills, repeated-note tremolos, runs, two-note tremolos). Note codes:
// 0 the symbol's own note, 1000 + k ornament notes, 2000 + k two-note
// tremolo strokes, 3000 + k trill notes, 4000 + k tremolo repetitions,
// 5000 + k key runs, 6000 + k chromatic runs.
#pragma once
#include <cstdint>
#include <span>
#include <vector>

#include "score/staff_record.h"
#include "score/staff_symbols.h"

// delay: the playback delay in ticks; the sequencer passes withLinks = 1.
// A negative play offset moves the note's start back from its time plus the
// delay, never before its time.
void ScheduleSymbolNotes(StaffHandle staff, StaffPlayState* state, int32_t symbolIndex, const StaffSymbol* symbol,
                         int32_t delay, int16_t withLinks);

// A run of a symbol: kind 1 chromatic, 3 white or black keys; the count's
// sign is the direction; the offset in 1/256 of a quarter.
struct SymbolRun {
  uint32_t kind;
  bool allAtOnce;
  int16_t offset;
  int16_t count;
};
// Schedules a run over start..end (d the note's played length); false when
// the plain note is to be played instead. The symbol's own note is added as
// the run asks (code 0), or not at all when all run notes sound at once.
bool ScheduleRunNotes(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int32_t pitch, int64_t start,
                      int64_t end, int64_t d, const SymbolRun& run);

// The stroke length of a two-note tremolo: a quarter shifted right by the
// larger stroke count (left for a negative one); counts are held to -8..8.
int64_t TwoNoteTremoloStroke(int32_t count1, int32_t count2);
// A note the second chord of a two-note tremolo holds.
struct LinkedNote {
  int32_t symbolIndex;  // on its own staff
  int32_t pitch;
  int32_t velocity;
};
// The strokes of a two-note tremolo from start until end + firstDuration:
// the symbol's own strokes, then (for the first symbol of its chord) the
// linked chord's, on this staff (sameStaff: for the linked symbols
// themselves) or for this symbol with the linked pitches.
void ScheduleTwoNoteTremolo(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int64_t start, int64_t end,
                            int64_t firstDuration, int32_t count1, int32_t count2, bool firstOfChord, bool sameStaff,
                            std::span<const LinkedNote> linked);
inline void ScheduleTwoNoteTremolo(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int64_t start,
                                   int64_t end, int64_t firstDuration, int32_t count1, int32_t count2,
                                   bool firstOfChord, bool sameStaff, const std::vector<LinkedNote>& linked) {
  ScheduleTwoNoteTremolo(state, staff, symbolIndex, start, end, firstDuration, count1, count2, firstOfChord, sameStaff,
                         std::span<const LinkedNote>(linked));
}
