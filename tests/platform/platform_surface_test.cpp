#include "platform/platform_surface.h"
#include "platform/platform_image.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "support/test_support.h"

namespace {

const std::string kPngFixtures = CAVELO_TEST_FIXTURES "/png/";

// Runs `call` on this thread with `fifo` a FIFO nobody writes to. Should the
// call block on it, a watchdog opens the FIFO's other end so that it returns,
// and the result says it blocked.
template <typename Call>
bool ReturnsWithoutBlocking(const std::string& fifo, Call call) {
  std::mutex m;
  std::condition_variable done;
  bool finished = false;
  std::atomic<bool> rescued{false};
  std::thread watchdog([&] {
    std::unique_lock lock(m);
    if (done.wait_for(lock, std::chrono::seconds(20), [&] { return finished; })) return;
    rescued = true;
    lock.unlock();
    // Opening for writing releases an open for reading; closing then gives it
    // the end of the file.
    while (!finished) {
      const int fd = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
      if (fd >= 0) close(fd);
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  });
  call();
  {
    std::lock_guard lock(m);
    finished = true;
  }
  done.notify_all();
  watchdog.join();
  return !rescued;
}

TEST(PlatformPng, ReadsWhatItWrites) {
  int32_t w = 0, h = 0;
  uint8_t* pixels = PlatformReadPng((kPngFixtures + "valid-3x2.png").c_str(), &w, &h);
  ASSERT_NE(pixels, nullptr);
  EXPECT_EQ(w, 3);
  EXPECT_EQ(h, 2);
  // Native 32-bit pixels, blue first in memory: the first is opaque red.
  EXPECT_EQ(pixels[0], 0);
  EXPECT_EQ(pixels[2], 255);
  EXPECT_EQ(pixels[3], 255);
  TempFolder folder;
  const std::string copy = folder.File("copy.png");
  ASSERT_TRUE(PlatformWritePng(copy.c_str(), pixels, w, h, w * 4));
  int32_t w2 = 0, h2 = 0;
  uint8_t* again = PlatformReadPng(copy.c_str(), &w2, &h2);
  ASSERT_NE(again, nullptr);
  ASSERT_EQ(w2 * h2, w * h);
  EXPECT_EQ(std::memcmp(pixels, again, size_t(w) * h * 4), 0);
  PlatformFreePixels(pixels);
  PlatformFreePixels(again);
}

// Blocks of premultiplied native pixels, some rows padded: read back as
// written (translucent colour within the rounding of premultiplying), with
// an alpha channel only where a pixel is not opaque.
TEST(PlatformPng, WrittenPixelsReadBackWhateverTheirAlphaAndRowPadding) {
  struct Case {
    const char* name;
    int32_t width, height, padding;  // padding in pixels at each row's end
    uint32_t (*pixel)(int32_t x, int32_t y);
    uint8_t colourType;  // 2 RGB, 6 RGBA
  } cases[] = {
      {"opaque ramp", 7, 5, 0, [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(x * 37) << 16 | uint32_t(y * 51) << 8 | uint32_t((x ^ y) * 17); }, 2},
      {"opaque, padded rows", 3, 4, 5, [](int32_t x, int32_t y) { return 0xFF000000u | uint32_t(200 - x * 60 - y) << 8; }, 2},
      {"one clear pixel", 4, 3, 1, [](int32_t x, int32_t y) { return x == 2 && y == 1 ? 0u : 0xFFFFFFFFu; }, 6},
      {"translucent", 5, 2, 0, [](int32_t x, int32_t y) {
         const uint32_t a = 40 + uint32_t(x) * 50, c = a * uint32_t(y + 1) / 2;
         return a << 24 | c << 16 | (a / 3) << 8 | c / 2;
       }, 6},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int32_t stride = c.width + c.padding;
    std::vector<uint32_t> block(size_t(stride) * c.height, 0x12345678u);  // the padding is never read
    for (int32_t y = 0; y < c.height; ++y)
      for (int32_t x = 0; x < c.width; ++x) block[size_t(y) * stride + x] = c.pixel(x, y);
    const std::string path = folder.File("block.png");
    ASSERT_TRUE(PlatformWritePng(path.c_str(), reinterpret_cast<const uint8_t*>(block.data()), c.width, c.height, stride * 4));
    const std::string bytes = ReadWholeFile(path);
    ASSERT_GT(bytes.size(), 26u);
    EXPECT_EQ(uint8_t(bytes[25]), c.colourType);
    int32_t w = 0, h = 0;
    uint8_t* back = PlatformReadPng(path.c_str(), &w, &h);
    ASSERT_NE(back, nullptr);
    ASSERT_EQ(w, c.width);
    ASSERT_EQ(h, c.height);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        uint32_t got;
        std::memcpy(&got, back + (size_t(y) * w + x) * 4, 4);
        const uint32_t want = block[size_t(y) * stride + x];
        for (int shift = 0; shift < 32; shift += 8) {
          const int diff = int(got >> shift & 0xFF) - int(want >> shift & 0xFF);
          EXPECT_LE(std::abs(diff), (want >> 24) == 0xFF || shift == 24 ? 0 : 1) << x << "," << y << " byte " << shift / 8;
        }
      }
    PlatformFreePixels(back);
  }
  // Nothing to write, rows shorter than the width, or no file to write to.
  const uint32_t one = 0xFF000000u;
  const uint8_t* p = reinterpret_cast<const uint8_t*>(&one);
  EXPECT_FALSE(PlatformWritePng(folder.File("a.png").c_str(), p, 0, 1, 4));
  EXPECT_FALSE(PlatformWritePng(folder.File("b.png").c_str(), p, 1, 1, 3));
  EXPECT_FALSE(PlatformWritePng(folder.File("c.png").c_str(), nullptr, 1, 1, 4));
  EXPECT_FALSE(PlatformWritePng((folder.path() + "/absent/d.png").c_str(), p, 1, 1, 4));
}

TEST(PlatformPng, DamagedAndOversizedFilesGiveNothing) {
  for (const char* name : {"over-pixel-limit.png", "over-side-limit.png", "cut-in-image-data.png",
                           "bad-image-data.png", "zero-height.png", "absent.png"}) {
    SCOPED_TRACE(name);
    int32_t w = -7, h = -7;
    EXPECT_EQ(PlatformReadPng((kPngFixtures + name).c_str(), &w, &h), nullptr);
    EXPECT_EQ(w, -7);  // untouched on failure
    EXPECT_EQ(h, -7);
  }
  // A header cut at every length.
  TempFolder folder;
  const std::string valid = ReadWholeFile(kPngFixtures + "valid-3x2.png");
  for (size_t cut = 0; cut < 40; ++cut) {
    SCOPED_TRACE(cut);
    WriteWholeFile(folder.File("cut.png"), valid.substr(0, cut));
    EXPECT_EQ(PlatformReadPng(folder.File("cut.png").c_str(), nullptr, nullptr), nullptr);
  }
}

TEST(PlatformPng, FifosFoldersAndDevicesAreRefusedAtOnce) {
  TempFolder folder;
  const std::string fifo = folder.File("picture.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_TRUE(ReturnsWithoutBlocking(fifo, [&] { EXPECT_EQ(PlatformReadPng(fifo.c_str(), nullptr, nullptr), nullptr); }));
  EXPECT_EQ(PlatformReadPng(folder.path().c_str(), nullptr, nullptr), nullptr);
  ASSERT_EQ(symlink("/dev/zero", folder.File("zero.png").c_str()), 0);
  EXPECT_EQ(PlatformReadPng(folder.File("zero.png").c_str(), nullptr, nullptr), nullptr);
}

TEST(PlatformAppearance, GtkSettingsAreReadOnlyFromARegularFile) {
  TempFolder folder;
  ScopedEnv theme("GTK_THEME", "");
  ScopedEnv config("XDG_CONFIG_HOME", folder.path());
  ASSERT_EQ(mkdir(folder.File("gtk-3.0").c_str(), 0700), 0);
  const std::string settings = folder.File("gtk-3.0/settings.ini");
  WriteWholeFile(settings, "[Settings]\ngtk-application-prefer-dark-theme=1\n");
  EXPECT_TRUE(PlatformIsDarkAppearance());
  WriteWholeFile(settings, "[Settings]\ngtk-application-prefer-dark-theme = false\n");
  EXPECT_FALSE(PlatformIsDarkAppearance());
  // A link to the desktop's real file is followed.
  WriteWholeFile(folder.File("real.ini"), "gtk-application-prefer-dark-theme=true\n");
  ASSERT_EQ(unlink(settings.c_str()), 0);
  ASSERT_EQ(symlink(folder.File("real.ini").c_str(), settings.c_str()), 0);
  EXPECT_TRUE(PlatformIsDarkAppearance());
  // One to an endless device, or a FIFO, is not read at all.
  ASSERT_EQ(unlink(settings.c_str()), 0);
  ASSERT_EQ(symlink("/dev/zero", settings.c_str()), 0);
  EXPECT_FALSE(PlatformIsDarkAppearance());
  ASSERT_EQ(unlink(settings.c_str()), 0);
  ASSERT_EQ(mkfifo(settings.c_str(), 0600), 0);
  EXPECT_TRUE(ReturnsWithoutBlocking(settings, [] { EXPECT_FALSE(PlatformIsDarkAppearance()); }));
}

}  // namespace

TEST(PlatformNativeImage, LoadsFilesAndCopiesContexts) {
  PlatformImage* image = OxelLoadImage((kPngFixtures + "valid-3x2.png").c_str());
  ASSERT_NE(image, nullptr);
  PlatformSurface* s = PlatformImageSurface(image);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(PlatformSurfaceWidth(s), 3);
  EXPECT_EQ(PlatformSurfaceHeight(s), 2);
  EXPECT_EQ(PlatformSurfaceData(s)[kPixelByteR], 255);  // opaque red first
  EXPECT_EQ(PlatformSurfaceData(s)[kPixelByteA], 255);
  // The copy keeps its pixels when the context changes afterwards.
  PlatformImage* copy = CGBitmapContextCreateImage(s);
  ASSERT_NE(copy, nullptr);
  PlatformSurfaceData(s)[kPixelByteR] = 7;
  EXPECT_EQ(PlatformSurfaceData(PlatformImageSurface(copy))[kPixelByteR], 255);
  PlatformImageRelease(copy);
  PlatformImageRelease(image);
  EXPECT_EQ(CGBitmapContextCreateImage(nullptr), nullptr);
  TempFolder folder;
  const std::string fifo = folder.File("fifo.png");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string text = folder.File("notes.png");
  WriteWholeFile(text, "not an image at all");
  for (const std::string& path : {kPngFixtures + "absent.png", text, fifo,
                                  std::string(CAVELO_TEST_FIXTURES)}) {
    SCOPED_TRACE(path);
    testing::internal::CaptureStderr();
    EXPECT_EQ(OxelLoadImage(path.c_str()), nullptr);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "OxelLoadImage fileURLWithPath err  on " + path + "\n");
  }
}

