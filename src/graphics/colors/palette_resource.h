// Palettes: the stored 'pltt' form (big-endian: an entry count, 14 bytes of
// private header fields, then 16 bytes an entry) and the in-memory form
// (native order, count x 16 + 20 bytes: the count, the private fields widened
// to u64, u16, u32, u32, then the entries: red, green, blue, usage,
// tolerance and three private words).
#pragma once
#include <cstdint>

#include "foundation/types.h"

constexpr int32_t kPaletteHeaderSize = 20;
constexpr int32_t kPaletteEntrySize = 16;

// A new palette handle ('plt6') from a stored one, its 16-bit fields swapped
// when `swap` is set; null when the stored palette is shorter than its count
// says, or memory runs short. The stored handle is left as it was.
Handle ConvertPaletteResource(Handle stored, bool swap);
// The entry count of an in-memory palette (0 for null).
uint16_t PaletteEntryCount(Handle palette);
// Entry `index` of an in-memory palette; false outside the palette.
bool GetPaletteEntryColor(Handle palette, int32_t index, RGBColor* out);

// The 'pltt' resource of that id as an in-memory palette; null when missing.
Handle GetNewPalette(int16_t id);
