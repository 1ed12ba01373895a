/*
 * Answers where a play position or a time falls in the played tune, using the copies held by the
 * instance. A time becomes a tick position through the time map, the position becomes a place by
 * walking off measure durations, and the play order turns the place into a measure. The way back
 * adds up the durations before a place and looks the sum up in the time map. Counts are limited to
 * what the handles hold, so a count field larger than its table is not followed past the end.
 */
#include "player/instance/measure_time_tables.h"

#include <algorithm>
#include <cmath>

#include "player/instance/player_instance.h"
#include "score/score_handles.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"

namespace {

const MeasureEntry* Measures(const PlayerInstance* instance) {
  return instance->measureTable ? reinterpret_cast<const MeasureEntry*>(*instance->measureTable) : nullptr;
}

int32_t PlayOrderCount(const PlayerInstance* instance) {
  if (!instance->playOrder) return 0;
  const int32_t held = RecordCount(reinterpret_cast<PlayOrderItem**>(instance->playOrder));
  return std::clamp<int32_t>(instance->playOrderCount, 0, held);
}

int32_t ClampToInt32(double value) {
  // A NaN is the one value unequal to itself; it would pass through the clamp, and converting it
  // to an integer is undefined.
  if (!(value == value)) return 0;
  return static_cast<int32_t>(std::clamp(value, static_cast<double>(INT32_MIN), static_cast<double>(INT32_MAX)));
}

const TimeMapEntry* PlayedTimeMap(const PlayerInstance* instance, int32_t* count) {
  TimeMapEntry** map = reinterpret_cast<TimeMapEntry**>(instance->timeMaps[0]);
  *count = RecordCount(map);
  return *count > 0 ? *map : nullptr;
}

// Places played: the play order's length, or the measures without one; 0
// when unknown (no measure table and no play order).
int32_t PlayedPlaceCount(const PlayerInstance* instance) {
  return instance->playOrder ? PlayOrderCount(instance) : InstanceMeasureCount(instance);
}

}  // namespace

int32_t InstanceMeasureCount(const PlayerInstance* instance) {
  if (!instance->measureTable) return 0;
  const int32_t held = RecordCount(reinterpret_cast<MeasureEntry**>(instance->measureTable));
  return std::clamp<int32_t>(instance->measureCount, 0, held);
}

int32_t InstanceMeasureStart(const PlayerInstance* instance, int32_t measure) {
  const int32_t count = InstanceMeasureCount(instance);
  if (measure < 0 || measure >= count) return 0;
  // Compared as unsigned, so a start tick above INT32_MAX is capped instead of turning negative.
  return static_cast<int32_t>(std::min<uint32_t>(Measures(instance)[measure].startTick, INT32_MAX));
}

int32_t GetInstanceMeasureDuration(const PlayerInstance* instance, int32_t measure) {
  const int32_t count = InstanceMeasureCount(instance);
  if (count < 2) return kDefaultMeasureTicks;
  // The last entry has no next start to subtract, so it takes the duration before it: with 5
  // entries, measure 4 gives start 4 less start 3. Measure -1 gives the duration of measure 0.
  const int32_t m = std::clamp(measure, 0, count - 2);
  const int64_t d = int64_t{InstanceMeasureStart(instance, m + 1)} - InstanceMeasureStart(instance, m);
  return static_cast<int32_t>(std::clamp<int64_t>(d, INT32_MIN, INT32_MAX));
}

int32_t PlayedMeasureAt(const PlayerInstance* instance, int32_t k) {
  if (!instance->playOrder) return k;
  if (k < 0 || k >= PlayOrderCount(instance)) return -1;
  const PlayOrderItem* items = reinterpret_cast<const PlayOrderItem*>(*instance->playOrder);
  return static_cast<int16_t>(items[k].measure);
}

