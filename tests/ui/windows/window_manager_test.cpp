/*
 * Drives the window list and the tracking loops and reads the records, regions and pending
 * activations back. Most tests build a few windows through the fixture, make a call and compare
 * the order, highlight or bounds with fixed numbers. The tracking tests set the button state and
 * queue native events before the call, because tracking runs until it meets the release. The theme
 * test puts a counting procedure in front of the windows' own one, which must be saved before the
 * swap. Point and Rect are written vertical first, while native events and the fixture's Document
 * and Floating take the horizontal value first.
 */
#include "ui/windows/window_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/test_support.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"
#include "platform/platform_events.h"
#include "platform/platform_input.h"
#include "ui/events/event_queue.h"
#include "ui/windows/native_window.h"
#include "graphics/regions/window_update.h"
#include "ui/windows/window_fixture.h"

namespace {

using WindowOrder = WindowTest;

// The mapping is not one to one: 1057, 1059 and 1087 all give class 105, while 0, 4 and 12 all
// give 106. A class therefore cannot be turned back into the procedure id it came from.
TEST_F(WindowOrder, ProcedureIdsGiveTheirClasses) {
  struct Case {
    int16_t procID;
    int32_t windowClass;
  };
  const Case cases[] = {{1057, 105}, {1059, 105}, {1087, 105}, {1058, 106}, {1089, 106}, {1, 103}, {3, 103},
                        {5, 104},    {6, 12},     {7, 101},    {12, 106},   {20, 20},    {0, 106}, {4, 106}};
  for (const Case& c : cases) {
    const Rect bounds{50, 50, 100, 150};
    WindowRecord* w = NewWindow(nullptr, &bounds, nullptr, false, c.procID, kFrontmost, false, 0);
    ASSERT_NE(w, nullptr);
    // No row expects -1, so a call that answered 0 without writing the class would still fail the
    // next check.
    int32_t got = -1;
    EXPECT_EQ(GetWindowClass(w, &got), 0);
    EXPECT_EQ(got, c.windowClass) << "procedure id " << c.procID;
    DisposeWindow(w);
  }
}

// Order by class comes before order by selection: here alerts (101) stand before floating windows
// (105), and those before documents (106). SelectWindow moves a window only to the head of its own
// group.
TEST_F(WindowOrder, FloatingWindowsStayInFrontOfDocumentsAndAlertsInFrontOfBoth) {
  WindowRecord* floating = Floating(600, 40);
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  // Both documents asked for kFrontmost, yet they land behind the floating window. Among
  // themselves the newer one, b, is in front.
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, b, a}));
  SelectWindow(a);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, a, b}));
  SelectWindow(b);
  SelectWindow(floating);
  EXPECT_EQ(Order().front(), floating);
  const Rect alertBounds{200, 200, 300, 400};
  // Created with a null behind argument instead of kFrontmost. Its class still puts it at the head
  // of the list.
  WindowRecord* alert = NewCWindow(nullptr, &alertBounds, nullptr, true, 7, nullptr, false, 0);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{alert, floating, b, a}));
  SelectWindow(a);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{alert, floating, a, b}));
}

// Moving a window back is also bound to its class group, and it has to pass the highlight on when
// the moved window was the active document.
TEST_F(WindowOrder, SendBehindNoneGoesBehindEveryDocumentOnly) {
  WindowRecord* floating = Floating(600, 40);
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  WindowRecord* c = Document(150, 150);
  ASSERT_EQ(Order(), (std::vector<WindowRecord*>{floating, c, b, a}));
  ASSERT_TRUE(c->hilited);
  SendBehind(c, nullptr);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, b, a, c}));
  // The new first document takes the highlight the moved one had.
  EXPECT_FALSE(c->hilited);
  EXPECT_TRUE(b->hilited);
  // Behind a named window of the same class the moved one lands directly after it, not at the end:
  // b, a, c becomes a, b, c.
  SendBehind(b, a);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, a, b, c}));
  // Behind the floating window: a lower class cannot hold it, so it goes last.
  SendBehind(a, floating);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, b, c, a}));
}

