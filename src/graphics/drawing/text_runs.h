// The remaining integer-core calls other layers use directly: 8-bit text
// runs at the pen (recorded as PICT text opcodes while a PICT is recorded),
// packed bitmaps of picture data unpacked into the current port, and the
// coloured erase calls. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"

struct PixelMapRecord;

// Byte strings in the system's 8-bit encoding.
void DrawChar(uint8_t character);
void DrawText(const void* text, int32_t offset, int32_t count);
void DrawCString(const char* text);
// Widths in the current font, size and face, rounded, at most 32767.
int16_t CharWidth(uint8_t character);
int16_t TextWidth(const void* text, int32_t offset, int32_t count);
int16_t CStringWidth(const char* text);

// The signed big-endian 16-bit value at the pointer; the pointer advances.
int16_t ReadBigEndianShort(const uint8_t** pointer);

// Transfers one bitmap of picture data (its rows from `data`, packed with
// PackBits when the row bytes are 8 or more) into the current port, and
// answers the position after its data; null when the data end before the
// rows do, the sizes are not sound, or a row buffer cannot be made. The
// record's base address is used for the rows and put back.
const uint8_t* CopyPortBits(const uint8_t* data, const uint8_t* end, PixelMapRecord* bitmap, const Rect* source,
                            const Rect* destination, int16_t mode);

void EraseRectWithColor(const Rect* rect, const RGBColor* color);
void EraseRgnWithColor(RegionHandle region, const RGBColor* color);
void EraseRectWithRGB24(const Rect* rect, uint32_t rgb);
void EraseRectWithBackColor(const Rect* rect);
// Erases with the window's background and adds the rectangle to the
// window's update region. Until the window layer gives themed backgrounds,
// the background is the port's back colour and pattern.
void EraseAndInvalThemed(const Rect* rect);
