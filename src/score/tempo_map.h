// The tempo list of a score and its two tick-to-time maps.
#pragma once
#include <cstdint>

#include "score/measure_table.h"

struct TempoChange {
  int32_t tickPosition;
  float tempo;  // quarter notes per minute
  uint8_t rampToNext;
};

struct TimeMapEntry {
  int32_t startTick;
  float timeMs;
  double msPerTick;
};

void DisposeTempoList(ScoreHandle score);
void DisposeTimeMaps(ScoreHandle score);
