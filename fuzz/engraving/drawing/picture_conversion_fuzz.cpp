// Pictures stored in scores: any input is rewritten from the old form or
// left alone, and gives a recoloured copy or none, never reading or writing
// out of bounds; a rewritten picture has nothing left to rewrite. The bytes
// as an image's pixels are written as a PNG file, which always succeeds.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engraving/drawing/picture_conversion.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "pictures/pictures_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  static GWorldPtr port = NewOffscreenPort(16, 16, 32, 1);
  if (!started || !port || size > (1u << 20)) return 0;
  SetGWorld(port);
  Handle picture = NewHandleTagged(static_cast<int32_t>(size), MakeTag("data"));
  if (!picture) return 0;
  if (size) std::memcpy(*picture, data, size);
  if (ConvertPictureFromOldFormat(picture) && ConvertPictureFromOldFormat(picture)) std::abort();
  if (Handle copy = ConvertPictPicture(picture, 1, size & 1 ? 5 : 0)) DisposeHandle(copy);
  DisposeHandle(picture);
  static const bool pictures = (InitPicturesLayer(), true);
  static FILE* sink = std::fopen("/dev/null", "wb");
  if (pictures && sink && size > 0) {
    const int16_t width = static_cast<int16_t>(1 + data[0] % 97);
    const int16_t height = static_cast<int16_t>(1 + (size / 4 / width) % 61);
    const Rect bounds{0, 0, height, width};
    if (GWorldPtr image = NewAlphaGWorld(&bounds)) {
      for (int32_t i = 0; i < width * height && 4 * static_cast<size_t>(i) + 3 < size; ++i)
        SetGWorldPixel(image, i % width, i / width, data[4 * i], data[4 * i + 1], data[4 * i + 2], data[4 * i + 3]);
      if (!WriteGWorldPNGFile(image, sink, "t", "a", "", "c")) std::abort();
      DisposeGWorld(image);
    }
  }
  return 0;
}
