// The menu bar and menus on a real X server (CAVELO_TEST_DISPLAY, started by
// scripts/test). A menu is tracked inside GetNextEvent, so the clicks and
// keys are sent by xdotool in the background before the loop runs, and the
// menus' own notification (queued on every tracking pass) looks at the
// screen while the menu is open. Without a test display everything skips.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/graphics_init.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/layer_startup.h"
#include "ui/menus/menu_bar.h"
#include "ui/menus/menu_manager.h"
#include "ui/menus/menu_tracking.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

#ifndef CAVELO_TEST_FIXTURES
// The fixture folder falls back to the working directory, so the references are then looked up
// under ./xvfb/.
#define CAVELO_TEST_FIXTURES "."
#endif

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;
using xvfb_tools::Image;
using xvfb_tools::ReadPng;

using Clock = std::chrono::steady_clock;

// Compares the three low bytes one at a time and ignores the top one, so the opaque alpha added to
// the crops makes no difference. With the default tolerance 0x102030 matches 0x102038 (a
// difference of 8) but not 0x102039 (9).
bool Close(uint32_t a, uint32_t b, int tolerance = 8) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

// Every tracking pass of a menu calls this (the menu's 'menu' notification).
std::function<void(MenuHandle)> gOnPass;
// The event's target is the menu being tracked. The hook runs inside GetNextEvent or
// PopUpMenuSelect, while the test body is still waiting for that call to return.
OSStatus OnTrackingPass(EventRef* event, Collection, void*) {
  if (gOnPass) gOnPass(static_cast<MenuHandle>(event->target));
  return 0;
}

