// Range lists: measure ranges with an identifier and a group. A score has
// two, kind 0 (the ranges of its range definitions) and kind 1 (marked
// ranges). One handle: the header, then `count` ranges.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct RangeListHeader {
  uint32_t kind;  // 0 or 1
  uint16_t sizeA;
  uint16_t sizeB;
  uint8_t option;
  uint8_t groupHidden[128];  // a set flag hides the ranges of that group
  int16_t maxEnd;            // largest end measure, 0 without ranges
  uint16_t values[5];
  int16_t effectCount;
  Handle effects;
  int16_t currentIndex;  // -1 none
  int16_t count;
};

struct MeasureRange {
  uint8_t data[8];
  uint16_t group;
  uint16_t start;  // first measure
  uint16_t end;    // last measure, inclusive
  uint16_t id;
  uint16_t values[3];
};
static_assert(sizeof(MeasureRange) == 22);

using RangeList = Handle;
struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

// A header of the kind with everything else zero; null when memory ran out.
RangeList NewRangeList(uint32_t kind);
// A list with the display defaults a score's list of that kind starts with.
RangeList NewScoreRangeList(uint32_t kind);
void DisposeRangeList(RangeList* list);
int32_t CountRanges(RangeList list);
// The range at an index, or null outside 0..count-1. Valid until the list changes.
MeasureRange* GetRange(RangeList list, int32_t index);
// The new range's index; -1 (nothing changed) when the list cannot grow.
int32_t AddRange(RangeList list, int32_t source, uint16_t group, uint16_t start, uint16_t end, uint16_t id);
void DeleteRange(RangeList list, int32_t index);
void NormaliseRanges(RangeList list);
bool RangeListHasId(RangeList list, uint16_t id);
bool RangeListHasActiveId(RangeList list, uint16_t id);
void RemoveRangesWithId(RangeList list, uint16_t id);
// A score's kind-1 list with its display defaults.
RangeList NewDefaultRangeList();
// The score's kind-1 list disposed (and forgotten).
void DisposeScoreRangeList(ScoreHandle score);
bool ScoreRangeListHasId(ScoreHandle score, uint16_t id);
// The ranges follow the removal of `count` measures from `first`.
void DeleteMeasuresFromRanges(ScoreHandle score, RangeList list, int32_t first, int32_t count);
// Cuts the measures first..last out of every range, splitting the ones that span them.
void CutMeasuresFromRanges(RangeList list, int32_t first, int32_t last);
