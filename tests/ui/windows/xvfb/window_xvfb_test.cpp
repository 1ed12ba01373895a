// Windows on a real X server: the test display that scripts/test starts
// (Xvfb), named by CAVELO_TEST_DISPLAY. Clicks and drags come from xdotool,
// the stacking from xwininfo, screenshots from ImageMagick's import. Without
// a test display every test here is skipped.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "foundation/host/app_settings.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/graphics_init.h"
#include "platform/platform_events.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/events/dropped_files.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/high_level_events.h"
#include "ui/layer_startup.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"
#include "themes/loading/theme_folders.h"
#include "themes/test_skin.h"
#include "themes/theme_manager.h"
#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"

#ifndef CAVELO_TEST_FIXTURES
#define CAVELO_TEST_FIXTURES "."
#endif

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;
using xvfb_tools::Image;
using xvfb_tools::ReadPng;

using Clock = std::chrono::steady_clock;

bool Close(uint32_t a, uint32_t b, int tolerance = 8) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

class XvfbWindows : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the window tests need " << tool << " (scripts/install-deps installs it)";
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
    MovePointer(1270, 790);
  }
  void TearDown() override {
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
  }

  std::string Env() const { return "DISPLAY=" + display_ + " "; }

  // xdotool's --sync waits for a move, so a move to where the pointer is
  // already would wait for its timeout: move, then poll the position.
  void MovePointer(int x, int y) {
    Shell(Env() + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    const std::string want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
    for (int i = 0; i < 200; ++i) {
      if (Shell(Env() + "xdotool getmouselocation").rfind(want, 0) == 0) return;
      usleep(10000);
    }
  }

  // A window of one colour, its whole port copied to the screen.
  WindowRecord* Painted(int16_t procID, Rect content, RGBColor colour) {
    WindowRecord* w = NewCWindow(nullptr, &content, nullptr, true, procID, kFrontmost, false, 0);
    if (!w) return nullptr;
    SetPortWindowPort(w);
    RGBForeColor(&colour);
    PaintRect(&w->port.PortRect);
    FlushWindowContents();
    return w;
  }

  // Pumps, flushes and answers events like a main loop until done() or the
  // time is up: a content click selects, a title-strip press drags.
  bool RunUntil(const std::function<bool()>& done, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      const bool got = GetNextEvent(everyEvent, &e);
      if (got && e.what != nullEvent) taken_.push_back(e);
      if (got && e.what == mouseDown) {
        WindowRecord* w = nullptr;
        const int16_t part = FindWindow(e.where, &w);
        parts_.push_back(part);
        if (part == inContent) {
          SelectWindow(w);
          ActivateWindow(w);
        } else if (part == inDrag) {
          ActivateWindow(w);
          DragWindow(w, e.where, nullptr);
        }
      }
      FlushWindowContents();
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    return done();
  }

  // The X server's own stacking of our windows' ids, front first.
  std::vector<uint64_t> XStacking(const std::vector<WindowRecord*>& ours) {
    const std::string tree = Shell(Env() + "xwininfo -root -children 2>/dev/null");
    std::vector<uint64_t> ids;
    const char* p = tree.c_str();
    while ((p = std::strstr(p, "0x"))) {
      const uint64_t id = std::strtoull(p, nullptr, 16);
      for (WindowRecord* w : ours)
        if (PlatformX11WindowOf(GetNativePlatformWindow(w->nativeWindow)) == id) ids.push_back(id);
      p += 2;
    }
    // xwininfo lists the children from the top of the stack down.
    return ids;
  }
  static std::vector<uint64_t> IdsOf(const std::vector<WindowRecord*>& windows) {
    std::vector<uint64_t> ids;
    for (WindowRecord* w : windows) ids.push_back(PlatformX11WindowOf(GetNativePlatformWindow(w->nativeWindow)));
    return ids;
  }
  static std::vector<WindowRecord*> Order() {
    std::vector<WindowRecord*> out;
    for (WindowRecord* w = WindowList; w; w = w->nextWindow) out.push_back(w);
    return out;
  }
  bool Mapped(WindowRecord* w) {
    const uint64_t id = PlatformX11WindowOf(GetNativePlatformWindow(w->nativeWindow));
    char command[160];
    std::snprintf(command, sizeof command, "xwininfo -id 0x%llx 2>/dev/null", static_cast<unsigned long long>(id));
    return Shell(Env() + command).find("IsViewable") != std::string::npos;
  }
  Image Screenshot() {
    const std::string path = folder_.File("screen.png");
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    return ReadPng(path);
  }
  // Waits until the screenshot shows colour at (x, y).
  bool ShownSoon(int x, int y, uint32_t rgb, Image* last) {
    return RunUntil([&] {
      *last = Screenshot();
      return Close(last->At(x, y), rgb);
    }, 4000);
  }

  std::string XId(WindowRecord* w) {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx",
                  static_cast<unsigned long long>(PlatformX11WindowOf(GetNativePlatformWindow(w->nativeWindow))));
    return id;
  }

  std::string display_;
  TempFolder folder_;
  std::vector<EventRecord> taken_;  // every event the loop took, in order
  std::vector<int16_t> parts_;      // FindWindow's part of every mouse-down the loop took
};

