#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "platform/platform_windows.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_fixture.h"

namespace {

class DirtyRects : public WindowTest {
 protected:
  // A hidden window whose frame is taken away (a pop-up menu window has a
  // thin one), so port and buffer coordinates agree.
  WindowRecord* Plain(int16_t width, int16_t height) {
    const Rect bounds{100, 100, static_cast<int16_t>(100 + height), static_cast<int16_t>(100 + width)};
    WindowRecord* w = NewCWindow(nullptr, &bounds, nullptr, false, 6, kFrontmost, false, 0);
    SetWindowStructureInsets(&w->port, 0, 0, 0, 0);
    Clear(w);
    return w;
  }
  static void Clear(WindowRecord* w) {
    w->port.DirtyRect = Rect{0, 0, 0, 0};
    for (Rect& r : w->port.DirtyRects) r = Rect{0, 0, 0, 0};
  }
  static std::vector<Rect> Slots(WindowRecord* w) {
    std::vector<Rect> out{w->port.DirtyRect};
    for (const Rect& r : w->port.DirtyRects) out.push_back(r);
    return out;
  }
  // Left, top, right, bottom (exclusive), as the rectangles are kept.
  static Rect R(int16_t l, int16_t t, int16_t r, int16_t b) { return Rect{t, l, b, r}; }
};

bool Same(const Rect& a, const Rect& b) { return EqualRect(&a, &b); }

// The native view is told when a port's buffer is made anew: a window's
// whole new buffer is flushed next, an offscreen's dirty area is its own.
TEST_F(DirtyRects, ANewBufferIsCopiedWholeAtTheNextFlush) {
  WindowRecord* w = Plain(40, 30);
  EnsurePortBuffer(&w->port);
  Clear(w);
  AddWindowDirtyRect(w, 1, 1, 2, 2);
  AddWindowDirtyRect(w, 30, 20, 31, 21);
  ASSERT_TRUE(AllocPortPixels(&w->port, 60, 50, 0, 0, false));
  const std::vector<Rect> s = Slots(w);
  EXPECT_TRUE(Same(s[0], R(0, 0, 60, 50)));
  for (size_t i = 1; i < s.size(); ++i) EXPECT_TRUE(EmptyRect(&s[i])) << i;
  GraphicsPort* world = NewOffscreenPort(10, 10, 32, 1);
  ASSERT_NE(world, nullptr);
  world->DirtyRect = R(1, 2, 3, 4);
  ASSERT_TRUE(AllocPortPixels(world, 20, 20, 0, 0, false));
  EXPECT_TRUE(Same(world->DirtyRect, R(1, 2, 3, 4)));
  DisposeGWorld(world);
}

TEST_F(DirtyRects, DisjointRectanglesTakeSlotsAndOverlapsMerge) {
  WindowRecord* w = Plain(400, 300);
  AddWindowDirtyRect(w, 10, 10, 19, 19);
  AddWindowDirtyRect(w, 70, 10, 79, 19);  // 50 pixels to the right
  std::vector<Rect> s = Slots(w);
  EXPECT_TRUE(Same(s[0], R(10, 10, 20, 20)));
  EXPECT_TRUE(Same(s[1], R(70, 10, 80, 20)));
  AddWindowDirtyRect(w, 15, 15, 24, 24);  // overlaps the first
  s = Slots(w);
  EXPECT_TRUE(Same(s[0], R(10, 10, 25, 25)));
  EXPECT_TRUE(Same(s[1], R(70, 10, 80, 20)));
  EXPECT_TRUE(EmptyRect(&s[2]));
}

TEST_F(DirtyRects, NearbyRectanglesWastingFewPixelsMerge) {
  WindowRecord* w = Plain(400, 300);
  AddWindowDirtyRect(w, 10, 10, 19, 19);
  AddWindowDirtyRect(w, 22, 10, 31, 19);  // union 22 x 10 wastes 20 pixels
  std::vector<Rect> s = Slots(w);
  EXPECT_TRUE(Same(s[0], R(10, 10, 32, 20)));
  EXPECT_TRUE(EmptyRect(&s[1]));
}

TEST_F(DirtyRects, ASixthFarRectangleJoinsTheSlotThatWastesLeast) {
  WindowRecord* w = Plain(600, 400);
  const int16_t at[5][2] = {{0, 0}, {200, 0}, {400, 0}, {0, 200}, {400, 300}};
  for (const auto& p : at) AddWindowDirtyRect(w, p[0], p[1], static_cast<int16_t>(p[0] + 9), static_cast<int16_t>(p[1] + 9));
  std::vector<Rect> s = Slots(w);
  for (int i = 0; i < 5; ++i)
    EXPECT_TRUE(Same(s[i], R(at[i][0], at[i][1], static_cast<int16_t>(at[i][0] + 10), static_cast<int16_t>(at[i][1] + 10))));
  AddWindowDirtyRect(w, 380, 330, 389, 339);  // nearest to the fifth
  s = Slots(w);
  EXPECT_TRUE(Same(s[4], R(380, 300, 410, 340)));
  for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i].right - s[i].left, 10) << "slot " << i << " unchanged";
}

