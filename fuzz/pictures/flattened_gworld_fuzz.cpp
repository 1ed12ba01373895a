// Flattened images from caches and documents: any input gives nothing, or a
// world whose flattened form is the input's header and planes again.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/gworld_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  if (!started || size > (1u << 20)) return 0;
  Handle flat = NewHandleTagged(static_cast<int32_t>(size), MakeTag("poff"));
  if (!flat) return 0;
  if (size) std::memcpy(*flat, data, size);
  GWorldPtr world = UnflattenGWorld(flat);
  if (world) {
    Handle again = FlattenGWorld(world);
    if (!again || GetHandleSize(again) > static_cast<int32_t>(size)) std::abort();
    GWorldPtr back = UnflattenGWorld(again);
    if (!back || GWorldPixelWidth(back) != GWorldPixelWidth(world)) std::abort();
    DisposeGWorld(back);
    DisposeHandle(again);
    DisposeGWorld(world);
  }
  DisposeHandle(flat);
  return 0;
}