// Highlighting follows class as well: one document at a time is lit, a floating window stays lit
// beside it, and an alert puts out both.
TEST_F(WindowOrder, ActivationHighlightsByClass) {
  WindowRecord* floating = Floating(600, 40);
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  EXPECT_TRUE(b->hilited);
  EXPECT_FALSE(a->hilited);
  EXPECT_TRUE(floating->hilited);
  ActivateWindow(a);
  EXPECT_TRUE(a->hilited);
  EXPECT_FALSE(b->hilited);
  EXPECT_TRUE(floating->hilited) << "floating windows stay highlighted";
  // The two front queries differ on purpose in this state: a is the active document, but the
  // floating window is still first in the list, so FrontWindow answers that one.
  EXPECT_EQ(FrontNonFloatingWindow(), a);
  EXPECT_EQ(FrontWindow(), floating);
  // The front change is announced: deactivate b, activate a.
  EXPECT_EQ(GetPendingDeactivateWindow(), b);
  // The pending pair is read without running an event loop, so these are the windows noted by
  // ActivateWindow, not events already delivered.
  EXPECT_EQ(GetPendingActivateWindow(), a);
  const Rect alertBounds{200, 200, 300, 400};
  WindowRecord* alert = NewCWindow(nullptr, &alertBounds, nullptr, true, 7, kFrontmost, false, 0);
  EXPECT_TRUE(alert->hilited);
  EXPECT_FALSE(a->hilited);
  EXPECT_FALSE(floating->hilited) << "an alert is the only highlighted window";
}

TEST_F(WindowOrder, ShowingAHiddenDocumentBehindTheFrontDoesNotActivateIt) {
  WindowRecord* a = Document(50, 50);
  const Rect bounds{100, 100, 200, 300};
  // Passing a as the window to stand behind puts the hidden one second. That place is what keeps
  // it from becoming active when it is shown.
  WindowRecord* hidden = NewCWindow(nullptr, &bounds, nullptr, false, 0, a, false, 0);
  ASSERT_EQ(Order(), (std::vector<WindowRecord*>{a, hidden}));
  ShowWindow(hidden);
  EXPECT_TRUE(hidden->visible);
  EXPECT_FALSE(hidden->hilited);
  EXPECT_TRUE(a->hilited);
  EXPECT_EQ(FrontWindow(), a);
}

TEST_F(WindowOrder, HidingTheFrontWindowActivatesTheNextVisibleOne) {
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  HideWindow(b);
  EXPECT_FALSE(b->visible);
  EXPECT_TRUE(a->hilited);
  // Only visible windows count as front: b was first until it was hidden.
  EXPECT_EQ(FrontWindow(), a);
}

TEST_F(WindowOrder, ClosingTheActiveDocumentActivatesTheNextAndForgetsIt) {
  WindowRecord* floating = Floating(600, 40);
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  DisposeWindow(b);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, a}));
  EXPECT_TRUE(a->hilited);
  // b is compared as an address only, since it has been disposed of. If a pending slot still held
  // it, a later activation would name a window that no longer exists.
  EXPECT_NE(GetPendingActivateWindow(), b);
  EXPECT_NE(GetPendingDeactivateWindow(), b);
  // Looking up a null native window must find nothing, although two windows are still listed.
  EXPECT_EQ(FindWindowByNativeWindow(nullptr), nullptr);
}

