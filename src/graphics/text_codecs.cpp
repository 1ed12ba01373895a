/*
 * Converts UTF-8, Mac Roman and Windows-1252 text to and from UTF-16 units, and compares names by
 * their folded letters. Each single-byte encoding has one table that serves both ways: decoding
 * indexes it by byte, encoding searches it for the unit. The converters take a count and give an
 * empty result for null input or a count of zero or less. The name comparison reads
 * zero-terminated strings through a decoder of its own and builds no vectors.
 */
#include "graphics/text_codecs.h"

#include <cstring>

namespace {

// Entry k belongs to byte 0x80 + k, so the order is the encoding itself: moving an entry changes
// both directions.
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4,
    0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF,
    0x00F1, 0x00F3, 0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020,
    0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4,
    0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202,
    0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF, 0x00A1,
    0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3,
    0x00D5, 0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A,
    0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1, 0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC,
    0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC, 0x00AF,
    0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7};

// Only bytes 0x80 to 0x9F need a table, as the rest equal their units. Bytes without a character,
// such as 0x81, map to the same value and so survive a round trip.
const uint16_t kWindows1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

void PutUnit(std::vector<uint16_t>& out, uint32_t cp) {
  if (cp >= 0x10000) {
    // U+1F600 leaves 0xF600 here: the top ten bits, 0x3D, give 0xD83D and the low ten, 0x200, give
    // 0xDE00.
    cp -= 0x10000;
    out.push_back(static_cast<uint16_t>(0xD800 + (cp >> 10)));
    out.push_back(static_cast<uint16_t>(0xDC00 + (cp & 0x3FF)));
  } else {
    out.push_back(static_cast<uint16_t>(cp));
  }
}

// The plain letter of a Latin-1 or Latin Extended-A character, upper case.
uint32_t FoldLetter(uint32_t cp) {
  if (cp >= 'a' && cp <= 'z') return cp - 32;
  static const char kLatin1[] =
      "AAAAAAACEEEEIIIIDNOOOOO*OUUUUYTSAAAAAAACEEEEIIIIDNOOOOO/OUUUUYTY";  // 0xC0..0xFF
  // The string holds one letter for each code from 0xC0: 0xE9 is index 41, an E. The '*' and '/'
  // hold the places of the multiplication and division signs, which are returned unchanged.
  if (cp >= 0xC0 && cp <= 0xFF && kLatin1[cp - 0xC0] != '*' && kLatin1[cp - 0xC0] != '/')
    return static_cast<uint8_t>(kLatin1[cp - 0xC0]);
  return cp;
}

uint32_t NextCodePoint(const uint8_t*& p) {
  const uint8_t b = *p;
  if (b < 0x80) {
    ++p;
    return b;
  }
  int n = b >= 0xF0 ? 3 : b >= 0xE0 ? 2 : b >= 0xC0 ? 1 : 0;
  // The mask keeps the lead byte's payload: 0x1F, 0x0F or 0x07 for one, two or three following
  // bytes.
  uint32_t cp = b & (0x3F >> n);
  const uint8_t* q = p + 1;
  for (int i = 0; i < n; ++i, ++q) {
    // The terminating zero is no continuation byte either, so a sequence cut off by the string's
    // end stops there and p never passes it.
    if ((*q & 0xC0) != 0x80) {
      p = q;
      return 0xFFFD;
    }
    cp = (cp << 6) | (*q & 0x3F);
  }
  p = q;
  return n == 0 ? 0xFFFD : cp;
}

}  // namespace

std::vector<uint16_t> GraphicsUtf8ToUnits(const uint8_t* bytes, int32_t count) {
  std::vector<uint16_t> out;
  if (!bytes || count <= 0) return out;
  // Enough for any input: four bytes make at most two units, and a malformed sequence makes one
  // unit from at least one byte.
  out.reserve(static_cast<size_t>(count));
  int32_t i = 0;
  while (i < count) {
    const uint8_t b = bytes[i];
    if (b < 0x80) {
      out.push_back(b);
      ++i;
      continue;
    }
    int n = 0;
    uint32_t cp = 0, min = 0;
    // 0xC0 and 0xC1 could only begin overlong forms, so they fall through to the malformed case.
    if (b >= 0xC2 && b <= 0xDF) {
      n = 1;
      cp = b & 0x1F;
      min = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
      n = 2;
      cp = b & 0x0F;
      min = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
      n = 3;
      cp = b & 0x07;
      min = 0x10000;
    } else {
      out.push_back(0xFFFD);
      ++i;
      continue;
    }
    int k = 1;
    for (; k <= n && i + k < count && (bytes[i + k] & 0xC0) == 0x80; ++k)
      cp = (cp << 6) | (bytes[i + k] & 0x3F);
    // k <= n means the sequence broke off early. E2 82 41 stops at k = 2: one U+FFFD stands for
    // the first two bytes and 41 is read again as a letter. E0 80 80 is complete but gives 0,
    // below min 0x800, and becomes one U+FFFD for all three.
    if (k <= n || cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp < 0xE000)) {
      out.push_back(0xFFFD);
      i += k;
      continue;
    }
    PutUnit(out, cp);
    i += n + 1;
  }
  return out;
}

