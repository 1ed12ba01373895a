// The byte encodings that the drawing code meets, to and from UTF-16, as
// vectors: short runs converted many times a second. Each is a loop over the
// foundation's per-character steps (foundation/text/text_encoding.h), so the
// text on screen is the text of the document, malformed bytes included.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// A character past U+FFFF becomes a surrogate pair; malformed UTF-8 becomes
// U+FFFD using one byte, and a byte below 0xC0 is itself.
std::vector<uint16_t> Utf8ToUnitVector(const uint8_t* bytes, int32_t count);
// Surrogate pairs become one character; a lone surrogate is '?'.
std::string UnitsToUtf8String(const uint16_t* units, int32_t count);
std::vector<uint16_t> MacRomanToUnitVector(const uint8_t* bytes, int32_t count);
// '?' for characters without a Mac Roman form; U+F0xx become their low byte.
std::vector<uint8_t> UnitsToMacRomanBytes(const uint16_t* units, int32_t count);
// The five unassigned bytes give U+FFFD, which goes back as 0x7F.
std::vector<uint16_t> Windows1252ToUnitVector(const uint8_t* bytes, int32_t count);
std::vector<uint8_t> UnitsToWindows1252Bytes(const uint16_t* units, int32_t count);
// Two UTF-8 names with case and accents folded (Latin letters), for names
// typed by people.
bool NamesMatchIgnoringCaseAndAccents(const char* a, const char* b);
