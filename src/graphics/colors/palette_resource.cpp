/*
 * Turns a stored palette into a native in-memory one and reads the count and the colours back out
 * of it. GetNewPalette detaches the resource, converts it into a separate handle that the caller
 * owns, and disposes of the stored bytes. The readers check the handle's size on each call, so an
 * entry beyond the bytes held gives false even when the count includes it.
 */
#include "graphics/colors/palette_resource.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"

namespace {

constexpr int32_t kStoredHeaderSize = 16;

uint16_t Swap16(uint16_t v, bool swap) { return swap ? static_cast<uint16_t>(v >> 8 | v << 8) : v; }
uint32_t Swap32(uint32_t v, bool swap) { return swap ? __builtin_bswap32(v) : v; }

uint16_t Read16(const uint8_t* p, bool swap) {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return Swap16(v, swap);
}
uint32_t Read32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return Swap32(v, swap);
}

}  // namespace

Handle ConvertPaletteResource(Handle stored, bool swap) {
  if (!stored || !*stored) return nullptr;
  const int32_t size = GetHandleSize(stored);
  if (size < kStoredHeaderSize) return nullptr;
  const auto* in = reinterpret_cast<const uint8_t*>(*stored);
  const uint16_t count = Read16(in, swap);
  // The count is checked against the bytes before anything is allocated.
  if (int64_t{count} * kPaletteEntrySize + kStoredHeaderSize > size) return nullptr;
  // Two entries need 48 stored bytes and give 52 here: the header grows by four because the first
  // private field widens from four bytes to eight, which moves the later fields along.
  Handle out = NewHandleClearTagged(count * kPaletteEntrySize + kPaletteHeaderSize, MakeTag("plt6"));
  if (!out) return nullptr;
  in = reinterpret_cast<const uint8_t*>(*stored);  // the allocation may have moved blocks
  auto* o = reinterpret_cast<uint8_t*>(*out);
  const uint64_t window = Read32(in + 2, swap);
  const uint16_t privateWord = Read16(in + 6, swap);
  const uint32_t devices = Read32(in + 8, swap), seeds = Read32(in + 12, swap);
  std::memcpy(o, &count, 2);
  std::memcpy(o + 2, &window, 8);
  std::memcpy(o + 10, &privateWord, 2);
  std::memcpy(o + 12, &devices, 4);
  std::memcpy(o + 16, &seeds, 4);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t w = 0; w < kPaletteEntrySize / 2; ++w) {
      const uint16_t v = Read16(in + kStoredHeaderSize + i * kPaletteEntrySize + 2 * w, swap);
      std::memcpy(o + kPaletteHeaderSize + i * kPaletteEntrySize + 2 * w, &v, 2);
    }
  return out;
}

uint16_t PaletteEntryCount(Handle palette) {
  if (!palette || !*palette || GetHandleSize(palette) < kPaletteHeaderSize) return 0;
  uint16_t count;
  std::memcpy(&count, *palette, 2);
  return count;
}

bool GetPaletteEntryColor(Handle palette, int32_t index, RGBColor* out) {
  // A null or short palette counts as zero entries, so the index test fails before the size is
  // asked for. Entry 3 needs 20 + 4 * 16 = 84 bytes.
  if (!out || index < 0 || index >= PaletteEntryCount(palette) ||
      kPaletteHeaderSize + (index + 1) * kPaletteEntrySize > GetHandleSize(palette))
    return false;
  const uint8_t* e = reinterpret_cast<const uint8_t*>(*palette) + kPaletteHeaderSize + index * kPaletteEntrySize;
  std::memcpy(&out->red, e, 2);
  std::memcpy(&out->green, e + 2, 2);
  std::memcpy(&out->blue, e + 4, 2);
  return true;
}

Handle GetNewPalette(int16_t id) {
  Handle stored = GetResource(MakeTag("pltt"), id);
  if (!stored) return nullptr;
  // Detached first, so that DisposeHandle below frees a plain block and not one the resource file
  // still lists.
  DetachResource(stored);
  Handle palette = ConvertPaletteResource(stored, true);
  DisposeHandle(stored);
  return palette;
}
