// Removing a range of measures from a score: the symbols and the per-staff
// lists of the staves taken part, the score-wide lists, and optionally the
// measures themselves.
#pragma once
#include <cstdint>

#include "score/score_record.h"

// Content mask bits of RemoveMeasureRange.
enum : uint32_t {
  kRemoveSymbols = 0x1,
  kRemoveStaffTexts = 0x2,
  kRemoveChordDiagrams = 0x10,
  kRemoveGraphicObjects = 0x20,
  kRemoveStaffObjects = 0x40,
  kRemoveStaffEffects = 0x80,
  kRemoveJumpMarks = 0x200,
  kRemoveAttributeChanges = 0x800,
};

void RemoveMeasureRange(ScoreHandle score, int32_t first, int32_t count, bool selectedStaves, bool unselectedStaves,
                        uint32_t contentMask, bool deleteMeasures);
// A page settings' printed measures (numbered from 1, 9999 to the end) after
// the removal of count measures from the 0-based measure first.
void AdjustPrintedMeasureRange(int16_t* firstPrinted, int16_t* lastPrinted, int32_t first, int32_t count,
                               int32_t targetMeasureCount);