TEST_F(DirtyRects, TheFirstSlotsWasteCountsAtMostAMillion) {
  WindowRecord* w = Plain(1600, 1000);
  const int16_t at[5][2] = {{0, 0}, {300, 0}, {200, 50}, {100, 100}, {250, 20}};
  for (const auto& p : at) AddWindowDirtyRect(w, p[0], p[1], static_cast<int16_t>(p[0] + 9), static_cast<int16_t>(p[1] + 9));
  // Every slot would waste more than 999999 pixels; the first one's counts as 999999.
  AddWindowDirtyRect(w, 1500, 900, 1509, 909);
  std::vector<Rect> s = Slots(w);
  EXPECT_TRUE(Same(s[0], R(0, 0, 1510, 910)));
  EXPECT_TRUE(Same(s[1], R(300, 0, 310, 10)));
}

TEST_F(DirtyRects, RectanglesAreClippedAndEmptyOnesIgnored) {
  WindowRecord* w = Plain(100, 50);
  AddWindowDirtyRect(w, 0, 0, 0, 0);
  EXPECT_TRUE(EmptyRect(&w->port.DirtyRect)) << "an all-zero rectangle marks nothing";
  AddWindowDirtyRect(w, 90, 40, 300, 300);
  EXPECT_TRUE(Same(w->port.DirtyRect, R(90, 40, 100, 50)));
  AddWindowDirtyRect(nullptr, 1, 1, 5, 5);  // nothing happens
}

TEST_F(DirtyRects, ContentCoordinatesAreShiftedByTheFrame) {
  WindowRecord* doc = Document(100, 100, 200, 120);
  Clear(doc);
  AddWindowDirtyRect(doc, 0, 0, 9, 9);
  const int16_t top = doc->port.StructureInsets[0], left = doc->port.StructureInsets[1];
  ASSERT_GT(top, 0);
  EXPECT_TRUE(Same(doc->port.DirtyRect, R(left, top, static_cast<int16_t>(left + 10), static_cast<int16_t>(top + 10))));
}

TEST_F(DirtyRects, DrawingIntoAWindowMarksIt) {
  WindowRecord* w = Plain(100, 80);
  SetPortWindowPort(w);
  const RGBColor red{0xFFFF, 0, 0};
  RGBForeColor(&red);
  const Rect box{10, 20, 30, 50};
  PaintRect(&box);
  Rect meet{};
  EXPECT_TRUE(SectRect(&w->port.DirtyRect, &box, &meet) && EqualRect(&meet, &box));
}