// Builds a fresh bar with three menus for every test and waits until its window is mapped. Tests
// send input with Send, pump the layer with RunUntil, look at open menus through gOnPass and read
// the outcome from the events collected in taken_.
class XvfbMenus : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    // An empty variable counts as unset.
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the menu tests need " << tool << " (scripts/install-deps installs it)";
    display_ = display;
    // Both variables are set, replacing inherited values, before the platform opens its display;
    // xdotool and the other tools get the same display through Env().
    setenv("DISPLAY", display, 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(PlatformInitWindows()) << "cannot open the test display " << display;
    ASSERT_TRUE(InitGraphicsLayer());
    PlatformSetScreensForTesting(nullptr, -1);
    RebuildScreenList();
    InitWindowManager();
    InstallLayerEventHost();
    ResetEventQueue();
    InitMenus();
    InitMenuDrawing();
    ResetMenuTrackingForTesting();
    InitMenuDrawing();
    // Parks the pointer far from the bar, so that no title lies under it when a test starts.
    MovePointer(1270, 790);
    // The titles appear in the order of these calls: the arrow key test relies on Right leading
    // from File to Edit.
    app_ = Menu(128, "Cavelo", "About Cavelo");
    // Semicolons separate the items, a slash gives the next character as the command key, and a
    // lone dash is a divider that still takes a number. So Close is item 2 and Print item 4 here,
    // and Cut is item 3 in the Edit menu.
    file_ = Menu(129, "File", "/OOpen;/WClose;-;/PPrint");
    edit_ = Menu(130, "Edit", "/ZUndo;-;/XCut;/CCopy");
    DrawMenuBar();
    ASSERT_NE(BarXId(), 0u);
    // The X server maps the window asynchronously, so having an id is not enough for screenshots
    // and clicks to find the bar.
    ASSERT_TRUE(RunUntil([&] { return Viewable(BarXId()); }, 4000)) << "the bar window is not mapped";
  }
  void TearDown() override {
    // The hooks capture locals of the test body by reference, and those are gone by now. Clearing
    // the hook first keeps a later step from calling it. GoogleTest runs TearDown after a skip or
    // a failed SetUp too, so the calls below can also run when little or nothing was set up.
    gOnPass = nullptr;
    DisposeMenuBarForTesting();
    ResetMenusForTesting();
    ResetMenuTrackingForTesting();
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
  }

  static MenuHandle Menu(int16_t id, const char* title, const char* items) {
    MenuHandle m = NewMenu(id, title);
    AppendMenu(m, items);
    for (int16_t i = 1; i <= CountMenuItems(m); ++i) CalcMenuItemSize(m, i);
    InsertMenu(m, 0);
    // Subscribes the menu's own properties to its tracking notification, so one handler serves all
    // the menus and tells them apart by the event's target.
    static const EventTypeSpec kPass{static_cast<uint32_t>(MakeTag("menu")), 6};
    InstallEventHandler(GetMenuProperties(m), OnTrackingPass, 1, &kPass, nullptr, nullptr);
    return m;
  }

  std::string Env() const { return "DISPLAY=" + display_ + " "; }

  // Waits until the server reports the new position, so a click sent next lands there. After 200
  // polls it returns without failing the test.
  void MovePointer(int x, int y) {
    Shell(Env() + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    // The closing space stops a prefix match on a longer number: "y:11 " does not match "y:110 ".
    const std::string want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
    for (int i = 0; i < 200; ++i) {
      if (Shell(Env() + "xdotool getmouselocation").rfind(want, 0) == 0) return;
      usleep(10000);
    }
  }
  // xdotool in the background: the loop below takes what it sends.
  void Send(const std::string& commands) { Shell(Env() + "xdotool " + commands + " >/dev/null 2>&1 &"); }

  // Pumps events until the condition holds or the time is up. An open menu is tracked inside
  // GetNextEvent, so during that time neither the condition nor the deadline is checked and a call
  // can last longer than its limit. Events add up in taken_ across calls.
  bool RunUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      if (GetNextEvent(everyEvent, &e) && e.what != nullEvent) taken_.push_back(e);
      FlushWindowContents();
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    // One last check catches a condition that came true during the final wait.
    return done();
  }
  // Returns the messages of all menu events taken so far. A message holds the menu id in its upper
  // 16 bits and the item number below: menu 129, item 2 gives 129 * 65536 + 2 = 8454146.
  std::vector<uint64_t> MenuEvents() const {
    std::vector<uint64_t> out;
    for (const EventRecord& e : taken_)
      if (e.what == kMenuCommandEvent) out.push_back(e.message);
    return out;
  }

  uint64_t BarXId() const { return PlatformX11WindowOf(PlatformWindowFromId(GetMenuBarNativeWindowId())); }
  // When xwininfo fails, for example on a window that is gone, its output lacks the word and the
  // answer is false.
  bool Viewable(uint64_t id) {
    char command[160];
    std::snprintf(command, sizeof command, "xwininfo -id 0x%llx 2>/dev/null", static_cast<unsigned long long>(id));
    return Shell(Env() + command).find("IsViewable") != std::string::npos;
  }
  // Captures the root window, so pixels are addressed in screen coordinates and pop-up windows are
  // included. Each shot overwrites the one before.
  Image Screenshot() {
    const std::string path = folder_.File("screen.png");
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    return ReadPng(path);
  }
  // The tests use this rectangle directly as screen coordinates, which holds as long as the bar
  // starts at the screen's top left corner.
  static Rect TitleOf(MenuHandle m) { return (*m)->nativeMenu->titleRect; }
  static std::string Centre(const Rect& r) {
    return std::to_string((r.left + r.right) / 2) + " " + std::to_string((r.top + r.bottom) / 2);
  }
  // A document window with the keyboard, so keys reach the layer while the
  // pop-up menu windows (which take no focus) are open.
  WindowRecord* FocusedDocument() {
    const Rect content{500, 300, 700, 700};
    WindowRecord* w = NewCWindow(nullptr, &content, nullptr, true, 0, kFrontmost, false, 0);
    if (!w) return nullptr;
    // The colour and the painting below act on the current port, so it has to be this window's.
    SetPortWindowPort(w);
    const RGBColor grey{0x8000, 0x8000, 0x8000};
    RGBForeColor(&grey);
    PaintRect(&w->port.PortRect);
    FlushWindowContents();
    const uint64_t id = PlatformX11WindowOf(GetNativePlatformWindow(w->nativeWindow));
    // X refuses the input focus to a window that is not viewable, so the mapping has to be awaited
    // before xdotool sets the focus.
    RunUntil([&] { return Viewable(id); }, 4000);
    char command[96];
    std::snprintf(command, sizeof command, "xdotool windowfocus --sync 0x%llx", static_cast<unsigned long long>(id));
    Shell(Env() + command + " >/dev/null 2>&1");
    return w;
  }

  std::string display_;
  TempFolder folder_;
  std::vector<EventRecord> taken_;
  MenuHandle app_ = nullptr, file_ = nullptr, edit_ = nullptr;
};

