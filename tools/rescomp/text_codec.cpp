/*
 * Converts resource strings between UTF-8 and the file's encoding one character at a time, with
 * plain ASCII copied unchanged both ways. A character outside ASCII goes through one foundation
 * converter and then back through the opposite one, and it is accepted only when the round trip
 * gives the bytes it started from. Encoding fails the whole string at the first bad character,
 * while decoding handles one character per call and answers 0 for a failure.
 */
#include "text_codec.h"

#include <cstring>

#include "foundation/text/text_encoding.h"

namespace {

// One of the foundation's converters, its scratch result copied out.
using Converter = char* (*)(const char*, int32_t, int32_t, int32_t*);

// An empty input succeeds without a call, and a null result means failure. The converter's buffer
// is released here, after the copy, so callers own only the string.
bool Convert(Converter convert, const std::string& in, std::string& out) {
  out.clear();
  if (in.empty()) return true;
  int32_t length = 0;
  char* result = convert(in.data(), 0, static_cast<int32_t>(in.size()), &length);
  if (!result) return false;
  out.assign(result, static_cast<size_t>(length));
  ReleaseScratchBuffer(result);
  return true;
}

Converter ToFile(ResourceEncoding e) { return e == ResourceEncoding::kShiftJis ? Utf8ToShiftJis : Utf8ToMacRoman; }
Converter FromFile(ResourceEncoding e) { return e == ResourceEncoding::kShiftJis ? ShiftJisToUtf8 : MacRomanToUtf8; }

// The high bits of the lead byte give the length: 0xE3 >> 4 is 14, so three bytes. A continuation
// byte such as 0x80 matches no case and gives 0.
size_t Utf8Length(uint8_t lead) {
  return lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
}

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

// Character by character through the program's own converters, each checked
// by converting it back: a character the file's encoding cannot hold is an
// error, never a silent substitute.
bool EncodeUtf8(const std::string& utf8, ResourceEncoding encoding, std::string& out, std::string& error) {
  out.clear();
  for (size_t pos = 0; pos < utf8.size();) {
    const size_t length = Utf8Length(static_cast<uint8_t>(utf8[pos]));
    if (length == 0 || pos + length > utf8.size()) {
      error = "malformed UTF-8";
      return false;
    }
    const std::string character = utf8.substr(pos, length);
    pos += length;
    if (length == 1) {
      out += character;
      continue;
    }
    std::string bytes, back;
    if (!Convert(ToFile(encoding), character, bytes) || !Convert(FromFile(encoding), bytes, back) ||
        back != character) {
      error = std::string("no ") + (encoding == ResourceEncoding::kShiftJis ? "Shift-JIS" : "Mac Roman") +
              " code for '" + character + "'";
      return false;
    }
    out += bytes;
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
  size_t length = 1;
  // A Shift-JIS lead byte takes the next byte with it; 0xB1 lies between the two ranges and stands
  // alone. A lead byte that ends the text gives 0 below.
  if (encoding == ResourceEncoding::kShiftJis && ((b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC))) length = 2;
  if (pos + length > text.size()) return 0;
  const std::string bytes = text.substr(pos, length);
  std::string back;
  // Only characters that come back to the same bytes are shown as text.
  if (!Convert(FromFile(encoding), bytes, utf8) || !Convert(ToFile(encoding), utf8, back) || back != bytes) {
    utf8.clear();
    return 0;
  }
  return length;
}
