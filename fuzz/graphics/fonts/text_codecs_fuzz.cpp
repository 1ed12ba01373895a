// The drawing code's vector converters against the foundation's converters on
// arbitrary bytes: the text drawn must be the text of the document, so any
// difference aborts.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/text_encoding.h"
#include "graphics/fonts/text_codecs.h"

namespace {

// The byte and UTF-16 codes carry no line-end bits, so only the encoding changes.
std::vector<uint16_t> FoundationUnits(const void* bytes, int32_t n, TextEncodingCode from) {
  int32_t count = 0;
  auto* units = static_cast<uint16_t*>(ConvertTextEncoding(bytes, 0, n, from, kEncodingUtf16, &count));
  std::vector<uint16_t> result(units, units + count);
  ReleaseScratchBuffer(units);
  return result;
}

std::string FoundationBytes(const uint16_t* units, int32_t n, TextEncodingCode to) {
  int32_t count = 0;
  auto* bytes = static_cast<char*>(ConvertTextEncoding(units, 0, n, kEncodingUtf16, to, &count));
  std::string result(bytes ? bytes : "", static_cast<size_t>(count));
  ReleaseScratchBuffer(bytes);
  return result;
}

void Same(bool same) {
  if (!same) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const int32_t n = static_cast<int32_t>(size > 1 << 16 ? 1 << 16 : size);

  Same(FoundationUnits(data, n, kEncodingUtf8) == Utf8ToUnitVector(data, n));
  Same(FoundationUnits(data, n, kEncodingWindows1252) == Windows1252ToUnitVector(data, n));
  Same(FoundationUnits(data, n, kEncodingMacRoman) == MacRomanToUnitVector(data, n));

  // The same bytes as UTF-16 units (lone and paired surrogates included).
  std::vector<uint16_t> units(static_cast<size_t>(n / 2) + 1);
  if (n >= 2) std::memcpy(units.data(), data, static_cast<size_t>(n / 2) * 2);
  const int32_t count = n / 2;
  Same(FoundationBytes(units.data(), count, kEncodingUtf8) == UnitsToUtf8String(units.data(), count));
  const std::vector<uint8_t> mac = UnitsToMacRomanBytes(units.data(), count);
  Same(FoundationBytes(units.data(), count, kEncodingMacRoman) == std::string(mac.begin(), mac.end()));
  const std::vector<uint8_t> windows = UnitsToWindows1252Bytes(units.data(), count);
  Same(FoundationBytes(units.data(), count, kEncodingWindows1252) == std::string(windows.begin(), windows.end()));

  // Name matching, on the text before and after the first zero byte.
  const std::string text(reinterpret_cast<const char*>(data), static_cast<size_t>(n));
  const size_t cut = text.find('\0');
  const std::string a = text.substr(0, cut);
  const std::string b = cut == std::string::npos ? std::string() : text.substr(cut + 1).c_str();
  Same(NamesMatchIgnoringCaseAndAccents(a.c_str(), a.c_str()));
  Same(NamesMatchIgnoringCaseAndAccents(a.c_str(), b.c_str()) ==
       NamesMatchIgnoringCaseAndAccents(b.c_str(), a.c_str()));
  return 0;
}
