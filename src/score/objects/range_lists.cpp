/*
 * Stores measure ranges in one handle, a fixed header followed by an array of MeasureRange, and
 * edits them as ranges come and go and measures are removed. Start and end are both inclusive, and
 * a range whose start lies after its end counts as empty. NormaliseRanges drops such ranges and
 * recomputes the header's maxEnd, which is why both measure operations finish with it. Adding and
 * deleting resize the block, so references into it hold only until the next such call.
 */
#include "score/objects/range_lists.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "score/native/instrument_blocks.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/instruments/staff_effects.h"

namespace {

constexpr FourCharTag kRangeListTag = MakeTag("T154");
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(RangeListHeader));

RangeListHeader& Header(RangeList list) { return *reinterpret_cast<RangeListHeader*>(*list); }

MeasureRange* Ranges(RangeList list) { return reinterpret_cast<MeasureRange*>(*list + kHeaderSize); }

// The count the handle can really hold, whatever the header says.
int32_t UsableCount(RangeList list) {
  // The header has to be there in full before its count can be read.
  if (!list || !*list || GetHandleSize(list) < kHeaderSize) return 0;
  const int32_t stored = Header(list).count;
  // The division drops a partial record at the end of the block.
  const int32_t room = (GetHandleSize(list) - kHeaderSize) / static_cast<int32_t>(sizeof(MeasureRange));
  return stored < 0 ? 0 : stored < room ? stored : room;
}

bool Resize(RangeList list, int32_t count) {
  // SetHandleSize returns nothing, so its success is read from MemError before another memory call
  // can change it.
  SetHandleSize(list, kHeaderSize + count * static_cast<int32_t>(sizeof(MeasureRange)));
  return MemError() == noErr;
}

}  // namespace

RangeList NewRangeList(uint32_t kind) {
  Handle list = NewHandleClearTagged(kHeaderSize, kRangeListTag);
  if (!list) return nullptr;
  Header(list).kind = kind;
  return list;
}

RangeList NewScoreRangeList(uint32_t kind) {
  RangeList list = NewRangeList(kind);
  if (!list) return nullptr;
  RangeListHeader& h = Header(list);
  const uint16_t kind0[5] = {246, 248, 254, 240, 2};
  const uint16_t kind1[5] = {37, 248, 254, 231, 36};
  std::memcpy(h.values, kind == 0 ? kind0 : kind1, sizeof h.values);
  h.sizeA = kind == 0 ? 42 : 14;
  h.sizeB = 14;
  return list;
}

void DisposeRangeList(RangeList* list) {
  if (!list || !*list) return;
  // The effects handle is found through the header, so it is freed first, and left out when the
  // block is too short to hold a header.
  if (**list && GetHandleSize(*list) >= kHeaderSize) DisposeHandleRef(&Header(*list).effects);
  DisposeHandleRef(list);
}

int32_t CountRanges(RangeList list) { return UsableCount(list); }

MeasureRange* GetRange(RangeList list, int32_t index) {
  return index >= 0 && index < UsableCount(list) ? &Ranges(list)[index] : nullptr;
}

// The source is the index of a range whose remaining fields the new one copies; an index outside
// the list, such as -1, starts from zeros.
int32_t AddRange(RangeList list, int32_t source, uint16_t group, uint16_t start, uint16_t end, uint16_t id) {
  const int32_t count = UsableCount(list);
  if (!list || count >= INT16_MAX || !Resize(list, count + 1)) return -1;
  MeasureRange range{};
  if (source >= 0 && source < count) range = Ranges(list)[source];
  range.group = group;
  range.start = start;
  range.end = end;
  range.id = id;
  Ranges(list)[count] = range;
  Header(list).count = static_cast<int16_t>(count + 1);
  return count;
}

void DeleteRange(RangeList list, int32_t index) {
  const int32_t count = UsableCount(list);
  if (index < 0 || index >= count) {
    Collapse("DeleteRange: bad index %d", static_cast<int>(index));
    return;
  }
  std::memmove(&Ranges(list)[index], &Ranges(list)[index + 1], sizeof(MeasureRange) * (count - index - 1));
  RangeListHeader& h = Header(list);
  h.count = static_cast<int16_t>(count - 1);
  // Keeps the current index on the same range: 4 becomes 3 when range 2 goes, becomes -1 when
  // range 4 itself goes, and stays 4 when range 5 goes.
  if (h.currentIndex > index)
    --h.currentIndex;
  else if (h.currentIndex == index)
    h.currentIndex = -1;
  // Comes last, because the move above still reads the record that the shrinking cuts off.
  Resize(list, count - 1);  // shrinking cannot fail
}

