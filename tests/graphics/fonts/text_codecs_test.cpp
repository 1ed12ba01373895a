/*
 * Checks the graphics layer's text codecs against two yardsticks: a table of expected units, and
 * the foundation's converter run on the same input. The helpers turn both sides into vectors or
 * strings, so one comparison covers length and content. A mistake shared by both converters would
 * pass the second kind of check, while the table fixes the expected units themselves. Name
 * matching and empty input are tested with literal expectations.
 */
#include "graphics/fonts/text_codecs.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "foundation/text/codec_cases.h"
#include "foundation/text/text_encoding.h"

namespace {

using Units = std::vector<uint16_t>;

// Any code other than UTF-8 and Windows-1252 is decoded as Mac Roman, so a new encoding needs its
// own case here.
std::vector<uint16_t> DrawingDecode(TextEncodingCode encoding, const std::string& bytes) {
  const auto* b = reinterpret_cast<const uint8_t*>(bytes.data());
  const int32_t n = static_cast<int32_t>(bytes.size());
  switch (encoding) {
    case kEncodingUtf8: return Utf8ToUnitVector(b, n);
    case kEncodingWindows1252: return Windows1252ToUnitVector(b, n);
    default: return MacRomanToUnitVector(b, n);
  }
}

// The foundation's converter, as a vector; the byte codes carry no line-end
// bits, like UTF-16, so nothing but the encoding changes.
Units FoundationDecode(TextEncodingCode encoding, const std::string& bytes) {
  int32_t n = 0;
  auto* units = static_cast<uint16_t*>(
      ConvertTextEncoding(bytes.data(), 0, static_cast<int32_t>(bytes.size()), encoding, kEncodingUtf16, &n));
  // The units are copied out before the scratch buffer is released; n counts units, not bytes.
  Units result(units, units + n);
  ReleaseScratchBuffer(units);
  return result;
}

std::string FoundationEncode(const Units& units, TextEncodingCode encoding) {
  int32_t n = 0;
  auto* bytes = static_cast<char*>(
      ConvertTextEncoding(units.data(), 0, static_cast<int32_t>(units.size()), kEncodingUtf16, encoding, &n));
  // The explicit length keeps zero bytes, which unit 0 of the full-range test can produce.
  std::string result(bytes, static_cast<size_t>(n));
  ReleaseScratchBuffer(bytes);
  return result;
}

std::string AsString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST(TextCodecs, MalformedAndUnassignedBytesDecodeAsInTheDocument) {
  for (const CodecCase& c : CodecCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.units, DrawingDecode(c.encoding, c.bytes));
  }
}

TEST(TextCodecs, EveryByteAndUnitConvertsAsInTheFoundation) {
  for (TextEncodingCode encoding : {kEncodingWindows1252, kEncodingMacRoman}) {
    SCOPED_TRACE(encoding);
    for (int b = 0; b < 256; ++b) {
      // Built by count, so byte 0 is still a run of one byte rather than an empty string.
      const std::string byte(1, static_cast<char>(b));
      EXPECT_EQ(FoundationDecode(encoding, byte), DrawingDecode(encoding, byte)) << b;
    }
  }
  // Every unit in order, so D800..DFFF hold lone surrogates and one pair (DBFF DC00).
  Units all(0x10000);
  // The index is wider than 16 bits because a uint16_t would wrap to 0 before reaching 0x10000.
  for (size_t u = 0; u < all.size(); ++u) all[u] = static_cast<uint16_t>(u);
  const int32_t n = static_cast<int32_t>(all.size());
  EXPECT_EQ(FoundationEncode(all, kEncodingMacRoman), AsString(UnitsToMacRomanBytes(all.data(), n)));
  EXPECT_EQ(FoundationEncode(all, kEncodingWindows1252), AsString(UnitsToWindows1252Bytes(all.data(), n)));
  EXPECT_EQ(FoundationEncode(all, kEncodingUtf8), UnitsToUtf8String(all.data(), n));
  // Every lead byte with every second byte, then two continuation bytes.
  for (int lead = 0x80; lead < 0x100; ++lead) {
    for (int second = 0; second < 0x100; ++second) {
      // The list gives five bytes even when the second is 0. The final 'z' shows where decoding
      // resumes after a bad sequence.
      const std::string bytes = {static_cast<char>(lead), static_cast<char>(second), '\x80', '\x80', 'z'};
      const Units expected = FoundationDecode(kEncodingUtf8, bytes);
      // Stops at the first mismatch, since one fault could otherwise report up to 128 * 256 =
      // 32768 failures.
      if (expected != DrawingDecode(kEncodingUtf8, bytes)) {
        ADD_FAILURE() << "UTF-8 " << std::hex << lead << " " << second;
        return;
      }
    }
  }
}

TEST(TextCodecs, EmptyOrNullRunsGiveNothing) {
  const uint8_t byte = 'a';
  const uint16_t unit = 'a';
  // A null pointer comes with a positive count, and a valid pointer with zero or -1, so each
  // condition is tested alone.
  EXPECT_TRUE(Utf8ToUnitVector(nullptr, 4).empty());
  EXPECT_TRUE(Utf8ToUnitVector(&byte, 0).empty());
  EXPECT_TRUE(MacRomanToUnitVector(&byte, -1).empty());
  EXPECT_TRUE(UnitsToUtf8String(nullptr, 3).empty());
  EXPECT_TRUE(UnitsToMacRomanBytes(&unit, 0).empty());
  EXPECT_TRUE(UnitsToWindows1252Bytes(nullptr, 2).empty());
}

TEST(TextCodecs, NamesMatchIgnoringCaseAndAccents) {
  const struct {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"Helvetica", "HELVETICA", true},
      {"Caf\xC3\xA9 Sans", "CAFE SANS", true},
      {"\xC3\x86gir", "agir", true},
      {"\xC3\x80 la carte", "a LA CARTE", true},
      {"\xC3\xBFves", "YVES", true},
      {"Times", "Times New Roman", false},
      {"Times New Roman", "Times", false},
      {"Stra\xC3\x9F" "e", "STRASSE", false},  // no letter folds into two
      {"a\xC3\x97" "b", "axb", false},         // the multiplication sign is no letter
      {"\xC0\xAF", "/", false},               // an overlong slash is no slash
      {"", "", true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.same, NamesMatchIgnoringCaseAndAccents(c.a, c.b)) << c.a << " / " << c.b;
  }
  // Null matches nothing, not even the empty string, though two empty strings match.
  EXPECT_FALSE(NamesMatchIgnoringCaseAndAccents(nullptr, ""));
  EXPECT_FALSE(NamesMatchIgnoringCaseAndAccents("", nullptr));
}

}  // namespace