namespace {

// A page-like block of varied pixels, so that blending shows its rounding.
std::vector<uint8_t> VariedPixels(int32_t width, int32_t height) {
  std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * 4);
  uint32_t seed = 12345;
  for (size_t i = 0; i < pixels.size(); i += 4) {
    seed = seed * 1103515245u + 12345u;
    pixels[i] = static_cast<uint8_t>(seed >> 8), pixels[i + 1] = static_cast<uint8_t>(seed >> 16);
    pixels[i + 2] = static_cast<uint8_t>(seed >> 24), pixels[i + 3] = 255;
  }
  return pixels;
}

// The band as straight sides, or (curved) as the float drawing gives a
// rectangle: a closed run of curves whose handles sit on their ends.
void FillBand(std::vector<uint8_t>* pixels, int32_t width, int32_t height, double x0, double y0, double x1, double y1,
              PlatformClip clip, PlatformRGBA colour, bool reversed, bool curved) {
  PlatformSurface* s = PlatformSurfaceCreate(pixels->data(), width, height, width * 4);
  ASSERT_NE(s, nullptr);
  const double forward[8] = {x0, y0, x1, y0, x1, y1, x0, y1};
  const double backward[8] = {x0, y0, x0, y1, x1, y1, x1, y0};
  const double* c = reversed ? backward : forward;
  if (!curved) {
    const PlatformPathVerb verbs[5] = {PlatformPathVerb::kMove, PlatformPathVerb::kLine, PlatformPathVerb::kLine,
                                       PlatformPathVerb::kLine, PlatformPathVerb::kClose};
    PlatformFillPath(s, kPlatformIdentity, clip, PlatformPath{verbs, 5, c, 4}, PlatformFillRule::kWinding, colour,
                     true);
  } else {
    const PlatformPathVerb verbs[6] = {PlatformPathVerb::kMove,  PlatformPathVerb::kCurve, PlatformPathVerb::kCurve,
                                       PlatformPathVerb::kCurve, PlatformPathVerb::kCurve, PlatformPathVerb::kClose};
    std::vector<double> points{c[0], c[1]};
    for (int32_t i = 0; i < 4; ++i) {
      const int32_t j = (i + 1) % 4;
      points.insert(points.end(), {c[2 * i], c[2 * i + 1], c[2 * j], c[2 * j + 1], c[2 * j], c[2 * j + 1]});
    }
    PlatformFillPath(s, kPlatformIdentity, clip, PlatformPath{verbs, 6, points.data(), 13},
                     PlatformFillRule::kEvenOdd, colour, true);
  }
  PlatformSurfaceRelease(s);
}

}  // namespace

