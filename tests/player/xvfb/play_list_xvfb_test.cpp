// The player window with a small play list on a real X server (the test
// display scripts/test starts, named by CAVELO_TEST_DISPLAY): its look
// against the reviewed reference, a click selecting a row and a held press
// dragging a row to a new place, with xdotool's pointer going the whole road
// (the pump, the event queue, the list's click). Skipped without a display.
#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/resources/resource_file.h"
#include "graphics/graphics_init.h"
#include "platform/platform_screens.h"
#include "platform/platform_surface.h"
#include "platform/platform_windows.h"
#include "player/player_state.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "player/window/play_list_view.h"
#include "player/window/player_window.h"
#include "support/test_support.h"
#include "support/xvfb_tools.h"
#include "ui/controls/control_manager.h"
#include "ui/dialogs/dialog_items.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/dialogs/dialog_startup.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/keyboard.h"
#include "ui/events/mouse.h"
#include "ui/layer_startup.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

#ifndef CAVELO_TEST_FIXTURES
// Opens the real player window on an X display and drives it from outside. The fixture fills the
// application's own list with four entries, shows the window and waits until the server reports it
// as viewable. Run serves as the main loop: it hands mouse-downs on the list to the view and
// flushes drawing until a condition holds or time is up. xdotool moves and presses the pointer,
// and the tests then read a screenshot or the list's state.
#define CAVELO_TEST_FIXTURES "."
#endif
#ifndef CAVELO_APP_DIR
// Without a definition from the build both paths fall back to the working directory. This one must
// be a string literal, as SetUp joins it to the file name at compile time.
#define CAVELO_APP_DIR "."
#endif

namespace {

using xvfb_tools::Shell;
using xvfb_tools::HaveTool;
using xvfb_tools::Image;
using xvfb_tools::ReadPng;

using Clock = std::chrono::steady_clock;

// Compares red, green and blue one by one and ignores the top byte. With a tolerance of 8, red A5
// accepts 9D to AD.
bool Close(uint32_t a, uint32_t b, int tolerance = 24) {
  for (int shift = 0; shift < 24; shift += 8) {
    const int d = static_cast<int>((a >> shift) & 0xFF) - static_cast<int>((b >> shift) & 0xFF);
    if (d > tolerance || d < -tolerance) return false;
  }
  return true;
}

PlayListEntry Entry(const char* name, int32_t seconds, const char* title, const char* composer) {
  PlayListEntry e;
  std::memset(&e, 0, sizeof e);
  std::snprintf(e.fileName, sizeof e.fileName, "%s", name);
  std::snprintf(e.title, sizeof e.title, "%s", title);
  std::snprintf(e.composer, sizeof e.composer, "%s", composer);
  e.duration = seconds;
  e.available = 1;
  for (uint32_t& code : e.categoryCodes) code = 0xFFFFFFFF;
  return e;
}

class XvfbPlayList : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("CAVELO_TEST_DISPLAY");
    if (!display || !*display)
      GTEST_SKIP() << "no test display: CAVELO_TEST_DISPLAY is not set (scripts/test starts Xvfb and sets it)";
    for (const char* tool : {"xdotool", "xwininfo", "import"})
      if (!HaveTool(tool)) GTEST_SKIP() << "the play-list tests need " << tool << " (scripts/install-deps installs it)";
    display_ = display;
    // Both variables must be set before PlatformInitWindows, since the video layer picks its
    // display and driver when it starts.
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
    InitDialogs();
    // The foundation's mouse and keys answer through the layer, as at start-up.
    if (FoundationHostTable().IsInstalled()) FoundationHostTable().Uninstall();
    FoundationHostProcs foundation;
    foundation.GetKeys = LayerGetKeys;
    foundation.Button = LayerButton;
    foundation.GetMouse = LayerGetMouse;
    InstallFoundationHostProcs(foundation);
    MovePointer(1270, 790);
    resources_ = OpenResFileAtPath(CAVELO_APP_DIR "/Cavelo Player.rsr");
    ASSERT_GT(resources_, 0) << "the staged program resources";

