// Pictures stored in scores: any input is rewritten from the old form or
// left alone, and gives a recoloured copy or none, never reading or writing
// out of bounds; a rewritten picture has nothing left to rewrite.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engraving/picture_conversion.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"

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
  return 0;
}