TEST_F(XvfbMenus, TheBarShowsItsTitlesAsTheReviewedReference) {
  constexpr int kWidth = 200, kHeight = 22;
  Image shot;
  ASSERT_TRUE(RunUntil([&] {
    shot = Screenshot();
    // Samples the point (500, 5), to the right of the titles: while it is nearly black the bar has
    // not been painted.
    return !Close(shot.At(kWidth + 300, 5), 0x000000);
  }, 4000)) << "the bar is not drawn";
  std::vector<uint32_t> crop;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) crop.push_back(0xFF000000u | shot.At(x, y));
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/menu-bar-200x22.png";
  // In update mode the crop becomes the new reference, and the comparison below then reads back
  // what was just written.
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.data()), kWidth, kHeight,
                                 kWidth * 4));
  }
  const Image expected = ReadPng(reference);
  ASSERT_EQ(expected.width, kWidth) << reference;
  ASSERT_EQ(expected.height, kHeight);
  int bad = 0;
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      bad += Close(crop[static_cast<size_t>(y) * kWidth + x], expected.At(x, y), 24) ? 0 : 1;
  // Up to 88 of the 4400 pixels may differ by more than 24 in some channel.
  EXPECT_LE(bad, kWidth * kHeight / 50) << "pixels that differ from the reference (glyph edges may vary a little)";
  // The titles are text: each title's box holds pixels unlike the bar's own.
  for (MenuHandle m : {app_, file_, edit_}) {
    const Rect t = TitleOf(m);
    // The background is sampled just inside the title's left edge, near the top, and the ink is
    // counted 4 pixels in from the box's edges to keep clear of its border.
    const uint32_t background = shot.At(t.left + 1, 2);
    int ink = 0;
    for (int y = t.top + 4; y < t.bottom - 4; ++y)
      for (int x = t.left + 4; x < t.right - 4; ++x) ink += Close(shot.At(x, y), background, 40) ? 0 : 1;
    EXPECT_GT(ink, 10) << (*m)->title << " shows no text";
  }
}

// The alert beep's flash: every title of the bar turns highlighted, then
// back. The highlighted bar is a reviewed reference; the one after the
// second flash is the plain bar's.
TEST_F(XvfbMenus, AFlashOfTheWholeBarHighlightsEveryTitleAndTheNextOneUndoesIt) {
  constexpr int kWidth = 200, kHeight = 22;
  auto crop = [&](const Image& shot) {
    std::vector<uint32_t> out;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) out.push_back(0xFF000000u | shot.At(x, y));
    return out;
  };
  auto differing = [&](const std::vector<uint32_t>& pixels, const std::string& reference) {
    const Image expected = ReadPng(reference);
    // A reference of the wrong size counts as 4400 differing pixels, which fails the limit of 88
    // and avoids reading outside the image.
    if (expected.width != kWidth || expected.height != kHeight) return kWidth * kHeight;
    int bad = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x)
        bad += Close(pixels[static_cast<size_t>(y) * kWidth + x], expected.At(x, y), 24) ? 0 : 1;
    return bad;
  };
  const std::string plain = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/menu-bar-200x22.png";
  const std::string flashed = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/menu-bar-flashed-200x22.png";
  ASSERT_TRUE(RunUntil([&] { return differing(crop(Screenshot()), plain) <= kWidth * kHeight / 50; }, 4000))
      << "the bar is not drawn";
  FlashMenuById(0);
  std::vector<uint32_t> shot;
  // The result is not checked here: if the bar never changes by more than 440 pixels, the last
  // shot is kept and the comparison with the flashed reference decides.
  RunUntil([&] {
    shot = crop(Screenshot());
    return differing(shot, plain) > kWidth * kHeight / 10;
  }, 4000);
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(flashed.c_str(), reinterpret_cast<const uint8_t*>(shot.data()), kWidth, kHeight,
                                 kWidth * 4));
  }
  EXPECT_LE(differing(shot, flashed), kWidth * kHeight / 50) << "the highlighted bar differs from its reference";
  FlashMenuById(0);
  EXPECT_TRUE(RunUntil([&] { return differing(crop(Screenshot()), plain) <= kWidth * kHeight / 50; }, 4000))
      << "the second flash did not bring the plain bar back";
}