constexpr RGBColor kRed{0xFFFF, 0, 0}, kGreen{0, 0xFFFF, 0}, kBlue{0, 0, 0xFFFF};

TEST_F(XvfbWindows, ClicksAndDragsOrderTheWindowsAndTheServerAndScreenAgree) {
  // Contents (top, left, bottom, right): A and B overlap, F floats over both.
  WindowRecord* a = Painted(0, Rect{100, 100, 300, 400}, kRed);
  WindowRecord* b = Painted(0, Rect{200, 250, 400, 550}, kGreen);
  WindowRecord* f = Painted(1057, Rect{150, 350, 260, 480}, kBlue);
  ASSERT_TRUE(a && b && f);
  ASSERT_TRUE(RunUntil([&] { return Mapped(a) && Mapped(b) && Mapped(f); }, 5000)) << "windows not mapped";
  ASSERT_EQ(Order(), (std::vector<WindowRecord*>{f, b, a}));
  EXPECT_TRUE(RunUntil([&] { return XStacking({a, b, f}) == IdsOf({f, b, a}); }, 3000));
  Image shot;
  EXPECT_TRUE(ShownSoon(300, 250, 0x00FF00, &shot)) << "B over A where they meet";
  EXPECT_TRUE(Close(shot.At(400, 220), 0x0000FF)) << "the floating window in front of both";
  EXPECT_TRUE(Close(shot.At(150, 150), 0xFF0000));

  // A click in A's visible content brings A in front of B, not of F.
  MovePointer(150, 150);
  Shell(Env() + "xdotool click 1");
  EXPECT_TRUE(RunUntil([&] { return Order() == std::vector<WindowRecord*>{f, a, b}; }, 4000));
  EXPECT_TRUE(a->hilited);
  EXPECT_FALSE(b->hilited);
  EXPECT_TRUE(RunUntil([&] { return XStacking({a, b, f}) == IdsOf({f, a, b}); }, 3000));
  EXPECT_TRUE(ShownSoon(300, 250, 0xFF0000, &shot)) << "A over B now";
  EXPECT_TRUE(Close(shot.At(400, 220), 0x0000FF)) << "the floating window still in front";

  // A press on B's title bar, a move and a release: B comes forward and moves.
  Rect before{};
  GetWindowContentRect(b, &before);
  MovePointer(500, 192);
  const std::string drag = Env() + "xdotool mousedown 1 sleep 0.2 mousemove --sync 540 220 sleep 0.2 "
                                   "mousemove --sync 580 252 sleep 0.3 mouseup 1 >/dev/null 2>&1 &";
  Shell(drag);
  Rect after{};
  EXPECT_TRUE(RunUntil([&] {
    GetWindowContentRect(b, &after);
    return after.left == before.left + 80 && after.top == before.top + 60 && Order().at(1) == b;
  }, 6000)) << "content at " << after.left << "," << after.top;
  EXPECT_TRUE(RunUntil([&] { return XStacking({a, b, f}) == IdsOf({f, b, a}); }, 3000));
  int32_t x = 0, y = 0;
  PlatformGetWindowFrame(GetNativePlatformWindow(b->nativeWindow), &x, &y, nullptr, nullptr);
  EXPECT_EQ(x, after.left - b->port.StructureInsets[1]);
  EXPECT_EQ(y, after.top - b->port.StructureInsets[0]);
  EXPECT_TRUE(ShownSoon(after.left + 250, after.top + 150, 0x00FF00, &shot)) << "B shown at its new place";
  EXPECT_TRUE(Close(shot.At(350, 280), 0x00FF00)) << "B over A again";
  EXPECT_TRUE(Close(shot.At(400, 220), 0x0000FF));
}

