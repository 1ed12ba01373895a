/*
 * Checks that layer windows and their native counterparts stay in step, in both directions. Calls
 * on a WindowRecord are verified by asking the platform for the level, frame or pixels of its
 * nativeWindow, and changes on the native side are fed back and verified in the record. The native
 * window can be replaced during a record's life, so ids are read again after a class change. The
 * remaining tests cover the animation overlay, composed text, surface reuse and the lookups after
 * closing. Several cases break the state on purpose and compare what is written to standard error.
 */
#include "ui/windows/native_window.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "graphics/pixels/offscreen.h"
#include "platform/platform_windows.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/windows/window_fixture.h"

namespace {

using NativeWindows = WindowTest;

// The diagnostics written (to standard error) while a call runs.
template <typename F>
std::string DiagnosticsOf(F&& call) {
  // Flushed first so that text already buffered goes to the real stderr and not into the capture.
  // The second flush pushes the call's own text into the capture before it is read. googletest
  // allows one stderr capture at a time, so these calls must not be nested.
  std::fflush(stderr);
  testing::internal::CaptureStderr();
  call();
  std::fflush(stderr);
  return testing::internal::GetCapturedStderr();
}

TEST_F(NativeWindows, ClassesHaveTheirLevels) {
  struct Case {
    int32_t windowClass;
    const char* level;  // null: none
  };
  // Classes with a null level, such as 102, must give a null pointer and not some default name; a
  // later test uses 102 for that reason.
  const Case cases[] = {{0, "modal"},      {10, "popupmenu"}, {13, "popupmenu"}, {20, "normal"},
                        {101, "alert"},    {103, "modal"},    {104, "modal"},    {105, "floating"},
                        {106, "normal"},   {102, nullptr},    {107, nullptr},    {9, nullptr}};
  for (const Case& c : cases) {
    const char* got = NativeLevelNameForClass(c.windowClass);
    if (!c.level) EXPECT_EQ(got, nullptr) << c.windowClass;
    else EXPECT_STREQ(got, c.level) << c.windowClass;
  }
}

TEST_F(NativeWindows, LevelsMakeTheNativeKind) {
  WindowRecord* doc = Document(100, 100);
  WindowRecord* floating = Floating(500, 100);
  ASSERT_NE(doc->nativeWindow, nullptr);
  ASSERT_NE(floating->nativeWindow, nullptr);
  EXPECT_EQ(PlatformGetWindowLevel(GetNativePlatformWindow(doc->nativeWindow)), PlatformWindowLevel::kNormal);
  EXPECT_TRUE(doc->nativeWindow->acceptsFileDrops);
  EXPECT_EQ(PlatformGetWindowLevel(GetNativePlatformWindow(floating->nativeWindow)), PlatformWindowLevel::kFloating);
  EXPECT_TRUE(floating->nativeWindow->hidesOnDeactivate);
  EXPECT_FALSE(floating->nativeWindow->acceptsFileDrops);
  // A later class with another level makes a new native window, same place and id lookup.
  const uint32_t before = GetNativeWindowId(doc->nativeWindow);
  SetWindowClass(doc, kAlertWindowClass);
  EXPECT_EQ(PlatformGetWindowLevel(GetNativePlatformWindow(doc->nativeWindow)), PlatformWindowLevel::kModal);
  EXPECT_EQ(FindWindowByNativeId(GetNativeWindowId(doc->nativeWindow)), doc);
  EXPECT_NE(GetNativeWindowId(doc->nativeWindow), before);
  EXPECT_EQ(FindWindowByNativeId(before), nullptr) << "the replaced native window's id is forgotten";
  Rect frame{};
  GetNativeWindowRect(doc->nativeWindow, &frame);
  // The native frame starts one unit left of the content and 24 above it, so content at (100, 100)
  // gives 99 and 76.
  EXPECT_EQ(frame.left, 99);
  EXPECT_EQ(frame.top, 76);
}

TEST_F(NativeWindows, AClassWithoutALevelIsReportedAndKeptNormal) {
  WindowRecord* doc = Document(100, 100);
  // 102 is one of the classes without a level in the table above. The record must still end up
  // with a native window, at the normal level.
  const std::string said = DiagnosticsOf([&] { SetWindowClass(doc, 102); });
  EXPECT_NE(said.find("SystemDependantSetWindowClass err"), std::string::npos);
  ASSERT_NE(doc->nativeWindow, nullptr) << "the process goes on";
  EXPECT_EQ(PlatformGetWindowLevel(GetNativePlatformWindow(doc->nativeWindow)), PlatformWindowLevel::kNormal);
}

TEST_F(NativeWindows, TheUiScaleSizesTheNativeWindow) {
  GetLayerAppSettings().uiScalePercent = 200;
  const Rect bounds{50, 40, 100, 140};  // 100 x 50
  WindowRecord* w = NewCWindow(nullptr, &bounds, nullptr, true, 6, kFrontmost, false, 0);  // a one-unit frame
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(PlatformGetWindowFrame(GetNativePlatformWindow(w->nativeWindow), &x, &y, &width, &height));
  // The one-unit frame makes 100 x 50 into 102 x 52, and 200 percent doubles that to 204 x 104.
  // The origin is scaled too: (40 - 1) * 2 = 78 and (50 - 1) * 2 = 98.
  EXPECT_EQ(width, 204);
  EXPECT_EQ(height, 104);
  EXPECT_EQ(x, 78);
  EXPECT_EQ(y, 98);
}

TEST_F(NativeWindows, MovesFollowTheNativeFrameAndDragsAreThrottled) {
  WindowRecord* w = Document(100, 100);
  MoveLayerWindow(w, 300, 200, false);
  Rect frame{};
  GetNativeWindowRect(w->nativeWindow, &frame);
  EXPECT_EQ(frame.left, 299);
  EXPECT_EQ(frame.top, 176);
  SetWindowDragFlag();
  MoveLayerWindow(w, 310, 210, false);
  MoveLayerWindow(w, 320, 220, false);  // within 3 ticks of the last change: skipped natively
  GetNativeWindowRect(w->nativeWindow, &frame);
  // A move that went through would put the frame at 320 - 1 = 319. The bound is loose because the
  // move to 310 may itself be throttled, coming so soon after the one to 300; the frame is then at
  // 299 or 309, and both pass.
  EXPECT_LT(frame.left, 319);
  // Without the drag flag the next move reaches the native window at once, however recent the last
  // one was.
  ClearWindowDragFlag();
  MoveLayerWindow(w, 330, 230, false);
  GetNativeWindowRect(w->nativeWindow, &frame);
  EXPECT_EQ(frame.left, 329);
  // The layer takes its position back from the native window.
  PlatformSetWindowPosition(GetNativePlatformWindow(w->nativeWindow), 500, 400);
  UpdateWindowPositionFromNative(w);
  Rect content{};
  GetWindowContentRect(w, &content);
  // The same offsets applied the other way: a native frame at (500, 400) puts the content at 500 +
  // 1 and 400 + 24.
  EXPECT_EQ(content.left, 501);
  EXPECT_EQ(content.top, 424);
}

TEST_F(NativeWindows, MinimisingHidesAndRestoringActivates) {
  WindowRecord* a = Document(100, 100);
  WindowRecord* b = Document(150, 150);
  SetWindowMinimized(b, true);
  EXPECT_EQ(b->attributes & kWindowMinimized, kWindowMinimized);
  EXPECT_FALSE(b->visible);
  // b was made last and is in front. Minimising it passes the highlight to a, and restoring it
  // takes the highlight back.
  EXPECT_TRUE(a->hilited);
  SetWindowMinimized(b, false);
  EXPECT_EQ(b->attributes & kWindowMinimized, 0u);
  EXPECT_TRUE(b->visible);
  EXPECT_TRUE(b->hilited);
  EXPECT_FALSE(a->hilited);
  // Marked minimised while the native window is not: the check repairs it.
  b->attributes |= kWindowMinimized;
  b->visible = 0;
  const std::string said = DiagnosticsOf([] { OxelCheckCoherenceMiniaturise(); });
  EXPECT_NE(said.find("OxelCheckCoherenceMiniaturise : incoherence trouvee"), std::string::npos);
  EXPECT_TRUE(b->visible);
  EXPECT_EQ(b->attributes & kWindowMinimized, 0u);
}

// The native pump's minimise and restore go through the window's delegate;
// a restore also repairs the other windows left marked minimised.
TEST_F(NativeWindows, TheDelegateTakesTheDesktopsMinimiseAndRestore) {
  WindowRecord* a = Document(100, 100);
  WindowRecord* b = Document(150, 150);
  ASSERT_NE(b->nativeWindow, nullptr);
  // Plays the part of the pump reporting that the desktop minimised b; the record has to follow
  // without SetWindowMinimized being called.
  NativeWindowMinimizeChanged(b, true);
  EXPECT_EQ(b->attributes & kWindowMinimized, kWindowMinimized);
  EXPECT_FALSE(b->visible);
  // a stays marked minimised by the layer though its native window is not.
  a->attributes |= kWindowMinimized;
  a->visible = 0;
  const std::string said = DiagnosticsOf([&] { NativeWindowMinimizeChanged(b, false); });
  // The newline right after the name tells this message from the longer one with "incoherence
  // trouvee" that the direct check writes in the test before.
  EXPECT_NE(said.find("OxelCheckCoherenceMiniaturise\n"), std::string::npos);
  EXPECT_TRUE(b->visible);
  EXPECT_EQ(b->attributes & kWindowMinimized, 0u);
  EXPECT_TRUE(a->visible);
  EXPECT_EQ(a->attributes & kWindowMinimized, 0u);
  // A screen change leaves the window as it is.
  b->nativeWindow->delegate.windowDidChangeScreen(b->nativeWindow);
  EXPECT_TRUE(b->visible);
}

// The overlay shows the asked part of the port at its frame, one window
// reused while the animation runs, gone when closed.
TEST_F(NativeWindows, TheAnimationOverlayShowsThePartOfThePort) {
  WindowRecord* w = Document(100, 100);
  GraphicsPort* port = &w->port;
  EnsurePortBuffer(port);
  ASSERT_NE(port->BufferBase, nullptr);
  ASSERT_EQ(port->PixelDepth, 32);
  // Rows are stepped by rowBytes, which may be larger than the width times four. The four-byte
  // writes depend on the depth of 32 asserted above.
  const int32_t rb = static_cast<int32_t>(port->PortBits.rowBytes);
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = 0; x < port->BufferWidth; ++x) {
      const uint32_t c = x < 10 ? 0xFFFF0000u : 0xFF00FF00u;  // red strip, then green
      std::memcpy(port->BufferBase + y * rb + x * 4, &c, 4);
    }
  const Rect part{0, 0, 20, 10};      // the red strip
  const Rect frame{50, 60, 70, 80};   // 20 x 20 at (60, 50)
  ASSERT_TRUE(DrawAnimationOverlay(w, &part, &frame, 0.5f));
  PlatformWindow* overlay = GetAnimationOverlay();
  ASSERT_NE(overlay, nullptr);
  EXPECT_TRUE(PlatformIsWindowShown(overlay));
  EXPECT_EQ(PlatformGetWindowLevel(overlay), PlatformWindowLevel::kModal);
  int32_t x = 0, y = 0, width = 0, height = 0;
  ASSERT_TRUE(PlatformGetWindowFrame(overlay, &x, &y, &width, &height));
  EXPECT_EQ(x, 60);
  EXPECT_EQ(y, 50);
  EXPECT_EQ(width, 20);
  EXPECT_EQ(height, 20);
  uint32_t rgb = 0;
  // The strip is 10 wide and is stretched to 20, so x = 15 falls on source column 7, still red.
  // Copied without stretching, that spot would lie outside the strip. The 0.5 passed above does
  // not dim the value read.
  ASSERT_TRUE(PlatformReadWindowSurfacePixel(overlay, 15, 15, &rgb));
  EXPECT_EQ(rgb, 0xFF0000u);

