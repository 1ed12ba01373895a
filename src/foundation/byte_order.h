// Byte swapping for the big-endian file formats (the program runs little-endian).
#pragma once
#include <cstdint>

#include "foundation/types.h"

int16_t SwapShort(uint16_t value);  // 0x80FF gives 0xFF80, that is -128
uint32_t SwapLong(uint32_t value);

// Swap each whole 16-bit (32-bit) unit of `length` bytes in place; a trailing
// partial unit is left alone, and a length below one unit does nothing.
void SwapShortArray(void* bytes, int32_t length);
void SwapLongArray(void* bytes, int32_t length);

void SwapRect(Rect* rect);  // each of the four coordinates

void ZeroMemory(void* block, int32_t count);  // a count of 0 or less does nothing