// Hit testing goes front to back, skips hidden windows and names the part under the point. Where
// no window is hit it answers inDesk and a null window.
TEST_F(WindowOrder, FindWindowAnswersThePartOrTheDesk) {
  WindowRecord* a = Document(100, 100, 200, 120);
  // Its content covers 250 to 370 across and 90 to 170 down, so it overlaps a's content (100 to
  // 300 across, 100 to 220 down) but leaves a's grow box free.
  WindowRecord* floating = Floating(250, 90);  // over a's top right part
  struct Case {
    Point where;  // v, h
    int16_t part;
    WindowRecord* window;
  };
  // Title bars lie above the content. For a that is 76 to 100 down, so v 92 is a drag; for the
  // floating window it is 78 to 90, so v 85 is one. The point (120, 280) is inside both contents
  // and goes to the one in front.
  const Case cases[] = {
      {{500, 900}, inDesk, nullptr},      // over no window
      {{200, 150}, inContent, a},         // a's content
      {{92, 150}, inDrag, a},             // a's title bar (24 high)
      {{215, 295}, inGrow, a},            // a's grow box
      {{120, 280}, inContent, floating},  // the floating window is in front
      {{85, 320}, inDrag, floating},      // its title bar (12 high)
  };
  for (const Case& c : cases) {
    // A non-null start value makes the desk row meaningful: FindWindow has to write null itself
    // when nothing is hit.
    WindowRecord* found = reinterpret_cast<WindowRecord*>(1);
    EXPECT_EQ(FindWindow(c.where, &found), c.part) << c.where.h << "," << c.where.v;
    EXPECT_EQ(found, c.window) << c.where.h << "," << c.where.v;
  }
  HideWindow(floating);
  WindowRecord* found = nullptr;
  // The same point that hit the floating window above now falls through to a.
  EXPECT_EQ(FindWindow(Point{120, 280}, &found), inContent);
  EXPECT_EQ(found, a) << "a hidden window is never hit";
  // The close box is where the look puts it (the native look at the bar's
  // left, the built-in one at its right, under the floating window).
  const Point close = PartCentre(a, kThemeCloseBoxRgn);
  EXPECT_EQ(FindWindow(close, &found), inGoAway) << close.h << "," << close.v;
  EXPECT_EQ(found, a);
  EXPECT_EQ(FindWindow(Point{close.v, 150}, &found), inDrag) << "beside it";
  EXPECT_EQ(found, a);
}

// Follows one set of rules through creation, moving and sizing: bounds describe the content, the
// structure is the content plus the insets, and moving or sizing never changes the insets' share.
TEST_F(WindowOrder, BoundsAreClampedAndRegionsFollowTheFrame) {
  // This asks for 19990 across and 8990 down; both are cut to 8192.
  const Rect huge{10, 10, 9000, 20000};
  WindowRecord* w = NewCWindow(nullptr, &huge, nullptr, false, 0, kFrontmost, false, 0);
  ASSERT_NE(w, nullptr);
  Rect r{};
  GetWindowPortBounds(w, &r);
  EXPECT_EQ(r.right - r.left, 8192);
  EXPECT_EQ(r.bottom - r.top, 8192);
  DisposeWindow(w);

  WindowRecord* a = Document(100, 100, 200, 120);
  GetWindowContentRect(a, &r);
  EXPECT_EQ(r.left, 100);
  EXPECT_EQ(r.top, 100);
  EXPECT_EQ(r.right, 300);
  EXPECT_EQ(r.bottom, 220);
  Rect insets{};
  GetWindowStructureInsets(a, &insets);
  // The look decides the sides (1 in the native look, 4 in the built-in
  // one); a document's title bar is 24 high in both.
  EXPECT_GE(insets.left, 1);
  EXPECT_EQ(insets.top, 24);
  EXPECT_EQ(insets.right, insets.left);
  EXPECT_GE(insets.bottom, 1);
  EXPECT_EQ(a->port.StructureInsets[0], insets.top) << "the port has the frame's insets";
  // The position given is that of the content's top left corner. With a top inset of 24 the
  // structure's top becomes 60 - 24 = 36.
  MoveLayerWindow(a, 40, 60, false);
  GetWindowStructureRect(a, &r);
  EXPECT_EQ(r.left, 40 - insets.left);
  EXPECT_EQ(r.top, 60 - insets.top);
  SizeWindow(a, 300, 150, true);
  GetWindowContentRect(a, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 150);
  // Sizing keeps the top left corner where the move put it.
  EXPECT_EQ(r.left, 40);
}

