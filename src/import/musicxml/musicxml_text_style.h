// The style a MusicXML text is read into: font number (of the layer's font
// list), face bits (bold 1, italic 2, bit 128 always set), size in points.
#pragma once
#include <cstdint>

struct MusicXmlTextStyle {
  int16_t font = 20;
  int16_t face = 128;
  int16_t size = 8;
};
