// Packed bitmap data of a picture, of any bytes: the first bytes give the
// row bytes, the bounds and the pixel size, the rest is the packed data. The
// rows are unpacked and transferred into a small world without reading past
// the data or writing past the row buffer.
#include <cstdint>
#include <cstdlib>

#include "graphics/flattened_records.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/text_runs.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 5 || size > (1 << 16)) return 0;
  static GraphicsPort* world = [] {
    InitGraphicsLayer();
    GraphicsPort* w = NewOffscreenPort(32, 32, 32, 1);
    SetPort(w);
    return w;
  }();
  if (!world) return 0;
  PixelMapRecord record{};
  record.bitmap.rowBytes = static_cast<uint32_t>(data[0] | (data[1] & 0x3F) << 8);
  record.bitmap.bounds = Rect{0, 0, static_cast<int16_t>(data[2] % 64), static_cast<int16_t>(data[3] % 128)};
  static const uint16_t kSizes[4] = {1, 8, 16, 32};
  if (data[4] & 4) {
    record.bitmap.flags = 1;
    record.pixelSize = kSizes[data[4] & 3];
  }
  const Rect source{0, 0, static_cast<int16_t>(data[2] % 64), static_cast<int16_t>(data[3] % 128)};
  const Rect destination{-4, -4, 40, 40};
  CopyPortBits(data + 5, data + size, &record, &source, &destination, static_cast<int16_t>(data[4] >> 3));
  return 0;
}