TEST_F(WindowOrder, StructureBoundsAreKeptOnTheScreenAndErased) {
  WindowRecord* a = Document(100, 100, 200, 120);
  // A newly shown window already has an update region. It is emptied so that the check further
  // down can only pass if the bounds call fills it again.
  SetEmptyRgn(a->updateRgn);
  // The height is 150 and the screen ends at 1000, so the frame has to move up by 100, to 850
  // through 1000.
  const Rect structure{950, 300, 1100, 500};  // top, left, bottom, right: past the screen's bottom
  SetWindowStructureBoundsAndErase(a, &structure, true);
  Rect r{};
  GetWindowStructureRect(a, &r);
  EXPECT_EQ(r.bottom, 1000) << "moved up into the screen";
  EXPECT_EQ(r.bottom - r.top, 150) << "its size kept";
  EXPECT_EQ(r.left, 300);
  EXPECT_EQ(r.right, 500);
  EXPECT_FALSE(EmptyRgn(a->updateRgn)) << "erased and to be drawn again";
  // This time the rectangle is the content, not the frame, and it must come back exactly as given.
  const Rect content{200, 150, 300, 350};
  SetWindowContentBoundsAndErase(a, &content, false);
  GetWindowContentRect(a, &r);
  EXPECT_TRUE(EqualRect(&r, &content));
  SizeWindowAndErase(a, 90, 60, true);
  GetWindowContentRect(a, &r);
  EXPECT_EQ(r.right - r.left, 90);
  EXPECT_EQ(r.bottom - r.top, 60);
  EXPECT_EQ(GetWindowNativeContext(GetWindowPort(a)), GetPortSurface(GetWindowPort(a)));
  EXPECT_NE(GetWindowNativeContext(GetWindowPort(a)), nullptr);
  // The link holds in both directions: the record names its native window, and the native window
  // leads back to the record.
  EXPECT_EQ(GetOwner(a->nativeWindow), a);
}

TEST_F(WindowOrder, ASizeChangeWithNotifyCallsTheResizeHook) {
  // The hook is a lambda without captures, so what it notes must live in statics. The count is set
  // back to 0 because statics outlast a single run of the test.
  static int calls;
  static Rect seen;
  calls = 0;
  SetLiveResizeHook([](WindowRecord*, const Rect* bounds) {
    ++calls;
    seen = *bounds;
  });
  WindowRecord* a = Document(100, 100, 200, 120);
  MoveLayerWindow(a, 120, 100, false);
  // The hook was set before the window was made, so this zero also shows that creating a window
  // does not count as a resize.
  EXPECT_EQ(calls, 0) << "a move alone is no resize";
  SizeWindow(a, 250, 130, true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.right - seen.left, 250);
  // The hook gets the bounds in global coordinates: the left edge is the 120 from the move, not 0
  // and not the old 100.
  EXPECT_EQ(seen.left, 120);
}

TEST_F(WindowOrder, TitlesAreStoredAsUtf8AndCut) {
  const Rect bounds{50, 50, 100, 150};
  const char roman[] = {'C', static_cast<char>(0x8E), 'p', 0};  // "Cép" in Mac Roman
  // Taken before the first conversion, so the comparison at the end covers both titles.
  const std::set<void*> slots = FreeScratchSlots();
  WindowRecord* w = NewWindow(nullptr, &bounds, roman, false, 0, kFrontmost, false, 0);
  EXPECT_STREQ(w->title, "C\xC3\xA9p");
  // 400 characters become 800 bytes. At most 255 may stay, and 127 whole characters make 254; a
  // 255th byte would be half a character.
  std::string longTitle(400, static_cast<char>(0x8E));  // each becomes two bytes
  WindowRecord* l = NewWindow(nullptr, &bounds, longTitle.c_str(), false, 0, kFrontmost, false, 0);
  EXPECT_EQ(std::strlen(l->title), 254u) << "cut at 255 bytes without splitting a character";
  EXPECT_EQ(slots, FreeScratchSlots()) << "the title's conversion gives its scratch slot back";
}

