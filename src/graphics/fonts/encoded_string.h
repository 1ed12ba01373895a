// Encoded strings: a text of any supported encoding held as UTF-16, converted
// back on demand, and laid out in a text box with line breaks.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct EncodedString {
  uint32_t length;  // UTF-16 units including the terminating zero
  uint16_t* text;   // zero-terminated
};

// Encoding numbers: 0 Mac Roman, 256 UTF-16, 1280 Windows-1252, 1536
// Shift-JIS, 0x8000100 UTF-8; any other reads as Windows-1252.
int32_t GetDefaultTextEncoding();
// Null when memory runs out (every call below accepts null).
EncodedString* NewEncodedString(int32_t unused, const char* text, int32_t encoding);
EncodedString* NewUnicodeString(int32_t unused, const uint16_t* text, int32_t count);
uint32_t GetEncodedStringLength(const EncodedString* record);
void DisposeEncodedString(EncodedString* record);
int16_t GetEncodedStringBytes(const EncodedString* record, char* buffer, int32_t bufferSize,
                              int32_t encoding);
void GetUnicodeStringChars(const EncodedString* record, int32_t start, int32_t count,
                           uint16_t* buffer);
// Lays the text out in `box` in the current port's font; draws it when `draw`.
// justification: 1 centred, 0xFFFF right, anything else left.
void LayoutUnicodeTextBox(bool draw, const EncodedString* record, bool wrap, const Rect* box,
                          int32_t justification, int16_t* outWidth, int16_t* outHeight,
                          int16_t* outBaseline);
