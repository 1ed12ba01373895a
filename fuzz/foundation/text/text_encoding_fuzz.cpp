// Converters and the detector on arbitrary bytes: the first two bytes choose
// the source and target codes (and a character set), the rest is the text.
#include <cstdint>
#include <cstring>
#include <vector>

#include "foundation/text/text_encoding.h"

namespace {

// Takes the converter as a callable, so the length is read after the call.
template <typename Converter>
void Check(Converter convert, bool utf16) {
  int32_t length = -1;
  void* result = convert(&length);
  if (!result) {
    if (length != 0) __builtin_trap();
    return;
  }
  // Every result is followed by a zero unit; touching it checks its size.
  const char* bytes = static_cast<const char*>(result);
  volatile char sink = bytes[utf16 ? length * 2 : length];
  (void)sink;
  ReleaseScratchBuffer(result);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const TextEncodingCode from = data[0];
  const TextEncodingCode to = data[1];
  const char* text = reinterpret_cast<const char*>(data + 2);
  const int32_t n = static_cast<int32_t>(size - 2 > 1 << 20 ? 1 << 20 : size - 2);

  SetHtmlHighByteEncoding((data[0] & 1) ? kEncodingUtf8 : kEncodingWindows1252);
  const bool fromUtf16 = (from & kEncodingMask) >= kEncodingUtf16;
  const bool toUtf16 = (to & kEncodingMask) >= kEncodingUtf16;
  // UTF-16 sources are copied into aligned units.
  std::vector<uint16_t> units(static_cast<size_t>(n / 2) + 1);
  if (n >= 2) std::memcpy(units.data(), text, static_cast<size_t>(n / 2) * 2);
  const void* source = fromUtf16 ? static_cast<const void*>(units.data()) : text;
  const int32_t count = fromUtf16 ? n / 2 : n;

  const uint16_t* u = units.data();
  Check([&](int32_t* l) { return ConvertTextEncoding(source, 0, count, from, to, l); }, toUtf16);
  const int16_t set = static_cast<int16_t>(data[1] % 56);  // 54 and 55 are refused
  Check([&](int32_t* l) { return CharsetToUtf16(set, text, 0, n, l); }, true);
  Check([&](int32_t* l) { return CharsetToUtf8(set, text, 0, n, l); }, false);
  Check([&](int32_t* l) { return HtmlToUtf16(text, 0, n, l); }, true);
  Check([&](int32_t* l) { return Utf16ToHtml(u, 0, n / 2, l); }, false);
  Check([&](int32_t* l) { return Utf16ToShiftJis(u, 0, n / 2, l); }, false);
  Check([&](int32_t* l) { return Utf16ToUtf8(u, 0, n / 2, l); }, false);

  int32_t mark = 0;
  const TextEncodingCode detected = DetectTextEncoding(text, n, &mark);
  if (mark < 0 || mark > n) __builtin_trap();
  if (!((detected & kEncodingMask) >= kEncodingUtf16)) {
    Check([&](int32_t* l) { return ConvertTextEncoding(text, mark, n - mark, detected, kEncodingUtf16 | kLineEndsCRLF, l); },
          true);
  }

  // Navigation stays inside the text and always moves.
  const uint8_t* bytes = data + 2;
  for (int32_t at = 0; at < n;) {
    const int32_t next = NextUtf8CharOffset(bytes, at, n);
    if (next <= at || next > n) __builtin_trap();
    if (PreviousUtf8CharOffset(bytes, next, n) > at) __builtin_trap();
    at = next;
  }

  std::vector<char> inPlace(text, text + n);
  inPlace.push_back(0);
  inPlace.resize(inPlace.size() + 8, 0);
  ConvertStringEncodingInPlace(inPlace.data(), static_cast<int32_t>(inPlace.size()), from & 0x1F,
                               to & 0x1F);
  return 0;
}
