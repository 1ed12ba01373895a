// The measure play order: the sequence of measures actually played, unfolded
// from the score's jump marks (repeats, voltas, D.C., D.S., To Coda, Fine) or
// typed by the user, and the queries over it.
#pragma once
#include <cstdint>

#include "score/time/measure_table.h"
#include "score/score_record.h"

int16_t RebuildPlayOrder(ScoreHandle score, int16_t flag);
void BuildPlayOrder(ScoreHandle score);
// Pass numbers, play start ticks and score start ticks of a list of items.
void FillPlayOrderTimes(ScoreHandle score, PlayOrderItem** items);
int32_t CountMeasurePlays(ScoreHandle score, int32_t measure);
// The last play tick of the score (-1 without measures); for a score of
// audio tracks alone, the last before its longest track's end.
int32_t GetPlayedLength(ScoreHandle score);
void RemoveMeasuresFromUserOrder(ScoreHandle score, int32_t first, int32_t count);
void AssignLyricVerseCounts(ScoreHandle score);

struct JumpMark;
// A mark met in the unfolding that acts: arms "al Coda" or "al Fine", sets
// fine for a Fine, and answers the measure it jumps to (jumped set), or -1.
int32_t ApplyJumpMark(ScoreHandle score, const JumpMark* mark, int32_t tuneStart, bool* jumped, bool* fine,
                      bool* alCoda, bool* alFine);
// The unfolding proper, into a new list that replaces the score's.
void UnfoldJumpMarks(ScoreHandle score);
// Puts a new item list in the score's place (under the synthesizer mutex:
// the render side walks it) and frees the old one.
void ReplacePlayOrder(ScoreHandle score, PlayOrderItem** items);

// The user play order from text such as "1-8,1-4,9-12"; 1 when the whole
// text was accepted (the score's old order stays otherwise).
int16_t ParsePlayOrder(ScoreHandle score, const char* text, int32_t length, void* editField);
// A new list of the items with their measures read as displayed measure
// numbers (an item of measure m stands for number m + 1) and turned into
// measure indices: the measure showing the number, with the uncounted
// measures that follow it (the pieces of a measure split in two). A number
// past the last one shown is dropped; another that no measure shows (a
// hidden number) keeps its item as it was. Null when memory ran out.
PlayOrderItem** MapPlayOrderToMeasures(ScoreHandle score, PlayOrderItem** items);
// A new list of the items after the measures were renumbered: each item's
// measure becomes the first measure whose source measure it is, with the
// measures after it that have no source of their own; an item whose
// measure no longer exists is dropped. Null when memory ran out.
PlayOrderItem** RemapPlayOrder(ScoreHandle score, PlayOrderItem** items);

// Every measure playback can land on after a jump: measure 0, then the
// bars of the segno, coda, tune-start, volta-start and repeat-start marks,
// the bar after each volta end and the target of each go-to mark.
void ForEachJumpTargetMeasure(ScoreHandle score, void (*add)(ScoreHandle score, int32_t measure));
