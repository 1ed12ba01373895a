// The two colour tables of coloured notes: by the note's chromatic degree
// above the tonic of its key, or by its pitch class (altered notes written
// with sharps). Each also gives the accidental sign to draw on the note.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Both clear `sign` (0 none, '-' flat, '+' sharp) and `flag` (the sign is
// drawn in its second style) before the lookup; n is taken modulo 12 with
// a truncating remainder, so a negative n takes the table's first entry.
// The colour belongs to the table: the caller must not change it.
const RGBColor& ScaleDegreeNoteColor(int32_t n, char* sign, bool* flag);
const RGBColor& PitchClassNoteColor(int32_t n, char* sign, bool* flag);
