// Staff kind 2: a drum staff drawn as a rhythm grid. Two lines two spaces
// apart, a vertical line at every subdivision of every beat, and each drum
// event a small box (or triangle) from its tick to the next grid step.
// Events sit on a grid of 2520 ticks; rests fill the time between them.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "score/staff_record.h"

constexpr int32_t kDrumEventTicks = 2520;  // a sixty-fourth of a whole note

// Subdivisions per beat at the measure: the measure's attribute record (its
// clef line byte) when non-zero and the staff is not of kind 8, else the
// staff's default.
int32_t GetDrumSubdivisions(StaffHandle staff, int32_t measure);
// Grid cells of the measure (subdivisions x beats), never below 1.
int32_t DrumGridCells(StaffHandle staff, int32_t measure);

bool InstallDrumStaffHandlers(StaffHandle staff);
void UpdateDrumStaffMetrics(StaffHandle staff);
void DrawDrumStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                        uint8_t startOfSystem);
int16_t DrumNoteY(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* flags);
int16_t DrumNoteYLayout(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* flags);
int16_t DrumPointToNote(StaffHandle staff, Point point, char mode, StaffSymbol* symbol);
int32_t DrawDrumStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                           int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                           uint8_t useOverride);
int16_t DrawDrumMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);
int16_t GetDrumSymbolBounds(StaffHandle staff, int32_t index, Rect32* bounds);
// The grid staves' measure frame after its bar line: the grey zones before the
// notes and over the trailing space, then the foreground given back. The x
// the next measure starts at.
int16_t PaintGridMeasureZones(StaffHandle staff, int32_t measure, int16_t x, int16_t barWidth,
                              const RGBColor& foreground);

// Inserts a drum event (kind 0) or a rest (negative kind) at the tick,
// rounded down to the grid. The index of the inserted symbol, or -1 (a staff
// of another kind changes nothing).
int32_t AjouteEvenementBatterie(StaffHandle staff, const StaffSymbol* symbol, int32_t tick);
// From the index on (tick its start): rests split at bar lines, adjacent
// rests of one measure merged, trailing rests at measure starts dropped
// (one symbol always stays). False when a split could not be inserted.
bool NormalizeDrumStaff(StaffHandle staff, int32_t index, int32_t tick);
