// BMP files from the image folders: any input gives a world of the header's
// size within the caps, or nothing, and drawing it stays inside the port.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/bmp_reader.h"
#include "pictures/gworld_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = InitGraphicsLayer();
  static GWorldPtr port = NewOffscreenPort(16, 16, 32, 1);
  if (!started || !port || size > (1u << 20)) return 0;
  Handle file = NewHandleTagged(static_cast<int32_t>(size), MakeTag("data"));
  if (!file) return 0;
  if (size) std::memcpy(*file, data, size);
  std::string error;
  GWorldPtr world = ReadBmpToGWorld(file, &error);
  if (world) {
    Rect r{};
    if (GetBmpInfo(file, &r, nullptr) != 1 || r.right != GWorldPixelWidth(world) ||
        r.bottom != GWorldPixelHeight(world))
      std::abort();
    DisposeGWorld(world);
    GraphicsPort* saved = nullptr;
    GetGWorld(&saved);
    SetGWorld(port);
    const Rect dst{-3, -3, 20, 20};
    ReadBmpFile(file, &dst, 33, &error, false);
    SetGWorld(saved);
  } else if (error.empty()) {
    std::abort();
  }
  DisposeHandle(file);
  return 0;
}
