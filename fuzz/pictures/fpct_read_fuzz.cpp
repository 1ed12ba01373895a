// Text pictures from score files and page caches: any input plays to the
// end, through the standard procedures into a page, without a fault.
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/gworld_image.h"
#include "pictures/picture_player.h"
#include "pictures/pictures_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitPicturesLayer();
    return InitGraphicsLayer();
  }();
  static GWorldPtr page = NewOffscreenPort(64, 48, 32, 1);
  if (!started || !page || size > (1u << 18)) return 0;
  Handle picture = NewHandleTagged(static_cast<int32_t>(size + 5), MakeTag("fpct"));
  if (!picture) return 0;
  std::memcpy(*picture, "FPCTA", 5);
  if (size) std::memcpy(*picture + 5, data, size);
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(page);
  const Rect dst{0, 0, 48, 64};
  DrawPictureScaled(picture, &dst, size % 2 ? 0.0f : 30.0f);
  Rect frame{};
  GetPictureFrame(picture, &frame);
  PictInfoRecord info{};
  GetPictInfo(picture, &info);
  SetGWorld(saved);
  DisposeHandle(picture);
  return 0;
}
