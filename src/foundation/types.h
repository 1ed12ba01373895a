// The shared plain types of the layer: tags, result codes, handles, rectangles.
#pragma once
#include <cstddef>
#include <cstdint>

using OSErr = int16_t;

// A four-character code in big-endian character order: 'tval' is 0x7476616C.
using FourCharTag = uint32_t;

constexpr FourCharTag MakeTag(const char (&text)[5]) {
  return (static_cast<uint32_t>(static_cast<uint8_t>(text[0])) << 24) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[1])) << 16) |
         (static_cast<uint32_t>(static_cast<uint8_t>(text[2])) << 8) |
         static_cast<uint32_t>(static_cast<uint8_t>(text[3]));
}

// Classic result codes.
constexpr OSErr noErr = 0;
constexpr OSErr paramErr = -50;
constexpr OSErr fnfErr = -43;
constexpr OSErr memFullErr = -108;
constexpr OSErr memWZErr = -111;  // a free block, or a handle that no chunk owns
constexpr OSErr resNotFound = -192;
constexpr OSErr resFNotFound = -193;
constexpr OSErr errAEEventNotHandled = -1708;

// A relocatable block: dereferencing once gives the data pointer.
using Ptr = char*;
using Handle = Ptr*;

struct Rect {   // right and bottom are exclusive
  int16_t top;
  int16_t left;
  int16_t bottom;
  int16_t right;
};

struct Point {  // vertical first
  int16_t v;
  int16_t h;
};

struct RGBColor {
  uint16_t red;
  uint16_t green;
  uint16_t blue;
};

struct Pattern {  // 8 x 8 one-bit, one byte per row
  uint8_t pat[8];
};
