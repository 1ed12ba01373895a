// Stem directions and automatic beaming: the stem-down flag (kStemDown) and
// the beamed-to-next flag (kBeamedToNext) of a staff's symbols, set from the
// notes' distance to the middle line and from the time signature's counted
// beats. Beat codes: measure x 128 + the counted beats before the tick.
// Main thread only; works on the symbols and the layout geometry.
#pragma once
#include <cstdint>
#include <vector>

#include "score/time/measure_table.h"
#include "score/staff_record.h"
#include "score/staff_symbols.h"

// Half-space steps of the symbol's head above the middle line (negative below).
int32_t GetNoteStepsAboveMiddle(StaffHandle staff, const StaffSymbol* symbols, int32_t index);
// The counted beats among the whole beats up to the offset.
int32_t CountMarkedBeats(int32_t offset, const TimeSignature* timeSig);
int32_t TimeToBeatCode(ScoreHandle score, int32_t tick);
int32_t BeatCodeToTime(ScoreHandle score, int32_t code);
// The first and last displayed piece of the note at index (0 when none).
int32_t GetFirstPieceDuration(StaffHandle staff, int32_t index);
int32_t GetLastPieceDuration(StaffHandle staff, int32_t index);

// The symbol's tuplet block when its word shows a tuplet (n or m above 1);
// else, for a duration with fewer factors 3 than a whole note, "#" (35) in
// the first byte as an implicit triplet. False only for a plain duration.
struct TupletBlock;
bool GetTupletBlock(const StaffSymbol* symbol, TupletBlock* out);
// The measure's tuplet grouping byte at the tick: the time signature's
// second byte (1 in a new signature); 0 groups tuplets like other notes.
uint8_t GetMeasureTupletByteAtTime(ScoreHandle score, int32_t tick);
// A note's stem from the layout slot's answer (its sign bit); the index
// after the last member handled.
int32_t ResetStemDirection(StaffHandle staff, int32_t index);
// The score model's chord hook, which sets nothing of its own.
void SetChordStemDirection(StaffHandle staff, int32_t index);
// Every staff of the selection (in the player whole staves), slurs reshaped.
void AssignSelectionStemDirections(ScoreHandle score);
// After a structural change; with the stems hook set, the player's hook.
void AssignScoreStemDirections(ScoreHandle score);
void SetStemsHookSetting(bool on);
void ScoreStemsHook(ScoreHandle score);

// Stem-down flags of every chord from first to end (exclusive).
void AssignStemDirections(StaffHandle staff, int32_t first, int32_t end);
void AssignStaffStemDirections(StaffHandle staff);
// Beamed-to-next flags of the range; byBeats groups by the signature's
// counted beats (and starts one chord before the range), else by measures.
// value: what a found group's flag becomes. resetStems reassigns the stems.
void AutoBeamRange(StaffHandle staff, int32_t first, int32_t end, bool byBeats, bool value, bool resetStems);
// The importers' forms: beams over `count` symbols from `first`, and a whole
// staff's stems with its slurs reshaped (nothing for an empty or kind 9 staff).
void ComputeBeams(StaffHandle staff, int32_t first, int32_t count, bool byBeats, bool value, bool resetStems);
void RecomputeStaffStems(StaffHandle staff);

// A duration from a tick cut at the beats: short pieces up to the next beat
// (the smallest note value first), whole beats, or all that remains when it
// fills whole beats of a plain note value.
std::vector<int32_t> SplitDurationAtBeats(StaffHandle staff, int32_t tick, int32_t duration);
