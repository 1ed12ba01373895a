// A text style as the score model stores it: font number, face bits, size
// and colour (12 bytes, the stored form of native files).
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct TextStyle {
  int16_t font;
  uint8_t face;
  uint8_t pad;
  int16_t size;
  RGBColor colour;
};
static_assert(sizeof(TextStyle) == 12);