    // The list belongs to the whole application, so it is reset here and emptied again in
    // TearDown.
    list_ = GetApplicationJukeboxList();
    ResetJukeboxList(list_);
    const PlayListEntry entries[] = {
        Entry("Morning.mid", 95, "Morning", "A. Adams"),
        Entry("Long night.mid", 4000, "Long night", "B. Brown"),
        Entry("Gone.mid", 61, "Gone", "C. Clark"),
        Entry("Waltz.xml", 150, "Waltz", "D. Dale"),
    };
    for (const PlayListEntry& e : entries) ASSERT_TRUE(InsertPlayListEntry(list_->entryCount, &e, list_));
    // Row 2 is made unavailable and row 3 played, so the reference picture covers these states
    // besides the selected first row.
    GetPlayListEntry(list_, 2)->available = 0;
    GetPlayListEntry(list_, 3)->played = 1;
    // Both globals are set before the window is created; TearDown sets them to true and 2 for the
    // tests that follow.
    ScoreViewShown = false;
    PlayMode = 4;
    ResetPlayerAppStateForTesting();
    ASSERT_TRUE(CreatePlayerWindow());
    dialog_ = GetPlayerAppState().window;
    LayOutPlayerWindow(dialog_, 560, 300);
    SyncPlayListViewRows();
    SetPlayListSelection(0);
    DrawDialog(dialog_);
    FlushWindowContents();
    // Mapping happens in the server after the calls have returned, so events are pumped until
    // xwininfo sees the window.
    ASSERT_TRUE(Run([&] { return Mapped(); }, 5000)) << "window not mapped";
  }
  // Runs after a skipped or failed SetUp too, so window, list and file are tested before use. The
  // window closes before the entries are freed, because its list view shows them.
  void TearDown() override {
    if (dialog_) ClosePlayerWindow();
    if (list_) {
      DisposeJukeboxListContents(list_);
      ResetJukeboxList(list_);
    }
    if (resources_ > 0) CloseResFile(resources_);
    DisposeAllWindowsForTesting();
    ResetEventQueue();
    DisposeScreenList();
    if (FoundationHostTable().IsInstalled()) FoundationHostTable().Uninstall();
    ScoreViewShown = true;
    PlayMode = 2;
  }
  std::string Env() const { return "DISPLAY=" + display_ + " "; }
  void MovePointer(int x, int y) {
    Shell(Env() + "xdotool mousemove " + std::to_string(x) + " " + std::to_string(y));
    // The final space stops y:79 from matching y:790.
    const std::string want = "x:" + std::to_string(x) + " y:" + std::to_string(y) + " ";
    // Up to 200 tries, 10 ms apart, because the move takes effect asynchronously; after that the
    // test goes on and its own checks decide.
    for (int i = 0; i < 200; ++i) {
      if (Shell(Env() + "xdotool getmouselocation").rfind(want, 0) == 0) return;
      usleep(10000);
    }
  }
  std::string XId() const {
    char id[32];
    std::snprintf(id, sizeof id, "0x%llx",
                  static_cast<unsigned long long>(
                      PlatformX11WindowOf(GetNativePlatformWindow(GetDialogWindow(dialog_)->nativeWindow))));
    return id;
  }
  bool Mapped() { return Shell(Env() + "xwininfo -id " + XId() + " 2>/dev/null").find("IsViewable") != std::string::npos; }
  // A main loop for the list item: a mouse-down in its rectangle goes to the
  // view's click, drags allowed.
  bool Run(const std::function<bool()>& done, int milliseconds) {
    const auto end = Clock::now() + std::chrono::milliseconds(milliseconds);
    while (Clock::now() < end) {
      EventRecord e{};
      if (GetNextEvent(everyEvent, &e) && e.what == mouseDown) {
        WindowRecord* w = nullptr;
        if (FindWindow(e.where, &w) == inContent && w == GetDialogWindow(dialog_)) {
          // GlobalToLocal converts for the current port, so the dialog's port has to be set first.
          SetPort(GetDialogPort(dialog_));
          Point local = e.where;
          GlobalToLocal(&local);
          Rect item{};
          GetDialogItemBounds(dialog_, kItemList, &item);
          if (local.h >= item.left && local.h < item.right && local.v >= item.top && local.v < item.bottom)
            ClickPlayListView(w, true, local);
        }
      }
      // Flushed before the condition is asked, since a condition may take a screenshot.
      FlushWindowContents();
      if (done()) return true;
      WaitForNativeEvent(3);
    }
    return done();
  }
  // The screen point of a row's name cell.
  Point RowPoint(int16_t row) const {
    const ListRecord& l = **GetPlayListViewHandle();
    Rect content{};
    GetWindowContentRect(GetDialogWindow(dialog_), &content);
    // Point takes v before h. Rows count from the first visible one: with cells 20 high and no
    // scrolling, row 2 gives 2 * 20 + 8 = 48 below the list's top.
    return Point{static_cast<int16_t>(content.top + l.rView.top + (row - l.visible.top) * l.cellSize.v + 8),
                 static_cast<int16_t>(content.left + l.rView.left + 60)};
  }
  Image Screenshot() {
    const std::string path = folder_.File("screen.png");
    Shell(Env() + "import -window root png:'" + path + "' 2>/dev/null");
    return ReadPng(path);
  }
  std::string Names() const {
    std::string names;
    for (int16_t i = 0; i < list_->entryCount; ++i)
      names += std::string(names.empty() ? "" : " ") + GetPlayListEntry(list_, i)->fileName;
    return names;
  }

  std::string display_;
  TempFolder folder_;
  int16_t resources_ = 0;
  JukeboxList* list_ = nullptr;
  DialogRecord* dialog_ = nullptr;
};

