// A note's degree in the scale of its key, with the alteration that takes it
// off the scale and its octave: the sung note names ask for it.
#pragma once
#include <cstdint>

#include "score/staff_record.h"
#include "score/time/key_signatures.h"

// pitch 0..127; accidental the written accidental's code (0 natural, 1
// sharp, 2 none, 3 flat, 4 double sharp, 5 double flat). degree 0..6,
// alteration in semitones (-2..+2), octave counted from the tonic of
// octave 0. 1 when found, else 0 (the outputs untouched).
int16_t NoteScaleDegree(int32_t pitch, int32_t accidental, const KeyRecord* key, int16_t* degree,
                        int16_t* alteration, int16_t* octave);
// The same for a staff's note at its key, tried again without the written
// accidental when that finds none; 0 for a rest.
int16_t GetNoteScaleDegree(StaffHandle staff, int32_t symbolIndex, int16_t* degree, int16_t* alteration,
                           int16_t* octave);