int32_t FindPlayedMeasureIndex(const PlayerInstance* instance, int32_t position, int32_t* remainder) {
  const int32_t places = PlayedPlaceCount(instance);
  int32_t k = 0;
  // Without a known number of places the default or first duration drives the walk: with no
  // tables, position 400000 loses 161280 twice and ends in place 2 with 77440 left. A negative
  // position stops at place 0 and stays negative in the remainder.
  while (places <= 0 || k < places) {
    const int32_t d = GetInstanceMeasureDuration(instance, PlayedMeasureAt(instance, k));
    if (d <= 0 || position < d) break;
    position -= d;
    ++k;
  }
  if (remainder) *remainder = position;
  return k;
}

int32_t FindPlayedMeasure(const PlayerInstance* instance, int32_t position, int32_t* remainder) {
  return PlayedMeasureAt(instance, FindPlayedMeasureIndex(instance, position, remainder));
}

int32_t TimeToPlayPosition(const PlayerInstance* instance, int32_t milliseconds) {
  int32_t count = 0;
  const TimeMapEntry* e = PlayedTimeMap(instance, &count);
  if (!e || milliseconds < e[0].timeMs) return 0;
  int32_t low = 0, high = count - 1;
  while (low < high) {
    // Rounded up so that low = mid makes progress; with low 3 and high 4, rounding down would pick
    // 3 again without end.
    const int32_t mid = low + (high - low + 1) / 2;
    if (e[mid].timeMs <= milliseconds) low = mid;
    else high = mid - 1;
  }
  // A tempo of no length per tick gives no movement past the entry.
  if (!(e[low].msPerTick > 0)) return e[low].startTick;
  return ClampToInt32(std::trunc(e[low].startTick + (milliseconds - e[low].timeMs) / e[low].msPerTick));
}

int32_t PlayPositionToTime(const PlayerInstance* instance, int32_t position) {
  int32_t count = 0;
  const TimeMapEntry* e = PlayedTimeMap(instance, &count);
  if (!e) return 0;
  int32_t low = 0, high = count - 1;
  while (low < high) {
    const int32_t mid = low + (high - low + 1) / 2;
    if (e[mid].startTick <= position) low = mid;
    else high = mid - 1;
  }
  // Rounds to the nearest millisecond, halves upward. A position before the first entry is
  // extrapolated backwards from that entry.
  return ClampToInt32(std::floor(e[low].timeMs + (double(position) - e[low].startTick) * e[low].msPerTick + 0.5));
}

int32_t PlayedMeasuresDuration(const PlayerInstance* instance, int32_t k) {
  int64_t sum = 0;
  // The sum is 64-bit and stops growing at INT32_MAX. Places past the play order's end resolve to
  // measure -1 and so count with the length of measure 0.
  for (int32_t j = 0; j < k && sum < INT32_MAX; ++j) sum += GetInstanceMeasureDuration(instance, PlayedMeasureAt(instance, j));
  return static_cast<int32_t>(std::clamp<int64_t>(sum, 0, INT32_MAX));
}

int32_t PlayedMeasureStartTime(const PlayerInstance* instance, int32_t k) {
  return PlayPositionToTime(instance, PlayedMeasuresDuration(instance, k));
}

int32_t DisplayedMeasureNumber(const PlayerInstance* instance, int32_t measure) {
  const int32_t count = InstanceMeasureCount(instance);
  if (count <= 0) return 1;
  const MeasureEntry* table = Measures(instance);
  for (int32_t m = std::clamp(measure, 0, count - 1); m >= 0; --m)
    if (table[m].displayedNumber != 0) return table[m].displayedNumber;
  return 1;
}

int32_t CountVisibleMeasures(const PlayerInstance* instance) {
  const int32_t count = InstanceMeasureCount(instance);
  const MeasureEntry* table = Measures(instance);
  int32_t visible = 0;
  for (int32_t m = 0; m < count; ++m) visible += table[m].notCounted ? 0 : 1;
  return visible;
}

int32_t EndOfHiddenRun(const PlayerInstance* instance, int32_t measure) {
  const int32_t count = InstanceMeasureCount(instance);
  // -1 is accepted so that a hidden run at the very start can be skipped: with measures 0 and 1
  // not counted it returns 1. Anything lower would index before the table.
  if (count <= 0 || measure < -1) return measure;
  const MeasureEntry* table = Measures(instance);
  while (measure + 1 < count && table[measure + 1].notCounted) ++measure;
  return measure;
}
