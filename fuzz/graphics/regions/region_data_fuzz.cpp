// Region bytes from outside (pictures carry them as they stand): a damaged
// region reads as empty; a well-formed one combines, tests and paints
// without reading past its data, and every result is well formed.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 40000) return 0;
  static GraphicsPort* world = [] {
    InitGraphicsLayer();
    GraphicsPort* w = NewOffscreenPort(32, 32, 32, 1);
    SetPort(w);
    return w;
  }();
  if (!world) return 0;
  RegionHandle region = NewRgn();
  RegionHandle other = NewRgn();
  RegionHandle out = NewRgn();
  if (!region || !other || !out) std::abort();
  SetHandleSize(region, static_cast<int32_t>(size));
  if (GetHandleSize(region) != static_cast<int32_t>(size)) std::abort();
  if (size) std::memcpy(*region, data, size);
  const bool good = IsRegionWellFormed(region);
  SetRectRgn(other, 3, 4, 20, 17);
  for (auto op : {SectRgn, UnionRgn, DiffRgn, XorRgn}) {
    const bool done = op(region, other, out);
    if (done && !IsRegionWellFormed(out)) std::abort();
    if (!good && done && op != SectRgn) std::abort();
  }
  PtInRgn(Point{5, 5}, region);
  const Rect r{0, 0, 16, 16};
  RectInRgn(&r, region);
  RectInRgnExact(&r, region);
  PaintRgn(region);
  FrameRgn(region);
  CopyRgn(region, out);
  OffsetRgn(out, 7, -9);
  if (good && !IsRegionWellFormed(out)) std::abort();
  DisposeRgn(region);
  DisposeRgn(other);
  DisposeRgn(out);
  return 0;
}
