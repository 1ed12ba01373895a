// The generated conversion tables (src/foundation/text/charset_tables.cpp, made by
// tools/gen_charset_tables.py). Only the text conversions read them.
#pragma once
#include <cstdint>

constexpr int kCharsetCount = 54;
constexpr int kCharsetFirstByte = 32;   // values cover bytes 32..254
constexpr int kCharsetValueCount = 223;
constexpr int kShiftJisPairCount = 7355;
constexpr int kHtmlEntityCount = 147;
constexpr int kUnicodeCasePairCount = 866;
constexpr int kLowerCaseExceptionCount = 7;

// 702 bytes: a zero-terminated name, then the UTF-16 value of each byte from 32
// to 254. Values are signed; below 0 (so also every value from 0x8000 up) the
// byte is undefined.
struct CharsetEntry {
  char name[256];
  int16_t values[kCharsetValueCount];
};

struct ShiftJisPair {
  uint16_t code;     // one-byte codes are the byte; two-byte codes lead * 256 + trail
  uint16_t unicode;
};

struct HtmlEntity {
  uint16_t value;
  char name[8];
};

struct UnicodeCasePair {
  uint16_t lower;
  uint16_t upper;
};

// UTF-16 of bytes 0x80..0xFF (Windows-1252: 0x7F..0xFF).
extern const uint16_t kCp437Table[128];
extern const uint16_t kMacRomanTable[128];
extern const uint16_t kWindows1252Table[129];

extern const CharsetEntry CharsetTable[kCharsetCount];
// Sorted by code, ended by {0xFFFF, 0xFFFF}.
extern const ShiftJisPair ShiftJisPairTable[kShiftJisPairCount + 1];
// In table order (the first entry of a value names it), ended by value 0.
extern const HtmlEntity HtmlEntityTable[kHtmlEntityCount + 1];
// Sorted by lower, ended by lower 0.
extern const UnicodeCasePair UnicodeCasePairs[kUnicodeCasePairCount + 1];
// {upper, lower}: letters whose first pair is not their own lower case, though
// their own lower case pairs with them too.
extern const UnicodeCasePair kLowerCaseExceptions[kLowerCaseExceptionCount];
