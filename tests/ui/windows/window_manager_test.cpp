#include "ui/windows/window_manager.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "graphics/regions/region.h"
#include "ui/events/event_queue.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_fixture.h"

namespace {

using WindowOrder = WindowTest;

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
    int32_t got = -1;
    EXPECT_EQ(GetWindowClass(w, &got), 0);
    EXPECT_EQ(got, c.windowClass) << "procedure id " << c.procID;
    DisposeWindow(w);
  }
}

TEST_F(WindowOrder, FloatingWindowsStayInFrontOfDocumentsAndAlertsInFrontOfBoth) {
  WindowRecord* floating = Floating(600, 40);
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, b, a}));
  SelectWindow(a);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, a, b}));
  SelectWindow(b);
  SelectWindow(floating);
  EXPECT_EQ(Order().front(), floating);
  const Rect alertBounds{200, 200, 300, 400};
  WindowRecord* alert = NewCWindow(nullptr, &alertBounds, nullptr, true, 7, nullptr, false, 0);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{alert, floating, b, a}));
  SelectWindow(a);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{alert, floating, a, b}));
}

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
  SendBehind(b, a);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, a, b, c}));
  // Behind the floating window: a lower class cannot hold it, so it goes last.
  SendBehind(a, floating);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, b, c, a}));
}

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
  EXPECT_EQ(FrontNonFloatingWindow(), a);
  EXPECT_EQ(FrontWindow(), floating);
  // The front change is announced: deactivate b, activate a.
  EXPECT_EQ(GetPendingDeactivateWindow(), b);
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
  EXPECT_EQ(FrontWindow(), a);
}

TEST_F(WindowOrder, ClosingTheActiveDocumentActivatesTheNextAndForgetsIt) {
  WindowRecord* floating = Floating(600, 40);
  WindowRecord* a = Document(50, 50);
  WindowRecord* b = Document(100, 100);
  DisposeWindow(b);
  EXPECT_EQ(Order(), (std::vector<WindowRecord*>{floating, a}));
  EXPECT_TRUE(a->hilited);
  EXPECT_NE(GetPendingActivateWindow(), b);
  EXPECT_NE(GetPendingDeactivateWindow(), b);
  EXPECT_EQ(FindWindowByNativeWindow(nullptr), nullptr);
}

TEST_F(WindowOrder, FindWindowAnswersThePartOrTheDesk) {
  WindowRecord* a = Document(100, 100, 200, 120);
  WindowRecord* floating = Floating(250, 90);  // over a's top right part
  struct Case {
    Point where;  // v, h
    int16_t part;
    WindowRecord* window;
  };
  const Case cases[] = {
      {{500, 900}, inDesk, nullptr},      // over no window
      {{200, 150}, inContent, a},         // a's content
      {{92, 150}, inDrag, a},             // a's title strip
      {{215, 295}, inGrow, a},            // a's grow box
      {{120, 280}, inContent, floating},  // the floating window is in front
      {{85, 320}, inDrag, floating},      // its title strip
      {{90, 106}, inGoAway, a},           // a's close box
  };
  for (const Case& c : cases) {
    WindowRecord* found = reinterpret_cast<WindowRecord*>(1);
    EXPECT_EQ(FindWindow(c.where, &found), c.part) << c.where.h << "," << c.where.v;
    EXPECT_EQ(found, c.window) << c.where.h << "," << c.where.v;
  }
  HideWindow(floating);
  WindowRecord* found = nullptr;
  EXPECT_EQ(FindWindow(Point{120, 280}, &found), inContent);
  EXPECT_EQ(found, a) << "a hidden window is never hit";
}

TEST_F(WindowOrder, BoundsAreClampedAndRegionsFollowTheFrame) {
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
  EXPECT_EQ(insets.left, 1);   // left
  EXPECT_EQ(insets.top, 16);   // top
  EXPECT_EQ(insets.right, 1);  // right
  MoveLayerWindow(a, 40, 60, false);
  GetWindowStructureRect(a, &r);
  EXPECT_EQ(r.left, 39);
  EXPECT_EQ(r.top, 44);
  SizeWindow(a, 300, 150, true);
  GetWindowContentRect(a, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 150);
  EXPECT_EQ(r.left, 40);
}

TEST_F(WindowOrder, ASizeChangeWithNotifyCallsTheResizeHook) {
  static int calls;
  static Rect seen;
  calls = 0;
  SetLiveResizeHook([](WindowRecord*, const Rect* bounds) {
    ++calls;
    seen = *bounds;
  });
  WindowRecord* a = Document(100, 100, 200, 120);
  MoveLayerWindow(a, 120, 100, false);
  EXPECT_EQ(calls, 0) << "a move alone is no resize";
  SizeWindow(a, 250, 130, true);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seen.right - seen.left, 250);
  EXPECT_EQ(seen.left, 120);
}

TEST_F(WindowOrder, TitlesAreStoredAsUtf8AndCut) {
  const Rect bounds{50, 50, 100, 150};
  const char roman[] = {'C', static_cast<char>(0x8E), 'p', 0};  // "Cép" in Mac Roman
  WindowRecord* w = NewWindow(nullptr, &bounds, roman, false, 0, kFrontmost, false, 0);
  EXPECT_STREQ(w->title, "C\xC3\xA9p");
  std::string longTitle(400, static_cast<char>(0x8E));  // each becomes two bytes
  WindowRecord* l = NewWindow(nullptr, &bounds, longTitle.c_str(), false, 0, kFrontmost, false, 0);
  EXPECT_EQ(std::strlen(l->title), 254u) << "cut at 255 bytes without splitting a character";
}

TEST_F(WindowOrder, UpdateRegionCollectsTheShownWindowAndInvalidations) {
  WindowRecord* a = Document(100, 100, 200, 120);
  EXPECT_TRUE(PtInRgn(Point{110, 110}, a->updateRgn)) << "a shown window needs drawing";
  SetEmptyRgn(a->updateRgn);
  SetPortWindowPort(a);
  const Rect part{10, 20, 30, 60};  // local
  InvalWindowRect(&part);
  EXPECT_TRUE(PtInRgn(Point{115, 125}, a->updateRgn));
  EXPECT_FALSE(PtInRgn(Point{135, 165}, a->updateRgn));
  RegionHandle valid = NewRgn();
  RectRgn(valid, &part);
  ValidWindowRgn(valid);
  DisposeRgn(valid);
  EXPECT_TRUE(EmptyRgn(a->updateRgn));
}

}  // namespace