TEST_F(WindowOrder, UpdateRegionCollectsTheShownWindowAndInvalidations) {
  WindowRecord* a = Document(100, 100, 200, 120);
  EXPECT_TRUE(PtInRgn(Point{110, 110}, a->updateRgn)) << "a shown window needs drawing";
  SetEmptyRgn(a->updateRgn);
  // InvalWindowRect and ValidWindowRgn take no window; they work on the current port, so it has to
  // be a's.
  SetPortWindowPort(a);
  // With the content at (100, 100) this is 110 to 130 down and 120 to 160 across on the screen.
  // The update region is kept in global coordinates, hence the point (115, 125) inside and (135,
  // 165) outside.
  const Rect part{10, 20, 30, 60};  // local
  InvalWindowRect(&part);
  EXPECT_TRUE(PtInRgn(Point{115, 125}, a->updateRgn));
  EXPECT_FALSE(PtInRgn(Point{135, 165}, a->updateRgn));
  RegionHandle valid = NewRgn();
  // The region to validate is local too, like the rectangle. Taking away the same area leaves
  // nothing to update.
  RectRgn(valid, &part);
  ValidWindowRgn(valid);
  DisposeRgn(valid);
  EXPECT_TRUE(EmptyRgn(a->updateRgn));
}

TEST_F(WindowOrder, WindowAndPortInvalidationAreOneAndStayInsideTheContent) {
  WindowRecord* a = Document(100, 100, 200, 120);
  SetPortWindowPort(a);
  const Rect past{-50, -50, 500, 500};  // local, far beyond the window
  for (bool windowCall : {true, false}) {
    // Emptied on each pass, so the second call cannot pass on what the first one left.
    SetEmptyRgn(a->updateRgn);
    if (windowCall) InvalWindowRect(&past);
    else InvalPortRect(&past);
    Rect box{};
    GetRegionBounds(a->updateRgn, &box);
    // The content of a in global coordinates, top and left first: the rectangle is moved to the
    // screen and then cut to it.
    const Rect content{100, 100, 220, 300};
    EXPECT_TRUE(EqualRect(&box, &content)) << (windowCall ? "InvalWindowRect" : "InvalPortRect") << ": " << box.left
                                           << "," << box.top << "," << box.right << "," << box.bottom;
  }
  // Validating through either name empties what the other invalidated.
  RegionHandle all = NewRgn();
  RectRgn(all, &past);
  ValidPortRgn(all);
  EXPECT_TRUE(EmptyRgn(a->updateRgn));
  InvalPortRect(&past);
  ValidWindowRgn(all);
  EXPECT_TRUE(EmptyRgn(a->updateRgn));
  DisposeRgn(all);
}

}  // namespace

