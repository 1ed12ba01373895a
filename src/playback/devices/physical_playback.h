// Where the sequencer and the digital device meet the plucked-string model:
// which instruments play through it, the preparation pass that gives every
// note of a staff group its string and fret, its chord and strum, the
// release of the strings' notes, the strum spread of a chord's notes in
// time, and the model's disposal.
//
// Preparation and release run on the main thread while playback is
// prepared or a device released; ComputeStrumOffset runs where notes are
// queued, on the render thread under the synthesizer mutex.
#pragma once
#include <cstdint>

#include "score/instruments/instrument_table.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "synth/strings/string_playback.h"

struct PhysicalInstrument;

// The same test as IsPhysicalModelInstrument, where instruments are set up
// and copied.
bool HasPhysicalModel(const InstrumentRecord* record);
// The test on the instrument of the score's staff at the index; false for
// an index outside the score or an instrument outside its table.
bool IsStaffPhysicalModel(ScoreHandle score, int32_t staffIndex);

// The strike and plectrum samples for the rate, read again only when the
// rate changed since the last call.
void SelectStrokeSources(float rate);
// Frees those samples and the string render's scratch, once playback is
// over for good (at exit); the next SelectStrokeSources reads them again.
void ReleaseStrokeSources();
// Writes the play annotations of every note of the staff's group (when the
// staff leads it), then prepares the model at the output rate with a
// cleared note block on every string. False without a model.
bool PreparePhysicalInstrumentSounds(InstrumentRecord* record, ScoreHandle score, StaffHandle staff);
// Releases every string's note block, then resets the model's play state.
void ReleasePhysicalInstrumentNotes(InstrumentRecord* record);
// Under the synthesizer mutex: the model disposed and its pointer cleared.
void DisposeInstrumentModel(InstrumentRecord* record);
// SetPhysicalRendered lives with the string playback the mixer calls.

// Moves a strummed chord note's start and end ticks by its place in the
// strum and answers that place in [0, 1); 0, ticks unchanged, for a note
// outside a chord or when the play mode does not spread chords. `tempo` is
// the play tempo in quarters a minute.
float ComputeStrumOffset(InstrumentRecord* record, StaffHandle staff, int32_t symbolIndex, int64_t* startTick,
                         int64_t* endTick, double tempo);

// The preparation's fingering, from the notation: the group's notes get
// string and fret (the tablature bytes) on strings of these open pitches
// and fret counts, unless the staff's tablature is tuned so. 1 kept, 2
// fingered anew, 3 kept with the strings numbered from the other end, 0
// failed. Without one the tablature bytes are taken as they are.
using ModelFingeringProc = int16_t (*)(StaffHandle leader, const int16_t* openPitches, const int16_t* fretCounts,
                                       int16_t count);
void SetModelFingeringProc(ModelFingeringProc proc);

