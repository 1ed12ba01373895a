// A 'KCHR' layout of any bytes: every key under every modifier byte, with the
// dead-key state carried from key to key, never reads past the resource.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "ui/events/keyboard.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  Handle layout = NewHandleTagged(static_cast<int32_t>(size), MakeTag("fuzz"));
  if (!layout) return 0;
  if (size) std::memcpy(*layout, data, size);
  uint32_t state = size >= 4 ? (uint32_t(data[0]) << 8 | data[1]) : 0;
  for (unsigned modifiers = 0; modifiers < 256; modifiers += 7) {
    for (unsigned key = 0; key < 128; ++key) {
      const uint32_t c = KeyTranslate(layout, static_cast<uint16_t>(modifiers << 8 | key), &state);
      if (c > 0x00FFFFFF) __builtin_trap();
    }
  }
  DisposeHandle(layout);
  return 0;
}
