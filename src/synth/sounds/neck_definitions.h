// The neck definitions of fretted instruments: the strings' open pitches,
// fret counts and first frets that tablatures and chord diagrams read. They
// come from the "nck" keyword files of the application's "Necks" folder and
// of the user's neck folder; one process-wide table, ordered user entries
// first, then by id. Main thread only (the keyword reader is process-wide).
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/byte_reader.h"

constexpr int16_t kMaxNeckStrings = 16;
// The id a keyboard stands for in chord diagrams: never a neck of its own.
constexpr uint32_t kNeckKeyboardId = 4000;

struct NeckString {
  uint16_t pitch;      // "Pch": the open string's MIDI pitch
  uint16_t fretCount;  // "Nb"
  uint16_t firstFret;  // "Fst": the fret a short string starts at
};

struct NeckDefinition {
  uint8_t flag;
  uint8_t source;  // 0 the application's folder, 1 the user's folder or a score
  uint32_t id;
  char nameFR[65];
  char commentFR[256];
  char name[65];
  char comment[256];
  uint8_t transpose;
  uint8_t mode;  // a tablature's line mode
  int16_t stringCount;  // 0..16
  NeckString strings[kMaxNeckStrings];  // the string drawn on the top line first
};

// Reads one neck file's blocks into entry (cleared first); false when no
// block was found. Strings past 16 are read and dropped.
bool ReadNeckStream(FILE* file, NeckDefinition* entry);
// Every "*.nck" file of the current folder, with the given source.
int32_t ReadNeckFolder(uint8_t source);
// Frees the table and reads the application's and the user's folders.
void LoadNeckDefinitions();
void AddNeckDefinition(const NeckDefinition& entry);
void SortNeckDefinitions();
void FreeNeckDefinitions();

// The index of the first entry with that id in table order; -1 none (also
// without a table).
int16_t FindNeckById(uint32_t id);
int32_t CountNeckDefinitions();
// Null outside the table.
const NeckDefinition* GetNeckDefinition(int32_t index);
void SetNeckFlag(uint32_t id, uint8_t value);

// A neck a score file stores: its id (4000, the keyboard, given as 0) and,
// after a presence byte of 1, the whole definition, added (source 1) when
// no entry has its id yet; strings past 16 are read and dropped. False when
// the stream ends inside it or its string count is negative.
bool ReadScoreNeck(ByteReader& in, uint32_t* neck);
// For the chord diagrams, whose string positions count from the lowest
// string: the strings of the neck and the open pitch at a position; -1 for
// a neck the table does not hold or a position outside it.
int32_t GetNeckDefinitionStringCount(uint32_t id);
int32_t GetNeckDefinitionOpenPitch(uint32_t id, int32_t position);
