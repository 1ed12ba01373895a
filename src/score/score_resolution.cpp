#include "score/score_resolution.h"

#include <cmath>

#include "score/score_record.h"

namespace {

int16_t gResolution = 72;

int32_t ScaleNonZero(int32_t value, int64_t numerator, int64_t denominator) {
  if (value == 0) return 0;
  const double scaled = std::round(static_cast<double>(value) * static_cast<double>(numerator) /
                                   static_cast<double>(denominator));
  int64_t result = static_cast<int64_t>(scaled);
  if (result > INT32_MAX) result = INT32_MAX;
  if (result < INT32_MIN) result = INT32_MIN;
  if (result == 0) result = value > 0 ? 1 : -1;
  return static_cast<int32_t>(result);
}

}  // namespace

int16_t GetResolution() { return gResolution; }

void SetResolution(int16_t resolution) { gResolution = resolution < 1 ? 1 : resolution; }

int32_t ScaleToResolution(int32_t value) { return ScaleNonZero(value, gResolution, 72); }

int32_t ScaleFromResolution(int32_t value) { return ScaleNonZero(value, 72, gResolution); }

void SetResolutionFromScore(ScoreRecord** score) {
  if (!score) {
    SetResolution(72);
    return;
  }
  const double value = std::round(static_cast<double>((*score)->resolutionH) * (*score)->scaleFactor);
  SetResolution(value < 1.0 ? 1 : value > 32767.0 ? 32767 : static_cast<int16_t>(value));
}