TEST_F(XvfbPlayList, TheWindowShowsTheListLikeTheReviewedReference) {
  Rect content{};
  GetWindowContentRect(GetDialogWindow(dialog_), &content);
  const int w = content.right - content.left, h = content.bottom - content.top;
  Image shot;
  const Point first = RowPoint(0);
  // Drawing reaches the screen with a delay, so screenshots repeat until the selection colour
  // shows, 200 pixels right of the row's point.
  ASSERT_TRUE(Run([&] {
    shot = Screenshot();
    return Close(shot.At(first.h + 200, first.v), 0xA5CFF3, 8);
  }, 4000)) << "the selected first row reached the screen " << std::hex << shot.At(first.h + 200, first.v) << std::dec << " at " << first.h << "," << first.v;
  std::vector<uint32_t> crop;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) crop.push_back(0xFF000000u | shot.At(content.left + x, content.top + y));
  const std::string reference = std::string(CAVELO_TEST_FIXTURES) + "/xvfb/player-window-small-list.png";
  // With this variable set the crop becomes the new reference and the comparison below reads it
  // back, so the run does not judge the look.
  if (std::getenv("CAVELO_UPDATE_FIXTURES")) {
    ASSERT_TRUE(PlatformWritePng(reference.c_str(), reinterpret_cast<const uint8_t*>(crop.data()), w, h, w * 4));
  }
  const Image expected = ReadPng(reference);
  ASSERT_EQ(expected.width, w) << reference;
  ASSERT_EQ(expected.height, h);
  int bad = 0;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bad += Close(crop[static_cast<size_t>(y) * w + x], expected.At(x, y)) ? 0 : 1;
  // Under one percent may differ: for 560 x 300 that is fewer than 1680 pixels.
  EXPECT_LT(bad, w * h / 100) << "pixels that differ from the reference";
}

TEST_F(XvfbPlayList, AClickSelectsARowAndAHeldPressDragsItToANewPlace) {
  const Point third = RowPoint(2);
  MovePointer(third.h, third.v);
  Shell(Env() + "xdotool click 1");
  EXPECT_TRUE(Run([&] { return GetPlayListSelection() == 2; }, 4000)) << "selection " << GetPlayListSelection();
  EXPECT_EQ(list_->currentEntry, 2);
  EXPECT_EQ(Names(), "Morning.mid Long night.mid Gone.mid Waltz.xml") << "a click moves nothing";

  // Held past the double-click time, then dropped on the last row: the
  // first row goes to the end.
  const Point from = RowPoint(0), to = RowPoint(3);
  MovePointer(from.h, from.v);
  // The trailing & lets the shell return while xdotool still holds the button. Run has to handle
  // the press during those 1.2 seconds; waiting for the command would let it see the press only
  // after the button was released.
  Shell(Env() + "xdotool mousedown 1 sleep 1.2 mousemove --sync " + std::to_string(to.h) + " " +
        std::to_string(to.v) + " sleep 0.4 mouseup 1 >/dev/null 2>&1 &");
  // Row 0 is taken out and put in at the end, so the other three move up by one and the moved
  // entry becomes row 3.
  EXPECT_TRUE(Run([&] { return Names() == "Long night.mid Gone.mid Waltz.xml Morning.mid"; }, 6000)) << Names();
  EXPECT_EQ(GetPlayListSelection(), 3) << "the moved row is selected";
  EXPECT_EQ(list_->sortColumn, -1);
}

}  // namespace
