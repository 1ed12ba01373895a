// The tempo list of a score (tempo staff, tempo marks, fermatas on the
// 2520-tick grid) and its two tick <-> millisecond maps, one along the
// score's measures and one along the play order.
// Tempos are quarter notes per minute, kept within 1..5000 wherever they
// are used, so that no conversion divides by zero.
#pragma once
#include <cstdint>

#include "score/time/measure_table.h"

struct StaffRecord;
struct StaffSymbol;
using StaffHandle = StaffRecord**;

constexpr float kMinTempo = 1.0f;
constexpr float kMaxTempo = 5000.0f;

struct TempoChange {
  int32_t tickPosition;
  float tempo;  // quarter notes per minute
  uint8_t rampToNext;
};

// Times are kept in double precision so that long scores lose no ticks;
// the maps are derived data and never written to files.
struct TimeMapEntry {
  int32_t startTick;
  double timeMs;
  double msPerTick;
};

// A tempo mark (value: a tempo) or a fermata (value: a percentage) over a tick range.
struct TempoSpan {
  int32_t start;
  int32_t end;
  float value;
  int16_t percent1;
  int16_t percent2;
};

float ClampTempo(double tempo);
// The tempo percentage of a fermata of the given length in percent:
// 10000 / length, or 25 for a length of 0 (or below).
int32_t FermataTempoPercent(int32_t lengthPercent);

void BuildTempoList(ScoreHandle score);
void RebuildTempoListLocked(ScoreHandle score);
// The builder proper, from the spans the staves give.
void BuildTempoListFromSpans(ScoreHandle score, const TempoSpan* marks, int32_t markCount, const TempoSpan* fermatas,
                             int32_t fermataCount);
void DisposeTempoList(ScoreHandle score);
int32_t CountTempoChanges(ScoreHandle score);
const TempoChange* GetTempoChange(ScoreHandle score, int32_t index);
StaffHandle FindTempoStaff(ScoreHandle score);
int32_t FindTempoChange(ScoreHandle score, int32_t tick);
float GetTempoAt(ScoreHandle score, int32_t tick);
float GetScoreBaseTempo(ScoreHandle score);
void SetTempoAtPosition(ScoreHandle score, int32_t tick, float tempo);
void AddTempoRamp(ScoreHandle score, int32_t startTick, int32_t endTick, float startTempo, float endTempo);
// False (nothing changed) for an index outside the list or when it cannot grow.
bool InsertTempoChange(ScoreHandle score, int32_t index, int32_t tick, bool ramp, float tempo);
void RemoveTempoChange(ScoreHandle score, int32_t index);

void DisposeTimeMaps(ScoreHandle score);
TimeMapEntry** BuildTimeMap(ScoreHandle score, bool playOrder);
bool AppendTimeMapEntry(TimeMapEntry** map, int32_t tick, double timeMs, double msPerTick);
// Milliseconds at a tick, rounded; and the tick at a time, truncated.
uint32_t PositionToTime(ScoreHandle score, int32_t tick, bool playOrder);
int32_t TimeToPosition(ScoreHandle score, int32_t ms, bool playOrder);
// The same conversions without rounding to whole milliseconds.
double PositionToTimeExact(ScoreHandle score, int32_t tick, bool playOrder);
double TimeToPositionExact(ScoreHandle score, double ms, bool playOrder);

float GetTempoStaffSymbolTempo(const StaffSymbol* symbol);
void SetTempoStaffSymbolTempo(StaffSymbol* symbol, float tempo);
double LegacyTempoCodeToPercent(int32_t code);
