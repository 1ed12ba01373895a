/*
 * Checks the ids, rectangles and steps behind an instance's tips, blinking button, page drag and
 * logo, from plain numbers and without a loaded score. Most tests run a table of cases through one
 * function and compare the result. Only the blink test carries state from call to call, so the
 * order of its ticks matters. Rectangles are written {top, left, bottom, right} and points {v, h}.
 */
#include "player/view/instance_tips.h"

#include <gtest/gtest.h>

#include <set>

namespace {

bool Inside(const Rect& r, const Rect& outer) {
  return r.left >= outer.left && r.top >= outer.top && r.right <= outer.right && r.bottom <= outer.bottom;
}

}  // namespace

TEST(InstanceTips, EverySlotHasOneButtonIdAndNoIdIsShared) {
  std::set<int16_t> ids;
  for (int16_t button = 0; button < 32; ++button) {
    const int16_t id = ControlBarButtonId(button);
    EXPECT_GE(id, 800) << button;
    EXPECT_LT(id, 850) << button;
    EXPECT_TRUE(ids.insert(id).second) << "id " << id << " of button " << button << " is shared";
  }
  // The ids do not simply follow the slots: 6 gives 806 but 7 gives 825, so a change to the
  // mapping needs these fixed pairs.
  const struct {
    int16_t button, id;
  } samples[] = {{0, 800}, {6, 806}, {7, 825}, {9, 848}, {10, 849}, {11, 807}, {12, 823}, {30, 827}, {31, 847}};
  for (const auto& s : samples) EXPECT_EQ(ControlBarButtonId(s.button), s.id) << s.button;
  for (const int16_t absent : {-1, 32, 200}) EXPECT_EQ(ControlBarButtonId(absent), -1) << absent;
}

TEST(InstanceTips, TheTipBoxStaysInsideTheView) {
  const Rect view{0, 0, 400, 600};
  // A box is the text's width plus 8: 92 gives 100, centred on 300 as 250 to 350.
  const struct {
    Point where;
    int16_t textWidth;
    bool positionBar;
    Rect expected;
  } cases[] = {
      // Centred 16 pixels below the point, 32 with the position bar.
      {{100, 300}, 92, false, {116, 250, 132, 350}},
      {{100, 300}, 92, true, {132, 250, 148, 350}},
      // Just past the bottom: 8 pixels up.
      {{370, 300}, 92, false, {378, 250, 394, 350}},
      // Far past it: beside the point.
      {{395, 300}, 92, false, {387, 316, 403, 416}},
      // Pushed in from the right edge and from the left.
      {{100, 590}, 92, false, {116, 500, 132, 600}},
      {{100, 10}, 92, false, {116, 0, 132, 100}},
  };
  for (const auto& c : cases) {
    const Rect r = InstanceTipRect(c.where, c.textWidth, c.positionBar, view);
    const bool fits = Inside(c.expected, view);
    // The case at 395 comes here: its box beside the point would end at 403, below the view's 400,
    // so an empty rectangle is expected.
    if (!fits) {
      EXPECT_TRUE(r.right <= r.left) << "a box past the view is not drawn: " << c.where.v;
      continue;
    }
    EXPECT_EQ(r.top, c.expected.top) << c.where.v << "," << c.where.h;
    EXPECT_EQ(r.left, c.expected.left) << c.where.v << "," << c.where.h;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.where.v << "," << c.where.h;
    EXPECT_EQ(r.right, c.expected.right) << c.where.v << "," << c.where.h;
  }
  // A text wider than the view never gives a box.
  const Rect wide = InstanceTipRect({100, 300}, 700, false, view);
  EXPECT_LE(wide.right, wide.left);
}

TEST(InstanceTips, ThePositionLabelIsCentredOnTheMouseWithinTheBar) {
  const Rect bar{200, 10, 216, 310};
  const struct {
    // The label is 8 wider than its text: width 40 gives 48, so x 160 starts at 136 and x 305 is
    // held at 310 - 48 = 262. A label wider than the bar starts at the bar's left.
    int16_t x, width, left;
  } cases[] = {{160, 40, 136}, {12, 40, 10}, {305, 40, 262}, {160, 400, 10}};
  for (const auto& c : cases) {
    const Rect r = PositionLabelRect(c.x, c.width, bar);
    EXPECT_EQ(r.left, c.left) << c.x;
    EXPECT_EQ(r.right - r.left, c.width + 8) << c.x;
    EXPECT_EQ(r.top, 181);
    EXPECT_EQ(r.bottom, 198);
  }
}

TEST(InstanceTips, ThePlayButtonBlinksAtMostOnceASecond) {
  BlinkState blink{};
  std::string phases;
  // The 60 ticks count from the last change, not from whole seconds: 200 is 80 after 120 and
  // changes the phase, while 240 is only 40 after 200 and does not.
  for (uint32_t tick : {60u, 61u, 100u, 119u, 120u, 200u, 240u, 241u})
    phases += StepBlink(&blink, tick) ? char('0' + blink.phase) : '.';
  EXPECT_EQ(phases, "1...01..");
  EXPECT_FALSE(StepBlink(nullptr, 1000));
}

TEST(InstanceTips, APageDragMovesAgainstTheMouseOverTheZoom) {
  const ScrollPair start{100, 50};
  const ScrollPair limits{300, 80};
  const struct {
    Point pressed, mouse;
    // In the third row h is 100 - 300 / 2 = -50, raised to 0, and v is 50 + 100 / 2 = 100, cut to
    // 80.
    float zoom;
    ScrollPair expected;
  } cases[] = {
      // Points are {v, h}; scroll pairs {h, v}.
      {{100, 100}, {90, 80}, 2.0f, {110, 55}},     // 20 and 10 pixels at zoom 2
      {{100, 100}, {100, 100}, 2.0f, {100, 50}},   // no movement
      {{100, 100}, {0, 400}, 2.0f, {0, 80}},       // clamped to 0 and the limit
      {{0, 0}, {-1000, -1000}, 4.0f, {300, 80}},   // clamped at the limits
      {{100, 100}, {0, 400}, 1.0f, {-200, 150}},   // zoom 1 is not clamped
      {{100, 100}, {90, 80}, 0.0f, {100, 50}},     // no zoom moves nothing
      {{100, 100}, {90, 80}, -1.0f, {100, 50}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(PageDragScroll(start, c.pressed, c.mouse, c.zoom, limits), c.expected) << c.zoom;
}

TEST(InstanceTips, TheLogoAddressIsEmptyByDefaultAndItsAreaAtTheBarsTopRight) {
  EXPECT_TRUE(LogoWebAddress().empty());
  // The area is 20 wide and 17 high, measured from the bar's right and top edges.
  const Rect logo = LogoAreaRect(Rect{30, 0, 62, 500});
  EXPECT_EQ(logo.left, 480);
  EXPECT_EQ(logo.right, 500);
  EXPECT_EQ(logo.top, 30);
  EXPECT_EQ(logo.bottom, 47);
}
