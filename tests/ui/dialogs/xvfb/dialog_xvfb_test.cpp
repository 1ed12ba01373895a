// Dialogs on a real X server (CAVELO_TEST_DISPLAY, started by scripts/test).
// ModalDialog runs its own loop, so xdotool's clicks and keys are sent in
// the background first; a filter ends any run that outlives its deadline,
// so a lost event fails the test instead of hanging it. Without a test
// display everything skips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/resources/resource_file.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_init.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/layer_startup.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

#ifndef CAVELO_TEST_FIXTURES
// The fallbacks let the file compile where the build names no fixture folders; the paths are then
// relative to the working directory.
#define CAVELO_TEST_FIXTURES "."
#endif
#ifndef CAVELO_DIALOG_FIXTURES
#define CAVELO_DIALOG_FIXTURES "."
#endif

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;
using xvfb_tools::Image;
using xvfb_tools::ReadPng;

using Clock = std::chrono::steady_clock;

// Compares the three low bytes one by one and ignores the alpha byte at the top. 0x2030A0 and
// 0x2838B8 are close, being 8, 8 and 24 apart; a single channel 25 apart is enough to fail.
bool Close(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Ends a run that outlived its deadline with item -2.
Clock::time_point gDeadline;
// What the standard filter handles is returned at once; only the calls it declines reach the flush
// and the deadline check. The flush is here because ModalDialog keeps control for the whole run,
// so the test cannot put drawing on the screen itself.
bool DeadlineFilter(DialogRecord* dialog, EventRecord* event, int16_t* itemHit) {
  if (StandardDialogFilter(dialog, event, itemHit)) return true;
  FlushWindowContents();
  if (Clock::now() > gDeadline) {
    *itemHit = -2;
    return true;
  }
  return false;
}

// The user item of the test dialog: a filled square in dark blue.
void DrawUserItem(WindowRecord* window, int16_t item) {
  Rect r{};
  GetDialogItemBounds(AsDialog(window), item, &r);
  // The channels have 16 bits; their high bytes make the 0x2030A0 that the reference test waits
  // for.
  const RGBColor blue{0x2000, 0x3000, 0xA000};
  RGBForeColor(&blue);
  PaintRect(&r);
  // Replaces the blue, which would otherwise stay the foreground colour for whatever is drawn
  // next.
  ForeColor(33);
}

// Opens the test dialog anew for each test. A test runs it with RunWith or handles events itself
// with Pump, and finds its targets with ItemRect. TearDown runs even when SetUp skips or fails
// half way, so it checks dialog_ and fixture_, which then still have their initial values.
class XvfbDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the dialog tests need " << tool << " (scripts/install-deps installs it)";
    display_ = display;
    // SDL picks its video driver from the environment when video starts, so both variables are set
    // before PlatformInitWindows.
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformInitWindows()) << "cannot open the test display " << display;
    ASSERT_TRUE(InitGraphicsLayer());
    PlatformSetScreensForTesting(nullptr, -1);
    RebuildScreenList();
    InitWindowManager();
    InstallLayerEventHost();
    ResetEventQueue();
    InitDialogs();
    MovePointer(1270, 790);
    fixture_ = OpenResFileAtPath(CAVELO_DIALOG_FIXTURES "/test-dialog.rsr");
    ASSERT_GT(fixture_, 0) << "the compiled test dialog resource";
    dialog_ = GetNewDialog(4000, nullptr, kFrontmost);
    ASSERT_NE(dialog_, nullptr);
    // The user item's handle is its drawing procedure, an address that a resource cannot hold, so
    // it is set once the dialog is loaded. DrawDialog comes after it so that the first drawing
    // already shows the square.
    SetDialogItem(dialog_, 7, 0, reinterpret_cast<Handle>(DrawUserItem), ItemRect(7, false));
    SelectWindow(GetDialogWindow(dialog_));
    DrawDialog(dialog_);
    FlushWindowContents();
    // The X server maps a window some time after it is asked to, and clicks or keys sent before
    // that could miss the dialog.
    ASSERT_TRUE(Pump([&] { return Mapped(); }, 5000)) << "dialog not mapped";
  }
  void TearDown() override {
    if (dialog_) DisposeDialog(dialog_);
    if (fixture_ > 0) CloseResFile(fixture_);
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
  }

  std::string Env() const { return "DISPLAY=" + display_ + " "; }

  // Asks for the pointer's place until the server reports the wanted one, at most 200 times with
  // 10 ms between. The blank that ends the wanted text keeps y:79 from matching y:790. If the
  // pointer never arrives, it returns without an error.
  void MovePointer(int x, int y) {
    Shell(Env() + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    const std::string want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
    for (int i = 0; i < 200; ++i) {
      if (Shell(Env() + "xdotool getmouselocation").rfind(want, 0) == 0) return;
      usleep(10000);
    }
  }

  // Events are taken and dropped here; what counts is the work done while fetching them. The check
  // after the loop still accepts a condition that came true during the last wait.
  bool Pump(const std::function<bool()>& done, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      GetNextEvent(everyEvent, &e);
      FlushWindowContents();
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    return done();
  }

  std::string XId() const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx",
                  static_cast<unsigned long long>(
                      PlatformX11WindowOf(GetNativePlatformWindow(GetDialogWindow(dialog_)->nativeWindow))));
    return id;
  }
  bool Mapped() {
    return Shell(Env() + "xwininfo -id " + XId() + " 2>/dev/null").find("IsViewable") != std::string::npos;
  }

  // An item's rectangle, local or on the screen.
  const Rect* ItemRect(int16_t item, bool global) {
    // The result points to rect_, which the next call overwrites, so a caller that needs it longer
    // copies it. For the screen the content's corner is added: an item at left 20 in content that
    // starts at 100 gives 120.
    GetDialogItemBounds(dialog_, item, &rect_);
    if (global) {
      Rect content{};
      GetWindowContentRect(GetDialogWindow(dialog_), &content);
      OffsetRect(&rect_, content.left, content.top);
    }
    return &rect_;
  }

  // Sends the xdotool commands in the background, then runs the dialog.
  int16_t RunWith(const std::string& xdotool, int milliseconds = 3000) {
    // The & makes Shell return at once. The commands begin with a sleep, so that ModalDialog is
    // already running when the click or key arrives.
    Shell(Env() + "xdotool " + xdotool + " >/dev/null 2>&1 &");
    gDeadline = Clock::now() + std::chrono::milliseconds(milliseconds);
    // Stays -1 if ModalDialog sets no item, which tells that case from the deadline's -2.
    int16_t item = -1;
    ModalDialog(DeadlineFilter, &item);
    return item;
  }

  // Takes the whole root window, so its pixels are addressed by screen coordinates, as ItemRect
  // gives them with global set.
  Image Screenshot() {
    const std::string path = folder_.File("screen.png");
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    return ReadPng(path);
  }

  std::string display_;
  TempFolder folder_;
  int16_t fixture_ = 0;
  DialogRecord* dialog_ = nullptr;
  Rect rect_{};
};

