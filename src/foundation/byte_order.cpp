/*
 * Reverses byte order in single values, arrays and rectangles, and clears memory. The array
 * versions work in place on single bytes, so the block needs no alignment.
 */
#include "foundation/byte_order.h"

#include <cstring>

int16_t SwapShort(uint16_t value) {
  // The shift runs in int, so the inner cast drops the bits above 16: 0x1234 gives 0x123412, cut
  // to 0x3412.
  return static_cast<int16_t>(static_cast<uint16_t>((value >> 8) | (value << 8)));
}

uint32_t SwapLong(uint32_t value) {
  return (value >> 24) | ((value >> 8) & 0x0000FF00u) | ((value << 8) & 0x00FF0000u) |
         (value << 24);
}

void SwapShortArray(void* bytes, int32_t length) {
  if (!bytes || length < 2) return;
  auto* p = static_cast<uint8_t*>(bytes);
  for (int32_t unit = 0; unit < length / 2; ++unit, p += 2) {
    const uint8_t first = p[0];
    p[0] = p[1];
    p[1] = first;
  }
}

void SwapLongArray(void* bytes, int32_t length) {
  if (!bytes || length < 4) return;
  auto* p = static_cast<uint8_t*>(bytes);
  for (int32_t unit = 0; unit < length / 4; ++unit, p += 4) {
    // Both are saved first because p[0] and p[1] are overwritten before p[2] and p[3] receive
    // them.
    const uint8_t a = p[0], b = p[1];
    p[0] = p[3];
    p[1] = p[2];
    p[2] = b;
    p[3] = a;
  }
}

void SwapRect(Rect* rect) {
  if (!rect) return;
  rect->top = SwapShort(static_cast<uint16_t>(rect->top));
  rect->left = SwapShort(static_cast<uint16_t>(rect->left));
  rect->bottom = SwapShort(static_cast<uint16_t>(rect->bottom));
  rect->right = SwapShort(static_cast<uint16_t>(rect->right));
}

void ZeroMemory(void* block, int32_t count) {
  if (block && count > 0) std::memset(block, 0, static_cast<size_t>(count));
}
