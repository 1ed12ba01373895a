#include "score/range_lists.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/logs.h"
#include "foundation/memory/memory.h"
#include "score/instrument_blocks.h"
#include "score/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"

namespace {

constexpr FourCharTag kRangeListTag = MakeTag("T154");
constexpr int32_t kHeaderSize = static_cast<int32_t>(sizeof(RangeListHeader));

RangeListHeader& Header(RangeList list) { return *reinterpret_cast<RangeListHeader*>(*list); }

MeasureRange* Ranges(RangeList list) { return reinterpret_cast<MeasureRange*>(*list + kHeaderSize); }

// The count the handle can really hold, whatever the header says.
int32_t UsableCount(RangeList list) {
  if (!list || !*list || GetHandleSize(list) < kHeaderSize) return 0;
  const int32_t stored = Header(list).count;
  const int32_t room = (GetHandleSize(list) - kHeaderSize) / static_cast<int32_t>(sizeof(MeasureRange));
  return stored < 0 ? 0 : stored < room ? stored : room;
}

bool Resize(RangeList list, int32_t count) {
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
  if (**list && GetHandleSize(*list) >= kHeaderSize) DisposeHandleRef(&Header(*list).effects);
  DisposeHandleRef(list);
}

int32_t CountRanges(RangeList list) { return UsableCount(list); }

MeasureRange* GetRange(RangeList list, int32_t index) {
  return index >= 0 && index < UsableCount(list) ? &Ranges(list)[index] : nullptr;
}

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
  if (h.currentIndex > index)
    --h.currentIndex;
  else if (h.currentIndex == index)
    h.currentIndex = -1;
  Resize(list, count - 1);  // shrinking cannot fail
}

void NormaliseRanges(RangeList list) {
  if (!list || !*list) return;
  int32_t maxEnd = 0;
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    const MeasureRange& r = Ranges(list)[i];
    if (r.start > r.end) DeleteRange(list, i);
  }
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
    if (r.id == id && (r.group >= 128 || !Header(list).groupHidden[r.group])) return true;
  }
  return false;
}

void RemoveRangesWithId(RangeList list, uint16_t id) {
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    MeasureRange& r = Ranges(list)[i];
    if (r.id == id)
      DeleteRange(list, i);
    else if (r.id > id)
      --r.id;
  }
}

RangeList NewMarkRangeList() { return NewScoreRangeList(1); }

bool ScoreRangeListHasId(ScoreHandle score, uint16_t id) {
  return score && RangeListHasId((*score)->markRangeList, id);
}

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
    if (start >= first) start = start > last ? start - count : first;
    if (end >= first) end = end > last ? end - count : first - 1;
    if (end < start) {  // nothing of it is left (first - 1 below 0)
      DeleteRange(list, i);
      continue;
    }
    r.start = static_cast<uint16_t>(start);
    r.end = static_cast<uint16_t>(end);
  }
  AdjustEffectListForMeasureDelete(score, Header(list).effectCount, Header(list).effects, first, count);
  NormaliseRanges(list);
}

void CutMeasuresFromRanges(RangeList list, int32_t first, int32_t last) {
  if (!list || last < first) return;
  for (int32_t i = UsableCount(list) - 1; i >= 0; --i) {
    MeasureRange r = Ranges(list)[i];
    if (r.start >= first && r.end <= last) {
      DeleteRange(list, i);
      continue;
    }
    if (r.start <= first && r.end >= last) {
      if (AddRange(list, i, r.group, static_cast<uint16_t>(last + 1), r.end, r.id) < 0) continue;
      Ranges(list)[i].end = static_cast<uint16_t>(first - 1);  // before first: normalised away
      if (first == 0) Ranges(list)[i].start = 1, Ranges(list)[i].end = 0;
    } else if (r.start > first && r.start <= last) {
      Ranges(list)[i].start = static_cast<uint16_t>(last + 1);
    } else if (r.end >= first && r.end < last) {
      Ranges(list)[i].end = static_cast<uint16_t>(first - 1);
    }
  }
  NormaliseRanges(list);
}

// ---- Effect entries ----

namespace {

EffectEntry* Entries(Handle list, int16_t count, int32_t* usable) {
  *usable = std::clamp<int32_t>(count, 0, RecordCount(reinterpret_cast<EffectEntry**>(list)));
  return list ? *reinterpret_cast<EffectEntry**>(list) : nullptr;
}

int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

int32_t AppendEffectEntry(int16_t* count, Handle* list, const EffectEntry& entry) {
  if (!count || !list) return -1;
  auto** typed = reinterpret_cast<EffectEntry**>(*list);
  const int32_t n = std::clamp<int32_t>(*count, 0, RecordCount(typed));
  if (n >= INT16_MAX) return -1;
  if (!typed) {
    typed = NewRecordHandle<EffectEntry>(1, MakeTag("TFx1"));
    if (!typed) return -1;
  } else if (!ResizeRecordHandle(typed, n + 1)) {
    return -1;
  }
  (*typed)[n] = entry;
  *list = AsHandle(typed);
  *count = static_cast<int16_t>(n + 1);
  return n;
}

void ShiftEffectRanges(int16_t count, Handle list, int32_t a, int32_t b, bool keep) {
  int32_t n = 0;
  EffectEntry* e = Entries(list, count, &n);
  const int64_t d = int64_t{b} - a;
  if (!e || d <= 0) return;
  for (int32_t i = 0; i < n; ++i) {
    int64_t s = e[i].frame.left, t = e[i].frame.right;
    if (s >= b) {
      s -= d, t -= d;
    } else if (keep) {
      if (s >= a) t += a - s, s = a;
    } else if (s > a) {
      s = a;
      t = t >= b ? t - d : a;
    } else {
      t = t >= b ? t - d : t > a ? a : t;
    }
    e[i].frame.left = Clamp32(s);
    e[i].frame.right = Clamp32(t);
  }
}

void AdjustEffectListForMeasureDelete(ScoreHandle score, int16_t count, Handle list, int32_t first, int32_t measures) {
  if (!score || measures <= 0 || first < 0) return;
  ShiftEffectRanges(count, list, GetMeasureStartTime(score, first), GetMeasureStartTime(score, first + measures), false);
}
