// The window tests' common ground: native windows on SDL's dummy driver (no
// display), one 1600 x 1000 screen, and nothing left over between tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdlib>

#include "foundation/host/app_settings.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "platform/platform_input.h"
#include "platform/platform_screens.h"
#include "graphics/regions/region.h"
#include "themes/appearance.h"
#include "ui/events/event_queue.h"
#include "ui/events/mouse.h"
#include "ui/windows/screens.h"
#include "ui/windows/standard_window_def.h"
#include "ui/windows/window_manager.h"

class WindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    ASSERT_TRUE(InitGraphicsLayer());
    const PlatformScreenInfo screen{0, 0, 1600, 1000, 100, 0, 0, 1600, 1000};
    PlatformSetScreensForTesting(&screen, 1);
    RebuildScreenList();
    InitWindowManager();
    ResetEventQueue();
    PlatformSetMouseState(0, 0, 0);
    SetLayerMousePoint(Point{0, 0});  // no earlier test's pointer
    GetPort(&saved_);
  }
  void TearDown() override {
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    GetLayerAppSettings().uiScalePercent = 100;
    PlatformSetScreensForTesting(nullptr, -1);
    DisposeScreenList();
    SetPort(saved_);
  }
  // A visible document window (procedure id 0) with its content at (left, top).
  static WindowRecord* Document(int16_t left, int16_t top, int16_t width = 200, int16_t height = 120,
                                WindowRecord* behind = kFrontmost) {
    const Rect bounds{top, left, static_cast<int16_t>(top + height), static_cast<int16_t>(left + width)};
    return NewCWindow(nullptr, &bounds, nullptr, true, 0, behind, true, 0);
  }
  static WindowRecord* Floating(int16_t left, int16_t top) {
    const Rect bounds{top, left, static_cast<int16_t>(top + 80), static_cast<int16_t>(left + 120)};
    return NewCWindow(nullptr, &bounds, nullptr, true, 1057, kFrontmost, false, 0);
  }
  // The frame's insets (top, left, bottom, right), whatever look draws it.
  static Rect Insets(WindowRecord* w) {
    Rect r{};
    GetWindowStructureInsets(w, &r);
    return r;
  }
  // The centre of one of the frame's theme regions (kThemeCloseBoxRgn ...),
  // global; (-1, -1) when the frame has no such region.
  static Point PartCentre(WindowRecord* w, int16_t themeRegion) {
    int16_t kind = 0;
    uint32_t state = 0, attributes = 0;
    if (!GetWindowThemeFrame(w, &kind, nullptr, &state, &attributes)) return Point{-1, -1};
    Rect content{};
    GetWindowContentRect(w, &content);
    RegionHandle region = NewRgn();
    Rect box{0, 0, 0, 0};
    if (GetThemeWindowRegion(kind, &content, state, nullptr, attributes, themeRegion, region) == 0)
      CopyRegionBounds(region, &box);
    DisposeRgn(region);
    if (box.right <= box.left || box.bottom <= box.top) return Point{-1, -1};
    return Point{static_cast<int16_t>((box.top + box.bottom) / 2), static_cast<int16_t>((box.left + box.right) / 2)};
  }
  static std::vector<WindowRecord*> Order() {
    std::vector<WindowRecord*> out;
    for (WindowRecord* w = WindowList; w; w = w->nextWindow) out.push_back(w);
    return out;
  }
  GraphicsPort* saved_ = nullptr;
};