TEST_F(XvfbDialogs, ClickOnOkReturnsItemOneAndTheKeysTheirItems) {
  const Rect ok = *ItemRect(1, true);
  const int x = (ok.left + ok.right) / 2, y = (ok.top + ok.bottom) / 2;
  EXPECT_EQ(RunWith("sleep 0.2 mousemove --sync " + std::to_string(x) + " " + std::to_string(y) + " click 1"), 1)
      << "a click on OK";
  MovePointer(1270, 790);
  EXPECT_EQ(RunWith("sleep 0.2 windowfocus --sync " + XId() + " key Return"), 1) << "Return: the default item";
  EXPECT_EQ(RunWith("sleep 0.2 windowfocus --sync " + XId() + " key Escape"), 2) << "Escape: the cancel item";
}

TEST_F(XvfbDialogs, TabMovesBetweenTheEditItems) {
  ASSERT_EQ(GetDialogKeyboardFocusItem(dialog_), 5);
  // Tab does not end the run; the Return after it does.
  EXPECT_EQ(RunWith("sleep 0.2 windowfocus --sync " + XId() + " key Tab key Return"), 1);
  // The focus outlives the run, so the next one starts at item 6.
  EXPECT_EQ(GetDialogKeyboardFocusItem(dialog_), 6);
  EXPECT_EQ(RunWith("sleep 0.2 windowfocus --sync " + XId() + " key shift+Tab key Tab key Tab key Return"), 1);
  EXPECT_EQ(GetDialogKeyboardFocusItem(dialog_), 5) << "6, back to 5, on to 6, wrapping to 5";
}

TEST_F(XvfbDialogs, ShowsItsItemsLikeTheReviewedReference) {
  // The dialog's content on the screen against the reference, with room for
  // small differences of the text's antialiasing.
  Rect content{};
  GetWindowContentRect(GetDialogWindow(dialog_), &content);
  const int w = content.right - content.left, h = content.bottom - content.top;
  Image shot;
  // A flush does not mean that the pixels have arrived, so screenshots are repeated until a point
  // 5 pixels inside the user item is blue. The last one taken is the one compared below.
  ASSERT_TRUE(Pump([&] {
    shot = Screenshot();
    const Rect user = *ItemRect(7, true);
    return Close(shot.At(user.left + 5, user.top + 5), 0x2030A0);
  }, 4000)) << "the user item's square reached the screen";
  // Row by row, with the alpha byte set to full so that a reference written from it is opaque.
  std::vector<uint32_t> crop;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) crop.push_back(0xFF000000u | shot.At(content.left + x, content.top + y));
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/dialog-items-320x180.png";
  // With the variable set, the reference is first written from this very screenshot, so such a run
  // records the picture rather than testing it.
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.data()), w, h, w * 4));
  }
  const Image expected = ReadPng(reference);
  ASSERT_EQ(expected.width, w) << reference;
  ASSERT_EQ(expected.height, h);
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bad += Close(crop[static_cast<size_t>(y) * w + x], expected.At(x, y)) ? 0 : 1;
  // For 320 x 180 the limit is 576: 575 differing pixels pass, 576 do not.
  EXPECT_LT(bad, w * h / 100) << "pixels that differ from the reference";
}

}  // namespace
