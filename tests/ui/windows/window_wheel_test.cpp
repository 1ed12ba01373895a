#include <gtest/gtest.h>

#include <vector>

#include "platform/platform_input.h"
#include "ui/events/deferred_events.h"
#include "ui/events/event_queue.h"
#include "ui/windows/window_fixture.h"

namespace {

std::vector<WheelScrollBarCandidate> gBars;

int32_t Bars(WindowRecord*, WheelScrollBarCandidate* out, int32_t capacity) {
  int32_t n = 0;
  for (const WheelScrollBarCandidate& c : gBars)
    if (n < capacity) out[n++] = c;
  return n;
}

class Wheel : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    gBars.clear();
    SetWheelScrollBarSource(Bars);
    SetWheelRepeatCount(0);
  }
  void TearDown() override {
    SetWheelScrollBarSource(nullptr);
    for (int pass = 0; CountDeferredTasks() > 0; ++pass) {
      ASSERT_LT(pass, 1000) << "deferred tasks that queue themselves again without end";
      RunDeferredTasks();
    }
    WindowTest::TearDown();
  }
  static std::vector<EventRecord> Queued() {
    EventRecord records[kEventQueueSlots];
    const int n = CopyQueuedEvents(records, kEventQueueSlots);
    return std::vector<EventRecord>(records, records + n);
  }
};

// Bounds: top, left, bottom, right (local to the window).
WheelScrollBarCandidate Bar(Rect bounds, int16_t variant = 16, bool visible = true, uint32_t features = 0) {
  return WheelScrollBarCandidate{bounds, visible, variant, features};
}

TEST_F(Wheel, AStepOverAWindowClicksTheArrowOfItsScrollBar) {
  struct Case {
    int32_t delta;
    int16_t clickV;  // global
    int32_t repeat;
  };
  // The window's content is at (100, 100); the bar is 16 wide at its right.
  const Case cases[] = {
      {3, 100 + 200 - 4, 3},  // the pump passes minus a negative native delta: down arrow
      {-2, 100 + 0 + 4, 2},   // up arrow
      {0, 100 + 0 + 4, 0},    // below 1: the up arrow
  };
  WindowRecord* w = Document(100, 100, 300, 200);
  gBars = {Bar(Rect{0, 284, 200, 300})};
  for (const Case& c : cases) {
    ResetEventQueue();
    PlatformSetMouseState(0, 150, 150);
    SetLayerMousePoint(Point{150, 150});  // what the layer's event host reads once installed
    ASSERT_TRUE(RouteWheelToScrollBar(c.delta));
    const std::vector<EventRecord> events = Queued();
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].what, mouseDown);
    EXPECT_EQ(events[1].what, mouseUp);
    EXPECT_EQ(events[0].where.h, 100 + 292);
    EXPECT_EQ(events[0].where.v, c.clickV) << "delta " << c.delta;
    EXPECT_EQ(GetWheelRepeatCount(), c.repeat);
    int16_t h = 0, v = 0;
    PlatformMousePosition(&h, &v);
    EXPECT_EQ(h, 150);
    EXPECT_EQ(v, 150) << "the mouse point is put back";
  }
  (void)w;
}

TEST_F(Wheel, TheNearestVerticalBarWins) {
  const Point origin{0, 0};
  const WheelScrollBarCandidate bars[] = {
      Bar(Rect{0, 0, 20, 200}),          // wider than tall: not vertical
      Bar(Rect{0, 100, 200, 116}, 0),    // a push button, not a bar
      Bar(Rect{0, 400, 200, 416}, 16, false),  // hidden
      Bar(Rect{0, 300, 200, 316}),       // right of the mouse
      Bar(Rect{0, 20, 200, 36}, 384),    // left of the mouse
      Bar(Rect{300, 200, 500, 216}, 386),  // right, but below the mouse
      Bar(Rect{0, 500, 200, 516}, 0, true, 0x01000000),  // a track by its feature bit, further right
  };
  const Point mouse{100, 250};  // v, h
  EXPECT_EQ(ChooseWheelScrollBar(bars, 7, mouse, origin), 3);
  // Right of every bar: the nearest right edge wins.
  const Point farRight{100, 600};
  EXPECT_EQ(ChooseWheelScrollBar(bars, 7, farRight, origin), 6);
  EXPECT_EQ(ChooseWheelScrollBar(bars, 3, mouse, origin), -1);
  // Nearer, but the mouse is above it: the bar beside the mouse wins.
  const WheelScrollBarCandidate beside[] = {Bar(Rect{150, 300, 300, 316}), Bar(Rect{0, 360, 200, 376})};
  EXPECT_EQ(ChooseWheelScrollBar(beside, 2, mouse, origin), 1);
}

TEST_F(Wheel, AWindowsOwnHandlerTakesTheWheelLater) {
  WindowRecord* w = Document(100, 100, 300, 200);
  gBars = {Bar(Rect{0, 284, 200, 300})};
  static int32_t seenDelta;
  static int calls;
  seenDelta = 0;
  calls = 0;
  const EventTypeSpec wheel{MakeTag("mous"), 10};
  ASSERT_EQ(InstallEventHandler(
                w->handlers,
                [](EventRef*, Collection parameters, void*) -> OSStatus {
                  ++calls;
                  uint32_t type = 0, size = 0;
                  GetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), &type, sizeof seenDelta, &size,
                                    &seenDelta);
                  return 0;
                },
                1, &wheel, nullptr, nullptr),
            0);
  PlatformSetMouseState(0, 150, 150);
  EXPECT_TRUE(RouteWheelToScrollBar(2));
  EXPECT_TRUE(Queued().empty()) << "no click for a window that handles the wheel";
  EXPECT_EQ(calls, 0);
  RunDeferredTasks();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(seenDelta, -2);
}

TEST_F(Wheel, NoWindowOrNoBarAnswersFalse) {
  PlatformSetMouseState(0, 900, 900);
  EXPECT_FALSE(RouteWheelToScrollBar(1)) << "no window at all";
  Document(100, 100, 300, 200);
  EXPECT_FALSE(RouteWheelToScrollBar(1)) << "the front window has no scroll bar";
  EXPECT_TRUE(Queued().empty());
}

}  // namespace
