#include "graphics/regions/window_update.h"

#include <gtest/gtest.h>

#include "graphics/geometry.h"
#include "graphics/regions/region.h"
#include "graphics/graphics_test_support.h"

namespace {

// The window layer's record is not needed here: the calls only keep the
// window's address and the places of its port and regions.
struct TestWindow {
  GraphicsPort port;
  RegionHandle contentRgn;
  RegionHandle updateRgn;
};

class WindowUpdates : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    OpenPort(&window_.port);
    SetRect(&window_.port.PortRect, 0, 0, 40, 40);
    // At (100, 50) on the screen: global = local - the bounds' top-left.
    SetRect(&window_.port.PortBits.bounds, -100, -50, -60, -10);
    RectRgn(window_.port.VisRgn, &window_.port.PortRect);
    window_.contentRgn = NewRgn();
    window_.updateRgn = NewRgn();
    SetRectRgn(window_.contentRgn, 100, 50, 140, 90);
    RegisterWindowRecord(Record(), WindowUpdateRegions{&window_.port, &window_.contentRgn, &window_.updateRgn});
  }
  void TearDown() override {
    ForgetWindowRecord(Record());
    DisposeRgn(window_.contentRgn);
    DisposeRgn(window_.updateRgn);
    ClosePort(&window_.port);
    GraphicsTest::TearDown();
  }
  static Rect Bounds(RegionHandle r) {
    Rect b{};
    CopyRegionBounds(r, &b);
    return b;
  }
  WindowRecord* Record() { return reinterpret_cast<WindowRecord*>(&window_); }
  TestWindow window_{};
};

TEST_F(WindowUpdates, InvalidatedAreasLimitTheNextUpdate) {
  SetPort(&window_.port);
  const Rect dirty{5, 5, 15, 15};
  InvalPortRect(&dirty);
  const Rect outside{30, 30, 60, 60};  // only the part within the content counts
  InvalPortRect(&outside);
  EXPECT_TRUE(PtInRgn(Point{55, 105}, window_.updateRgn));
  EXPECT_TRUE(PtInRgn(Point{89, 139}, window_.updateRgn));
  EXPECT_FALSE(PtInRgn(Point{95, 145}, window_.updateRgn));

  BeginWindowUpdate(Record());
  EXPECT_TRUE(EmptyRgn(window_.updateRgn));
  EXPECT_TRUE(PtInRgn(Point{6, 6}, window_.port.VisRgn));
  EXPECT_TRUE(PtInRgn(Point{35, 35}, window_.port.VisRgn));
  EXPECT_FALSE(PtInRgn(Point{20, 20}, window_.port.VisRgn));
  BeginWindowUpdate(Record());  // one bracket at a time: ignored
  EndWindowUpdate(Record());
  const Rect all = Bounds(window_.port.VisRgn);
  EXPECT_TRUE(EqualRect(&all, &window_.port.PortRect));

  InvalPortRect(&dirty);
  ValidPortRect(&dirty);
  EXPECT_TRUE(EmptyRgn(window_.updateRgn));

  // A port that is no window is never taken for one.
  GraphicsPort plain{};
  OpenPort(&plain);
  InvalPortRect(&dirty);
  EXPECT_TRUE(EmptyRgn(window_.updateRgn));
  ClosePort(&plain);
}

}  // namespace
