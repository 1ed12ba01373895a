// Stored 'ppat' data of any bytes: a pattern is made only when its map,
// table and tile fit the bytes; one that is made is read, copied and tiled
// into a small world without reading or writing out of bounds.
#include <cstdint>
#include <cstdlib>

#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/colors/pixel_patterns.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  static GraphicsPort* world = [] {
    InitGraphicsLayer();
    GraphicsPort* w = NewOffscreenPort(24, 24, 32, 1);
    SetPort(w);
    return w;
  }();
  if (!world) return 0;
  PixPatHandle pattern = ReadPixPat(data, static_cast<int32_t>(size));
  if (!pattern) return 0;
  RGBColor c{};
  for (int32_t y = 0; y < 40; ++y)
    for (int32_t x = 0; x < 40; ++x) GetPixPatColor(pattern, x, y, &c);
  PixPatHandle copy = CopyPixPat(pattern);
  const Rect r{-3, -5, 21, 30};
  FillRectWithPixPat(&r, copy);
  SetPenPixPat(copy);
  SetPenPixPat(nullptr);
  DisposePixPat(copy);
  DisposePixPat(pattern);
  return 0;
}
