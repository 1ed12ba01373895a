// A staff's sound device as the sequencer drives it: opening and releasing
// it through the staff's instrument, and the passes over the pending notes
// that run at every sequencer step (render side, under the synthesizer
// mutex).
#pragma once
#include <cstdint>

#include "score/staff_record.h"

int16_t OpenStaffPlaybackDevice(ScoreHandle score, StaffHandle staff);
int16_t OpenPlaybackDevices(ScoreHandle score);
void ReleaseStaffDevice(ScoreHandle score, StaffHandle staff);

// Appends a note; a full table (1024 notes) drops it and counts the drop
// (Transport().DroppedNotes), which the stop logs once.
void AddPendingNote(StaffPlayState* state, StaffHandle staff, int32_t symbolIndex, int32_t noteCode, int64_t start,
                    int64_t end, int32_t pitch, int32_t velocity, int32_t sustain);
void StartDueNotes();
void StopDueNotes(StaffHandle staff, int16_t allVoices);
void StopDueNotesAllStaves();
void StopAllStaffNotes(StaffHandle staff);
void CallStaffStepHooks();

void ApplyTransposeAndVelocity(int32_t* pitch, int32_t* velocity, int32_t transpose, int32_t velocityOffset,
                               int32_t velocityScale);
void GetStaffNoteLevel(StaffHandle staff, int32_t* left, int32_t* right);
// A staff's meter while a score plays: the mixer's four levels of its
// channel, or for a staff the mixer does not play the front pair of its
// pending notes, raised to those of the copies made of it (0 otherwise).
void GetStaffLevels(ScoreHandle score, StaffHandle staff, int32_t* left, int32_t* right, int32_t* rearLeft,
                    int32_t* rearRight);
