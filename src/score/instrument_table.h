// The least of a score's instrument table that the score model reads and
// writes: creation, naming, the transposition and the used flags.
// FIXME: playback completes the record (devices, samples, effects).
#pragma once
#include <cstdint>

struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

struct InstrumentRecord {
  int16_t index;
  uint8_t used;                // non-zero: the instrument is in use
  uint8_t option;
  uint8_t keepsTransposition;  // set: a score transposition leaves the instrument alone
  uint8_t percussion;
  int16_t transposition;       // semitones added to written pitches
  int16_t volume;
  int16_t pan;
  char name[80];
};

// Appends a zeroed instrument; its index, or -1 when memory ran out.
int32_t AllocateInstrument(ScoreHandle score);
void SetInstrumentName(ScoreHandle score, int32_t index, const char* text);
void FreeInstrumentTable(ScoreHandle score);
// The instrument at the index, or null outside 0..count-1.
InstrumentRecord* GetScoreInstrument(ScoreHandle score, int32_t index);
