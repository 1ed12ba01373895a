// Bitmap transfers of any geometry: the first bytes choose the source's
// depth, size, row bytes, scale and colour table, the rectangles, the mode
// and a mask; the rest are the pixels. Every view, scaling and transfer
// stays inside the source's rows and the destination's buffer.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/flattened_records.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"

namespace {

// Hands out the input byte by byte. Once it is used up, each further read gives 0 and the position
// stays put, so the pixels, table and mask may ask for more than the input holds.
struct Reader {
  const uint8_t* data;
  size_t size, at = 0;
  uint8_t U8() { return at < size ? data[at++] : 0; }
  int16_t I16() { return static_cast<int16_t>(U8() | U8() << 8); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The fixed parameters take exactly 24 bytes: six single bytes, eight 16-bit coordinates, then
  // the mode and the flags.
  if (size < 24 || size > (1 << 16)) return 0;
  // Made once and kept for the whole process; nothing here clears them between inputs.
  static GraphicsPort* worlds[2] = {nullptr, nullptr};
  static bool started = [] {
    InitGraphicsLayer();
    worlds[0] = NewOffscreenPort(24, 24, 32, 1);
    worlds[1] = NewOffscreenPort(24, 24, 8, 2);
    return true;
  }();
  (void)started;
  Reader r{data, size};
  static const uint16_t kDepths[8] = {1, 2, 4, 8, 16, 24, 32, 3};
  const uint16_t depth = kDepths[r.U8() & 7];
  const int16_t width = static_cast<int16_t>(1 + r.U8() % 40), height = static_cast<int16_t>(1 + r.U8() % 40);
  const uint16_t scale = static_cast<uint16_t>(1 + r.U8() % 3);
  const int32_t bits = depth >= 24 ? 32 : depth;
  // Bits round up to whole bytes, then 0 to 7 bytes of padding follow: width 5, scale 2 and depth
  // 1 make 10 bits, so 2 bytes plus the padding.
  const uint32_t rowBytes = static_cast<uint32_t>((width * scale * bits + 7) / 8 + r.U8() % 8);
  const uint8_t tableEntries = r.U8();
  Rect src{r.I16(), r.I16(), r.I16(), r.I16()};
  Rect dst{r.I16(), r.I16(), r.I16(), r.I16()};
  const int16_t mode = static_cast<int16_t>(r.U8() % 40);
  const uint8_t flags = r.U8();
  // Rectangles near the bitmaps, so most reach them.
  for (int16_t* v : {&src.top, &src.left, &src.bottom, &src.right, &dst.top, &dst.left, &dst.bottom, &dst.right})
    *v = static_cast<int16_t>(*v % 64);
  // Exactly the scaled rows and no more, so a read past the last row leaves the allocation.
  std::vector<uint8_t> pixels(static_cast<size_t>(rowBytes) * height * scale);
  for (uint8_t& p : pixels) p = r.U8();
  Handle table = nullptr;
  if (tableEntries) {
    // A table whose highest index may claim more entries than it holds.
    const int32_t held = tableEntries % 20;
    // Room for an 8-byte header and 8 bytes an entry. With tableEntries 45, held is 5 and the
    // handle 48 bytes, yet the header gives 45 as the highest index.
    table = NewHandleClearTagged(8 + 8 * held, MakeTag("test"));
    if (table) {
      const uint16_t highest = static_cast<uint16_t>(tableEntries);
      std::memcpy(*table + 6, &highest, 2);
      for (int32_t i = 8; i < 8 + 8 * held; ++i) (*table)[i] = static_cast<char>(r.U8());
    }
  }
  PixelMapRecord source{};
  source.bitmap.baseAddress = reinterpret_cast<uintptr_t>(pixels.data());
  source.bitmap.rowBytes = rowBytes;
  source.bitmap.flags = depth == 1 && !(flags & 1) ? 0 : 1;
  source.bitmap.pixelScale = scale;
  // Bounds stay unscaled although the buffer holds height times scale rows; pixelScale carries the
  // difference.
  source.bitmap.bounds = Rect{0, 0, height, width};
  source.pixelSize = depth;
  source.pmTable = reinterpret_cast<uintptr_t>(table);
  GraphicsPort* target = worlds[(flags >> 1) & 1];
  SetGWorld(target);
  const auto* header = reinterpret_cast<const PortBitMapHeader*>(&source);
  if (flags & 4) {
    std::vector<uint32_t> mask(static_cast<size_t>(width) * height * scale * scale);
    // The byte repeats in the three low bytes under a full top byte: 0x80 becomes 0xFF808080.
    for (uint32_t& m : mask) m = 0xFF000000u | static_cast<uint32_t>(r.U8()) * 0x010101u;
    // Copying the source keeps its bounds and scale, so the mask has the same geometry.
    PixelMapRecord maskMap = source;
    maskMap.bitmap.baseAddress = reinterpret_cast<uintptr_t>(mask.data());
    maskMap.bitmap.rowBytes = static_cast<uint32_t>(width * scale * 4);
    maskMap.bitmap.flags = 1;
    maskMap.pixelSize = 32;
    maskMap.pmTable = 0;
    CopyDeepMask(header, reinterpret_cast<const PortBitMapHeader*>(&maskMap), nullptr, &src,
                 (flags & 8) ? &dst : &src, &dst, mode, nullptr);
  } else {
    CopyBits(header, GetPortBitMapForCopyBits(target), &src, &dst, mode, nullptr);
  }
  // The source map holds the table's address, so the table may go only after the transfer.
  if (table) DisposeHandle(table);
  return 0;
}
