/*
 * Draws styled and plain strings into a small 32-bit offscreen port and judges the outcome from
 * the returned ascent, the pen position and the colours left in the pixels. The fixture makes that
 * port current and fills it with white before each test, and puts the former port back afterwards.
 * A test that draws again calls EraseAll first, so that old ink and the moved pen do not count in
 * the next check.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/fonts/port_text.h"
#include "score/score_resolution.h"
#include "text/strings/styled_string.h"

namespace {

class DrawStyledStrings : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(InitGraphicsLayer());
    EnumerateSystemFonts();  // other tests here put in a table of their own
    SetResolution(72);
    GetPort(&saved_);
    port_ = NewGWorld(240, 60, 32);
    ASSERT_NE(port_, nullptr);
    SetGWorld(port_);
    EraseAll();
  }
  // GoogleTest runs this even after a failed assertion in SetUp, hence the null check. The saved
  // port goes back first, so that the port being disposed of is no longer the current one.
  void TearDown() override {
    SetPort(saved_);
    if (port_) DisposeGWorld(port_);
  }
  void EraseAll() {
    // Whole rows are filled by rowBytes, which covers padding after the last pixel if there is
    // any.
    std::fill(port_->BufferBase, port_->BufferBase + static_cast<size_t>(port_->PortBits.rowBytes) * port_->BufferHeight,
              uint8_t{0xFF});
    port_->PnLocF[0] = 4;
    port_->PnLocF[1] = 45;
  }
  // Pixels strongly red, and pixels dark, anywhere in the port.
  void CountInk(int* red, int* dark) const {
    *red = *dark = 0;
    for (int32_t y = 0; y < port_->BufferHeight; ++y)
      for (int32_t x = 0; x < port_->BufferWidth; ++x) {
        const uint8_t* p = port_->BufferBase + static_cast<size_t>(y) * port_->PortBits.rowBytes + x * 4;
        uint8_t r = 0, g = 0, b = 0;
        GetPixelRgb(p, &r, &g, &b);
        // White, 255 in all three, meets neither test, and a mid-grey edge pixel such as 128 is
        // left out too.
        if (r > 180 && g < 90 && b < 90) ++*red;
        if (r < 90 && g < 90 && b < 90) ++*dark;
      }
  }
  static void GetPixelRgb(const uint8_t* p, uint8_t* r, uint8_t* g, uint8_t* b) {
    // The buffer's byte order is the platform's; a red pixel has one byte high and two low either way.
    *r = std::max(p[0], p[2]) == p[0] ? p[0] : p[2];
    *b = *r == p[0] ? p[2] : p[0];
    *g = p[1];
  }
  GraphicsPort* saved_ = nullptr;
  GraphicsPort* port_ = nullptr;
};

TextStyle Style(int16_t font, int16_t size, RGBColor colour) {
  TextStyle s{};
  s.tsFont = font;
  s.tsSize = size;
  s.tsColor = colour;
  return s;
}

TEST_F(DrawStyledStrings, EachRunInItsOwnStyle) {
  const int16_t font = GetPortTextFont(port_);
  const TextStyle small = Style(font, 12, {0, 0, 0});
  const TextStyle bigRed = Style(font, 30, {65535, 0, 0});
  StyledString s = MakeStyleRunsFromString("ab", &small);
  s = AppendPlainTextWithStyle("CD", &bigRed, s);
  FontMetricsF big{};
  GetFontMetrics(font, 30, &big);
  // The range takes in both runs, and the result is the taller ascent, that of the 30 point run,
  // cut to a whole number.
  EXPECT_EQ(DrawStyledStringRange(s, 0, 4, 0), static_cast<int16_t>(big.ascent));
  int red = 0, dark = 0;
  CountInk(&red, &dark);
  EXPECT_GT(red, 20);
  EXPECT_GT(dark, 5);

  // Only the black run's range: no red, and its own ascent.
  EraseAll();
  FontMetricsF smallMetrics{};
  GetFontMetrics(font, 12, &smallMetrics);
  EXPECT_EQ(DrawStyledStringRange(s, 0, 2, 0), static_cast<int16_t>(smallMetrics.ascent));
  CountInk(&red, &dark);
  EXPECT_EQ(red, 0);
  EXPECT_GT(dark, 5);

  // An empty range draws nothing.
  EraseAll();
  EXPECT_EQ(DrawStyledStringRange(s, 2, 0, 0), 0);
  CountInk(&red, &dark);
  EXPECT_EQ(red + dark, 0);
  EXPECT_EQ(port_->PnLocF[0], 4);
  DisposeStyledString(s);
}

TEST_F(DrawStyledStrings, PlainTextInThePortFont) {
  FontMetricsF metrics{};
  GetFontMetrics(GetPortTextFont(port_), GetPortTextSize(port_), &metrics);
  EXPECT_EQ(DrawStyledStringRange("Hello", 1, 3, 0), static_cast<int16_t>(metrics.ascent));
  // Offset 1 and count 3 select "ell", and the pen moves right from 4 by the measured width of
  // that text.
  EXPECT_NEAR(port_->PnLocF[0], 4 + MeasurePortText(port_, "Hello", 1, 3), 1e-3);
  EraseAll();
  EXPECT_EQ(DrawStyledStringRange("Hello", 9, 3, 0), 0);  // past the end
  EXPECT_EQ(port_->PnLocF[0], 4);
}

}  // namespace
