// Effect automation: when the effect channels open, every staff's effects
// for the whole piece become timed parameter events on its channel: first
// the staff's default effects (its instrument's parameters), then each entry
// of its effect list at the play time of its start, following the play order
// with its repeats and jumps. Where an entry asks for smoothing, the value
// ramps until the next entry that sets the same effect.
//
// Main thread, while the channel set is opened (synthesizer mutex held).
#pragma once
#include <cstdint>

#include "score/score_record.h"
#include "score/instruments/staff_effects.h"

struct InstrumentRecord;

// Answers non-zero to stop the walk.
using StaffEffectCallback = int32_t (*)(ScoreHandle score, int32_t staff, int32_t playTick,
                                        const StaffEffectEntry* entry, void* user);

// Walks the staff's effects in play order from play tick `tick` (-1: from
// the start, the instrument's defaults first); answers the play tick of the
// entry at which the callback stopped, or -1.
int32_t ForEachStaffEffectAt(ScoreHandle score, int32_t staff, int32_t tick, StaffEffectCallback callback,
                             void* user);
// Schedules the channel events of one entry at play tick t; always 0.
int32_t ProcessEffectChain(ScoreHandle score, int32_t staff, int32_t playTick, const StaffEffectEntry* entry,
                           void* user);

// The values of the first later entry that sets the effect (user: the out
// record below); 1 stops the walk there.
struct NextEffectValues {
  int32_t value, second;
  int16_t levels[11];
};
int32_t GetNextResonatorFrequency(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);
int32_t GetNextResonatorResonance(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);
int32_t GetNextEqualizerBass(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);
int32_t GetNextEqualizerTreble(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);
int32_t GetNextEqualizerGain(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);
int32_t GetNextMultibandLevels(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);
int32_t GetNextPanning(ScoreHandle, int32_t, int32_t, const StaffEffectEntry* entry, void* user);

// The instrument whose parameters serve staves without one and the mixer
// without a score (null: a zeroed record). The digital device sets it when
// it is installed and the effect channels clear it when they close; the copy
// shares the record's sounds and model, so it is only read meanwhile.
void SetCurrentInstrumentSnapshot(const InstrumentRecord* instrument);
const InstrumentRecord& CurrentInstrumentSnapshot();
// Null while the snapshot is clear.
const InstrumentRecord* GetCurrentInstrumentSnapshot();