std::string GraphicsUnitsToUtf8(const uint16_t* units, int32_t count) {
  std::string out;
  for (int32_t i = 0; units && i < count; ++i) {
    uint32_t cp = units[i];
    if (cp >= 0xD800 && cp < 0xDC00 && i + 1 < count && units[i + 1] >= 0xDC00 && units[i + 1] < 0xE000) {
      // The pair 0xD83D 0xDE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600; the extra step of i
      // passes over the low half.
      cp = 0x10000 + ((cp - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (cp >= 0xD800 && cp < 0xE000) {
      // Half a pair on its own has no valid UTF-8 form.
      cp = 0xFFFD;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
    } else if (cp < 0x800) {
      out += static_cast<char>(0xC0 | (cp >> 6));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
      out += static_cast<char>(0xE0 | (cp >> 12));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (cp >> 18));
      out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (cp & 0x3F));
    }
  }
  return out;
}

uint16_t GraphicsMacRomanToUnit(uint8_t byte) { return byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80]; }

std::vector<uint16_t> GraphicsMacRomanToUnits(const uint8_t* bytes, int32_t count) {
  std::vector<uint16_t> out;
  for (int32_t i = 0; bytes && i < count; ++i) out.push_back(GraphicsMacRomanToUnit(bytes[i]));
  return out;
}

std::vector<uint8_t> GraphicsUnitsToMacRoman(const uint16_t* units, int32_t count) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; units && i < count; ++i) {
    const uint16_t u = units[i];
    if (u < 0x80) {
      out.push_back(static_cast<uint8_t>(u));
      continue;
    }
    if (u >= 0xF000 && u <= 0xF0FF) {
      out.push_back(static_cast<uint8_t>(u & 0xFF));
      continue;
    }
    uint8_t b = '?';
    // If no entry matches, b keeps the '?', so the output still has one byte for each unit.
    for (int k = 0; k < 128; ++k)
      if (kMacRomanHigh[k] == u) {
        b = static_cast<uint8_t>(0x80 + k);
        break;
      }
    out.push_back(b);
  }
  return out;
}

std::vector<uint16_t> GraphicsWindows1252ToUnits(const uint8_t* bytes, int32_t count) {
  std::vector<uint16_t> out;
  for (int32_t i = 0; bytes && i < count; ++i) {
    const uint8_t b = bytes[i];
    out.push_back(b >= 0x80 && b < 0xA0 ? kWindows1252High[b - 0x80] : b);
  }
  return out;
}

std::vector<uint8_t> GraphicsUnitsToWindows1252(const uint16_t* units, int32_t count) {
  std::vector<uint8_t> out;
  for (int32_t i = 0; units && i < count; ++i) {
    const uint16_t u = units[i];
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) {
      out.push_back(static_cast<uint8_t>(u));
      continue;
    }
    uint8_t b = '?';
    for (int k = 0; k < 32; ++k)
      if (kWindows1252High[k] == u) {
        b = static_cast<uint8_t>(0x80 + k);
        break;
      }
    out.push_back(b);
  }
  return out;
}

bool GraphicsSameNameNoCaseNoAccent(const char* a, const char* b) {
  if (!a || !b) return false;
  auto pa = reinterpret_cast<const uint8_t*>(a), pb = reinterpret_cast<const uint8_t*>(b);
  while (*pa && *pb) {
    // Each side advances by its own character's length, so a two-byte accented letter can match a
    // one-byte plain one.
    if (FoldLetter(NextCodePoint(pa)) != FoldLetter(NextCodePoint(pb))) return false;
  }
  // The loop ends when either name does; without this test "Ann" would equal "Anna".
  return *pa == 0 && *pb == 0;
}
