// Staff kind 11: a chromatic grid. Every semitone has its own row (pitch 36
// on the reference line, one line spacing per semitone), vertical lines at
// every subdivision of every beat as on the drum staff, and each note a
// rounded box one grid cell long. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/rect32.h"
#include "score/staff_record.h"

constexpr int32_t kChromaticReferencePitch = 36;

bool InstallChromaticStaffHandlers(StaffHandle staff);
void UpdateChromaticStaffMetrics(StaffHandle staff);
void DrawChromaticStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                             uint8_t startOfSystem);
int16_t ChromaticNoteY(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* flags);
int16_t ChromaticNoteYLayout(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol,
                             uint8_t* flags);
// Mode 'c' a rest (-1); else the row under the point, kept to 0..127.
int16_t ChromaticPointToNote(StaffHandle staff, Point point, char mode, StaffSymbol* symbol);
int32_t DrawChromaticStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                                int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                                uint8_t useOverride);
int16_t DrawChromaticMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);
// 0 for rests (the rectangle untouched); else 1 and the note's layout rectangle.
int16_t GetChromaticSymbolBounds(StaffHandle staff, int32_t index, Rect32* bounds);
