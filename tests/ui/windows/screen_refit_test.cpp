#include <gtest/gtest.h>

#include "graphics/pixels/screens.h"
#include "graphics/regions/region.h"
#include "platform/platform_screens.h"
#include "ui/layer_startup.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_fixture.h"

namespace {

using ScreenRefit = WindowTest;

// A display change moves the windows the new screens no longer hold back
// into the usable area, keeping their sizes; the others stay.
TEST_F(ScreenRefit, ADisplayChangeBringsWindowsBackOnScreen) {
  WindowRecord* inside = Document(100, 100);
  WindowRecord* right = Document(1300, 700);    // 200 x 120 content
  WindowRecord* gone = Document(1500, 900);
  Rect before{};
  GetWindowStructureRect(right, &before);

  const PlatformScreenInfo smaller{0, 0, 1024, 768, 100, 0, 30, 1024, 768};
  PlatformSetScreensForTesting(&smaller, 1);
  testing::internal::CaptureStderr();
  MyApplication::handleDisplayChanges();
  testing::internal::GetCapturedStderr();

  Rect frame{};
  GetWindowStructureRect(inside, &frame);
  EXPECT_EQ(frame.left, 100 - Insets(inside).left) << "a window the screen still holds stays";
  for (WindowRecord* w : {right, gone}) {
    GetWindowStructureRect(w, &frame);
    EXPECT_EQ(frame.right, 1024);
    EXPECT_EQ(frame.bottom, 768);
    EXPECT_EQ(frame.right - frame.left, before.right - before.left);
    EXPECT_EQ(frame.bottom - frame.top, before.bottom - before.top);
  }
}

// A window larger than the screen keeps its top left corner inside the
// usable area (below a panel at the top).
TEST_F(ScreenRefit, AWindowLargerThanTheScreenKeepsItsCornerInside) {
  WindowRecord* big = Document(20, 10, 1200, 900);
  const PlatformScreenInfo smaller{0, 0, 1024, 768, 100, 0, 30, 1024, 768};
  PlatformSetScreensForTesting(&smaller, 1);
  RebuildScreenList();
  RefitWindowsToScreens();
  Rect frame{};
  GetWindowStructureRect(big, &frame);
  EXPECT_EQ(frame.left, 0);
  EXPECT_EQ(frame.top, 30);
}

// A display change draws every visible window again on the new screens, at
// the new display scale, and the screen bitmap follows the main screen's
// usable area (below its panel).
TEST_F(ScreenRefit, ADisplayChangeRedrawsEveryWindowAtTheNewScale) {
  WindowRecord* front = Document(100, 100);
  WindowRecord* back = Document(400, 300, 200, 120, nullptr);
  for (WindowRecord* w : {front, back}) SetEmptyRgn(w->updateRgn);

  const PlatformScreenInfo retina{0, 0, 1024, 768, 200, 0, 30, 1024, 768};
  PlatformSetScreensForTesting(&retina, 1);
  testing::internal::CaptureStderr();
  MyApplication::handleDisplayChanges();
  testing::internal::GetCapturedStderr();

  for (WindowRecord* w : {front, back}) {
    EXPECT_EQ(GetPortPixelScale(&w->port), 2) << "the port takes the new display scale";
    EXPECT_FALSE(EmptyRgn(w->updateRgn)) << "the content is drawn again";
    Rect update{};
    CopyRegionBounds(w->updateRgn, &update);
    Rect content{};
    GetWindowContentRect(w, &content);
    EXPECT_EQ(update.right - update.left, content.right - content.left);
    EXPECT_EQ(update.bottom - update.top, content.bottom - content.top);
  }
  const Rect bits = GetScreenBitsBounds();
  EXPECT_EQ(bits.top, 30);
  EXPECT_EQ(bits.bottom, 768);
  EXPECT_EQ(bits.right, 1024);
  SetSystemDisplayScalePercent(100);
}

}  // namespace
