#include "platform/platform_screens.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

TEST(PlatformScreens, HeadlessAnswerIsOneScreen) {
  PlatformSetScreensForTesting(nullptr, 0);
  PlatformScreenInfo s[4]{};
  ASSERT_EQ(PlatformListScreens(s, 4), 1);
  EXPECT_EQ(s[0].left, 0);
  EXPECT_EQ(s[0].top, 0);
  EXPECT_EQ(s[0].right, 1600);
  EXPECT_EQ(s[0].bottom, 1000);
  EXPECT_EQ(s[0].scalePercent, 100);
  PlatformSetScreensForTesting(nullptr, -1);
}

// SDL's dummy video driver stands for a desktop: one display of its own
// size; the video subsystem is stopped again after the query.
TEST(PlatformScreens, TheDesktopIsAskedThroughSdl) {
  const char* old = std::getenv("SDL_VIDEODRIVER");
  const std::string saved = old ? old : "";
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  PlatformScreenInfo s[kPlatformMaxScreens]{};
  const int32_t n = PlatformListScreens(s, kPlatformMaxScreens);
  ASSERT_GE(n, 1);
  for (int32_t i = 0; i < n; ++i) {
    EXPECT_GT(s[i].right, s[i].left);
    EXPECT_GT(s[i].bottom, s[i].top);
    EXPECT_TRUE(s[i].scalePercent == 100 || s[i].scalePercent == 200);
  }
  EXPECT_EQ(PlatformListScreens(nullptr, 0), n);  // counting only
  if (old)
    setenv("SDL_VIDEODRIVER", saved.c_str(), 1);
  else
    unsetenv("SDL_VIDEODRIVER");
}

TEST(PlatformScreens, ScreensForTestingAreAnsweredInOrder) {
  const PlatformScreenInfo two[2] = {{0, 0, 1280, 800, 200}, {1280, 0, 3200, 1080, 100}};
  PlatformSetScreensForTesting(two, 2);
  PlatformScreenInfo s[1]{};
  EXPECT_EQ(PlatformListScreens(s, 1), 2);  // the count, though only one fits
  EXPECT_EQ(s[0].scalePercent, 200);
  PlatformSetScreensForTesting(nullptr, -1);
}

}  // namespace