TEST_F(XvfbMenus, AClickOpensThePullDownAndClickingAnItemPostsItsMenuEvent) {
  const Rect title = TitleOf(file_);
  // Lays the menu out before it opens, so that the item rectangles can be read. They are relative
  // to the menu: an item spanning 18 to 36 vertically has its centre at 22 + 27 = 49 on the
  // screen.
  CalcMenuSize(file_, 22);
  const Rect close = GetMenuItemPtr(file_, 2)->itemRect;  // in the menu, which opens at (title.left, 22)
  const int itemX = title.left + (close.left + close.right) / 2, itemY = 22 + (close.top + close.bottom) / 2;
  bool shown = false;
  uint32_t inside = 0;
  gOnPass = [&](MenuHandle m) {
    // Stops taking screenshots once the menu has been seen, and skips passes that come before its
    // window exists.
    if (shown || m != file_ || !(*m)->popupWindow) return;
    const Image shot = Screenshot();
    // Samples 6 pixels above the item's centre, to hit the menu's background and not the text.
    inside = shot.At(itemX, itemY - 6);
    shown = !Close(inside, 0x000000) && (*m)->popupWindow->windowClass == 10;
  };
  MovePointer((title.left + title.right) / 2, 11);
  // The first click opens the menu, which stays open after the release. The pauses leave time for
  // tracking passes, and so for the screenshot, before the second click chooses.
  Send("click 1 sleep 0.6 mousemove " + std::to_string(itemX) + " " + std::to_string(itemY) +
       " sleep 0.4 click 1");
  EXPECT_TRUE(RunUntil([&] { return !MenuEvents().empty(); }, 5000)) << "no menu event";
  EXPECT_EQ(MenuEvents(), (std::vector<uint64_t>{(129u << 16) | 2}));
  EXPECT_TRUE(shown) << "the pull-down was not on the screen below its title";
  EXPECT_EQ(MenuWindowList, nullptr) << "the pull-down is gone";
  EXPECT_FALSE(IsMenuTracking());
}

TEST_F(XvfbMenus, PressingOnATitleAndSlidingToAnotherTracksItsMenuAndTheReleaseChooses) {
  const Rect file = TitleOf(file_), edit = TitleOf(edit_);
  CalcMenuSize(edit_, 22);
  const Rect cut = GetMenuItemPtr(edit_, 3)->itemRect;
  const int itemX = edit.left + (cut.left + cut.right) / 2, itemY = 22 + (cut.top + cut.bottom) / 2;
  std::vector<MenuHandle> tracked;
  // Repeated passes of one menu are recorded once, so the list shows the changes between menus;
  // going back to File would add a third entry.
  gOnPass = [&](MenuHandle m) {
    if (tracked.empty() || tracked.back() != m) tracked.push_back(m);
  };
  MovePointer((file.left + file.right) / 2, 11);
  // The button stays down from the File title to the Cut item, so the release makes the choice.
  Send("mousedown 1 sleep 0.5 mousemove " + std::to_string((edit.left + edit.right) / 2) + " 11 sleep 0.4 mousemove " +
       std::to_string(itemX) + " " + std::to_string(itemY) + " sleep 0.4 mouseup 1");
  EXPECT_TRUE(RunUntil([&] { return !MenuEvents().empty(); }, 5000)) << "no menu event";
  EXPECT_EQ(MenuEvents(), (std::vector<uint64_t>{(130u << 16) | 3}));
  EXPECT_EQ(tracked, (std::vector<MenuHandle>{file_, edit_}));
}

