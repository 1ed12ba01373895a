/*
 * Builds 32-bit worlds from pixel tables, reads them back, and compares a world with a stored PNG.
 * Filling and reading go through the graphics layer's pixel calls, one pixel at a time, while the
 * reference comparison copies the world's buffer directly and so sees premultiplied bytes. The
 * graphics layer has to be started before a world is made.
 */
#include "pictures_test_support.h"

#include <cstdlib>
#include <cstring>

#include "graphics/graphics_init.h"
#include "platform/platform_surface.h"

// ASSERT_TRUE leaves by a plain return, so this function has to stay void.
void StartPicturesForTest() { ASSERT_TRUE(InitGraphicsLayer()); }

// Needs at least width * height entries in pixels, and sizes that fit in 16 bits. The caller owns
// the returned world.
GWorldPtr WorldFromPixels(int32_t width, int32_t height, const std::vector<Px>& pixels, bool alpha) {
  GWorldPtr world = NewOffscreenPort(static_cast<int16_t>(width), static_cast<int16_t>(height), 32, 1);
  if (!world) return nullptr;
  // New offscreens start with the alpha flag the graphics core gives them.
  world->GWorldAlphaFlag = alpha ? 1 : 0;
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) {
      const Px& p = pixels[static_cast<size_t>(y) * width + x];
      SetGWorldPixel(world, x, y, p.r, p.g, p.b, p.a);
    }
  return world;
}

Px PixelAt(GWorldPtr world, int32_t x, int32_t y) {
  Px p{};
  GetGWorldPixel(world, x, y, &p.r, &p.g, &p.b, &p.a);
  return p;
}

std::vector<Px> AllPixels(GWorldPtr world) {
  std::vector<Px> out;
  for (int32_t y = 0; y < GWorldPixelHeight(world); ++y)
    for (int32_t x = 0; x < GWorldPixelWidth(world); ++x) out.push_back(PixelAt(world, x, y));
  return out;
}

::testing::AssertionResult WorldMatchesReference(const std::string& name, GWorldPtr world, int levels) {
  const int32_t w = GWorldPixelWidth(world), h = GWorldPixelHeight(world);
  // Premultiplied words, as the platform writes them.
  std::vector<uint8_t> words(static_cast<size_t>(w) * h * 4);
  // Copied row by row because rowBytes may exceed w * 4; the packed result can then be compared
  // with ref index by index.
  for (int32_t y = 0; y < h; ++y)
    std::memcpy(words.data() + static_cast<size_t>(y) * w * 4,
                world->PixelBase + static_cast<size_t>(y) * world->PortBits.rowBytes, static_cast<size_t>(w) * 4);
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/" + name + ".png";
  const char* update = std::getenv("CAVELO_UPDATE_FIXTURES");
  // Only the exact value "1" writes the reference, and then nothing is compared.
  if (update && std::strcmp(update, "1") == 0) {
    if (!PlatformWritePng(path.c_str(), words.data(), w, h, w * 4))
      return ::testing::AssertionFailure() << "cannot write " << path;
    return ::testing::AssertionSuccess();
  }
  int32_t rw = 0, rh = 0;
  uint8_t* ref = PlatformReadPng(path.c_str(), &rw, &rh);
  if (!ref) return ::testing::AssertionFailure() << "no reference " << path;
  ::testing::AssertionResult result = ::testing::AssertionSuccess();
  if (rw != w || rh != h) {
    result = ::testing::AssertionFailure() << "size " << w << "x" << h << " against " << rw << "x" << rh;
  } else {
    int32_t bad = 0;
    // Counts channel bytes, not pixels: one pixel wrong in red, green and blue adds 3.
    for (size_t i = 0; i < words.size(); ++i)
      if (std::abs(int(words[i]) - int(ref[i])) > levels) ++bad;
    if (bad) result = ::testing::AssertionFailure() << bad << " channel values differ from " << path;
  }
  PlatformFreePixels(ref);
  if (!result) {
    // Keeps the failing picture for viewing, after a size mismatch too.
    const std::string got = std::string(CAVELO_TEST_FIXTURES) + "/../../../build/" + name + ".got.png";
    PlatformWritePng(got.c_str(), words.data(), w, h, w * 4);
  }
  return result;
}
