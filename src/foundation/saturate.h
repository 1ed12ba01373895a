// Narrowing to the 16-bit fields of the stored records: values past the
// range stick at its ends instead of wrapping. Three ranges are in use, and
// each caller names the one it keeps:
//   SaturateToInt16           -32768 .. 32767, the whole range;
//   SaturateToSymmetricInt16  -32767 .. 32767, -32768 kept for "none";
//   SaturateToPlaneInt16      -32000 .. 32000, the drawing plane, whose
//                             +-32000 edges mark an unbounded side.
// The value is rounded by the caller, if at all: a floating-point value in
// range is truncated, as a cast would, and NaN is taken as 0.
#pragma once
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <type_traits>

constexpr int16_t kPlaneInt16Limit = 32000;

// Between floor and ceiling (floor <= ceiling), for a caller whose field has
// bounds of its own (a size at least 1, a width at least 0).
template <typename T>
constexpr int16_t SaturateToInt16Between(T value, int16_t floor, int16_t ceiling) {
  // A wide unsigned value would compare with the negative floor as unsigned.
  static_assert(!std::is_unsigned_v<T> || sizeof(T) < sizeof(int), "convert to a signed type first");
  if constexpr (std::is_floating_point_v<T>) {
    if (value != value) value = 0;
  }
  return static_cast<int16_t>(value > ceiling ? ceiling : value < floor ? floor : value);
}

template <typename T>
constexpr int16_t SaturateToInt16(T value) {
  return SaturateToInt16Between(value, INT16_MIN, INT16_MAX);
}

template <typename T>
constexpr int16_t SaturateToSymmetricInt16(T value) {
  return SaturateToInt16Between(value, -INT16_MAX, INT16_MAX);
}

template <typename T>
constexpr int16_t SaturateToPlaneInt16(T value) {
  return SaturateToInt16Between(value, -kPlaneInt16Limit, kPlaneInt16Limit);
}

// A coordinate computed in floating point, rounded to the nearest 16-bit
// value: past the range it sticks at the ends, and NaN gives 0.
inline int16_t RoundToInt16(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::clamp(std::round(value), double{INT16_MIN}, double{INT16_MAX}));
}

// The same on the drawing plane, for view coordinates: halves round away
// from zero, past +-32000 the value sticks at the edge, and NaN gives 0.
inline int16_t RoundToPlaneInt16(double value) {
  if (std::isnan(value)) return 0;
  return static_cast<int16_t>(std::round(std::clamp(value, -double{kPlaneInt16Limit}, double{kPlaneInt16Limit})));
}

// The same for 32-bit counts and sizes; negative values and NaN give 0.
inline uint32_t RoundToUint32(double value) {
  if (!(value > 0)) return 0;
  return static_cast<uint32_t>(std::min(std::round(value), double{UINT32_MAX}));
}
