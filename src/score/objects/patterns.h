// Accompaniment patterns: a score's `patterns` handle (tag 'T147') holds
// `patternCount` `PatternRecord`s, each with a handle of `PatternTrack`s
// (tag 'T149') whose notes are staff symbols with their own attribute
// records. The accompaniment generator plays them. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct ScoreRecord;
struct StaffSymbol;
using ScoreHandle = ScoreRecord**;

struct PatternTrack {
  char name[64];
  uint16_t instrumentId;
  int32_t noteCount;
  StaffSymbol** notes;  // 'T021' read, 'T148' made empty
  int16_t attrCount;
  Handle attrs;  // the notes' SymbolAttributeRecords
};

struct PatternRecord {
  uint8_t patternKind;
  char name[64];
  int16_t lengthInMeasures;  // 1 for a new pattern
  int16_t numerator;
  int16_t denominator;
  int16_t trackCount;
  PatternTrack** tracks;
};

using PatternList = PatternRecord**;

int32_t CountPatterns(ScoreHandle score);
PatternRecord* GetPattern(ScoreHandle score, int32_t index);
PatternTrack* GetPatternTrack(ScoreHandle score, int32_t pattern, int32_t track);
// The new pattern's index, -1 when the list cannot grow. With tracks, it
// gets an empty track for each instrument the earlier patterns use.
int32_t AddPattern(ScoreHandle score, bool withTracks);
// The new track's index, -1 when the list cannot grow.
int32_t AddPatternTrack(Handle patterns, int32_t pattern);
void FreePatternList(Handle patterns, int32_t count);
void DisposeScorePatterns(ScoreHandle score);
