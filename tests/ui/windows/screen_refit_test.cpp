#include <gtest/gtest.h>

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

}  // namespace
