// The byte encodings that the graphics core meets, to and from UTF-16.
//
// The drawing code converts short runs into vectors many times a second; the
// foundation's scratch-buffer converters serve the encoded strings instead.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// Malformed UTF-8 becomes U+FFFD; overlong and out-of-range forms are malformed.
std::vector<uint16_t> GraphicsUtf8ToUnits(const uint8_t* bytes, int32_t count);
std::string GraphicsUnitsToUtf8(const uint16_t* units, int32_t count);
uint16_t GraphicsMacRomanToUnit(uint8_t byte);
std::vector<uint16_t> GraphicsMacRomanToUnits(const uint8_t* bytes, int32_t count);
// '?' for characters without a Mac Roman form; U+F0xx become their low byte.
std::vector<uint8_t> GraphicsUnitsToMacRoman(const uint16_t* units, int32_t count);
std::vector<uint16_t> GraphicsWindows1252ToUnits(const uint8_t* bytes, int32_t count);
std::vector<uint8_t> GraphicsUnitsToWindows1252(const uint16_t* units, int32_t count);
// Case and accents folded (Latin letters), for comparing names typed by people.
bool GraphicsSameNameNoCaseNoAccent(const char* a, const char* b);