TEST_F(DirtyRects, TheRuleComesWithThePortNotWithTheWindowLists) {
  // Drawing asks nothing of the window lists: a window port taken out of
  // them still keeps two far areas apart, while another port merges them.
  for (int i = 0; i < 40; ++i) Plain(50, 50);  // many windows to look through, were they looked through
  WindowRecord* w = Plain(300, 200);
  UnlinkWindow(w);
  SetPortWindowPort(w);
  AddPortDirtyRect(10, 10, 19, 19);
  AddPortDirtyRect(200, 150, 209, 159);
  EXPECT_TRUE(Same(w->port.DirtyRect, R(10, 10, 20, 20)));
  EXPECT_TRUE(Same(w->port.DirtyRects[0], R(200, 150, 210, 160)));
  GraphicsPort other{};
  OpenPort(&other);
  other.DirtyRect = Rect{0, 0, 0, 0};
  AddPortDirtyRect(10, 10, 19, 19);
  AddPortDirtyRect(200, 150, 209, 159);
  EXPECT_TRUE(Same(other.DirtyRect, R(10, 10, 210, 160)));
  EXPECT_TRUE(EmptyRect(&other.DirtyRects[0]));
  ClosePort(&other);
  SetPort(saved_);
  DisposeWindow(w);
}

// The port's buffer pixel (buffer coordinates) as B, G, R, A bytes.
void Fill(GraphicsPort& port, const Rect& r, uint32_t argb) {
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x)
      std::memcpy(port.BufferBase + static_cast<size_t>(y) * port.PortBits.rowBytes + static_cast<size_t>(x) * 4, &argb, 4);
}

uint32_t Shown(WindowRecord* w, int x, int y) {
  uint32_t rgb = 0xDEADBEEF;
  EXPECT_TRUE(PlatformReadWindowSurfacePixel(GetNativePlatformWindow(w->nativeWindow), x, y, &rgb));
  return rgb;
}

TEST_F(DirtyRects, FlushCopiesOnlyTheDirtyRectanglesAndEmptiesThem) {
  WindowRecord* w = Document(100, 100, 120, 80);
  ASSERT_NE(w->nativeWindow, nullptr);
  ASSERT_EQ(w->port.PixelDepth, 32);
  const Rect whole{0, 0, static_cast<int16_t>(w->port.BufferHeight), static_cast<int16_t>(w->port.BufferWidth)};
  Fill(w->port, whole, 0xFF0000FFu);  // blue everywhere
  FlushWindowContents();
  EXPECT_EQ(Shown(w, 60, 50), 0x0000FFu);
  for (const Rect& r : Slots(w)) EXPECT_TRUE(EmptyRect(&r));

  Fill(w->port, whole, 0xFFFFFF00u);  // yellow, but only two areas marked
  const int top = w->port.StructureInsets[0], left = w->port.StructureInsets[1];
  AddWindowDirtyRect(w, 0, 0, 9, 9);      // buffer (left, top) to (left + 10, top + 10)
  AddWindowDirtyRect(w, 80, 40, 99, 59);  // buffer (left + 80, top + 40) to (left + 100, top + 60)
  FlushWindowContents();
  EXPECT_EQ(Shown(w, left + 4, top + 4), 0xFFFF00u);
  EXPECT_EQ(Shown(w, left + 89, top + 50), 0xFFFF00u);
  EXPECT_EQ(Shown(w, 60, 50), 0x0000FFu) << "an unmarked area keeps what it showed";
  EXPECT_EQ(Shown(w, left + 10, top + 10), 0x0000FFu) << "right and bottom were inclusive: one past is not copied";
  for (const Rect& r : Slots(w)) EXPECT_TRUE(EmptyRect(&r));
}

TEST_F(DirtyRects, AHiddenWindowKeepsItsDirtAndAWindowWithoutNativeOneLosesIt) {
  const Rect bounds{100, 100, 180, 200};
  WindowRecord* w = NewCWindow(nullptr, &bounds, nullptr, false, 0, kFrontmost, false, 0);
  AddWindowDirtyRect(w, 1, 1, 5, 5);
  FlushWindowContents();
  EXPECT_FALSE(EmptyRect(&w->port.DirtyRect)) << "hidden windows are not flushed";
  ShowWindow(w);
  CloseNativeWindow(w);
  AddWindowDirtyRect(w, 1, 1, 5, 5);
  FlushWindowContents();
  EXPECT_TRUE(EmptyRect(&w->port.DirtyRect));
}

}  // namespace
