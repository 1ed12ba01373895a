// Narrowing to the 16-bit fields of the stored records: values past the
// range stick at its ends instead of wrapping.
#pragma once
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