void NormaliseRanges(RangeList list) {
  if (!list || !*list) return;
  int32_t maxEnd = 0;
  // Runs from the end down, so a deletion shifts only ranges already checked.
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    const MeasureRange& r = Ranges(list)[i];
    if (r.start > r.end) DeleteRange(list, i);
  }
  // Measured after the deletions, so dropped ranges have no influence; an empty list gives 0.
  for (int32_t i = 0; i < UsableCount(list); ++i)
    if (Ranges(list)[i].end > maxEnd) maxEnd = Ranges(list)[i].end;
  Header(list).maxEnd = static_cast<int16_t>(maxEnd);
}

bool RangeListHasId(RangeList list, uint16_t id) {
  for (int32_t i = 0; i < UsableCount(list); ++i)
    if (Ranges(list)[i].id == id) return true;
  return false;
}

bool RangeListHasActiveId(RangeList list, uint16_t id) {
  for (int32_t i = 0; i < UsableCount(list); ++i) {
    const MeasureRange& r = Ranges(list)[i];
    // A group of 128 or above is not looked up in groupHidden and counts as shown.
    if (r.id == id && (r.group >= 128 || !Header(list).groupHidden[r.group])) return true;
  }
  return false;
}

void RemoveRangesWithId(RangeList list, uint16_t id) {
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    MeasureRange& r = Ranges(list)[i];
    // Closes the gap in the numbering: for id 3, ranges with id 3 are deleted and an id of 5
    // becomes 4.
    if (r.id == id)
      DeleteRange(list, i);
    else if (r.id > id)
      --r.id;
  }
}

RangeList NewDefaultRangeList() { return NewScoreRangeList(1); }

void DisposeScoreRangeList(ScoreHandle score) {
  // Acts on markRangeList; the list that the range definitions use, rangeList, is a separate field
  // and stays.
  if (score && *score) DisposeRangeList(&(*score)->markRangeList);
}

bool ScoreRangeListHasId(ScoreHandle score, uint16_t id) {
  return score && RangeListHasId((*score)->markRangeList, id);
}

// Renumbers what lies behind the deleted measures. With first 4 and count 3, measures 4 to 6 go:
// range 2 to 5 becomes 2 to 3, range 5 to 9 becomes 4 to 6, and range 8 to 10 becomes 5 to 7.
void DeleteMeasuresFromRanges(ScoreHandle score, RangeList list, int32_t first, int32_t count) {
  if (!list || count <= 0) return;
  const int32_t last = first + count - 1;
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    MeasureRange& r = Ranges(list)[i];
    if (r.start >= first && r.end <= last) {
      DeleteRange(list, i);
      continue;
    }
    int32_t start = r.start, end = r.end;
    // A start inside the deleted span moves to first, the new number of the measure that followed
    // the span; an end inside it moves back to the measure before the span.
    if (start >= first) start = start > last ? start - count : first;
    if (end >= first) end = end > last ? end - count : first - 1;
    if (end < start) {  // nothing of it is left (first - 1 below 0)
      DeleteRange(list, i);
      continue;
    }
    r.start = static_cast<uint16_t>(start);
    r.end = static_cast<uint16_t>(end);
  }
  // The header's effect list is adjusted for the same measures, but only when a score is given.
  if (score && GetHandleSize(list) >= kHeaderSize)
    AdjustEffectListForMeasureDelete(score, Header(list).effectCount, Header(list).effects, first, count);
  NormaliseRanges(list);
}

// Takes the measures out of the ranges without renumbering, so later measures keep their numbers.
// Cutting 4 to 6 turns range 2 to 9 into 2 to 3 and 7 to 9, range 5 to 9 into 7 to 9, and range 2
// to 5 into 2 to 3.
void CutMeasuresFromRanges(RangeList list, int32_t first, int32_t last) {
  if (!list || last < first) return;
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    // A copy, since AddRange below resizes the block and a reference into it might no longer hold.
    MeasureRange r = Ranges(list)[i];
    if (r.start >= first && r.end <= last) {
      DeleteRange(list, i);
      continue;
    }
    // A range that starts at first or ends at last also comes here, and one of its two pieces then
    // turns out empty: cutting 4 to 6 from 4 to 9 leaves 4 to 3, which NormaliseRanges drops.
    if (r.start <= first && r.end >= last) {
      // The piece behind the cut is appended at the end, where this downward loop does not visit
      // it; if it cannot be added, the range stays whole.
      if (AddRange(list, i, r.group, static_cast<uint16_t>(last + 1), r.end, r.id) < 0) continue;
      Ranges(list)[i].end = static_cast<uint16_t>(first - 1);  // before first: normalised away
      // In the 16-bit field first - 1 would wrap to 65535 and look like a long range, so 1 to 0
      // marks the piece as empty instead.
      if (first == 0) Ranges(list)[i].start = 1, Ranges(list)[i].end = 0;
    } else if (r.start > first && r.start <= last) {
      Ranges(list)[i].start = static_cast<uint16_t>(last + 1);
    } else if (r.end >= first && r.end < last) {
      Ranges(list)[i].end = static_cast<uint16_t>(first - 1);
    }
  }
  NormaliseRanges(list);
}