TEST_F(XvfbMenus, TheArrowKeysMoveBetweenTitlesAndReturnChooses) {
  ASSERT_NE(FocusedDocument(), nullptr);
  std::vector<MenuHandle> tracked;
  gOnPass = [&](MenuHandle m) {
    if (tracked.empty() || tracked.back() != m) tracked.push_back(m);
  };
  MovePointer((TitleOf(file_).left + TitleOf(file_).right) / 2, 11);
  // Right switches from File to Edit, Down selects its first item, Undo, and Return chooses it,
  // hence item 1 below.
  Send("click 1 sleep 0.5 key Right sleep 0.3 key Down sleep 0.2 key Return");
  EXPECT_TRUE(RunUntil([&] { return !MenuEvents().empty(); }, 5000)) << "no menu event";
  EXPECT_EQ(MenuEvents(), (std::vector<uint64_t>{(130u << 16) | 1}));
  EXPECT_EQ(tracked, (std::vector<MenuHandle>{file_, edit_}));
}

TEST_F(XvfbMenus, EscapeClosesThePullDownWithoutAChoice) {
  ASSERT_NE(FocusedDocument(), nullptr);
  int passes = 0;
  gOnPass = [&](MenuHandle) { ++passes; };
  MovePointer((TitleOf(edit_).left + TitleOf(edit_).right) / 2, 11);
  Send("click 1 sleep 0.5 key Down sleep 0.2 key Escape");
  // Before the click arrives nothing is tracked and no menu window is open, so without the count
  // of passes the condition would hold at once.
  EXPECT_TRUE(RunUntil([&] { return passes > 0 && !IsMenuTracking() && MenuWindowList == nullptr; }, 5000));
  // The condition is never true, so this keeps pumping for 400 ms and gives a late menu event the
  // chance to show up.
  RunUntil([] { return false; }, 400);
  EXPECT_TRUE(MenuEvents().empty());
  EXPECT_GT(passes, 0) << "the menu was never tracked";
}

TEST_F(XvfbMenus, APopUpNearTheRightEdgeEndsInsideTheScreen) {
  ASSERT_NE(FocusedDocument(), nullptr);
  // This menu is not inserted in the bar, so the test installs the notification itself and
  // disposes of the menu at the end.
  MenuHandle zoom = NewMenu(300, "Zoom");
  AppendMenu(zoom, "50 %;100 %;200 %;Fit the page width");
  static const EventTypeSpec kPass{static_cast<uint32_t>(MakeTag("menu")), 6};
  InstallEventHandler(GetMenuProperties(zoom), OnTrackingPass, 1, &kPass, nullptr, nullptr);
  Rect screen{};
  GetMainScreenVisibleRect(&screen);
  int32_t left = 0, top = 0, width = 0, height = 0;
  Rect content{};
  bool measured = false;
  gOnPass = [&](MenuHandle m) {
    if (measured || !(*m)->popupWindow) return;
    // Takes both the content rectangle and the platform's outer frame while the menu is open,
    // since the window is gone once the selection returns.
    GetWindowContentRect((*m)->popupWindow, &content);
    measured = PlatformGetWindowFrame(GetNativePlatformWindow((*m)->popupWindow->nativeWindow), &left, &top, &width,
                                      &height);
  };
  // Sent first because PopUpMenuSelect does not return until the menu closes; the pause lets the
  // menu open and be measured before Escape ends it.
  Send("sleep 0.6 key Escape");
  // Asks for a left edge 5 pixels from the screen's right side, where a menu over 40 pixels wide
  // cannot fit. With a right edge of 1280 the request is 1275, and the content has to end at 1278.
  // Zero means nothing was chosen.
  EXPECT_EQ(PopUpMenuSelect(zoom, 400, static_cast<int16_t>(screen.right - 5), 2), 0);
  ASSERT_TRUE(measured);
  EXPECT_GT(width, 40);
  EXPECT_EQ(content.right, screen.right - 2) << "the menu 2 pixels inside the right edge";
  EXPECT_LE(left + width, screen.right) << "its window, frame included, on the screen";
  EXPECT_GE(left, screen.left);
  DisposeMenu(zoom);
}

}  // namespace
