// Where a score keeps its chord grid and a staff its chord diagram objects
// and dictionary: creation, resizing, removal with measures, freeing. The
// native reader and the measure edits call these; the text layer builds on them.
#pragma once
#include <cstdint>

#include "score/objects/chord_records.h"
#include "score/score_record.h"
#include "score/staff_record.h"

// A cleared record's starting kinds: third 0, seventh 2, fifth 0, ninth 2,
// octave 4, no root.
void ClearChordRecord(ChordRecord* chord);
// The empty chord of a grid bar: "...", no root.
void SetEmptyChord(ChordRecord* chord);

// ---- The chord grid (one bar per measure) --------------------------------------
ChordGridBar* GetChordGridBar(ScoreHandle score, int32_t bar);  // null outside the grid
void ResizeChordGrid(ScoreHandle score, int32_t bars);
void InitChordGridBar(ScoreHandle score, int32_t bar);
void RemoveChordGridBars(ScoreHandle score, int32_t first, int32_t count);
void FreeChordGrid(ScoreHandle score);

// ---- A staff's chord diagram objects -------------------------------------------
int32_t AddChordDiagram(StaffHandle staff);  // index of a new zeroed object, -1 when out of memory
StaffChordDiagram* GetStaffChordDiagram(StaffHandle staff, int32_t index);  // null outside
void DeleteStaffChordDiagram(StaffHandle staff, int32_t index);
void FreeStaffChordDiagrams(StaffHandle staff);
void FreeStaffDiagramDictionary(StaffHandle staff);
void SortStaffChordDiagrams(StaffHandle staff);
// Called while measures first .. first + count - 1 are still in the table.
void RemoveMeasuresFromDiagrams(StaffHandle staff, int32_t firstMeasure, int32_t count);
