// Colour pixel patterns: read from stored 'ppat' data, copied, installed as
// the current port's pen or background pattern, and tiled over rectangles.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/flattened_records.h"

// A handle ('AoF1') to this record. The pixel map ('AoF2') holds a
// PixelMapRecord whose pmTable is a colour-table handle ('Aos1', classic
// layout, native order); the data ('Aos2') holds the rows of the tile.
struct PixPatRecord {
  uint16_t patType;  // 1: full colour
  Handle patMap;
  Handle patData;
  Handle patXData;
  uint16_t patXValid;
  Handle patXMap;
  Pattern pat1Data;
};
using PixPatHandle = Handle;

constexpr int32_t kStoredPixPatSize = 28;

// The 'ppat' resource of that id, or null when missing or damaged.
PixPatHandle GetPixPat(int16_t id);
// A pattern from stored (big-endian) 'ppat' bytes; null when an offset, the
// pixel map, the colour table or the tile's data does not fit the bytes.
PixPatHandle ReadPixPat(const uint8_t* data, int32_t size);
PixPatHandle CopyPixPat(PixPatHandle pattern);
void DisposePixPat(PixPatHandle pattern);
void SetPenPixPat(PixPatHandle pattern);
void SetBackPixPat(PixPatHandle pattern);
// The tile's colour at (x, y) of the tile; false for a pattern that cannot
// be drawn (not full colour, damaged).
bool GetPixPatColor(PixPatHandle pattern, int32_t x, int32_t y, RGBColor* out);
// Tiles the rectangle (local coordinates) with the pattern, tiles anchored
// at the port's origin, within the clip region.
void FillRectWithPixPat(const Rect* rect, PixPatHandle pattern);
