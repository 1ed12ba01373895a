// The sizes of the current theme's glyphs ('tico' items), which the skin
// engine's geometry reads before it draws anything.
#pragma once
#include <cstdint>

// The width and height of glyph `id` (group << 8 | state); false when the
// theme has no such glyph or its item is damaged (a size outside 1 .. 64 or
// planes shorter than the size says). The outputs are left alone then.
bool GetSkinGlyphSize(int32_t id, int16_t* width, int16_t* height);

struct Rect;

// The layer's 'PICT' `id` drawn into the rectangle in black on white; false
// when the resource files have none (or the rectangle is empty).
bool DrawLayerGlyphPicture(int16_t id, const Rect& r);
// What stands in for a glyph the theme and the layer both lack: a raised
// grey square (sunken when pressed), and a small solid arrow in it pointing
// 0 up, 1 down, 2 left, 3 right.
void DrawGlyphStandIn(const Rect& r, bool pressed);
void DrawArrowStandIn(const Rect& r, int direction);
