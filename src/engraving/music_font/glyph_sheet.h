// The review sheet of the music font: every code of the glyph map drawn at
// staff size 72 over a staff, each at the place the drawing code puts it.
#pragma once
#include <cstdint>
#include <vector>

#include "graphics/graphics_port.h"

// The codes listed in a glyph map file (the first column of each line that
// is not a comment), in file order; empty when the file cannot be read.
std::vector<uint8_t> ReadGlyphMapCodes(const char* path);

// Where a code is drawn in its cell, in staff spaces above the middle line
// (positive up), and what is drawn with it (a stem for flags).
struct GlyphPlacement {
  float lineOffset;  // the y of the pen
  int32_t stem;      // 0 none, 1 a stem rising to the pen's flag end, -1 a falling one
};
GlyphPlacement GetGlyphPlacement(uint8_t code);

// Draws the glyph of `code` at x with the staff's middle line at y, as the
// sheet places it, on the current port; the music font at `staffSize` points
// and the output resolution set by the caller.
void DrawPlacedGlyph(uint8_t code, float x, float middleLineY, int16_t staffSize);

// A new 32-bit port (white) holding the sheet at the given output resolution:
// `columns` cells a row, each with the code written above its staff. Null
// when the port cannot be made.
GraphicsPort* RenderGlyphSheet(const std::vector<uint8_t>& codes, int16_t resolution, int32_t columns);