  const Rect greenPart{0, 30, 10, 40};
  const Rect wider{40, 60, 50, 100};
  // The part covers columns 30 to 39 and is stretched four times, to 40 x 10. Pixel 35 lies beyond
  // the old width of 20, so it also shows that the reused window has a surface of the new size.
  ASSERT_TRUE(DrawAnimationOverlay(w, &greenPart, &wider, 1.0f));
  EXPECT_EQ(GetAnimationOverlay(), overlay);
  ASSERT_TRUE(PlatformGetWindowFrame(overlay, &x, &y, &width, &height));
  EXPECT_EQ(width, 40);
  EXPECT_EQ(height, 10);
  ASSERT_TRUE(PlatformReadWindowSurfacePixel(overlay, 35, 5, &rgb));
  EXPECT_EQ(rgb, 0x00FF00u);

  // Top equals bottom, so the part has no height and the call must refuse it.
  const Rect empty{0, 0, 0, 10};
  EXPECT_FALSE(DrawAnimationOverlay(w, &empty, &frame, 1.0f));
  CloseAnimationOverlay();
  EXPECT_EQ(GetAnimationOverlay(), nullptr);
  // The second close finds no overlay and has to return quietly.
  CloseAnimationOverlay();
}

// Composed text reaches the layer through the frame view of the window
// whose inline field is attached; without the field the view takes nothing.
TEST_F(NativeWindows, TheFrameViewTypesInsertedText) {
  WindowRecord* w = Document(100, 100);
  ASSERT_NE(w->nativeWindow, nullptr);
  const uint32_t id = GetNativeWindowId(w->nativeWindow);
  // Emptied first because making the window may have queued events, and the counts below are
  // exact.
  ResetEventQueue();
  EXPECT_FALSE(InsertTextInNativeWindow(id, u"ab", 2));
  EventRecord records[kEventQueueSlots];
  EXPECT_EQ(CopyQueuedEvents(records, kEventQueueSlots), 0);

  SetInlineTextMode(w);
  EXPECT_EQ(w->nativeWindow->frameView.window, w->nativeWindow);
  ASSERT_TRUE(InsertTextInNativeWindow(id, u"ab", 2));
  // Each inserted unit becomes one key-down record, in order, with the character in the low byte
  // of the message.
  ASSERT_EQ(CopyQueuedEvents(records, kEventQueueSlots), 2);
  EXPECT_EQ(records[0].what, keyDown);
  EXPECT_EQ(records[0].message & 0xFF, static_cast<uint64_t>('a'));
  EXPECT_EQ(records[1].message & 0xFF, static_cast<uint64_t>('b'));
  // An id that belongs to no window is refused even while an inline field is attached elsewhere.
  EXPECT_FALSE(InsertTextInNativeWindow(id + 1000, u"c", 1));

  ClearInlineTextMode(w);
  EXPECT_EQ(w->nativeWindow->frameView.window, nullptr);
  EXPECT_FALSE(InsertTextInNativeWindow(id, u"c", 1));
}

