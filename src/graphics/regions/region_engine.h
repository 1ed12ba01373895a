// The row arithmetic under the region calls: x lists and row states, the
// generic set operation with a per-row callback, run accumulation while a
// region is built from outlines, and canonical bounds. Process-wide buffers:
// main thread only, one region operation at a time.
//
// An x list is ascending 16-bit values ended by kRowEnd. A row state reads
// an x list as half-open spans [x1, x2), [x3, x4) ...; a region row holds the
// x positions where the inside changes from the scan line above.
#pragma once
#include <cstdint>

#include "foundation/types.h"

using RegionHandle = Handle;

constexpr int16_t kRowEnd = 32767;
constexpr int32_t kRectRegionBytes = 10;
constexpr int32_t kMaxRegionBytes = 32767;
constexpr int32_t kWorkBufferValues = 32000;

// Five buffers of kWorkBufferValues values ('arg1' .. 'arg5').
struct RegionWorkBuffers {
  int16_t* arg[5];
};
// Allocates them once; false when memory is short.
bool InitRegionWorkBuffers();
RegionWorkBuffers& GetRegionWorkBuffers();

// Every writer below takes its output's capacity in values (terminator
// included) and answers the number of values written before the terminator,
// or -1 when the output would not fit (the output is then not terminated).
int32_t CopyInversionList(int16_t* destination, int32_t capacity, const int16_t* source);
// Values in both lists drop out of both.
int32_t XorInversionLists(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity);
int32_t UnionRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity);
int32_t DiffRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity);
int32_t SectRowSpans(const int16_t* a, const int16_t* b, int16_t* out, int32_t capacity);
using RowSpanOperation = int32_t (*)(const int16_t* a, const int16_t* b, int16_t* out,
                                     int32_t capacity);
// Joins abutting spans in place; a span ending at 32766 is never joined.
void CoalesceSpans(int16_t* spans);
// Whether a span of the state meets [x1, x2) (a span ending at x1 does not).
bool RowSpansMeet(int16_t x1, int16_t x2, const int16_t* state);
// Whether one span of the state covers [x1, x2).
bool RowSpansCover(int16_t x1, int16_t x2, const int16_t* state);

// Applies to `state` (capacity kWorkBufferValues) every row at `rows` whose
// y is at most `yLimit`; answers the first row not applied (its first word
// is its y, kRowEnd at the end). Sets *failed when a state would overflow.
const int16_t* AdvanceRowState(int16_t* state, int16_t yLimit, const int16_t* rows, bool* failed);

// A region's rows, checked: a size-10 region reads as the two rows of its
// rectangle. False for a null, short or damaged region.
struct RegionRows {
  bool isRect;
  Rect bounds;
  const int16_t* rows;  // y, x list, kRowEnd ... kRowEnd
  int16_t rectRows[9];
};
bool ReadRegionRows(RegionHandle region, RegionRows* out);
// Whether the handle holds a well-formed region: size word within the handle
// and at most 32767, rows ascending, x lists ascending and even, terminated.
bool IsRegionWellFormed(RegionHandle region);

// Bounds and canonical form of a region with rows: no rows is the empty
// rectangle, one rectangle becomes a size-10 region.
void ComputeRegionBounds(RegionHandle region);

// The rows of a and b combined scan line by scan line from yStart to yEnd;
// the result replaces `destination`. False (destination unchanged) when an
// input is damaged, memory is short, or the result would pass 32767 bytes.
bool RegionSetOperation(RegionHandle a, RegionHandle b, RegionHandle destination, int16_t yStart,
                        int16_t yEnd, RowSpanOperation callback);

// Run accumulation into the current port's RegionBuildSlot: an inclusive
// pixel rectangle adds the inversion pair {left, right + 1} at the first row
// of each vertical stretch of identical runs. Fits the span-fill slot.
void AccumulateRegionRun(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t, int16_t);
// Starts a build (rows empty, run cache reset).
void BeginRegionRuns();
// Forgets the cached run, so that the next run never continues the last one.
void ResetRegionRunCache();
// Writes the rows built so far into `region` with bounds and canonical form.
// False (region made empty) when the rows passed 32767 bytes.
bool FinishRegionRuns(RegionHandle region);
