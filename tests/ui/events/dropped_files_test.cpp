/*
 * Sends dropped file paths to windows and checks which drop procedure gets them, in what order and
 * at which point. AddDroppedFile gathers paths for one target window into a list, and
 * DeliverDroppedFiles hands that list to the window's procedure; through the event pump both are
 * reached by way of the host table. The procedures here append to the vector behind gDrops, which
 * the fixture sets before a test and clears after it.
 */
#include "ui/events/dropped_files.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform_events.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/mouse.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_fixture.h"

namespace {

// One call of a drop procedure; the point is relative to the window's content, not to the screen.
struct Drop {
  WindowRecord* window;
  Point where;
  std::string path;
};
std::vector<Drop>* gDrops = nullptr;

int16_t RecordDrop(WindowRecord* window, Point where, const char* path, int32_t) {
  gDrops->push_back({window, where, path});
  return 0;
}

// Closes its window on the first path.
int16_t CloseOnDrop(WindowRecord* window, Point where, const char* path, int32_t) {
  gDrops->push_back({window, where, path});
  // The drop is noted before the window goes. From here on the stored pointer may be compared but
  // not followed.
  DisposeWindow(window);
  return 0;
}

class DroppedFiles : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gDrops = &drops_;
    ResetEventPump();
    PlatformDiscardInjectedEvents();
  }
  void TearDown() override {
    // Paths left over from a test are delivered while the windows and gDrops still exist, so none
    // of them reaches the next test.
    DeliverDroppedFiles();
    PlatformDiscardInjectedEvents();
    gDrops = nullptr;
    WindowTest::TearDown();
    // The closed windows' own native events go with them.
    PlatformEvent left;
    while (PlatformPollEvent(&left)) {
    }
  }
  static uint32_t IdOf(WindowRecord* window) { return GetNativeWindowId(window->nativeWindow); }
  static EventHostProcs Host() {
    EventHostProcs host;
    host.AddDroppedFile = AddDroppedFile;
    host.DeliverDroppedFiles = DeliverDroppedFiles;
    return host;
  }
  static PlatformEvent DropEvent(uint32_t windowId, const std::string& path, int32_t x, int32_t y) {
    PlatformEvent e;
    e.kind = kPlatformDropFile;
    e.windowId = windowId;
    e.text = path;
    e.x = x;
    e.y = y;
    return e;
  }
  std::vector<Drop> drops_;
};

TEST_F(DroppedFiles, ThreeFilesReachTheDropProcedureInOrderAtTheDropPoint) {
  WindowRecord* window = Document(100, 80);
  ASSERT_NE(window, nullptr);
  ASSERT_NE(IdOf(window), 0u) << "no native window on the dummy driver";
  SetWindowDropProc(window, RecordDrop);
  ScopedEventHost host(Host());
  // The space in the last name checks that a path is passed on whole.
  const char* kPaths[] = {"/music/one.mus", "/music/two.mid", "/music/three .xml"};
  for (const char* path : kPaths) PlatformInjectEvent(DropEvent(IdOf(window), path, 130, 95));
  while (PlatformHasPendingEvent()) ASSERT_EQ(CocoaProcessNextEvent(), 1);
  ASSERT_EQ(drops_.size(), 3u);
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(drops_[i].path, kPaths[i]);
    EXPECT_EQ(drops_[i].window, window);
    // Global (130, 95) in the content that starts at (100, 80).
    EXPECT_EQ(drops_[i].where.h, 30);
    EXPECT_EQ(drops_[i].where.v, 15);
  }
  // The test never calls DeliverDroppedFiles itself, so the empty list shows that the pump has
  // done it.
  EXPECT_EQ(GetDroppedFileListForTesting(), nullptr);
}

TEST_F(DroppedFiles, AListIsDeliveredWholeAfterTheEvent) {
  WindowRecord* window = Document(100, 80);
  SetWindowDropProc(window, RecordDrop);
  AddDroppedFile("/a", IdOf(window), Point{90, 110});
  AddDroppedFile("/b", IdOf(window), Point{90, 110});
  const DroppedFileList* list = GetDroppedFileListForTesting();
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->target, window);
  EXPECT_EQ(list->count, 2);
  // Adding a path calls nothing; both wait in the list until it is delivered.
  EXPECT_TRUE(drops_.empty());
  DeliverDroppedFiles();
  ASSERT_EQ(drops_.size(), 2u);
  EXPECT_EQ(drops_[1].path, "/b");
}

TEST_F(DroppedFiles, RefusedDropsReachNothing) {
  WindowRecord* window = Document(100, 80);
  SetWindowDropProc(window, RecordDrop);
  // In turn: an empty path, one with a control character, one of 1101 characters, window ID 0, an
  // ID that no window has, and a null path. None of them may even start a list.
  AddDroppedFile("", IdOf(window), Point{90, 110});
  AddDroppedFile("/tab\there", IdOf(window), Point{90, 110});
  AddDroppedFile(("/" + std::string(1100, 'x')).c_str(), IdOf(window), Point{90, 110});
  AddDroppedFile("/no/window", 0, Point{90, 110});
  AddDroppedFile("/no/window", 987654, Point{90, 110});
  AddDroppedFile(nullptr, IdOf(window), Point{90, 110});
  EXPECT_EQ(GetDroppedFileListForTesting(), nullptr);
  DeliverDroppedFiles();
  EXPECT_TRUE(drops_.empty());
}

TEST_F(DroppedFiles, AWindowWithoutADropProcedureGetsNothing) {
  WindowRecord* window = Document(100, 80);
  SetWindowDropProc(window, RecordDrop);
  // Setting null takes the procedure away again. Both ways in, the list and the direct call below,
  // must cope with that.
  SetWindowDropProc(window, nullptr);
  AddDroppedFile("/a", IdOf(window), Point{90, 110});
  DeliverDroppedFiles();  // the paths are freed (the leak checker sees it)
  EXPECT_TRUE(drops_.empty());
  CallWindowDropProc(window, "/b");
  EXPECT_TRUE(drops_.empty());
}

TEST_F(DroppedFiles, ADropProcedureThatClosesItsWindowGetsNoFurtherPaths) {
  WindowRecord* first = Document(100, 80);
  WindowRecord* second = Document(400, 80);
  SetWindowDropProc(first, CloseOnDrop);
  SetWindowDropProc(second, RecordDrop);
  const uint32_t firstId = IdOf(first);
  AddDroppedFile("/a", firstId, Point{90, 110});
  AddDroppedFile("/b", firstId, Point{90, 110});
  // A path for another window delivers the first window's list first.
  AddDroppedFile("/c", IdOf(second), Point{90, 410});
  DeliverDroppedFiles();
  // "/a" closes the first window, so "/b" is dropped with it, while "/c" still reaches the second
  // window.
  ASSERT_EQ(drops_.size(), 2u);
  EXPECT_EQ(drops_[0].path, "/a");
  EXPECT_EQ(drops_[1].path, "/c");
  EXPECT_EQ(drops_[1].window, second);
}

TEST_F(DroppedFiles, CallWindowDropProcUsesTheMousePointInTheWindow) {
  WindowRecord* window = Document(100, 80);
  SetWindowDropProc(window, RecordDrop);
  // The content starts at v 80, h 100, so the mouse at v 90, h 105 comes out as v 10, h 5.
  SetLayerMousePoint(Point{90, 105});  // v, h
  CallWindowDropProc(window, "/m");
  ASSERT_EQ(drops_.size(), 1u);
  EXPECT_EQ(drops_[0].where.h, 5);
  EXPECT_EQ(drops_[0].where.v, 10);
}

}  // namespace
