// Staff kind 7: a staff that shows its tablature instead of standard
// notation, or below it (display bit 2). Its slots hand the work to the
// tablature's own handlers. Main thread only.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

// Without a tablature the staff keeps its kind and gets the standard slots.
bool InstallTablatureStaffHandlers(StaffHandle staff);
void UpdateTablatureStaffMetrics(StaffHandle staff);
void DrawTablatureStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                             uint8_t startOfSystem);
void DrawTablatureStaffHeader(StaffHandle staff, const Rect* area, const Rect* clip, int32_t tick, uint8_t drawTime);
int32_t DrawTablatureStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                                int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                                uint8_t useOverride);
int16_t DrawTablatureMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine);
