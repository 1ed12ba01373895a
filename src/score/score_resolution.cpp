/*
 * Holds one output resolution for the whole process and scales integers between it and 72 dpi
 * through a shared rounding helper. SetResolution stores at least 1, so the division by
 * gResolution in ScaleFromResolution does not meet zero.
 */
#include "score/score_resolution.h"

#include <cmath>

#include "foundation/saturate.h"
#include "score/score_record.h"

namespace {

int16_t gResolution = kStartResolution;

// a x b / c in single precision, rounded half away from zero and held to 32 bits.
int32_t ScaleRounded(int32_t a, int32_t b, int32_t c) {
  if (c == 0) return (a != 0 && b != 0) ? 0x7fffffff : 0;
  const float scaled = static_cast<float>(a) * static_cast<float>(b) / static_cast<float>(c);
  const float rounded = std::round(scaled);
  // 2147483520 is the largest float below 2^31; results from there up are pinned so that the cast
  // stays in range.
  if (!(rounded < 2147483520.0f)) return INT32_MAX;
  if (!(rounded > -2147483520.0f)) return INT32_MIN;
  return static_cast<int32_t>(rounded);
}

int32_t ScaleNonZero(int32_t value, int32_t numerator, int32_t denominator) {
  if (value == 0) return 0;
  const int32_t result = ScaleRounded(value, numerator, denominator);
  // At resolution 30, both 1 and -1 scale to less than half a unit, round to 0 and come back as 1.
  return result == 0 ? 1 : result;
}

}  // namespace

int16_t GetResolution() { return gResolution; }

void SetResolution(int16_t resolution) { gResolution = resolution < 1 ? 1 : resolution; }

int32_t ScaleToResolution(int32_t value) { return ScaleNonZero(value, gResolution, 72); }

int32_t ScaleFromResolution(int32_t value) { return ScaleNonZero(value, 72, gResolution); }

int16_t SetResolutionFromScore(ScoreRecord** score) {
  if (!score || !*score) {
    SetResolution(72);
    return GetResolution();
  }
  const double value = std::trunc(static_cast<double>((*score)->resolutionH) * (*score)->scaleFactor);
  SetResolution(SaturateToInt16Between(value, 1, INT16_MAX));
  return GetResolution();
}