TEST_F(XvfbWindows, AKnownPatternReachesTheScreenThroughTwoDirtyRectangles) {
  // A pop-up menu window (a thin frame): its content is the screen area.
  const Rect content{120, 160, 168, 224};  // 64 x 48 at (160, 120)
  WindowRecord* w = Painted(6, content, RGBColor{0, 0, 0});
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Mapped(w); }, 5000));
  Image shot;
  ASSERT_TRUE(ShownSoon(170, 130, 0x000000, &shot));
  // The pattern goes into the pixels unmarked; only the two marked bands
  // reach the screen, the stripe between them stays black.
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t argb = ((x / 8 + y / 8) % 2) ? 0xFFFFFFFFu : (y < 24 ? 0xFFFF8000u : 0xFF0080FFu);
      std::memcpy(w->port.PixelBase + static_cast<size_t>(y) * w->port.PortBits.rowBytes + x * 4, &argb, 4);
    }
  w->port.DirtyRect = Rect{0, 0, 0, 0};
  for (Rect& r : w->port.DirtyRects) r = Rect{0, 0, 0, 0};
  AddWindowDirtyRect(w, 0, 0, 23, 47);
  AddWindowDirtyRect(w, 40, 0, 63, 47);
  ASSERT_FALSE(EmptyRect(&w->port.DirtyRects[0])) << "two slots in use";
  ASSERT_TRUE(ShownSoon(161, 121, 0xFF8000, &shot));
  EXPECT_TRUE(Close(shot.At(160 + 32, 120 + 30), 0x000000)) << "between the bands nothing was copied";
  EXPECT_TRUE(Close(shot.At(160 + 63, 120 + 47), 0x0080FF));
  // The window's part of the screen against the reviewed reference.
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/pattern-64x48.png";
  std::vector<uint32_t> crop;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) crop.push_back(0xFF000000u | shot.At(160 + x, 120 + y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.data()), 64, 48, 256));
  }
  const Image expected = ReadPng(reference);
  ASSERT_EQ(expected.width, 64) << reference;
  ASSERT_EQ(expected.height, 48);
  int bad = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) bad += Close(crop[static_cast<size_t>(y) * 64 + x], expected.At(x, y)) ? 0 : 1;
  EXPECT_EQ(bad, 0) << "pixels that differ from the reference";
}

// The bounding box of the pixels near `rgb` inside `area` of the image.
Rect FindColour(const Image& image, const Rect& area, uint32_t rgb) {
  Rect box{0, 0, 0, 0};
  bool any = false;
  for (int y = area.top; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) {
      if (!Close(image.At(x, y), rgb, 12)) continue;
      if (!any) box = Rect{static_cast<int16_t>(y), static_cast<int16_t>(x), static_cast<int16_t>(y + 1),
                           static_cast<int16_t>(x + 1)};
      box.top = std::min<int16_t>(box.top, static_cast<int16_t>(y));
      box.left = std::min<int16_t>(box.left, static_cast<int16_t>(x));
      box.bottom = std::max<int16_t>(box.bottom, static_cast<int16_t>(y + 1));
      box.right = std::max<int16_t>(box.right, static_cast<int16_t>(x + 1));
      any = true;
    }
  return box;
}

