// PNG files as image handles bring them: any input gives a world of the
// header's size within the caps, or nothing, and writing it back reads again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/gworld_image.h"
#include "pictures/png_codec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  if (!started || size > (1u << 20)) return 0;
  Handle file = NewHandleTagged(static_cast<int32_t>(size), MakeTag("data"));
  if (!file) return 0;
  if (size) std::memcpy(*file, data, size);
  GWorldPtr world = ReadPNG(file);
  DisposeHandle(file);
  if (!world) return 0;
  const int32_t w = GWorldPixelWidth(world), h = GWorldPixelHeight(world);
  if (w <= 0 || h <= 0 || static_cast<uint32_t>(w) > kMaxPngSide || static_cast<uint32_t>(h) > kMaxPngSide)
    std::abort();
  if (int64_t{w} * h <= 4096) {
    Handle again = WritePNG(world, true, false, "", "", "", "");
    GWorldPtr back = again ? ReadPNG(again) : nullptr;
    if (!back || GWorldPixelWidth(back) != w || GWorldPixelHeight(back) != h) std::abort();
    DisposeGWorld(back);
    DisposeHandle(again);
  }
  DisposeGWorld(world);
  return 0;
}
