// The layer's inverse colour table: a cube of cells over the RGB space, each
// holding the index of the colour-table entry nearest to the cell's centre,
// nearness measured in hue, saturation and value. Main thread only.
//
// Colour tables are the graphics core's (graphics/colors/colors.h): seed
// (u32), flags (u16), size field (i16, the entry count less one), then
// entries of value, red, green, blue (u16 each), native byte order.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Inverse table handle: seed (u32), res (u16), then n^3 cells (n = 2^res),
// cell (r, g, b) at 6 + (r * n + g) * n + b; 2 bytes more, not written.
constexpr int32_t kITableHeaderSize = 6;

// Fills `inverseTable` (resized to n^3 + 8) from `colorTable`. Null colour
// table: the standard colour table (nothing happens without one); null
// handle: the layer's own table, made on first use (tag 'Aco1'); res outside
// 3..5 reads as 5. Every entry 0..size field takes part.
void MakeITable(Handle colorTable, Handle inverseTable, int16_t res);
// The layer's own table, or null before the first MakeITable.
Handle GetLayerInverseTable();
// The index the inverse table holds for the colour's cell; 0 for no table or
// a table too short for its resolution.
uint8_t InverseTableColorIndex(Handle inverseTable, const RGBColor* color);

// A colour as hue (-1 when undefined: a grey; else 0..65535, the hexcone
// sextant x 10922.5), saturation (0..65536) and value (0..65535).
struct HsvTriple {
  int32_t hue;
  int32_t saturation;
  int32_t value;
};
HsvTriple RGBToHsvTriple(uint16_t red, uint16_t green, uint16_t blue);
// The distance MakeITable minimises.
int32_t HsvTripleDistance(const HsvTriple& a, const HsvTriple& b);

// Disposes of the layer's own table (tests).
void DisposeLayerInverseTable();