TEST_F(XvfbWindows, ADocumentFrameDrawsItsTitleBarAndItsPartsAnswerClicks) {
  SetThemeDrawnByHand(true);  // the look the player runs with
  const Rect content{200, 300, 280, 540};  // 240 x 80 at (300, 200)
  WindowRecord* w = NewCWindow(nullptr, &content, "Score", true, 8, kFrontmost, true, 0);  // close, zoom, grow
  ASSERT_NE(w, nullptr);
  const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
  SetPortWindowPort(w);
  RGBForeColor(&white);
  PaintRect(&w->port.PortRect);
  DrawGrowIcon(w);
  ASSERT_TRUE(RunUntil([&] { return Mapped(w); }, 5000));
  Rect frame{};
  GetWindowStructureRect(w, &frame);
  ASSERT_GT(content.top - frame.top, 12) << "a document has a title bar";
  Image shot;
  ASSERT_TRUE(ShownSoon(content.left + 120, content.top + 30, 0xFFFFFF, &shot));

  // The frame against the reviewed reference (the title's antialiased
  // letters may differ a little between font builds).
  const int fw = frame.right - frame.left, fh = frame.bottom - frame.top;
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/document-frame.png";
  std::vector<uint32_t> crop;
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) crop.push_back(0xFF000000u | shot.At(frame.left + x, frame.top + y));
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.data()), fw, fh, fw * 4));
  }
  const Image expected = ReadPng(reference);
  ASSERT_EQ(expected.width, fw) << reference;
  ASSERT_EQ(expected.height, fh);
  int bad = 0;
  for (int y = 0; y < fh; ++y)
    for (int x = 0; x < fw; ++x) bad += Close(crop[static_cast<size_t>(y) * fw + x], expected.At(x, y), 24) ? 0 : 1;
  EXPECT_LE(bad, fw * fh / 100) << "pixels that differ from the reference";

  // The pointer enters the window before the first click (a click that
  // comes with the pointer's entry may bring no mouse-down).
  MovePointer(content.left + 100, content.top + 60);
  RunUntil([] { return false; }, 150);

  // The widgets where they are drawn: a click on each gives its part.
  const Rect bar{frame.top, frame.left, content.top, frame.right};
  const Rect close = FindColour(shot, bar, 0xFF544D), zoom = FindColour(shot, bar, 0x28CA41);
  ASSERT_FALSE(EmptyRect(&close)) << "no close box drawn in the title bar";
  ASSERT_FALSE(EmptyRect(&zoom)) << "no zoom box drawn in the title bar";
  EXPECT_LT(close.right, zoom.left) << "close box first";
  struct Click {
    int x, y;
    int16_t part;
    const char* what;
  } clicks[] = {
      {content.left + 60, content.top + 40, inContent, "content"},
      {(close.left + close.right) / 2, (close.top + close.bottom) / 2, inGoAway, "close box"},
      {(zoom.left + zoom.right) / 2, (zoom.top + zoom.bottom) / 2, inZoomOut, "zoom box"},
      {content.right - 4, content.bottom - 4, inGrow, "grow box"},
      {content.right - 20, (frame.top + content.top) / 2, inDrag, "title bar"},
  };
  for (const Click& c : clicks) {
    parts_.clear();
    MovePointer(c.x, c.y);
    Shell(Env() + "xdotool click 1");
    EXPECT_TRUE(RunUntil([&] { return !parts_.empty(); }, 4000)) << c.what;
    if (!parts_.empty()) {
      EXPECT_EQ(parts_.front(), c.part) << c.what << " at " << c.x << "," << c.y;
    }
  }

  // A press on the title bar drags the window.
  MovePointer(content.right - 20, (frame.top + content.top) / 2);
  Shell(Env() + "xdotool mousedown 1 sleep 0.2 mousemove --sync " + std::to_string(content.right + 20) + " " +
        std::to_string((frame.top + content.top) / 2 + 30) + " sleep 0.3 mouseup 1 >/dev/null 2>&1 &");
  Rect moved{};
  EXPECT_TRUE(RunUntil([&] {
    GetWindowContentRect(w, &moved);
    return moved.left == content.left + 40 && moved.top == content.top + 30;
  }, 6000)) << "content at " << moved.left << "," << moved.top;
  SetThemeDrawnByHand(false);
}

// A window's whole frame as the screen shows it.
struct FrameShot {
  int32_t width = 0, height = 0;
  std::vector<uint32_t> argb;
};
FrameShot CropFrame(const Image& shot, WindowRecord* w) {
  Rect frame{};
  GetWindowStructureRect(w, &frame);
  FrameShot crop{frame.right - frame.left, frame.bottom - frame.top, {}};
  for (int y = frame.top; y < frame.bottom; ++y)
    for (int x = frame.left; x < frame.right; ++x) crop.argb.push_back(0xFF000000u | shot.At(x, y));
  return crop;
}
// Pixels that differ by more than the tolerance; every pixel when the sizes differ.
int64_t Differences(const FrameShot& a, const FrameShot& b, int tolerance) {
  if (a.width != b.width || a.height != b.height) return std::max<int64_t>(1, int64_t{a.width} * a.height);
  int64_t bad = 0;
  for (size_t i = 0; i < a.argb.size(); ++i) bad += Close(a.argb[i], b.argb[i], tolerance) ? 0 : 1;
  return bad;
}
// Compares the crop with the reviewed reference (written instead with
// CAVELO_UPDATE_FIXTURES); at most one pixel in a hundred may differ (the
// titles' antialiased letters).
::testing::AssertionResult MatchesScreenReference(const FrameShot& crop, const std::string& name) {
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/" + name + ".png";
  if (std::getenv("CAVELO_UPDATE_FIXTURES") &&
      !PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.argb.data()), crop.width,
                        crop.height, crop.width * 4))
    return ::testing::AssertionFailure() << "cannot write " << reference;
  const Image expected = ReadPng(reference);
  FrameShot wanted{expected.width, expected.height, expected.argb};
  const int64_t bad = Differences(crop, wanted, 24);
  if (bad <= int64_t{crop.width} * crop.height / 100) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << name << ": " << bad << " pixels differ (" << crop.width << "x"
                                       << crop.height << ", reference " << expected.width << "x"
                                       << expected.height << ")";
}

