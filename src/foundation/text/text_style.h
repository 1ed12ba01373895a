// A text style: font number, face bits, size and colour (12 bytes, the stored
// form of native files). The score model stores it and the styled-text calls
// of the desktop layer take it, so it sits below both.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct TextStyle {
  int16_t tsFont;
  uint8_t tsFace;
  uint8_t pad;
  int16_t tsSize;
  RGBColor tsColor;
};
static_assert(sizeof(TextStyle) == 12);
