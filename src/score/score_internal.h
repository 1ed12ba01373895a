// Helpers shared by the score model's own files; nothing outside calls them.
#pragma once
#include <cstdint>

#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/score_record.h"

// n / d rounded half away from zero; d must not be 0.
inline int64_t RoundDivide(int64_t n, int64_t d) {
  const bool negative = (n < 0) != (d < 0);
  const uint64_t an = n < 0 ? static_cast<uint64_t>(-(n + 1)) + 1 : static_cast<uint64_t>(n);
  const uint64_t ad = d < 0 ? static_cast<uint64_t>(-(d + 1)) + 1 : static_cast<uint64_t>(d);
  const uint64_t q = (2 * an + ad) / (2 * ad);
  return negative ? -static_cast<int64_t>(q) : static_cast<int64_t>(q);
}

inline int32_t ClampToInt32(int64_t value) {
  return value > INT32_MAX ? INT32_MAX : value < INT32_MIN ? INT32_MIN : static_cast<int32_t>(value);
}

// Bisection over records in ascending key order: the last index in
// first..last whose key (keyOf(index)) is at or below `value`, or first - 1
// when there is none. With equal keys the last of them is answered.
template <class Value, class KeyOf>
int32_t LastIndexAtOrBelow(int32_t first, int32_t last, Value value, KeyOf keyOf) {
  if (last < first || keyOf(first) > value) return first - 1;
  int32_t low = first;
  int32_t high = last;
  while (low < high) {
    const int32_t middle = low + (high - low + 1) / 2;
    if (keyOf(middle) <= value) low = middle;
    else high = middle - 1;
  }
  return low;
}

inline int32_t ClampTick(int64_t value) { return value < 0 ? 0 : value > kMaxTick ? kMaxTick : static_cast<int32_t>(value); }

// The table that the queries read (the score's view mode) and how many of
// its entries are in use.
inline MeasureTableHandle QueryTable(ScoreHandle score) {
  if (!score) return nullptr;
  const int32_t mode = (*score)->scoreViewMode;
  return mode >= 0 && mode <= 3 ? (*score)->measureTables[mode] : nullptr;
}

inline int32_t TableCount(ScoreHandle score, MeasureTableHandle table) {
  if (!score || !table || !*table) return 0;
  const int32_t stored = RecordCount(table);
  const int32_t count = (*score)->measureCount;
  return count < stored ? (count < 0 ? 0 : count) : stored;
}

inline int32_t EntryDuration(const MeasureEntry& entry) { return GetTimeSignatureDuration(&entry.timeSig); }
