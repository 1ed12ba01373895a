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
