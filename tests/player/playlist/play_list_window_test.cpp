// The player window placed from a play list, and a play list storing the
// window's place: native windows on SDL's dummy driver.
#include <gtest/gtest.h>

#include <string>

#include "foundation/files/folder_table.h"
#include "platform/platform_events.h"
#include "platform/platform_screens.h"
#include "player/instance/player_instance.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"
#include "support/test_support.h"
#include "ui/events/event_queue.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_fixture.h"

namespace {

// Checks that a play list file carries the player window's rectangle both ways. Writing with a
// window stores its content rectangle, and reading with a window moves it to the stored one,
// subject to the shift key and the screens present. Files are written from one list and read into
// another, so the values checked come from the file. The player instance, modifier flags and
// folder table are global, so the fixture puts them back after each test.
class PlayListWindow : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    ResetFolderTableForTesting(temp.path());
    ResetJukeboxList(&list);
    ResetJukeboxList(&other);
    saved = *GetStaticPlayerInstance();
  }
  void TearDown() override {
    SetLastNativeModifierFlags(0);
    DisposeJukeboxListContents(&list);
    DisposeJukeboxListContents(&other);
    *GetStaticPlayerInstance() = saved;
    ResetFolderTableForTesting("");
    WindowTest::TearDown();
  }
  static Rect Content(WindowRecord* w) {
    Rect r;
    GetWindowContentRect(w, &r);
    return r;
  }
  TempFolder temp;
  JukeboxList list{}, other{};
  PlayerInstance saved;
};

TEST_F(PlayListWindow, TheWindowTakesTheStoredPlaceUnlessShiftIsDown) {
  const std::string path = temp.File("placed.box");
  list.windowRect = Rect{100, 120, 600, 820};  // top, left, bottom, right
  // Without a window the rectangle already in the list is written: 820 - 120 = 700 wide, 600 - 100
  // = 500 high.
  ASSERT_EQ(WriteJukeboxList(nullptr, path.c_str(), &list), 1);
  WindowRecord* window = Document(50, 60, 300, 200);
  ASSERT_EQ(ReadJukeboxList(window, path.c_str(), &other), 1);
  Rect placed = Content(window);
  EXPECT_EQ(placed.left, 120);
  EXPECT_EQ(placed.top, 100);
  EXPECT_EQ(placed.right - placed.left, 700);
  EXPECT_EQ(placed.bottom - placed.top, 500);
  GraphicsPort* current = nullptr;
  GetPort(&current);
  EXPECT_EQ(current, &window->port);  // drawing goes to the player window next

  // A second window is needed, as the first has already been moved.
  WindowRecord* kept = Document(50, 60, 300, 200);
  SetLastNativeModifierFlags(kPlatformModShift);
  ASSERT_EQ(ReadJukeboxList(kept, path.c_str(), &other), 1);
  placed = Content(kept);
  EXPECT_EQ(placed.left, 50);
  EXPECT_EQ(placed.right - placed.left, 300);
}

TEST_F(PlayListWindow, AWindowStoredOffTheScreensOpensOnOne) {
  // The list was saved on a second screen that is gone now.
  const PlatformScreenInfo one{0, 0, 1280, 800, 100, 0, 0, 1280, 800};
  PlatformSetScreensForTesting(&one, 1);
  // The screen list has to be rebuilt after each change of the platform's screens to reflect it.
  RebuildScreenList();
  const std::string path = temp.File("far.box");
  list.windowRect = Rect{300, 2000, 700, 2600};
  ASSERT_EQ(WriteJukeboxList(nullptr, path.c_str(), &list), 1);
  WindowRecord* window = Document(50, 60, 300, 200);
  ASSERT_EQ(ReadJukeboxList(window, path.c_str(), &other), 1);
  const Rect placed = Content(window);
  // The placement was captured above, so the screens can be given back before the checks.
  PlatformSetScreensForTesting(nullptr, -1);
  RebuildScreenList();
  // The width is 2600 - 2000 = 600, so the left edge lands at 680. The bottom, 700, already fits
  // within 800, so the top stays at 300.
  EXPECT_EQ(placed.right, 1280) << "slid back onto the screen";
  EXPECT_EQ(placed.right - placed.left, 600) << "its size kept";
  EXPECT_EQ(placed.top, 300);
}

TEST_F(PlayListWindow, AListStoresTheWindowsPlace) {
  WindowRecord* window = Document(210, 130, 640, 480);
  // The expected values come from the window itself, not from the numbers it was requested with.
  const Rect content = Content(window);
  const std::string path = temp.File("stored.box");
  ASSERT_EQ(WriteJukeboxList(window, path.c_str(), &list), 1);
  ASSERT_EQ(ReadJukeboxList(nullptr, path.c_str(), &other), 1);
  EXPECT_EQ(other.windowRect.left, content.left);
  EXPECT_EQ(other.windowRect.top, content.top);
  EXPECT_EQ(other.windowRect.right, content.right);
  EXPECT_EQ(other.windowRect.bottom, content.bottom);
}

}  // namespace
