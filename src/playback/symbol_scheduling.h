// A due symbol becomes pending notes: the symbol's own note with its start
// and end in play ticks, and the notes its playing attributes stand for
// (trills, repeated-note tremolos, runs, two-note tremolos).
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "score/staff_symbols.h"

// delay: the playback delay in ticks; the sequencer passes withLinks = 1.
void ScheduleSymbolNotes(StaffHandle staff, StaffPlayState* state, int32_t symbolIndex, const StaffSymbol* symbol,
                         int32_t delay, int16_t withLinks);