// Wide bands (staff lines) are blended row by row outside the library; the
// pixels must be those the library gives when it fills them itself (here
// made to by a clip of two halves that together cover everything).
TEST(PlatformFill, WideBandsGiveTheLibrarysOwnPixels) {
  constexpr int32_t kW = 400, kH = 60;
  struct Case {
    double x0, y0, x1, y1;
    PlatformRGBA colour;
    bool reversed;
    PlatformRectI clip = {0, 0, kW, kH};
  } cases[] = {
      {10.25, 10.37, 390.6, 14.57, {0, 0, 0, 1}, false},        // both edges and both rows fractional
      {10, 20.5, 300, 21.25, {0, 0, 0, 1}, false},              // thinner than a row, integer ends
      {3.9, 5.01, 397.02, 5.99, {0.2, 0.4, 0.9, 1}, true},      // inside one row, coloured, drawn backwards
      {0, 0, 400, 60, {1, 0, 0, 1}, false},                     // the whole surface
      {50.5, 30, 250.5, 33, {0.5, 0.5, 0.5, 1}, false},         // integer rows, half columns
      {120.125, 40.875, 320.875, 41.125, {0, 0.3, 0, 1}, true}, // across a row boundary, hairline
      {-30.5, 50.3, 430.25, 61.7, {0, 0, 0, 1}, false},         // past the surface's edges
      {10.25, 10.37, 390.6, 14.57, {0, 0, 0, 1}, false, {100, 12, 301, 40}},  // cut by a clip
      {10.25, 10.37, 390.6, 14.57, {0, 0, 0, 1}, false, {390, 0, 400, 60}},   // clip holds the right end only
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1);
    const PlatformRectI& k = c.clip;
    const int32_t mid = (k.left + k.right) / 2;
    const PlatformRectI halves[2] = {{k.left, k.top, mid, k.bottom}, {mid, k.top, k.right, k.bottom}};
    const PlatformClip split{halves, 2};
    for (bool curved : {false, true}) {
      SCOPED_TRACE(curved ? "curved" : "straight");
      std::vector<uint8_t> fast = VariedPixels(kW, kH), library = fast;
      FillBand(&fast, kW, kH, c.x0, c.y0, c.x1, c.y1, PlatformClip{&c.clip, 1}, c.colour, c.reversed, curved);
      FillBand(&library, kW, kH, c.x0, c.y0, c.x1, c.y1, split, c.colour, c.reversed, curved);
      EXPECT_NE(fast, VariedPixels(kW, kH));
      size_t differing = 0;
      for (size_t i = 0; i < fast.size(); ++i) differing += fast[i] != library[i];
      EXPECT_EQ(differing, 0u);
    }
  }
}
