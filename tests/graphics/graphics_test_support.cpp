/*
 * Starts the graphics layer for the tests and compares drawn pixels with stored images. A port is
 * first flattened into tightly packed 32-bit words, and that string then goes to the comparison
 * together with its width and height. An environment variable turns the comparison into writing
 * the reference.
 */
#include "graphics_test_support.h"

#include <cstdlib>
#include <cstring>

#include "graphics/colors/colors.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_surface.h"

// ASSERT_TRUE needs a function returning void, and on failure it leaves only this one, not the
// caller.
void StartGraphicsForTest() { ASSERT_TRUE(InitGraphicsLayer()); }

std::string PortPixelsAsArgb(GraphicsPort* port, int32_t* width, int32_t* height) {
  std::string out;
  *width = port->BufferWidth;
  *height = port->BufferHeight;
  // The cast comes first so that the product is formed in size_t.
  out.resize(static_cast<size_t>(*width) * *height * 4);
  auto* words = reinterpret_cast<uint32_t*>(out.data());
  for (int32_t y = 0; y < *height; ++y)
    for (int32_t x = 0; x < *width; ++x) {
      uint32_t w;
      if (port->PixelDepth == 8) {
        RGBColor c;
        // Rows are rowBytes apart, which may be more than the width. The table's 16-bit channels
        // keep their high byte: 0x80FF becomes 0x80.
        Index2ColorForKind(port->PortKind, port->BufferBase[static_cast<size_t>(y) * port->PortBits.rowBytes + x], &c);
        w = 0xFF000000u | (uint32_t{static_cast<uint8_t>(c.red >> 8)} << 16) |
            (uint32_t{static_cast<uint8_t>(c.green >> 8)} << 8) | static_cast<uint8_t>(c.blue >> 8);
      } else {
        std::memcpy(&w, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
        w |= 0xFF000000u;
      }
      words[static_cast<size_t>(y) * *width + x] = w;
    }
  return out;
}

::testing::AssertionResult MatchesReference(const std::string& name, const std::string& argb,
                                            int32_t width, int32_t height, double maxBadFraction,
                                            int levels) {
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/" + name + ".png";
  const char* update = std::getenv("CAVELO_UPDATE_FIXTURES");
  // Only the exact value 1 writes the image; it then counts as a success without any comparison.
  if (update && std::strcmp(update, "1") == 0) {
    if (!PlatformWritePng(path.c_str(), reinterpret_cast<const uint8_t*>(argb.data()), width, height, width * 4))
      return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  int32_t w = 0, h = 0;
  uint8_t* ref = PlatformReadPng(path.c_str(), &w, &h);
  if (!ref) return ::testing::AssertionFailure() << "no reference image " << path;
  // The loop below uses one index for both images, so unequal sizes must stop here or it would
  // read the wrong pixels or run past the end.
  if (w != width || h != height) {
    PlatformFreePixels(ref);
    return ::testing::AssertionFailure() << name << ": size " << width << "x" << height
                                         << ", reference " << w << "x" << h;
  }
  int64_t bad = 0, firstBad = -1;
  for (int64_t i = 0; i < int64_t{w} * h; ++i) {
    uint32_t a, b;
    std::memcpy(&a, argb.data() + 4 * i, 4);
    std::memcpy(&b, ref + 4 * i, 4);
    int worst = 0;
    // Shifts 0, 8 and 16 cover the three colour channels; alpha is not compared.
    for (int shift = 0; shift < 24; shift += 8) {
      const int d = std::abs(static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF));
      if (d > worst) worst = d;
    }
    // A pixel counts once, by its worst channel. With levels 1 a difference of 1 passes and 2 is
    // bad.
    if (worst > levels) {
      ++bad;
      // Keeps a running index that the message splits again: at width 280, index 565 is x 5, y 2.
      if (firstBad < 0) firstBad = i;
    }
  }
  PlatformFreePixels(ref);
  const double fraction = static_cast<double>(bad) / (static_cast<double>(w) * h);
  if (fraction > maxBadFraction) {
    // Leaves the drawn image in the build directory so it can be looked at beside the reference.
    std::string got = std::string(CAVELO_SOURCE_DIR) + "/build/" + name + ".got.png";
    PlatformWritePng(got.c_str(), reinterpret_cast<const uint8_t*>(argb.data()), width, height, width * 4);
    return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (first at x "
                                         << firstBad % w << ", y " << firstBad / w << "); got " << got;
  }
  return ::testing::AssertionSuccess();
}