namespace {

// A press already down at `start`, then these native events in order.
void Inject(std::initializer_list<PlatformEvent> events) {
  for (const PlatformEvent& e : events) PlatformInjectEvent(e);
}
// Takes x before y, the other way round from Point{v, h}.
PlatformEvent Moved(int32_t x, int32_t y) {
  PlatformEvent e;
  e.kind = kPlatformMouseMoved;
  e.x = x;
  e.y = y;
  return e;
}
// Ends a tracking loop. A test that starts tracking with the button down has to queue one last.
PlatformEvent Released(int32_t x, int32_t y) {
  PlatformEvent e;
  e.kind = kPlatformMouseUp;
  e.button = 1;
  e.x = x;
  e.y = y;
  return e;
}

using WindowTracking = WindowTest;

TEST_F(WindowTracking, ADragFollowsTheMouseUntilTheRelease) {
  WindowRecord* a = Document(100, 100, 200, 120);
  // The layer's button state and the platform's are both set to pressed before tracking, since a
  // tracking call that finds the button up ends at once.
  SetMouseButtonState(1);
  PlatformSetMouseState(1, 150, 92);
  // Queued before the call because DragWindow returns only after the release. From (150, 92) to
  // (190, 132) is 40 each way, so the content goes from 100 to 140 in both directions.
  Inject({Moved(170, 102), Moved(190, 132), Released(190, 132)});
  DragWindow(a, Point{92, 150}, nullptr);
  Rect content{};
  GetWindowContentRect(a, &content);
  EXPECT_EQ(content.left, 140);
  EXPECT_EQ(content.top, 140);
  Rect frame{};
  GetNativeWindowRect(a->nativeWindow, &frame);
  EXPECT_EQ(frame.left, 140 - Insets(a).left) << "the last move reaches the native window even when throttled";
  EXPECT_EQ(frame.top, 140 - Insets(a).top);
  EXPECT_FALSE(IsWindowDragFlagSet());
}

TEST_F(WindowTracking, ADragStopsBelowTheTopOfTheLimit) {
  WindowRecord* a = Document(100, 100, 200, 120);
  SetMouseButtonState(1);
  PlatformSetMouseState(1, 150, 92);
  // The mouse goes up by 90, which would carry the frame's top from 76 to -14. It is held at 0
  // instead.
  Inject({Moved(150, 2), Released(150, 2)});
  DragWindow(a, Point{92, 150}, nullptr);
  Rect structure{};
  GetWindowStructureRect(a, &structure);
  EXPECT_EQ(structure.top, 0) << "the title strip stays on the screen";
}

TEST_F(WindowTracking, TrackBoxAnswersWhetherTheReleaseWasInThePart) {
  WindowRecord* a = Document(100, 100, 200, 120);
  const Point closeBox = PartCentre(a, kThemeCloseBoxRgn);
  // PartCentre answers (-1, -1) when the frame has no such region; tracking from there would test
  // nothing.
  ASSERT_GE(closeBox.h, 0) << "a document has a close box";
  struct Case {
    int32_t releaseX, releaseY;
    bool inside;
  };
  // The first release is where the press was, the second is in the content, outside the box.
  const Case cases[] = {{closeBox.h, closeBox.v, true}, {250, 150, false}};
  for (const Case& c : cases) {
    // Pressed again for each case, because the release ended the previous one.
    SetMouseButtonState(1);
    PlatformSetMouseState(1, closeBox.h, closeBox.v);
    Inject({Moved(c.releaseX, c.releaseY), Released(c.releaseX, c.releaseY)});
    EXPECT_EQ(TrackGoAway(a, closeBox), c.inside) << c.releaseX;
    EXPECT_EQ(a->frameFlags & kFramePartPressed, 0);
  }
  // No events are queued here, so the call has to answer from the button state and must not wait
  // for a release.
  PlatformSetMouseState(0, closeBox.h, closeBox.v);
  SetMouseButtonState(0);
  EXPECT_FALSE(TrackBox(a, closeBox, inGoAway)) << "the button was already up";
  // The flag makes the next TrackBox answer true without tracking: the button is still up, which
  // gave false just above. It works once and is cleared by that call.
  a->frameFlags |= kFrameSkipNextTrack;
  EXPECT_TRUE(TrackBox(a, closeBox, inGoAway));
  EXPECT_EQ(a->frameFlags & kFrameSkipNextTrack, 0);
}

// The answer packs the offset, vertical in the high half and horizontal in the low half. A release
// outside the slop rectangle gives 0x8000 in both halves.
TEST_F(WindowTracking, DragGrayRgnAnswersTheOffsetOrOutsideSlop) {
  RegionHandle r = NewRgn();
  SetRectRgn(r, 100, 100, 150, 130);
  const Rect limit{0, 0, 1000, 1600};
  const Rect slop{50, 50, 400, 400};
  SetMouseButtonState(1);
  PlatformSetMouseState(1, 120, 110);
  // From (120, 110) to (150, 130) the offset is 30 across and 20 down.
  Inject({Moved(150, 130), Released(150, 130)});
  EXPECT_EQ(DragGrayRgn(r, Point{110, 120}, &limit, &slop, 0, nullptr), (20 << 16) | 30);
  SetMouseButtonState(1);
  PlatformSetMouseState(1, 120, 110);
  Inject({Moved(150, 130), Released(150, 130)});
  EXPECT_EQ(DragGrayRgn(r, Point{110, 120}, &limit, &slop, 1, nullptr), 30) << "horizontal only";
  SetMouseButtonState(1);
  PlatformSetMouseState(1, 120, 110);
  // 900 is far past the slop's 400 in both directions, though 900 down and across is still within
  // the limit rectangle.
  Inject({Moved(900, 900), Released(900, 900)});
  EXPECT_EQ(static_cast<uint32_t>(DragGrayRgn(r, Point{110, 120}, &limit, &slop, 0, nullptr)), 0x80008000u);
  DisposeRgn(r);
}

// A dialog's colour table gives its window the back colour of its content
// part; a table without one, or none, gives the standard grey back, and the
// content is drawn again either way.
// Counts the draw messages per window, then draws as the standard one does.
std::vector<WindowRecord*> gDrawn;
// Must be set before CountingDef is installed, since CountingDef calls through it for every
// message.
WindowDefProc gRealDef = nullptr;
// Notes the window only for wDraw, but passes all messages on, so the window behaves as before
// while it is watched.
int32_t CountingDef(int16_t variant, WindowRecord* window, int16_t message, int32_t parameter) {
  if (message == wDraw) gDrawn.push_back(window);
  return gRealDef(variant, window, message, parameter);
}

TEST_F(WindowOrder, AThemeChangeRedrawsEveryWindowFrontToBack) {
  WindowRecord* back = Document(40, 40);
  WindowRecord* front = Document(300, 60);
  ASSERT_NE(back, nullptr);
  ASSERT_NE(front, nullptr);
  // Both windows are documents made with the same procedure id, so one saved procedure serves for
  // the two.
  gRealDef = front->windowDefProc;
  for (WindowRecord* w : {back, front}) {
    w->windowDefProc = CountingDef;
    // Emptied so that the regions measured below come from the theme redraw and not from the
    // windows' first showing.
    SetEmptyRgn(w->updateRgn);
  }
  gDrawn.clear();
  GraphicsPort* before = GetCurrentPort();
  RedrawWindowsForTheme();
  EXPECT_EQ(GetCurrentPort(), before) << "the current port comes back";
  EXPECT_EQ(gDrawn, (std::vector<WindowRecord*>{front, back}));
  for (WindowRecord* w : {back, front}) {
    Rect box{};
    GetRegionBounds(w->updateRgn, &box);
    // The update region is global, so the content's place on the screen is its corner and the port
    // rectangle gives its size.
    const Point at = w->port.ScreenPosition;
    EXPECT_EQ(box.left, at.h);
    EXPECT_EQ(box.top, at.v);
    EXPECT_EQ(box.right - box.left, w->port.PortRect.right - w->port.PortRect.left);
    EXPECT_EQ(box.bottom - box.top, w->port.PortRect.bottom - w->port.PortRect.top);
    // Put back before the windows are disposed of, so later messages go straight to the standard
    // procedure.
    w->windowDefProc = gRealDef;
  }
  DisposeWindow(front);
  DisposeWindow(back);
}

TEST_F(WindowOrder, SetWinColorGivesTheContentsBackColour) {
  WindowRecord* w = Document(40, 40);
  ASSERT_NE(w, nullptr);
  const RGBColor grey{0xC000, 0xC000, 0xC000}, rose{0xF000, 0x8000, 0x9000};
  struct Case {
    const char* what;
    bool table;
    int16_t part;
    int16_t size;
    RGBColor expected;
  } cases[] = {
      {"the content part", true, wContentColor, 0, rose},
      {"only a frame part", true, 1, 0, grey},
      {"a damaged size", true, wContentColor, -3, grey},
      {"no table", false, 0, 0, grey},
  };
  for (const Case& c : cases) {
    // Starts each row from the standard grey, so the rose of an earlier row cannot remain. The
    // update region is emptied after this, not before, because the reset invalidates the content
    // too.
    SetWinColor(w, nullptr);
    SetEmptyRgn(w->updateRgn);
    WinCTab table{};
    // ctSize is the index of the last entry, so 0 means one entry and -3 means none that can be
    // read.
    table.ctSize = c.size;
    table.ctTable[0] = ColorSpec{c.part, rose};
    SetWinColor(w, c.table ? &table : nullptr);
    const RGBColor got = w->port.RGBBkColor;
    EXPECT_EQ(got.red, c.expected.red) << c.what;
    EXPECT_EQ(got.green, c.expected.green) << c.what;
    EXPECT_EQ(got.blue, c.expected.blue) << c.what;
    EXPECT_FALSE(EmptyRgn(w->updateRgn)) << c.what;
  }
  DisposeWindow(w);
}

}  // namespace