TEST_F(NativeWindows, TheInlineFieldReportsMisuseAndKeepsATerminator) {
  // Filled with nines so that the zero written on failure can be seen: the caller gets an empty
  // string even when there is no window.
  uint16_t buffer[4] = {9, 9, 9, 9};
  std::string said = DiagnosticsOf([&] { CocoaGetExtraCharFromTextField(buffer, 4); });
  EXPECT_EQ(said, "CocoaGetExtraCharFromTextField no window");
  EXPECT_EQ(buffer[0], 0);

  WindowRecord* w = Document(100, 100);
  SetInlineTextMode(w);
  EXPECT_TRUE(IsInlineTextMode());
  EXPECT_EQ(GetKeyTargetWindow(), GetNativeWindowId(w->nativeWindow)) << "composed text goes to this window";
  said = DiagnosticsOf([&] { CocoaGetExtraCharFromTextField(buffer, 4); });
  EXPECT_EQ(said, "CocoaGetExtraCharFromTextField no string");
  const uint16_t typed[] = {0x00E9, 0x0061, 0x0062, 0x0063, 0x0064};
  // Five units are offered to a buffer of four. Three fit, 0x00E9, 0x0061 and 0x0062, followed by
  // the terminator. The last two are dropped, as the next call finds the field empty.
  AppendInlineFieldText(typed, 5);
  CocoaGetExtraCharFromTextField(buffer, 4);
  EXPECT_EQ(buffer[0], 0x00E9);
  EXPECT_EQ(buffer[2], 0x0062);
  EXPECT_EQ(buffer[3], 0) << "the last unit is the terminator";
  said = DiagnosticsOf([&] { CocoaGetExtraCharFromTextField(buffer, 4); });
  EXPECT_EQ(said, "CocoaGetExtraCharFromTextField no string") << "the field was emptied";

  SetLastKeyUnicode(0x3042);
  // Taking the character also clears it, so one key cannot be delivered twice.
  EXPECT_EQ(TakeInlineFieldCharacter(), 0x3042u);
  EXPECT_EQ(GetLastKeyUnicode(), 0u);
  ClearInlineTextMode(w);
  EXPECT_EQ(GetKeyTargetWindow(), 0u);
  SetLastKeyUnicode(0x3042);
  EXPECT_EQ(TakeInlineFieldCharacter(), 0u) << "outside inline mode";
  said = DiagnosticsOf([&] { CocoaGetExtraCharFromTextField(buffer, 4); });
  EXPECT_NE(said.find("CocoaGetExtraCharFromTextField no text filed on"), std::string::npos);
}

