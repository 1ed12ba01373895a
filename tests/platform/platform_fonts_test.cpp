/*
 * Lays out a short line at two sizes and checks that its typographic bounds are the face's metrics
 * times the size, with the returned width equal to PlatformTextLineWidth.
 */
#include "platform/platform_fonts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

// Widens each byte to one UTF-16 unit, which is right for ASCII only.
std::u16string Utf16(const char* ascii) { return std::u16string(ascii, ascii + std::char_traits<char>::length(ascii)); }

// The caller releases the line with PlatformReleaseTextLine.
PlatformTextLine* Layout(const PlatformFontFace* face, const std::u16string& text, double size) {
  const PlatformTextStyle style{face, size, 0, 1, false, true};
  return PlatformLayoutLine(reinterpret_cast<const uint16_t*>(text.data()), static_cast<int32_t>(text.size()), style);
}

// The bounds are those of the face the line uses, at the line's size; a null
// line has none.
TEST(PlatformTextBounds, TypographicBoundsOfTheLinesFaceAtItsSize) {
  uint32_t got = 0;
  const PlatformFontFace* serif = PlatformFindFontFace("Liberation Serif", 0, &got);
  ASSERT_NE(serif, nullptr);
  PlatformFontMetrics mr{};
  ASSERT_TRUE(PlatformGetFontMetrics(serif, &mr));
  for (double size : {10.0, 24.0}) {
    SCOPED_TRACE(size);
    PlatformTextLine* line = Layout(serif, Utf16("Typo"), size);
    ASSERT_NE(line, nullptr);
    double ascent = -1, descent = -1, leading = -1;
    EXPECT_DOUBLE_EQ(CTLineGetTypographicBounds(line, &ascent, &descent, &leading), PlatformTextLineWidth(line));
    EXPECT_GT(PlatformTextLineWidth(line), 0);
    // The metrics are fractions of the font size: an ascent of 0.9 would give 21.6 at size 24.
    EXPECT_NEAR(ascent, mr.ascent * size, 1e-9);
    EXPECT_NEAR(descent, mr.descent * size, 1e-9);
    EXPECT_NEAR(leading, mr.lineGap * size, 1e-9);
    EXPECT_DOUBLE_EQ(CTLineGetTypographicBounds(line, nullptr, nullptr, nullptr), PlatformTextLineWidth(line));
    PlatformReleaseTextLine(line);
  }
  // Starts at 5 so that the 0 below proves a null line still writes its outputs.
  double ascent = 5;
  EXPECT_EQ(CTLineGetTypographicBounds(nullptr, &ascent, nullptr, nullptr), 0);
  EXPECT_EQ(ascent, 0);
}

}  // namespace
