// Binary pictures (classic version 1 and 2, and the native form): any input
// is interpreted to its end or its first error without a fault, both into a
// page and through procedures that decline every shape.
#include <cstdint>
#include <cstring>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/gworld_image.h"
#include "pictures/pict_interpreter.h"
#include "pictures/picture_player.h"
#include "pictures/pictures_init.h"

namespace {

bool Decline(void*, int16_t, int16_t, const void*, const float*, const float*, const Pattern*, int16_t, const float*) {
  return false;
}
void Bits(void*, GWorldPtr image, const FRect*, const FRect*, float, float) { (void)GWorldPixelWidth(image); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = [] {
    InitPicturesLayer();
    // Damaged pictures raise error alerts: answered at once, silently.
    InstallFoundationHostProcs({.ShowErrorAlert = [](const char*) { return 0; }});
    return InitGraphicsLayer();
  }();
  static GWorldPtr page = NewOffscreenPort(64, 48, 32, 1);
  if (!started || !page || size > (1u << 18)) return 0;
  Handle picture = NewHandleTagged(static_cast<int32_t>(size), MakeTag("PICT"));
  if (!picture) return 0;
  if (size) std::memcpy(*picture, data, size);
  PictureCallbacks cb;
  cb.shape = Decline;
  cb.bits = Bits;
  OxelBrowsePicture(picture, nullptr, nullptr, cb);
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(page);
  const Rect dst{0, 0, 48, 64};
  DrawPicture(picture, &dst);
  PictInfoRecord info{};
  GetPictInfo(picture, &info);
  SetGWorld(saved);
  DisposeHandle(picture);
  return 0;
}