TEST_F(NativeWindows, FlushesReuseTheSurfaceOverThePortPixels) {
  WindowRecord* w = Document(100, 100, 200, 120);
  // The first flush makes the window's surface, so the count read next already includes it.
  FlushWindowContents();
  const uint32_t made = PlatformSourceSurfacesMade();
  for (int i = 0; i < 20; ++i) {
    // Two small areas far apart are marked each round, so neither a flush nor a separate copy
    // within one may make a surface.
    AddWindowDirtyRect(w, static_cast<int16_t>(i), 0, static_cast<int16_t>(i + 3), 3);
    AddWindowDirtyRect(w, 150, static_cast<int16_t>(80 + i), 160, static_cast<int16_t>(90 + i));
    FlushWindowContents();
  }
  EXPECT_EQ(PlatformSourceSurfacesMade(), made) << "no surface per copy or per flush";
  SizeWindow(w, 260, 150, true);  // a new pixel block: one new surface
  FlushWindowContents();
  AddWindowDirtyRect(w, 0, 0, 5, 5);
  FlushWindowContents();
  // Two flushes follow the resize but the count rises by one: the first makes the surface for the
  // new pixel block and the second reuses it.
  EXPECT_EQ(PlatformSourceSurfacesMade(), made + 1);
}

TEST_F(NativeWindows, ClosingForgetsTheNativeWindow) {
  WindowRecord* w = Document(100, 100);
  // The id is kept in a local because the record must not be read after DisposeWindow.
  const uint32_t id = GetNativeWindowId(w->nativeWindow);
  ASSERT_NE(id, 0u);
  EXPECT_EQ(FindWindowByNativeId(id), w);
  EXPECT_EQ(FindWindowByNativeWindow(w->nativeWindow), w);
  DisposeWindow(w);
  EXPECT_EQ(FindWindowByNativeId(id), nullptr);
  EXPECT_EQ(PlatformWindowFromId(id), nullptr);
  int16_t h = 0, v = 0;
  // Asked with the window already gone, so the 96 by 96 answer does not depend on it.
  GetDefaultScreenResolution(&h, &v);
  EXPECT_EQ(h, 96);
  EXPECT_EQ(v, 96);
}

}  // namespace
