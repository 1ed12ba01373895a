#include "text_codec.h"

#include <iconv.h>

#include <cstring>

namespace {

// Mac Roman 0x80-0xFF (0xDB is the euro sign, 0xF0 the private-use apple).
const uint16_t kMacRomanHigh[128] = {
    0x00C4, 0x00C5, 0x00C7, 0x00C9, 0x00D1, 0x00D6, 0x00DC, 0x00E1,
    0x00E0, 0x00E2, 0x00E4, 0x00E3, 0x00E5, 0x00E7, 0x00E9, 0x00E8,
    0x00EA, 0x00EB, 0x00ED, 0x00EC, 0x00EE, 0x00EF, 0x00F1, 0x00F3,
    0x00F2, 0x00F4, 0x00F6, 0x00F5, 0x00FA, 0x00F9, 0x00FB, 0x00FC,
    0x2020, 0x00B0, 0x00A2, 0x00A3, 0x00A7, 0x2022, 0x00B6, 0x00DF,
    0x00AE, 0x00A9, 0x2122, 0x00B4, 0x00A8, 0x2260, 0x00C6, 0x00D8,
    0x221E, 0x00B1, 0x2264, 0x2265, 0x00A5, 0x00B5, 0x2202, 0x2211,
    0x220F, 0x03C0, 0x222B, 0x00AA, 0x00BA, 0x03A9, 0x00E6, 0x00F8,
    0x00BF, 0x00A1, 0x00AC, 0x221A, 0x0192, 0x2248, 0x2206, 0x00AB,
    0x00BB, 0x2026, 0x00A0, 0x00C0, 0x00C3, 0x00D5, 0x0152, 0x0153,
    0x2013, 0x2014, 0x201C, 0x201D, 0x2018, 0x2019, 0x00F7, 0x25CA,
    0x00FF, 0x0178, 0x2044, 0x20AC, 0x2039, 0x203A, 0xFB01, 0xFB02,
    0x2021, 0x00B7, 0x201A, 0x201E, 0x2030, 0x00C2, 0x00CA, 0x00C1,
    0x00CB, 0x00C8, 0x00CD, 0x00CE, 0x00CF, 0x00CC, 0x00D3, 0x00D4,
    0xF8FF, 0x00D2, 0x00DA, 0x00DB, 0x00D9, 0x0131, 0x02C6, 0x02DC,
    0x00AF, 0x02D8, 0x02D9, 0x02DA, 0x00B8, 0x02DD, 0x02DB, 0x02C7,
};

void AppendUtf8(uint32_t cp, std::string& out) {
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

// The next code point of well-formed UTF-8, or false.
bool NextCodePoint(const std::string& s, size_t& pos, uint32_t& cp, size_t& length) {
  const auto b0 = static_cast<uint8_t>(s[pos]);
  length = b0 < 0x80 ? 1 : (b0 >> 5) == 6 ? 2 : (b0 >> 4) == 14 ? 3 : (b0 >> 3) == 30 ? 4 : 0;
  if (length == 0 || pos + length > s.size()) return false;
  cp = length == 1 ? b0 : b0 & (0x7F >> length);
  for (size_t i = 1; i < length; ++i) {
    const auto b = static_cast<uint8_t>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return false;
    cp = (cp << 6) | (b & 0x3F);
  }
  static const uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kMin[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
  pos += length;
  return true;
}

// One conversion through iconv; false unless every byte converts.
bool Iconv(const char* to, const char* from, const std::string& in, std::string& out) {
  iconv_t cd = iconv_open(to, from);
  if (cd == reinterpret_cast<iconv_t>(-1)) return false;
  std::string buffer(in.size() * 4 + 16, '\0');
  char* src = const_cast<char*>(in.data());
  size_t srcLeft = in.size();
  char* dst = buffer.data();
  size_t dstLeft = buffer.size();
  const size_t r = iconv(cd, &src, &srcLeft, &dst, &dstLeft);
  iconv_close(cd);
  if (r == static_cast<size_t>(-1) || srcLeft != 0) return false;
  out.assign(buffer.data(), buffer.size() - dstLeft);
  return true;
}

// Shift-JIS as Windows and the classic system wrote it: 0x5C is the backslash.
constexpr const char* kShiftJisName = "CP932";

}  // namespace

bool ParseEncodingName(const std::string& name, ResourceEncoding& encoding) {
  if (name == "mac-roman") encoding = ResourceEncoding::kMacRoman;
  else if (name == "shift-jis") encoding = ResourceEncoding::kShiftJis;
  else return false;
  return true;
}

const char* EncodingName(ResourceEncoding encoding) {
  return encoding == ResourceEncoding::kShiftJis ? "shift-jis" : "mac-roman";
}

bool EncodeUtf8(const std::string& utf8, ResourceEncoding encoding, std::string& out, std::string& error) {
  out.clear();
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t start = pos;
    uint32_t cp = 0;
    size_t length = 0;
    if (!NextCodePoint(utf8, pos, cp, length)) {
      error = "malformed UTF-8";
      return false;
    }
    if (cp < 0x80) {
      out += static_cast<char>(cp);
      continue;
    }
    if (encoding == ResourceEncoding::kMacRoman) {
      int found = -1;
      for (int i = 0; i < 128; ++i)
        if (kMacRomanHigh[i] == cp) found = i;
      if (found < 0) {
        error = "no Mac Roman code for '" + utf8.substr(start, length) + "'";
        return false;
      }
      out += static_cast<char>(0x80 + found);
    } else {
      std::string bytes;
      if (!Iconv(kShiftJisName, "UTF-8", utf8.substr(start, length), bytes)) {
        error = "no Shift-JIS code for '" + utf8.substr(start, length) + "'";
        return false;
      }
      out += bytes;
    }
  }
  return true;
}

size_t DecodeOneCharacter(const std::string& text, size_t pos, ResourceEncoding encoding, std::string& utf8) {
  utf8.clear();
  if (pos >= text.size()) return 0;
  const auto b = static_cast<uint8_t>(text[pos]);
  if (b < 0x80) {
    utf8 = static_cast<char>(b);
    return 1;
  }
  if (encoding == ResourceEncoding::kMacRoman) {
    AppendUtf8(kMacRomanHigh[b - 0x80], utf8);
    return 1;
  }
  const bool lead = (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
  const size_t length = lead ? 2 : 1;
  if (pos + length > text.size()) return 0;
  const std::string bytes = text.substr(pos, length);
  std::string back;
  if (!Iconv("UTF-8", kShiftJisName, bytes, utf8)) return 0;
  // Only characters that come back to the same bytes are shown as text.
  if (!Iconv(kShiftJisName, "UTF-8", utf8, back) || back != bytes) {
    utf8.clear();
    return 0;
  }
  return length;
}
