// Narrowing to the 16-bit fields of the stored records: values past the
// range stick at its ends instead of wrapping.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>

template <typename T>
constexpr int16_t SaturateToInt16(T value) {
  return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value < INT16_MIN ? INT16_MIN : value);
}

// The same, with -32767 as the lowest value: -32768 is kept for "none" by
// several drawing fields.
template <typename T>
constexpr int16_t SaturateToSymmetricInt16(T value) {
  return static_cast<int16_t>(value > INT16_MAX ? INT16_MAX : value < -INT16_MAX ? -INT16_MAX : value);
}

// A coordinate computed in floating point, rounded to the nearest 16-bit
// value: past the range it sticks at the ends, and NaN gives 0.
inline int16_t RoundToInt16(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::clamp(std::round(value), double{INT16_MIN}, double{INT16_MAX}));
}

// The same for 32-bit counts and sizes; negative values and NaN give 0.
inline uint32_t RoundToUint32(double value) {
  if (!(value > 0)) return 0;
  return static_cast<uint32_t>(std::min(std::round(value), double{UINT32_MAX}));
}