// Switching themes redraws every window, the one behind too: two document
// windows in the shipped Aqua107 (drawn by hand), then in the test skin,
// then in Aqua107 again, each frame against its reviewed reference.
TEST_F(XvfbWindows, SwitchingThemesRedrawsEveryWindow) {
  TempFolder config;
  ScopedEnv configHome{"XDG_CONFIG_HOME", config.path()};
  ResetApplicationFoldersForTesting();
  ResetThemeFoldersForTesting();
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  InstallLayerThemeHost();
  InstallThemes();
  ASSERT_TRUE(SetThemeDir());
  const std::string skin = std::string(GetThemesFolderPath()) + "TestSkin";
  std::filesystem::create_directories(skin);
  ASSERT_TRUE(test_skin::TestSkin().WriteTheme(skin));
  SetTheme("Aqua107");
  ASSERT_TRUE(IsThemeDrawnByHand());

  const Rect contents[2] = {Rect{140, 100, 240, 360}, Rect{140, 460, 240, 720}};
  WindowRecord* windows[2] = {};
  for (int i = 0; i < 2; ++i) {
    windows[i] = NewCWindow(nullptr, &contents[i], i == 0 ? "Behind" : "In front", true, 8, kFrontmost, true, 0);
    ASSERT_NE(windows[i], nullptr);
    SetPortWindowPort(windows[i]);
    const RGBColor white{0xFFFF, 0xFFFF, 0xFFFF};
    RGBForeColor(&white);
    PaintRect(&windows[i]->port.PortRect);
  }
  ASSERT_TRUE(RunUntil([&] { return Mapped(windows[0]) && Mapped(windows[1]); }, 5000));
  const char* names[2] = {"behind", "front"};
  struct Step {
    const char* theme;
    const char* reference;
  };
  const Step steps[] = {{"Aqua107", "theme-aqua107"}, {"TestSkin", "theme-test-skin"}, {"Aqua107", "theme-aqua107"}};
  FrameShot previous[2];
  for (size_t s = 0; s < std::size(steps); ++s) {
    SetTheme(steps[s].theme);
    ApplyThemeToWindows();
    Image shot;
    FrameShot crops[2];
    // The redraw has reached the screen when both frames differ from the
    // last theme's (the first step: once the content shows).
    RunUntil([&] {
      shot = Screenshot();
      for (int i = 0; i < 2; ++i) crops[i] = CropFrame(shot, windows[i]);
      if (s == 0) return Close(shot.At(contents[1].left + 100, contents[1].top + 50), 0xFFFFFF);
      return Differences(crops[0], previous[0], 24) > 200 && Differences(crops[1], previous[1], 24) > 200;
    }, 5000);
    for (int i = 0; i < 2; ++i) {
      if (s > 0) {
        EXPECT_GT(Differences(crops[i], previous[i], 24), 200) << "the " << names[i] << " window, " << steps[s].theme;
      }
      EXPECT_TRUE(MatchesScreenReference(crops[i], std::string(steps[s].reference) + "-" + names[i]))
          << steps[s].theme;
      previous[i] = crops[i];
    }
  }
  SetCurrentThemeCollection(nullptr);
  SetCurrentThemeFolderPath("");
  ResetThemeFoldersForTesting();
  SetApplicationFolderForTesting("");
  ResetApplicationFoldersForTesting();
}

std::vector<std::string> gDropped;
std::vector<Point> gDropPoints;

int16_t RecordDrop(WindowRecord*, Point where, const char* path, int32_t) {
  gDropped.push_back(path ? path : "");
  gDropPoints.push_back(where);
  return 0;
}

