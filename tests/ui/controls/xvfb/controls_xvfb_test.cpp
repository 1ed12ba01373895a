// Scroll bars on a real X server (the test display scripts/test starts,
// named by CAVELO_TEST_DISPLAY): xdotool holds the mouse on an arrow and
// drags the thumb while the control manager tracks it; the screen is read
// back with ImageMagick's import. Without a test display they are skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/controls/control_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/layer_startup.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;

using Clock = std::chrono::steady_clock;

struct Image {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
  uint32_t At(int x, int y) const {
    if (x < 0 || y < 0 || x >= width || y >= height) return 0xDEADBEEF;
    return argb[static_cast<size_t>(y) * width + x] & 0xFFFFFF;
  }
};

bool Close(uint32_t a, uint32_t b, int tolerance = 8) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

int gSteps = 0;
void StepDown(ControlHandle control, int16_t part) {
  if (part != kControlDownButtonPart) return;
  ++gSteps;
  SetControl32BitValue(control, GetControl32BitValue(control) + 1);
}

// The window's content starts at (200, 200); the bar is 16 x 250 at (10, 10)
// of it: arrows at local v 10..26 and 244..260, the track between them and
// a 16-pixel thumb on 202 free pixels.
constexpr int kLeft = 200, kTop = 200;
constexpr Rect kBar{10, 10, 260, 26};

class XvfbScrollBars : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the scroll bar tests need " << tool;
    display_ = display;
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformInitWindows()) << "cannot open the test display " << display;
    ASSERT_TRUE(InitGraphicsLayer());
    PlatformSetScreensForTesting(nullptr, -1);
    RebuildScreenList();
    InitWindowManager();
    InstallLayerEventHost();
    ResetEventQueue();
    gSteps = 0;
    MovePointer(1270, 790);
    const Rect content{kTop, kLeft, kTop + 280, kLeft + 200};
    window_ = NewCWindow(nullptr, &content, nullptr, true, 0, kFrontmost, false, 0);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_) KillControls(window_);
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
  }
  std::string Env() const { return "DISPLAY=" + display_ + " "; }
  void MovePointer(int x, int y) {
    Shell(Env() + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    const std::string want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
    for (int i = 0; i < 200; ++i) {
      if (Shell(Env() + "xdotool getmouselocation").rfind(want, 0) == 0) return;
      usleep(10000);
    }
  }
  // A main loop: a press on a control is tracked with the action given.
  bool RunUntil(const std::function<bool()>& done, int milliseconds, ControlActionProc action) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      if (GetNextEvent(everyEvent, &e) && e.what == mouseDown) {
        WindowRecord* w = nullptr;
        if (FindWindow(e.where, &w) == inContent && w == window_) {
          SelectWindow(w);
          SetPortWindowPort(w);
          Point local = e.where;
          GlobalToLocal(&local);
          ControlHandle control = nullptr;
          if (FindControl(local, w, &control) && control) tracked_.push_back(TrackControlPart(control, local, action));
        }
      }
      FlushWindowContents();
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    return done();
  }
  Image Screenshot() {
    const std::string path = folder_.File("screen.png");
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    Image image;
    uint8_t* pixels = PlatformReadPng(path.c_str(), &image.width, &image.height);
    if (!pixels) return image;
    image.argb.resize(static_cast<size_t>(image.width) * image.height);
    std::memcpy(image.argb.data(), pixels, image.argb.size() * 4);
    PlatformFreePixels(pixels);
    return image;
  }
  // The window shown and raised, and its first click taken (it activates).
  void ShowAndActivate(ControlHandle bar) {
    Draw1Control(bar);
    FlushWindowContents();
    MovePointer(kLeft + 120, kTop + 100);
    Shell(Env() + "xdotool click 1");
    RunUntil([&] { return window_->hilited != 0; }, 3000, nullptr);
    tracked_.clear();
  }
  std::string display_;
  TempFolder folder_;
  WindowRecord* window_ = nullptr;
  std::vector<int16_t> tracked_;
};

// The arrow held down steps once at the press, again after the
// double-click time, then every four ticks until the release.
TEST_F(XvfbScrollBars, AHeldArrowRepeats) {
  ControlHandle bar = NewControlOfKind(window_, &kBar, "", true, 0, 0, 100, kControlScrollBarProc, 0);
  ASSERT_NE(bar, nullptr);
  ShowAndActivate(bar);
  MovePointer(kLeft + 18, kTop + 252);
  const auto pressed = Clock::now();
  Shell(Env() + "xdotool mousedown 1 sleep 1.0 mouseup 1 >/dev/null 2>&1 &");
  ASSERT_TRUE(RunUntil([&] { return !tracked_.empty(); }, 5000, StepDown)) << "the press was never tracked";
  const double held = std::chrono::duration<double>(Clock::now() - pressed).count();
  EXPECT_EQ(tracked_.front(), kControlDownButtonPart);
  // 1 at once, 1 after 0.5 s, then one every 4 ticks: at least 4 in a second.
  EXPECT_GE(gSteps, 4) << "held " << held << " s";
  EXPECT_EQ(GetControl32BitValue(bar), gSteps);
  EXPECT_EQ(GetControlHilite(bar), 0);
}

// A live bar's thumb dragged 101 of its 202 free pixels sits at 50, and the
// screen shows it there: the thumb's colour where it went, the track's where
// it was.
TEST_F(XvfbScrollBars, ADraggedThumbFollowsTheMouse) {
  ControlHandle bar = NewControlOfKind(window_, &kBar, "", true, 0, 0, 100, kControlScrollBarLiveProc, 0);
  ASSERT_NE(bar, nullptr);
  ShowAndActivate(bar);
  const int x = kLeft + 18, thumbAt = kTop + 34, pageAt = kTop + 150;
  Image before;
  ASSERT_TRUE(RunUntil([&] {
    before = Screenshot();
    return !Close(before.At(x, thumbAt), before.At(x, pageAt));
  }, 4000, nullptr)) << "the thumb never differed from the track";
  const uint32_t thumb = before.At(x, thumbAt), track = before.At(x, pageAt);
  MovePointer(x, thumbAt);
  Shell(Env() + "xdotool mousedown 1 sleep 0.2 mousemove --sync " + std::to_string(x) + " " +
        std::to_string(thumbAt + 50) + " sleep 0.2 mousemove --sync " + std::to_string(x) + " " +
        std::to_string(thumbAt + 101) + " sleep 0.3 mouseup 1 >/dev/null 2>&1 &");
  ASSERT_TRUE(RunUntil([&] { return !tracked_.empty(); }, 5000, nullptr));
  EXPECT_EQ(tracked_.front(), kControlIndicatorPart);
  EXPECT_NEAR(GetControl32BitValue(bar), 50, 1);
  Image after;
  EXPECT_TRUE(RunUntil([&] {
    after = Screenshot();
    return Close(after.At(x, thumbAt + 101), thumb) && Close(after.At(x, thumbAt), track);
  }, 4000, nullptr)) << "thumb colour " << std::hex << thumb << ", at the new place " << after.At(x, thumbAt + 101);
}

}  // namespace
