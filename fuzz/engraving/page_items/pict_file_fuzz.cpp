// Picture files of the image folders: any file is read as a text picture,
// a PICT after its 512-byte header or a resource file, or gives nothing,
// never reading past what it holds.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "engraving/page_items/image_cache.h"
#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/pictures_init.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool started = (InitGraphicsLayer(), InitPicturesLayer(), true);
  if (!started || size > (1u << 20)) return 0;
  char path[] = "/tmp/cavelo-pict-XXXXXX";
  const int fd = mkstemp(path);
  if (fd < 0) return 0;
  const bool written = size == 0 || write(fd, data, size) == static_cast<ssize_t>(size);
  close(fd);
  if (written) {
    if (Handle picture = ReadPictFile(path)) {
      if (GetHandleSize(picture) < 0) std::abort();
      DisposeHandle(picture);
    }
  }
  unlink(path);
  return 0;
}
