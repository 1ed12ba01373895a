// The pitch arithmetic that fretted tablatures and their fingering share.
#pragma once
#include <cstdint>

// 12 per octave plus the semitone of the step (0, 2, 4, 5, 7, 9, 11).
int32_t DiatonicToChromatic(int32_t steps);
// The fret of the natural harmonic sounding pitch on a string sounding
// openPitch, or -1.
int16_t GetHarmonicFret(int32_t openPitch, int32_t pitch);
