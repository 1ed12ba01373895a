/*
 * Gives the engraving tests a drawing surface and ways to judge what was drawn on it. A test
 * normally gets a white port that is already current, draws into it, then either measures the dark
 * pixels in a rectangle or compares the whole port with a stored PNG. Both routes read the port's
 * 32-bit pixels directly. The fixture starts graphics and the font first, and puts back the
 * current port and resolution afterwards, because these are shared between tests.
 */
#include "engraving_test_support.h"

#include <cstdlib>
#include <cstring>

#include "engraving/music_font/music_font.h"
#include "engraving/drawing/mirror.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"
#include "score/score_resolution.h"

std::string StagedFontsFolder() { return std::string(CAVELO_APP_DIR) + "/Fonts"; }

void StartEngravingForTest() {
  // A failed assertion returns from this function only, so SetUp still runs its remaining lines
  // before googletest skips the test body.
  ASSERT_TRUE(InitGraphicsLayer());
  ASSERT_TRUE(RegisterMusicFontFrom(StagedFontsFolder().c_str())) << "no music font in " << StagedFontsFolder();
}

GraphicsPort* NewWhitePort(int16_t width, int16_t height) {
  GraphicsPort* port = NewOffscreenPort(width, height, 32, 1);
  if (!port) return nullptr;
  // The port must be current before the fill, and it stays current on return, so the caller's
  // drawing lands in it in black.
  SetGWorld(port);
  ForeColorRGB(65535, 65535, 65535);
  const FRect all{0, 0, static_cast<float>(width), static_cast<float>(height)};
  PaintRectF(&all);
  ForeColorRGB(0, 0, 0);
  return port;
}

// The rectangle excludes its right and bottom edges, but the returned box includes its last
// pixels: one dark pixel at x 5 gives left and right both 5. The rectangle is first clamped to the
// buffer.
Ink InkIn(GraphicsPort* port, int32_t left, int32_t top, int32_t right, int32_t bottom, int threshold) {
  Ink ink;
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, port->BufferWidth);
  bottom = std::min(bottom, port->BufferHeight);
  for (int32_t y = top; y < bottom; ++y)
    for (int32_t x = left; x < right; ++x) {
      uint32_t w;
      // Rows lie rowBytes apart, which need not equal four times the width.
      std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
      // The mean ignores the top byte, and a saturated colour can count as ink: pure red gives 255
      // / 3 = 85, under the default 128.
      const int mean = static_cast<int>(((w >> 16) & 0xFF) + ((w >> 8) & 0xFF) + (w & 0xFF)) / 3;
      if (mean < threshold) {
        ++ink.count;
        ink.left = std::min(ink.left, x);
        ink.right = std::max(ink.right, x);
        ink.top = std::min(ink.top, y);
        ink.bottom = std::max(ink.bottom, y);
      }
    }
  return ink;
}

Ink InkOf(GraphicsPort* port, int threshold) {
  return InkIn(port, 0, 0, port->BufferWidth, port->BufferHeight, threshold);
}

std::string PortArgb(GraphicsPort* port) {
  std::string out(static_cast<size_t>(port->BufferWidth) * port->BufferHeight * 4, '\0');
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = 0; x < port->BufferWidth; ++x) {
      uint32_t w;
      std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
      // Forces full alpha, so a written PNG is opaque whatever the port held in that byte.
      w |= 0xFF000000u;
      std::memcpy(out.data() + (static_cast<size_t>(y) * port->BufferWidth + x) * 4, &w, 4);
    }
  return out;
}

::testing::AssertionResult MatchesReference(const std::string& name, GraphicsPort* port, double maxBadFraction,
                                            int levels) {
  const std::string argb = PortArgb(port);
  const int32_t width = port->BufferWidth, height = port->BufferHeight;
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/" + name + ".png";
  const char* update = std::getenv("CAVELO_UPDATE_FIXTURES");
  // Only the exact value "1" rewrites the reference, and then nothing is compared.
  if (update && std::strcmp(update, "1") == 0) {
    if (!PlatformWritePng(path.c_str(), reinterpret_cast<const uint8_t*>(argb.data()), width, height, width * 4))
      return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  int32_t w = 0, h = 0;
  uint8_t* ref = PlatformReadPng(path.c_str(), &w, &h);
  if (!ref) return ::testing::AssertionFailure() << "no reference image " << path;
  if (w != width || h != height) {
    PlatformFreePixels(ref);
    return ::testing::AssertionFailure() << name << ": size " << width << "x" << height << ", reference " << w
                                         << "x" << h;
  }
  int64_t bad = 0, firstBad = -1;
  for (int64_t i = 0; i < int64_t{w} * h; ++i) {
    uint32_t a, b;
    std::memcpy(&a, argb.data() + 4 * i, 4);
    std::memcpy(&b, ref + 4 * i, 4);
    int worst = 0;
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
      worst = std::max(worst, d);
    }
    // A pixel is judged by its worst colour channel, alpha left out: with levels 64, a difference
    // of 64 passes and 65 counts as bad.
    if (worst > levels) {
      ++bad;
      if (firstBad < 0) firstBad = i;
    }
  }
  PlatformFreePixels(ref);
  const double fraction = static_cast<double>(bad) / (static_cast<double>(w) * h);
  if (fraction > maxBadFraction) {
    const std::string got = std::string(CAVELO_SOURCE_DIR) + "/build/" + name + ".got.png";
    PlatformWritePng(got.c_str(), reinterpret_cast<const uint8_t*>(argb.data()), width, height, width * 4);
    // The index runs row by row: 2505 in a 1000-wide image is x 505, y 2.
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (first at x " << firstBad % w
                                         << ", y " << firstBad / w << "); got " << got;
  }
  return ::testing::AssertionSuccess();
}

void EngravingTest::SetUp() {
  StartEngravingForTest();
  GetGWorld(&saved_);
  savedResolution_ = GetResolution();
  SetMirrorAxis(0);
}

void EngravingTest::TearDown() {
  // Runs even when an assertion ended the test early, so its port does not stay current for the
  // next test.
  SetGWorld(saved_);
  SetResolution(savedResolution_);
  SetMirrorAxis(0);
}
