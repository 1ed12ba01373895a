// Stored palettes ('pltt' resources) of any bytes: converted both ways, every
// entry of a palette that converts is read back, and the whole block is
// within the count the stored bytes allow.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/memory/memory.h"
#include "graphics/colors/palette_resource.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 20)) return 0;
  Handle stored = NewHandleTagged(static_cast<int32_t>(size), MakeTag("pltt"));
  if (!stored) return 0;
  if (size) std::memcpy(*stored, data, size);
  for (bool swap : {true, false}) {
    Handle palette = ConvertPaletteResource(stored, swap);
    if (!palette) continue;
    const uint16_t count = PaletteEntryCount(palette);
    if (GetHandleSize(palette) != count * kPaletteEntrySize + kPaletteHeaderSize) std::abort();
    if (int64_t{count} * kPaletteEntrySize + 16 > static_cast<int64_t>(size)) std::abort();
    RGBColor c;
    for (int32_t i = 0; i < count; ++i)
      if (!GetPaletteEntryColor(palette, i, &c)) std::abort();
    if (GetPaletteEntryColor(palette, count, &c)) std::abort();
    DisposeHandle(palette);
  }
  DisposeHandle(stored);
  return 0;
}
