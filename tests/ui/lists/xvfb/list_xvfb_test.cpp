// A list on a real X server (the test display scripts/test starts, named by
// CAVELO_TEST_DISPLAY): wheel steps and clicks come from xdotool and go the
// whole road (the pump, the wheel router, the event queue, LClick); the
// screen is read back with ImageMagick's import. Skipped without a display.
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
#include "platform/platform_surface.h"
#include "platform/platform_screens.h"
#include "platform/platform_windows.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/controls/control_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/layer_startup.h"
#include "ui/lists/list_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;

using Clock = std::chrono::steady_clock;

constexpr int16_t kRowHeight = 16;

// Holds a real window and list on the test display. Input comes from another process and arrives
// some time later, so tests wait in RunUntil for an effect instead of checking straight after a
// command.
class XvfbLists : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the list test needs " << tool << " (scripts/install-deps installs it)";
    display_ = display;
    // Both variables must be set before PlatformInitWindows, since the display and the video
    // driver are chosen when the windowing library starts.
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformInitWindows()) << "cannot open the test display " << display;
    ASSERT_TRUE(InitGraphicsLayer());
    PlatformSetScreensForTesting(nullptr, -1);
    RebuildScreenList();
    InitWindowManager();
    InitControlManager();
    InstallLayerEventHost();
    ResetEventQueue();
    // Parks the pointer away from the test window, which covers 100 to 400 across and 100 to 340
    // down.
    MovePointer(1270, 790);
  }
  // GoogleTest runs this after a skipped SetUp too, when neither window nor list was made.
  void TearDown() override {
    if (list_) LDispose(list_);
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
  }
  std::string Env() const { return "DISPLAY=" + display_ + " "; }
  void MovePointer(int x, int y) {
    Shell(Env() + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    // The trailing space closes the number, so a wanted y of 79 does not match a reported 790.
    const std::string want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
    // The pointer moves asynchronously. Up to 200 tries with 10 ms between them are made; after
    // that the method returns without an error and the caller's own expectations decide.
    for (int i = 0; i < 200; ++i) {
      if (Shell(Env() + "xdotool getmouselocation").rfind(want, 0) == 0) return;
      usleep(10000);
    }
  }
  // Asks the X server rather than the window record, since the server maps a window some time
  // after it is created. No output counts as not mapped.
  bool Mapped(WindowRecord* w) {
    char command[160];
    std::snprintf(command, sizeof command, "xwininfo -id 0x%llx 2>/dev/null",
                  static_cast<unsigned long long>(PlatformX11WindowOf(GetNativePlatformWindow(w->nativeWindow))));
    return Shell(Env() + command).find("IsViewable") != std::string::npos;
  }
  // A main loop: a mouse-down in the window's content goes to the list.
  bool RunUntil(const std::function<bool()>& done, int milliseconds) {
    // Each pass takes at most one event, shows what was drawn, tests the condition and then waits
    // briefly. With a condition that stays false this is a plain timed run of the loop, which is
    // how ClickRow uses it.
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      if (GetNextEvent(everyEvent, &e) && e.what == mouseDown) {
        WindowRecord* w = nullptr;
        // Wheel steps come through here as well: the router turns them into a mouse-down on the
        // bar's arrow, which lies in the content. Clicks anywhere else are dropped.
        if (FindWindow(e.where, &w) == inContent && w == window_) {
          SetPortWindowPort(w);
          Point local = e.where;
          GlobalToLocal(&local);
          LClick(local, static_cast<int16_t>(e.modifiers), list_);
        }
      }
      FlushWindowContents();
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    // One last look after the deadline, for an effect that came in during the final wait.
    return done();
  }
  // Global point of a row's cell (the window's content is at 100, 100).
  Point RowPoint(int16_t row) const {
    // Uses the scroll position of the moment: with the top at 3, row 5 lies at v = 100 + 10 + 2 *
    // 16 + 8 = 150.
    const ListRecord& l = **list_;
    return Point{static_cast<int16_t>(100 + l.rView.top + (row - l.visible.top) * kRowHeight + 8),
                 static_cast<int16_t>(100 + l.rView.left + 30)};
  }
  // SDL reads the modifiers when it hands an event over, not when the key
  // went down: the key is held over a few passes of the loop first.
  void ClickRow(int16_t row, const char* modifier) {
    const Point p = RowPoint(row);
    MovePointer(p.h, p.v);
    if (modifier) {
      Shell(Env() + "xdotool keydown " + modifier);
      RunUntil([] { return false; }, 150);
    }
    Shell(Env() + "xdotool click 1");
    // The click has to be taken in before the key is released, or it could be read without its
    // modifier.
    RunUntil([] { return false; }, 150);
    if (modifier) Shell(Env() + "xdotool keyup " + modifier);
  }
  std::vector<int> Selected() const {
    std::vector<int> out;
    Cell c{0, 0};
    while (LGetSelect(true, &c, list_)) out.push_back(c.v++);
    return out;
  }
  uint32_t ScreenPixel(int x, int y) {
    const std::string path = folder_.File("screen.png");
    // Captures the whole root window on each call, so what is read is what the server shows, not
    // what the port holds.
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    int32_t width = 0, height = 0;
    uint8_t* pixels = PlatformReadPng(path.c_str(), &width, &height);
    if (!pixels) return 0xDEADBEEF;
    // The starting value stands for a point outside the picture. Masked to 0xADBEEF it is still
    // not Near either highlight colour.
    uint32_t argb = 0xDEADBEEF;
    if (x < width && y < height) std::memcpy(&argb, pixels + (static_cast<size_t>(y) * width + x) * 4, 4);
    PlatformFreePixels(pixels);
    return argb & 0xFFFFFF;
  }

  std::string display_;
  TempFolder folder_;
  WindowRecord* window_ = nullptr;
  ListHandle list_ = nullptr;
};

