/*
 * Converts resource text to UTF-8 one character at a time and copies the part that fits into the
 * caller's buffer. Mac Roman bytes go through a table and Shift-JIS characters through iconv; both
 * append to one growing string. Only the finished string is cut, at a character boundary, to leave
 * room for the terminator.
 */
#include "foundation/text_to_utf8.h"

#include <iconv.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Mac Roman 0x80-0xFF (0xDB is the euro sign, 0xF0 the private-use apple).
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1, 0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5,
    0x00E7, 0x00E9, 0x00E8, 0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3, 0x00F2, 0x00F4,
    0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC, 0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6,
    0x00DF, 0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8, 0x221E, 0x00B1, 0x2264, 0x2265,
    0x00A5, 0x00B5, 0x2202, 0x2211, 0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8, 0x00BF,
    0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB, 0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5,
    0x0152, 0x0153, 0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA, 0x00FF, 0x0178, 0x2044,
    0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02, 0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4, 0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9,
    0x0131, 0x02C6, 0x02DC, 0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

// Writes at most three bytes, enough for the values passed here, which are table entries, ASCII or
// U+FFFD: 0x20AC becomes E2 82 AC.
void AppendUtf8(uint32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// One Shift-JIS character (1 or 2 bytes) to UTF-8; U+FFFD when it has none.
size_t ShiftJisCharacter(const char* text, size_t length, std::string& out) {
  const auto b = static_cast<uint8_t>(text[0]);
  const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  // A lead byte that ends the text has no second byte; it goes to iconv alone, is rejected as
  // incomplete and becomes U+FFFD.
  const size_t size = lead && length >= 2 ? 2 : 1;
  if (b < 0x80) {
    out += static_cast<char>(b);
    return 1;
  }
  // A descriptor opened for a single character carries no state over from an earlier failure.
  iconv_t cd = iconv_open("UTF-8", "CP932");
  bool ok = cd != reinterpret_cast<iconv_t>(-1);
  if (ok) {
    char in[2] = {text[0], size == 2 ? text[1] : '\0'};
    char buffer[8];
    char* src = in;
    size_t srcLeft = size;
    char* dst = buffer;
    size_t dstLeft = sizeof buffer;
    ok = iconv(cd, &src, &srcLeft, &dst, &dstLeft) != static_cast<size_t>(-1) && srcLeft == 0;
    if (ok) out.append(buffer, sizeof buffer - dstLeft);
    iconv_close(cd);
  }
  if (!ok) AppendUtf8(0xFFFD, out);
  // At least 1, also after a failure, so the caller's loop moves on.
  return size;
}

}  // namespace

size_t Utf8BoundaryAtMost(const char* text, size_t length, size_t limit) {
  if (length <= limit) return length;
  // length is above limit here, so text[limit] exists. For E2 82 AC and limit 2 the cut steps from
  // 2 back to 0 and the whole character is dropped.
  size_t cut = limit;
  // Step back over continuation bytes to the start of the cut character.
  while (cut > 0 && (static_cast<uint8_t>(text[cut]) & 0xC0) == 0x80) --cut;
  return cut;
}

void ResourceTextToUtf8(const char* text, bool shiftJis, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  std::string utf8;
  const size_t length = text ? std::strlen(text) : 0;
  for (size_t i = 0; i < length;) {
    const auto b = static_cast<uint8_t>(text[i]);
    if (shiftJis) {
      i += ShiftJisCharacter(text + i, length - i, utf8);
    } else {
      AppendUtf8(b < 0x80 ? b : kMacRomanHigh[b - 0x80], utf8);
      ++i;
    }
  }
  // Mac Roman 0x8E becomes C3 A9, which does not fit capacity 2 beside the terminator, so out
  // would be left empty.
  const size_t keep = Utf8BoundaryAtMost(utf8.data(), utf8.size(), capacity - 1);
  std::memcpy(out, utf8.data(), keep);
  out[keep] = '\0';
}
