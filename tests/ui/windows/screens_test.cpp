/*
 * Feeds made-up display layouts to the platform layer and checks what the screen list makes of
 * them: bounds in layer units, lookups by point and rectangle, change detection, and the fitting
 * of rectangles into the usable area. The list is a snapshot, so a new layout or UI scale counts
 * only after a rebuild, and ScreensChanged reports the difference until then. Layout, scale and
 * list are shared by the whole process, which is why the fixture resets them after each test.
 */
#include "ui/windows/screens.h"

#include <gtest/gtest.h>

#include "foundation/host/app_settings.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_screens.h"

namespace {

class Screens : public ::testing::Test {
 protected:
  // The scale, the test layout and the list all outlive a test object; left in place, they would
  // shift the bounds the next test expects.
  void TearDown() override {
    GetLayerAppSettings().uiScalePercent = 100;
    PlatformSetScreensForTesting(nullptr, -1);
    DisposeScreenList();
  }
  // Installs a layout and rebuilds at once, so queries right after it see the new screens. A test
  // that needs another UI scale sets it before this call, since the rebuild converts the bounds.
  static void Use(std::initializer_list<PlatformScreenInfo> screens) {
    PlatformSetScreensForTesting(screens.begin(), static_cast<int32_t>(screens.size()));
    RebuildScreenList();
  }
  // A null screen gives a rectangle of -1s, so a missing screen shows up as a failed comparison
  // and not as a crash.
  static Rect BoundsOf(ScreenHandle s) { return s ? ScreenBounds(s) : Rect{-1, -1, -1, -1}; }
};

// Takes its terms in the order of Rect (top, left, bottom, right), while PlatformScreenInfo lists
// left, top, right, bottom; mixing them up swaps the axes.
bool Is(const Rect& r, int16_t top, int16_t left, int16_t bottom, int16_t right) {
  return r.top == top && r.left == left && r.bottom == bottom && r.right == right;
}

TEST_F(Screens, BoundsAreInLayerUnits) {
  struct Case {
    uint32_t scale;
    Rect expected;  // top, left, bottom, right
  };
  // Layer units are pixels * 100 / scale: at 150, 1440 x 900 pixels become 960 x 600.
  const Case cases[] = {{100, {0, 0, 900, 1440}}, {200, {0, 0, 450, 720}}, {150, {0, 0, 600, 960}}};
  for (const Case& c : cases) {
    GetLayerAppSettings().uiScalePercent = c.scale;
    Use({PlatformScreenInfo{0, 0, 1440, 900, 100}});
    ScreenHandle main = GetMainDevice();
    ASSERT_NE(main, nullptr);
    EXPECT_EQ(ScreenIndex(main), 0);
    const Rect bounds = BoundsOf(main);
    EXPECT_TRUE(EqualRect(&bounds, &c.expected)) << "scale " << c.scale;
    EXPECT_EQ(GetNextDevice(main), nullptr);
  }
}

// Each screen's record: its place in the list and its bounds converted
// with the UI scale in force.
TEST_F(Screens, RecordsHoldTheIndexAndTheBoundsInLayerUnits) {
  for (uint32_t scale : {100u, 200u}) {
    SCOPED_TRACE(scale);
    GetLayerAppSettings().uiScalePercent = scale;
    Use({PlatformScreenInfo{0, 0, 1440, 900, 100}, PlatformScreenInfo{1440, 100, 2464, 868, 100}});
    // Layer units per 100 pixels: 100 at scale 100 and 50 at 200, so 868 pixels become 434. The
    // integer division suits only scales that are multiples of 100.
    const int16_t k = static_cast<int16_t>(100 / (scale / 100));
    auto layer = [k](int32_t pixels) { return static_cast<int16_t>(pixels * k / 100); };
    int16_t expected = 0;
    for (ScreenHandle s = GetDeviceList(); s; s = GetNextDevice(s), ++expected) {
      const ScreenRecord r = GetScreenRecord(s);
      EXPECT_EQ(r.index, expected);
      const Rect want = expected == 0 ? Rect{0, 0, layer(900), layer(1440)}
                                      : Rect{layer(100), layer(1440), layer(868), layer(2464)};
      EXPECT_TRUE(EqualRect(&r.bounds, &want));
      EXPECT_EQ(ScreenIndex(s), r.index);
    }
    EXPECT_EQ(expected, 2);
    // Scaled like the screens, so it stays on the second one: at 200 its left is 750, past that
    // screen's left edge at 720.
    const Rect onSecond{layer(200), layer(1500), layer(210), layer(1510)};
    EXPECT_EQ(GetScreenRecord(FindScreenForRect(&onSecond)).index, 1);
  }
  const ScreenRecord none = GetScreenRecord(nullptr);
  EXPECT_EQ(none.index, -1);
  EXPECT_TRUE(EmptyRect(&none.bounds));
}

TEST_F(Screens, QueriesFindTheScreenOfAPointOrRectangle) {
  Use({PlatformScreenInfo{0, 0, 1440, 900, 100}, PlatformScreenInfo{1440, 100, 2464, 868, 100}});
  ScreenHandle main = GetDeviceList();
  ScreenHandle second = GetNextDevice(main);
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(ScreenIndex(second), 1);
  EXPECT_TRUE(Is(BoundsOf(second), 100, 1440, 868, 2464));
  EXPECT_EQ(GetNextDevice(second), nullptr);
  EXPECT_EQ(GetScreenHeightAtPoint(10, 10), 900);
  // The second screen's own height, 868 - 100, and not its bottom edge.
  EXPECT_EQ(GetScreenHeightAtPoint(1500, 500), 768);
  EXPECT_EQ(GetScreenHeightAtPoint(1500, 50), 0) << "above the second screen: on no screen";
  EXPECT_EQ(GetScreenHeightAtPoint(-5, 10), 0);
  const Rect onSecond{200, 2000, 300, 2100};
  EXPECT_EQ(FindScreenForRect(&onSecond), second);
  EXPECT_EQ(GetScreenHeightForRect(&onSecond), 768);
  const Rect nowhere{2000, 5000, 2100, 5100};
  EXPECT_EQ(FindScreenForRect(&nowhere), nullptr);
  EXPECT_EQ(GetScreenHeightForRect(&nowhere), 0);
  EXPECT_EQ(GetScreenHeightForWindow(nullptr), 900) << "no window: the main screen";
  Rect all{};
  GetScreensUnion(&all);
  // The union spans 0 to 2464 across and the taller screen's 900 down, so it also covers the strip
  // above the second screen that lies on no screen.
  EXPECT_TRUE(Is(all, 0, 0, 900, 2464));
}

TEST_F(Screens, ChangesAreSeenAndTheListRebuilt) {
  Use({PlatformScreenInfo{0, 0, 1440, 900, 100}});
  EXPECT_FALSE(ScreensChanged());
  const PlatformScreenInfo two[] = {{0, 0, 1440, 900, 100}, {1440, 0, 2880, 900, 100}};
  PlatformSetScreensForTesting(two, 2);
  EXPECT_TRUE(ScreensChanged()) << "a screen was added";
  RebuildScreenList();
  EXPECT_FALSE(ScreensChanged());
  EXPECT_NE(GetNextDevice(GetMainDevice()), nullptr);
  // The count stays at two and only the second screen's bottom moves from 900 to 1000, so
  // comparing counts would miss it.
  const PlatformScreenInfo moved[] = {{0, 0, 1440, 900, 100}, {1440, 0, 2880, 1000, 100}};
  PlatformSetScreensForTesting(moved, 2);
  EXPECT_TRUE(ScreensChanged()) << "a screen changed its size";
}

TEST_F(Screens, VisibleAreaAndConstraint) {
  // A panel takes the top 30 pixels of the main screen.
  GetLayerAppSettings().uiScalePercent = 200;
  // The last four numbers are the usable area in pixels; its top of 30 becomes 15 at scale 200.
  Use({PlatformScreenInfo{0, 0, 1440, 900, 100, 0, 30, 1440, 900}});
  Rect visible{};
  GetMainScreenVisibleRect(&visible);
  EXPECT_TRUE(Is(visible, 15, 0, 450, 720)) << "every term in layer units";
  EXPECT_EQ(SetScreenBitsFromMainScreen(0), 1);
  const Rect bits = GetScreenBitsBounds();
  EXPECT_TRUE(EqualRect(&bits, &visible));

  GetLayerAppSettings().uiScalePercent = 100;
  // The list still holds bounds made at scale 200; without this rebuild the limits below would be
  // half as large.
  RebuildScreenList();
  Rect r{-40, -20, 1000, 1600};  // top, left, bottom, right: past every edge
  // The result is 900, not the 870 units left below the panel, while the rectangle itself is
  // clipped to the usable area.
  EXPECT_EQ(ConstrainRectToScreen(&r), 900);
  EXPECT_TRUE(Is(r, 30, 0, 900, 1440));
  Rect inside{100, 100, 200, 300};
  ConstrainRectToScreen(&inside);
  EXPECT_TRUE(Is(inside, 100, 100, 200, 300));
}

TEST_F(Screens, AWindowRectangleIsFittedOntoItsScreen) {
  // Two screens side by side; a panel takes the top 30 pixels of the main one.
  Use({PlatformScreenInfo{0, 0, 1440, 900, 100, 0, 30, 1440, 900},
       PlatformScreenInfo{1440, 0, 2464, 768, 100, 1440, 0, 2464, 768}});
  // The size is kept where it fits: 1300 to 1600 is 160 past the edge at 1440, so it slides to
  // 1140. It goes to the main screen although 160 of its 300 units lie on the second, so the
  // larger overlap does not decide. A rectangle off every screen ends in the main one's bottom
  // right corner: 900 - 300 = 600 and 1440 - 400 = 1040.
  struct Case {
    const char* what;
    Rect in;  // top, left, bottom, right
    int16_t minimum;
    Rect out;
  } cases[] = {
      {"inside stays", {100, 100, 400, 500}, 200, {100, 100, 400, 500}},
      {"under the panel moves down", {0, 100, 300, 500}, 200, {30, 100, 330, 500}},
      {"past the right edge slides left", {100, 1300, 400, 1600}, 200, {100, 1140, 400, 1440}},
      {"on the second screen stays there", {100, 2000, 400, 2300}, 200, {100, 2000, 400, 2300}},
      {"taller than the screen shrinks to it", {-100, 100, 2000, 500}, 200, {30, 100, 900, 500}},
      {"off every screen comes to the main one", {5000, 5000, 5300, 5400}, 200, {600, 1040, 900, 1440}},
      {"small keeps the minimum", {100, 100, 150, 120}, 200, {100, 100, 300, 300}},
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    FitRectToScreens(&r, c.minimum);
    EXPECT_TRUE(EqualRect(&r, &c.out)) << c.what << ": " << r.top << "," << r.left << "," << r.bottom << "," << r.right;
  }
}

TEST_F(Screens, TheLayerAndTheGraphicsCoreShareOneList) {
  Use({PlatformScreenInfo{0, 0, 1440, 900, 100, 0, 30, 1440, 900},
       PlatformScreenInfo{1440, 0, 2880, 900, 200}});
  EXPECT_EQ(GetMainDevice(), GetMainScreenDevice()) << "the same screen, not a copy";
  EXPECT_EQ(GetNextDevice(GetMainDevice()), GetNextScreenDevice(GetMainScreenDevice()));
  // The graphics core rebuilding its list is what the layer sees next.
  const PlatformScreenInfo one[] = {{0, 0, 1024, 768, 100}};
  PlatformSetScreensForTesting(one, 1);
  // No RebuildScreenList follows: this call alone must bring the shared list up to date, or the
  // layer would still see two screens.
  OnDisplayConfigurationChanged();
  EXPECT_EQ(GetNextDevice(GetMainDevice()), nullptr);
  EXPECT_TRUE(Is(BoundsOf(GetMainDevice()), 0, 0, 768, 1024));
  EXPECT_FALSE(ScreensChanged());
  // A panel appearing is a change too: the usable area is part of the list.
  const PlatformScreenInfo panel[] = {{0, 0, 1024, 768, 100, 0, 0, 1024, 740}};
  PlatformSetScreensForTesting(panel, 1);
  EXPECT_TRUE(ScreensChanged());
  RebuildScreenList();
  Rect visible{};
  GetMainScreenVisibleRect(&visible);
  EXPECT_TRUE(Is(visible, 0, 0, 740, 1024));
}

TEST_F(Screens, TheMenuBarRectangleIsEmpty) {
  // Starts with ones so that the zeros checked below must have been written by the call. The bar
  // keeps a height of 22 but has no width, so no point lies in it.
  Rect bar{1, 1, 1, 1};
  GetMenuBarRect(&bar);
  EXPECT_TRUE(Is(bar, 0, 0, 22, 0));
  EXPECT_FALSE(PtInRectHV(0, 0, &bar));
}

}  // namespace
