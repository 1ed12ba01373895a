/*
 * Feeds made-up display layouts to the screen code and checks the device list, the display scale
 * and the desktop port that follow from them. A test first replaces the platform's screens, then
 * has the list rebuilt, either directly or through the display change handler, and only then
 * queries it. The layout, scale and metrics outlive a test, so the fixture resets them.
 */
#include "graphics/pixels/screens.h"

#include <gtest/gtest.h>

#include "graphics/graphics_port.h"
#include "graphics/graphics_test_support.h"
#include "platform/platform_screens.h"

namespace {

// Two displays as the desktop reports them; each test puts the desktop back.
class Screens : public GraphicsTest {
 protected:
  // Runs even when an ASSERT ends a test early, so a made-up layout does not leak into the next
  // test. The base fixture is torn down last.
  void TearDown() override {
    PlatformSetScreensForTesting(nullptr, -1);
    SetScreenRects(nullptr, 0);
    SetSystemDisplayScalePercent(100);
    InitDesktopMetrics(-1, -1);
    GraphicsTest::TearDown();
  }
};

const PlatformScreenInfo kTwo[2] = {{0, 0, 1280, 800, 200}, {1280, -100, 3200, 980, 100}};

TEST_F(Screens, DevicesWalkFromTheMainScreen) {
  PlatformSetScreensForTesting(kTwo, 2);
  ScreenDeviceList(true);
  ScreenDevice* main = GetMainScreenDevice();
  ASSERT_NE(main, nullptr);
  EXPECT_EQ(main, GetFirstScreenDevice());
  EXPECT_EQ(main->rect.right, 1280);
  ScreenDevice* second = GetNextScreenDevice(main);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->rect.left, 1280);
  EXPECT_EQ(second->rect.top, -100);
  EXPECT_EQ(GetNextScreenDevice(second), nullptr);
  EXPECT_EQ(GetNextScreenDevice(nullptr), nullptr);
  const struct {
    Rect rect;
    int expected;  // 0 main, 1 second, -1 none
  } cases[] = {{{10, 10, 20, 20}, 0},   {{10, 1300, 20, 1400}, 1}, {{10, 1270, 20, 1290}, 0},
               {{-90, 2000, -80, 2100}, 1}, {{900, 10, 950, 20}, -1}, {{10, 1280, 20, 1280}, -1}};
  // Rectangles are top, left, bottom, right. The third one straddles the border with 10 columns on
  // each side, and the tie goes to the main screen. The fifth lies below the main screen's 800
  // rows, and the last is empty, so neither finds a device.
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rect.left << "," << c.rect.top);
    ScreenDevice* want = c.expected == 0 ? main : c.expected == 1 ? second : nullptr;
    EXPECT_EQ(FindScreenDeviceForRect(&c.rect), want);
    EXPECT_EQ(GetScreenDeviceForRect(&c.rect), want);
  }
  EXPECT_EQ(GetMainScreenRect().right, 1280);
  EXPECT_EQ(GetScreensUnionRect().bottom, 980);
}

TEST_F(Screens, TheMainScreenSetsTheDisplayScale) {
  PlatformSetScreensForTesting(kTwo, 2);
  ScreenDeviceList(true);
  GetDisplayResolution();
  int16_t flag = 0;
  EXPECT_EQ(GetSystemDisplayScale(&flag), 200);
  EXPECT_EQ(flag, 1);
  // The second display reports 100 itself, yet asking for it gives the main screen's 200.
  EXPECT_EQ(GetSystemDisplayScaleOf(GetNextScreenDevice(GetMainScreenDevice())), 200);
  EXPECT_EQ(GetDefaultPixelScale(), 2);
  PlatformSetScreensForTesting(nullptr, 0);  // headless: one screen at 100
  ScreenDeviceList(true);
  GetDisplayResolution();
  EXPECT_EQ(GetSystemDisplayScale(nullptr), 100);
  EXPECT_EQ(GetMainScreenRect().right, 1600);
}

TEST_F(Screens, AChangeOfDisplaysResizesTheDesktopAndKeepsTheCurrentPort) {
  GraphicsPort* port = CreateNewPort();
  const PlatformScreenInfo one[1] = {{0, 0, 1024, 768, 100}};
  PlatformSetScreensForTesting(one, 1);
  OnDisplayConfigurationChanged();
  // Creating the port made it current, and rebuilding the desktop must not change that.
  EXPECT_EQ(GetQDThePort(), port);
  EXPECT_EQ(GetDesktopPort()->PortRect.right, 1024);
  EXPECT_EQ(GetDesktopPort()->PortRect.bottom, 768);
  EXPECT_EQ(GetScreenBitsBounds().right, 1024);
  PlatformSetScreensForTesting(kTwo, 2);
  OnDisplayConfigurationChanged();  // rebuilt: the old list is not kept
  EXPECT_EQ(GetDesktopPort()->PortRect.right, 1280);
  EXPECT_EQ(GetSystemDisplayScale(nullptr), 200);
  // The union spans both displays, while the desktop port above takes only the main one's width.
  EXPECT_EQ(GetScreensUnionRect().right, 3200);
  DisposePort(port);
}

}  // namespace
