/*
 * Converts text between byte encodings and UTF-16, and compares names loosely. The single-byte
 * code pages share two loops that differ only in the table passed to the per-character step, while
 * the UTF-8 routines step by however many bytes or units each character used. Null or empty input
 * gives an empty result.
 */
#include "graphics/fonts/text_codecs.h"

#include <cstring>

#include "foundation/text/text_encoding.h"

namespace {

std::vector<uint16_t> CodePageToUnits(TextEncodingCode codePage, const uint8_t* bytes, int32_t count) {
  std::vector<uint16_t> units;
  if (!bytes || count <= 0) return units;
  units.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) units.push_back(CodePageUnit(codePage, bytes[i]));
  return units;
}

// Works unit by unit, so the output has exactly count bytes and a surrogate pair yields two of
// them.
std::vector<uint8_t> UnitsToCodePage(TextEncodingCode codePage, const uint16_t* units, int32_t count) {
  std::vector<uint8_t> bytes;
  if (!units || count <= 0) return bytes;
  bytes.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) bytes.push_back(CodePageByte(codePage, units[i]));
  return bytes;
}

// The plain letter of a Latin-1 character, upper case.
uint32_t FoldLetter(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  // Indexed by code minus 0xC0: U+00E9 is entry 41, 'E'. The '*' and '/' entries mark the
  // multiplication and division signs, which stay themselves.
  static const char kLatin1[] =
      "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY";  // 0xC0..0xFF
  if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0] != '*' && kLatin1[cp - 0xC0] != '/')
    return static_cast<uint8_t>(kLatin1[cp - 0xC0]);
  return cp;
}

}  // namespace

std::vector<uint16_t> Utf8ToUnitVector(const uint8_t* bytes, int32_t count) {
  std::vector<uint16_t> units;
  if (!bytes || count <= 0) return units;
  units.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count;) {
    uint32_t c;
    i += DecodeUtf8CodePoint(bytes + i, count - i, &c);
    // U+1F600 leaves 0xF600 after the subtraction: the top bits 0x3D give 0xD83D, the low ten bits
    // 0x200 give 0xDE00.
    if (c >= 0x10000) {
      units.push_back(static_cast<uint16_t>(0xD800 + ((c - 0x10000) >> 10)));
      units.push_back(static_cast<uint16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)));
    } else {
      units.push_back(static_cast<uint16_t>(c));
    }
  }
  return units;
}

std::string UnitsToUtf8String(const uint16_t* units, int32_t count) {
  std::string text;
  if (!units || count <= 0) return text;
  text.reserve(static_cast<size_t>(count));
  for (int32_t i = 0; i < count;) {
    uint32_t c;
    i += ReadUtf16CodePoint(units, count, i, &c);
    // Four bytes hold the longest UTF-8 character.
    uint8_t bytes[4];
    text.append(reinterpret_cast<const char*>(bytes), static_cast<size_t>(EncodeUtf8CodePoint(c, bytes)));
  }
  return text;
}

std::vector<uint16_t> MacRomanToUnitVector(const uint8_t* bytes, int32_t count) {
  return CodePageToUnits(kEncodingMacRoman, bytes, count);
}

std::vector<uint8_t> UnitsToMacRomanBytes(const uint16_t* units, int32_t count) {
  return UnitsToCodePage(kEncodingMacRoman, units, count);
}

std::vector<uint16_t> Windows1252ToUnitVector(const uint8_t* bytes, int32_t count) {
  return CodePageToUnits(kEncodingWindows1252, bytes, count);
}

std::vector<uint8_t> UnitsToWindows1252Bytes(const uint16_t* units, int32_t count) {
  return UnitsToCodePage(kEncodingWindows1252, units, count);
}

// Folds one character at a time, so sharp s matches "s" but not "ss", and a separate combining
// accent is not dropped. A null name matches nothing, not even another null.
bool NamesMatchIgnoringCaseAndAccents(const char* a, const char* b) {
  if (!a || !b) return false;
  const auto* pa = reinterpret_cast<const uint8_t*>(a);
  const auto* pb = reinterpret_cast<const uint8_t*>(b);
  int64_t leftA = static_cast<int64_t>(std::strlen(a));
  int64_t leftB = static_cast<int64_t>(std::strlen(b));
  while (leftA > 0 && leftB > 0) {
    uint32_t ca, cb;
    const int32_t usedA = DecodeUtf8CodePoint(pa, leftA, &ca);
    const int32_t usedB = DecodeUtf8CodePoint(pb, leftB, &cb);
    if (FoldLetter(ca) != FoldLetter(cb)) return false;
    pa += usedA, leftA -= usedA;
    pb += usedB, leftB -= usedB;
  }
  // Both must run out together, otherwise a name would match its own prefix.
  return leftA == 0 && leftB == 0;
}
