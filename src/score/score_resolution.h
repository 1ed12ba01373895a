// The current output resolution and the conversions between 72 dpi score
// geometry and it. The measure queries need them, so they live with the
// score model; engraving sets the resolution for its passes and adds the
// score-resolution pair, the pens and the page rectangles (engraving/resolution.h).
#pragma once
#include <cstdint>

struct ScoreRecord;

constexpr int16_t kStartResolution = 144;

int16_t GetResolution();
void SetResolution(int16_t resolution);  // 0 (or less) stores 1
// value x resolution / 72 in single precision, rounded half away from zero;
// 0 stays 0 and a non-zero value whose result rounds to 0 gives 1 (whatever
// its sign, as callers of the classic conversion expect).
int32_t ScaleToResolution(int32_t value);
// value x 72 / resolution, with the same rule.
int32_t ScaleFromResolution(int32_t value);
// The score's resolution times its scale factor, truncated, at least 1; 72
// without a score. Returns the value set.
int16_t SetResolutionFromScore(ScoreRecord** score);
