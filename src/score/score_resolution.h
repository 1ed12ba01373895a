// The current output resolution and the conversions between 72 dpi score
// geometry and it. The measure queries need them, so they live with the
// score model; engraving sets the resolution for its passes.
#pragma once
#include <cstdint>

struct ScoreRecord;

int16_t GetResolution();
void SetResolution(int16_t resolution);  // 0 (or less) stores 1
// value x resolution / 72, rounded; 0 stays 0 and a non-zero value never becomes 0.
int32_t ScaleToResolution(int32_t value);
// value x 72 / resolution, rounded, with the same rule.
int32_t ScaleFromResolution(int32_t value);
// Resolution from the score's resolution times its scale factor, at least 1; 72 without a score.
void SetResolutionFromScore(ScoreRecord** score);
