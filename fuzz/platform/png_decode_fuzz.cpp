// PNG bytes in memory, as image handles bring them: any input decodes to a
// block of exactly width x height pixels within the caps, or to nothing.
#include <cstdint>
#include <cstdlib>

#include "platform/platform_surface.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  int32_t width = -1, height = -1;
  uint8_t* pixels = PlatformDecodePng(data, size, &width, &height);
  if (!pixels) return 0;
  if (width <= 0 || height <= 0 || width > kPlatformMaxSurfaceSide || height > kPlatformMaxSurfaceSide) std::abort();
  volatile uint8_t last = pixels[static_cast<size_t>(width) * height * 4 - 1];  // ASan checks the block's size
  (void)last;
  PlatformFreePixels(pixels);
  return 0;
}
