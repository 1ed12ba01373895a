// The current port's text state as the text-edit calls keep it around an
// operation (SavePortTextState, te_record.h).
#pragma once
#include <cstdint>

#include "graphics/graphics_port.h"

struct TEPortTextState {
  int16_t font;
  float size;
  uint8_t face;
  uint16_t mode;
  int32_t spaceExtra;
  TextStateCache cache;
  uint8_t hadPort;
};
