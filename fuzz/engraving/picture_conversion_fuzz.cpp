// Pictures stored by older versions of the program: any input is rewritten
// or left alone, never read or written out of bounds, and a rewritten
// picture has nothing left to rewrite.
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "engraving/picture_conversion.h"
#include "foundation/memory/memory.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Handle picture = NewHandleTagged(static_cast<int32_t>(size), MakeTag("data"));
  if (!picture) return 0;
  if (size) std::memcpy(*picture, data, size);
  if (ConvertPictureFromOldFormat(picture) && ConvertPictureFromOldFormat(picture)) std::abort();
  DisposeHandle(picture);
  return 0;
}