TEST_F(XvfbWindows, CtrlQGivesTheQuitEvent) {
  WindowRecord* w = Painted(0, Rect{100, 100, 300, 400}, kGreen);
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Mapped(w); }, 5000));
  Shell(Env() + "xdotool windowfocus " + XId(w) + " key ctrl+q");
  const auto quitTaken = [&] {
    for (const EventRecord& e : taken_) {
      if (e.what != kHighLevelEvent) continue;
      const auto* data = reinterpret_cast<const HighLevelEventData*>(*reinterpret_cast<Handle>(e.message));
      if (data->code == kQuitApplicationEventCode) return true;
    }
    return false;
  };
  EXPECT_TRUE(RunUntil(quitTaken, 4000));
  for (const EventRecord& e : taken_) EXPECT_NE(e.what, keyDown) << "Ctrl-Q is no key for the window";
  for (const EventRecord& e : taken_)
    if (e.what == kHighLevelEvent) DiscardHighLevelEvent(e.message);
}

TEST_F(XvfbWindows, ThreeDroppedFilesReachTheDropProcedureInOrder) {
  WindowRecord* w = Painted(0, Rect{100, 100, 300, 400}, kGreen);
  WindowRecord* other = Painted(0, Rect{100, 500, 300, 800}, kRed);
  ASSERT_TRUE(w && other);
  ASSERT_TRUE(RunUntil([&] { return Mapped(w) && Mapped(other); }, 5000));
  gDropped.clear();
  gDropPoints.clear();
  ASSERT_EQ(SetWindowDropProc(w, RecordDrop), 0);
  MovePointer(200, 150);
  const std::string a = folder_.File("a.mid"), b = folder_.File("b score.mus"), c = folder_.File("c.musicxml");
  const char* paths[] = {a.c_str(), b.c_str(), c.c_str()};
  ASSERT_TRUE(PlatformPushFileDropForTesting(PlatformWindowId(GetNativePlatformWindow(w->nativeWindow)), paths, 3));
  EXPECT_TRUE(RunUntil([&] { return gDropped.size() >= 3; }, 4000));
  EXPECT_EQ(gDropped, (std::vector<std::string>{a, b, c}));
  for (const Point& p : gDropPoints) {
    EXPECT_EQ(p.h, 100) << "the mouse at the drop, in the window's coordinates";
    EXPECT_EQ(p.v, 50);
  }
  // A window without a drop procedure gets nothing.
  const char* more[] = {a.c_str()};
  ASSERT_TRUE(PlatformPushFileDropForTesting(PlatformWindowId(GetNativePlatformWindow(other->nativeWindow)), more, 1));
  RunUntil([] { return false; }, 300);
  EXPECT_EQ(gDropped.size(), 3u);
}

std::vector<WheelScrollBarCandidate> gBars;
int32_t OneBar(WindowRecord*, WheelScrollBarCandidate* out, int32_t capacity) {
  int32_t n = 0;
  for (const WheelScrollBarCandidate& c : gBars)
    if (n < capacity) out[n++] = c;
  return n;
}

TEST_F(XvfbWindows, AWheelStepOverAWindowWithAScrollBarClicksItsArrow) {
  WindowRecord* w = Painted(0, Rect{100, 100, 300, 400}, kGreen);  // content 300 x 200 at (100, 100)
  ASSERT_NE(w, nullptr);
  ASSERT_TRUE(RunUntil([&] { return Mapped(w); }, 5000));
  gBars = {WheelScrollBarCandidate{Rect{0, 284, 200, 300}, true, 16, 0}};
  SetWheelScrollBarSource(OneBar);
  SetWheelRepeatCount(0);
  struct Case {
    int button;     // X button: 5 wheel towards the user, 4 away
    int16_t clickV;
  };
  const Case cases[] = {{5, 100 + 200 - 4}, {4, 100 + 4}};
  for (const Case& c : cases) {
    taken_.clear();
    MovePointer(200, 150);
    Shell(Env() + "xdotool click " + std::to_string(c.button));
    // A press on the arrow, then its release.
    const auto clicked = [&] {
      bool down = false;
      for (const EventRecord& e : taken_) {
        if (e.what == mouseDown) down = e.where.h == 100 + 292 && e.where.v == c.clickV;
        if (e.what == mouseUp && down) return true;
      }
      return false;
    };
    EXPECT_TRUE(RunUntil(clicked, 4000)) << "button " << c.button;
    EXPECT_EQ(GetWheelRepeatCount(), 1);
  }
  SetWheelScrollBarSource(nullptr);
}

}  // namespace
