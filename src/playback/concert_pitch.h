// Transposed display: a score shown as written or at concert pitch. At
// concert pitch each transposing staff's notes and keys move by the
// transposition's remainder within the octave and its instrument keeps only
// whole octaves, so the sound stays the same; switching back restores the
// written notation.
//
// Main thread. Growing the instrument table while playing moves the
// records that staves and voices point into: the growth and the re-pointing
// happen together under the synthesizer mutex.
#pragma once
#include <cstdint>

#include "score/score_record.h"
#include "score/staff_record.h"

bool IsConcertPitchDisplay(ScoreHandle score);
// 0 when the flag already has that value; 1 when a staff changed.
int16_t SwitchConcertPitchDisplay(ScoreHandle score, bool on);
int16_t SetConcertPitchDisplay(ScoreHandle score, bool report);
// Rewrites the staff by (old - new) semitones (mode 1 or 2 also its notes)
// and gives its instrument the new transposition; a shared instrument is
// copied first. 1 on success.
int16_t TransposeStaffForDisplay(ScoreHandle score, StaffHandle staff, int32_t newTransposition, int32_t mode);
// The importers' name for the same: a transposing instrument's staff written
// at its pitch.
int16_t SetStaffTransposition(ScoreHandle score, StaffHandle staff, int32_t semitones, int32_t mode);
// A new instrument slot (AllocateInstrument) with every staff's and voice's
// pointer into the table moved with it; -1 when memory ran out.
int32_t AllocateInstrumentWhilePlaying(ScoreHandle score);
