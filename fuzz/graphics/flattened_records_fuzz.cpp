// Stored graphics records of any bytes: each kind converts only when its
// bytes hold it, and bitmaps and pixel maps come back unchanged through the
// stored form.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "foundation/memory/memory.h"
#include "graphics/flattened_records.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1 << 16)) return 0;
  const int32_t n = static_cast<int32_t>(size);
  static const int32_t stored[] = {kStoredBitMapSize, kStoredPixelMapSize, kStoredColorIconSize,
                                   kStoredDialogItemSize};
  alignas(8) static uint8_t out[sizeof(PaletteRecordHeader) + 65536 * 16];
  for (bool swap : {true, false}) {
    for (int16_t kind = -1; kind <= 5; ++kind) {
      const int32_t used = UnflattenQDRecord(data, n, kind, swap, out, sizeof out);
      if (used > n || used < 0) std::abort();
      if (kind >= 0 && kind <= 3 && used != 0 && used != stored[kind]) std::abort();
      if ((kind < 0 || kind > 4) && used != 0) std::abort();
      if (kind == 0 || kind == 1) {
        if ((used != 0) != (n >= stored[kind])) std::abort();
        if (!used) continue;
        int32_t flatSize = 0;
        Ptr flat = FlattenQDRecord(out, kind, swap, &flatSize);
        if (!flat || flatSize != stored[kind]) std::abort();
        alignas(8) uint8_t again[sizeof(PixelMapRecord)];
        if (UnflattenQDRecord(flat, flatSize, kind, swap, again, sizeof again) != flatSize) std::abort();
        const size_t bytes = kind == 0 ? sizeof(BitMapRecord) : sizeof(PixelMapRecord);
        if (std::memcmp(again, out, bytes) != 0) std::abort();
        DisposePtrTagged(flat);
      }
    }
  }
  return 0;
}
