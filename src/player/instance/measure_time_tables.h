// The instance's own copies of the score's measure table, play order and
// played time map, and the lookups the position bar, the drags and the
// follow display make on them. The copies are made when a document loads,
// so the lookups stay valid while the score itself plays. Main thread only.
#pragma once
#include <cstdint>

struct PlayerInstance;

// What a measure lasts when nothing better is known: a 4/4 measure.
constexpr int32_t kDefaultMeasureTicks = 161280;

// Measures in the copy (the smaller of the count and what the copy holds).
int32_t InstanceMeasureCount(const PlayerInstance* instance);
// The start tick of a measure of the copy; 0 outside it.
int32_t InstanceMeasureStart(const PlayerInstance* instance, int32_t measure);
// Start of the next measure less the start of this one, the measure kept
// within 0..count - 2; the default with fewer than two measures.
int32_t GetInstanceMeasureDuration(const PlayerInstance* instance, int32_t measure);
// The measure played in place k: -1 past the play order's end; k without one.
int32_t PlayedMeasureAt(const PlayerInstance* instance, int32_t k);
// The place holding a play position and the ticks left into it. The walk
// stops one place past the last measure played, and at a measure that
// lasts nothing (a damaged copy), so it always ends.
int32_t FindPlayedMeasureIndex(const PlayerInstance* instance, int32_t position, int32_t* remainder);
int32_t FindPlayedMeasure(const PlayerInstance* instance, int32_t position, int32_t* remainder);
// Played time map lookups: ticks at a time (0 before the first entry), and
// milliseconds at a position (extrapolated from the first entry before it).
int32_t TimeToPlayPosition(const PlayerInstance* instance, int32_t milliseconds);
int32_t PlayPositionToTime(const PlayerInstance* instance, int32_t position);
// Ticks of the measures played in places 0..k - 1, and the time place k starts.
int32_t PlayedMeasuresDuration(const PlayerInstance* instance, int32_t k);
int32_t PlayedMeasureStartTime(const PlayerInstance* instance, int32_t k);
// The number shown for a measure: its own, or the nearest earlier one's; 1 when none.
int32_t DisplayedMeasureNumber(const PlayerInstance* instance, int32_t measure);
int32_t CountVisibleMeasures(const PlayerInstance* instance);
// The measure, moved on while the next one is hidden.
int32_t EndOfHiddenRun(const PlayerInstance* instance, int32_t measure);