// Compares channel by channel with a tolerance of 8 each way: 0x92F857 and 0x9AF04F are near,
// while 0x9B in the top channel is not. The channels are subtracted as ints so that a negative
// difference stays negative.
bool Near(uint32_t a, uint32_t b) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > 8 || d < -8) return false;
  }
  return true;
}

TEST_F(XvfbLists, WheelStepsScrollAndClicksSelectByTheModifiers) {
  const Rect content{100, 100, 340, 400};
  window_ = NewCWindow(nullptr, &content, nullptr, true, 0, kFrontmost, false, 0);
  ASSERT_NE(window_, nullptr);
  SetPortWindowPort(window_);
  const Rect view{10, 10, 10 + 10 * kRowHeight, 210};
  const Rect bounds{0, 0, 0, 1};
  ASSERT_EQ(LNew(&view, &bounds, Point{kRowHeight, 0}, nullptr, window_, true, false, false, true, &list_), noErr);
  LAddRow(200, 0, list_);
  for (int16_t r = 0; r < 200; ++r) {
    const std::string text = "Row " + std::to_string(r);
    LSetCell(text.data(), static_cast<int32_t>(text.size()), Cell{r, 0}, list_);
  }
  RedrawList(list_);
  // X refuses the input focus to a window that is not viewable, so the focus command below has to
  // wait for this.
  ASSERT_TRUE(RunUntil([&] { return Mapped(window_); }, 5000)) << "window not mapped";
  char id[32];
  std::snprintf(id, sizeof id, "0x%llx",
                static_cast<unsigned long long>(PlatformX11WindowOf(GetNativePlatformWindow(window_->nativeWindow))));
  Shell(Env() + "xdotool windowfocus " + id);  // the modifier keys go to the focused window

  // Three wheel steps towards the user over the list: three rows down.
  MovePointer(100 + 60, 100 + 60);
  // X reports wheel movement as buttons; button 5 is one step down.
  Shell(Env() + "xdotool click --repeat 3 --delay 30 5");
  EXPECT_TRUE(RunUntil([&] { return (*list_)->visible.top == 3; }, 4000)) << "top " << (*list_)->visible.top;
  EXPECT_EQ(GetControl32BitValue((*list_)->vScroll), 3);

  ClickRow(5, nullptr);
  EXPECT_TRUE(RunUntil([&] { return Selected() == std::vector<int>{5}; }, 4000));
  // Ctrl plays the part of the command key in the list's rules: row 7 joins row 5.
  ClickRow(7, "ctrl");
  EXPECT_TRUE(RunUntil([&] { return Selected() == std::vector<int>{5, 7}; }, 4000));
  // Shift extends from the first selected row, 5, so 6 and 8 are filled in.
  ClickRow(9, "shift");
  EXPECT_TRUE(RunUntil([&] { return Selected() == std::vector<int>{5, 6, 7, 8, 9}; }, 4000));

  // A selected row is drawn highlighted on the screen, an unselected one not.
  const Point selected = RowPoint(6), plain = RowPoint(11);
  uint32_t shown = 0;
  // Rows 3 to 12 are in view, so rows 6 and 11 are both on the screen. Either of two highlight
  // colours is accepted, and the last pixel read is kept for the failure message. The extra 100
  // pixels move the sample clear of the row's text.
  EXPECT_TRUE(RunUntil([&] {
    shown = ScreenPixel(selected.h + 100, selected.v);
    return Near(shown, 0x92F857) || Near(shown, 0x0058D0);
  }, 4000)) << std::hex << shown;
  const uint32_t other = ScreenPixel(plain.h + 100, plain.v);
  EXPECT_FALSE(Near(other, 0x92F857) || Near(other, 0x0058D0)) << std::hex << other;
}

}  // namespace
