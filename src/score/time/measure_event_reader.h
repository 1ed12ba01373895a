// A staff's measure events as the native file stores them, and the
// conversion of the stored verse-line events after a document is read.
#pragma once

#include "score/score_record.h"

// Reads a 16-bit count, then per event a 16-bit type, a 16-bit measure and
// a 32-bit value, big-endian. The staff's list is replaced only when every
// event was read (a count of 0 leaves no list); false, with the list as it
// was, when the data ends early or memory runs out.
bool ReadStaffMeasureEvents(StaffHandle staff);
// The 'L' events (a bit set of verses per measure) renumber the syllables
// of each run of measures with the same set, then are removed. The events
// must already lie within the score's measures.
void ApplyVerseLineEvents(StaffHandle staff);
