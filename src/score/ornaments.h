// Ornaments expanded into timed notes: a note's turn, mordent or group of
// grace and ending notes become two short lists of notes, the opening ones
// played in order from the note's start and the closing ones in order so
// that the last ends with the note. The sequencer and the singing voice
// both expand them here. Nothing here keeps state.
#pragma once
#include <cstdint>

#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

constexpr int32_t kMaxOrnamentNotes = 16;  // 10 steps and 4 grace notes fit

// Each output note is a zero-filled symbol with pitch, velocity (255 the
// main note's), tie bit (bit 0 of flags) and duration. Both counts are 0
// without a record. The arrays hold kMaxOrnamentNotes notes.
void ExpandOrnamentNotes(const SymbolAttributeRecord* record, int32_t duration, int32_t unit, int32_t pitch,
                         int16_t* openingCount, StaffSymbol* opening, int16_t* closingCount, StaffSymbol* closing);
// Writes one note after the last, or first with atFront; counts it.
void AppendOrnamentNote(StaffSymbol* notes, int16_t* count, int32_t pitch, int32_t velocity, int32_t duration,
                        bool tied, bool atFront);
