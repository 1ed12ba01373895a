// The fingering search: a string and a fret for every note of the staves a
// fretted tablature serves. Notes are taken in time order and cut into
// short windows; each window is searched depth first for the cheapest
// assignment under the tablature's weights (span, stretch, open string,
// string change, gap, window), and only its first time slot is kept, so the
// hand position it leaves starts the next window. Main thread only.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

// Past this many search steps a window keeps the best path found so far.
constexpr int64_t kFingeringNodeBudget = 200000;

void ComputeTablatureFingering(StaffHandle staff);
// True when the symbol has an attribute record whose slur is set and
// whose notes are joined legato (hammer-on or pull-off).
bool IsLegatoSlurNote(StaffHandle staff, int32_t index);

// How the last ComputeTablatureFingering went: windows searched, the most
// search steps one window took, and windows cut short by the budget.
struct FingeringStats {
  int32_t windows;
  int64_t maxWindowNodes;
  int32_t budgetStops;
};
FingeringStats LastFingeringStats();
