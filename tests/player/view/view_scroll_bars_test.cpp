/*
 * Checks the scroll bars of the page view, from their geometry to the handling of wheel and mouse.
 * Bar rectangle, track and thumb lengths build on each other, and the limit is the track less the
 * thumb; positions then run from 0 to that limit. A press is first planned as arrow, page or
 * thumb, and the plan is then tracked until the button is released. The limits live in the
 * instance and are measured again only when the content or the view bounds change, or when the
 * caller forces it.
 */
#include "player/view/view_scroll_bars.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

#include "player/instance/player_instance.h"
#include "player/view/view_layout.h"

namespace view_scroll_bars_test {

// A 640 x 480 view with the status line and control bar hidden: the bars
// run the view's whole length less their corner.
struct BareView {
  // The record is initialised first, so that its defaults cannot overwrite the fields set below.
  BareView() : in(std::make_unique<PlayerInstance>()) {
    InitPlayerInstanceRecord(in.get(), nullptr);
    view.viewRight = 640;
    view.viewBottom = 480;
    // Points into this same object, so a BareView must stay where it was built.
    in->hostView = &view;
    in->statusLineShown = in->controlBarShown = in->positionStripShown = 0;
    in->pageViewShown = 1;
  }
  // Declared before the instance, and so destroyed after the instance that points at it.
  HostViewRecord view{};
  std::unique_ptr<PlayerInstance> in;
};

TEST(ViewScrollBars, BarsRunAlongTheBottomAndTheRightEdge) {
  BareView v;
  Rect h, vertical;
  GetScrollBarRect(v.in.get(), true, &h);
  GetScrollBarRect(v.in.get(), false, &vertical);
  EXPECT_EQ(h.top, 466);
  EXPECT_EQ(h.bottom, 480);
  EXPECT_EQ(h.left, 0);
  EXPECT_EQ(h.right, 626);
  EXPECT_EQ(vertical.left, 626);
  EXPECT_EQ(vertical.top, TopAreaHeight(v.in.get()));
  // The two arrows of 14 pixels come off the bar's length. The horizontal bar also gives up the
  // 14-pixel corner, so its track is 640 - 14 - 28 = 598, while the vertical track with no bands
  // on top is 480 - 28 = 452.
  EXPECT_EQ(GetScrollTrackLength(v.in.get(), true), 626 - 28);
  EXPECT_EQ(GetScrollTrackLength(v.in.get(), false), 480 - TopAreaHeight(v.in.get()) - 28);
}

TEST(ViewScrollBars, ThumbIsTheViewsShareAndAtLeast32Pixels) {
  BareView v;
  const int32_t track = GetScrollTrackLength(v.in.get(), true);
  // With a track of 598, content 2000 wide gives 626 * 598 / 2000 = 187. At 20000 the share is
  // only 18 and is raised to 32. At 600 it would be 623, longer than the track, and it falls back
  // to 32 instead of being cut to the track's length.
  struct {
    int16_t contentWidth;
    int32_t thumb;
  } cases[] = {
      {2000, 626 * track / 2000},  // the view's share of the content
      {20000, 32},                 // a long score: never below 32
      {600, 32},                   // content narrower than the bar: a thumb past the track
      {0, 32},                     // no content: no division by zero
  };
  for (auto c : cases) {
    // Rect takes top, left, bottom, right, so the last value is the content width.
    v.in->viewArea = Rect{0, 0, 100, c.contentWidth};
    EXPECT_EQ(GetScrollThumbLength(v.in.get(), true), c.thumb) << c.contentWidth;
  }
}

TEST(ViewScrollBars, LimitsComeWithZoomAndKeepTheVerticalPosition) {
  BareView v;
  v.in->zoom = 1.0f;
  // The 7s are set beforehand, so finding them again shows that the call wrote no limits at zoom
  // 1, even when forced.
  v.in->scrollLimitH = v.in->scrollLimitV = 7;
  v.in->viewArea = Rect{0, 0, 3000, 2000};
  UpdateScrollLimits(v.in.get(), true);
  EXPECT_EQ(v.in->scrollLimitH, 7) << "zoom 1 leaves the limits";
  EXPECT_EQ(v.in->scrollLimitV, 7);
  v.in->zoom = 2.0f;
  // Far past any limit this content can give, so the update has to pull the position back to the
  // new limit.
  v.in->scrollPosV = 30000;
  UpdateScrollLimits(v.in.get(), true);
  EXPECT_EQ(v.in->scrollLimitH, GetScrollTrackLength(v.in.get(), true) - GetScrollThumbLength(v.in.get(), true));
  EXPECT_EQ(v.in->scrollLimitV, GetScrollTrackLength(v.in.get(), false) - GetScrollThumbLength(v.in.get(), false));
  EXPECT_GT(v.in->scrollLimitH, 0);
  EXPECT_EQ(v.in->scrollPosV, v.in->scrollLimitV);
  // The same content again changes nothing unless forced.
  v.in->scrollLimitH = 3;
  UpdateScrollLimits(v.in.get(), false);
  EXPECT_EQ(v.in->scrollLimitH, 3);
}

TEST(ViewScrollBars, ThumbDragsStopAtTheEndsOfTheTrack) {
  BareView v;
  v.in->scrollLimitH = 300;
  Rect bar;
  GetScrollBarRect(v.in.get(), true, &bar);
  // The mouse range is the track between the arrows, here 14 to 612, and it maps onto 0 to the
  // limit without taking off the thumb's length. Halfway is 299 pixels in: 299 * 300 / 598 = 150.
  // A grab offset is subtracted from the mouse first, so a press 10 pixels further along with a
  // grab of 10 gives the same 150.
  const int16_t start = static_cast<int16_t>(bar.left + 14), end = static_cast<int16_t>(bar.right - 14);
  struct {
    int16_t mouse, grab;
    int32_t position;
  } cases[] = {
      {start, 0, 0},
      {static_cast<int16_t>(start + (end - start) / 2), 0, 150},
      {static_cast<int16_t>(start + (end - start) / 2 + 10), 10, 150},  // the grab offset is kept
      {end, 0, 300},
      {static_cast<int16_t>(end + 200), 0, 300},   // dragged past the end: the limit
      {static_cast<int16_t>(start - 200), 0, 0},   // past the start: 0
  };
  for (auto c : cases) EXPECT_EQ(ThumbDragPosition(v.in.get(), true, c.mouse, c.grab), c.position) << c.mouse;
  v.in->scrollLimitH = 0;
  EXPECT_EQ(ThumbDragPosition(v.in.get(), true, end, 0), 0) << "no limit, nowhere to go";
}

// Negative turns scroll forward, positive ones back. The result tells whether the position moved,
// so it is false at zoom 1 and when the page is already at the end it is sent towards.
TEST(ViewScrollBars, TheWheelScrollsAZoomedPageWithinItsLimits) {
  BareView v;
  v.in->zoom = 1.0f;
  v.in->scrollLimitV = 200;
  EXPECT_FALSE(ScrollViewByWheel(v.in.get(), -1)) << "a page at 100 % does not scroll";
  v.in->zoom = 2.0f;
  v.in->scrollPosV = 0;
  EXPECT_FALSE(ScrollViewByWheel(v.in.get(), 1)) << "already at the top";
  ASSERT_TRUE(ScrollViewByWheel(v.in.get(), -1));
  // The step size is taken from the first turn rather than fixed here; the later checks need only
  // that it scales with the turns and that three steps fit below the limit of 200.
  const int32_t step = v.in->scrollPosV;
  EXPECT_GT(step, 0);
  ASSERT_TRUE(ScrollViewByWheel(v.in.get(), -2));
  EXPECT_EQ(v.in->scrollPosV, 3 * step);
  ASSERT_TRUE(ScrollViewByWheel(v.in.get(), -1000));
  EXPECT_EQ(v.in->scrollPosV, 200);
  ASSERT_TRUE(ScrollViewByWheel(v.in.get(), 1));
  EXPECT_EQ(v.in->scrollPosV, 200 - step);
  // Only a horizontal bar: the wheel moves along it.
  v.in->scrollLimitV = -1;
  v.in->scrollLimitH = 100;
  v.in->scrollPosH = 0;
  ASSERT_TRUE(ScrollViewByWheel(v.in.get(), -1));
  EXPECT_GT(v.in->scrollPosH, 0);
}

// A page zoomed to 200 % whose content is 2000 pixels wide: the horizontal
// bar's thumb is the view's share of it.
struct ZoomedView : BareView {
  // The limit of 300 is set by hand rather than measured, which gives round expected values. The
  // -1 leaves the page without a vertical bar.
  ZoomedView() {
    in->zoom = 2.0f;
    in->viewArea = Rect{0, 0, 3000, 2000};
    in->scrollLimitH = 300;
    in->scrollLimitV = -1;
  }
};

TEST(ViewScrollBars, PartsPlaceTheThumbAlongTheTrackByThePosition) {
  ZoomedView v;
  Rect bar, a1, a2, thumb;
  GetScrollBarRect(v.in.get(), true, &bar);
  const int32_t track = GetScrollTrackLength(v.in.get(), true);
  const int32_t length = GetScrollThumbLength(v.in.get(), true);
  // 5000 lies past the limit and must draw the thumb exactly where 300 does.
  for (const int32_t position : {0, 150, 300, 5000}) {
    v.in->scrollPosH = position;
    ASSERT_TRUE(GetScrollBarParts(v.in.get(), true, &a1, &a2, &thumb));
    EXPECT_EQ(a1.left, bar.left);
    EXPECT_EQ(a1.right, bar.left + 14);
    EXPECT_EQ(a2.left, bar.right - 14);
    EXPECT_EQ(a2.right, bar.right);
    // Drawing spreads the positions over the track less the thumb, so at the limit the thumb's far
    // end just touches the second arrow. The multiplication comes before the division to keep the
    // integer result exact.
    const int32_t offset = (track - length) * std::min(position, 300) / 300;
    EXPECT_EQ(thumb.left, bar.left + 14 + offset) << position;
    EXPECT_EQ(thumb.right - thumb.left, length) << position;
    EXPECT_LE(thumb.right, a2.left) << "the thumb never covers the arrow";
    EXPECT_EQ(thumb.top, bar.top);
    EXPECT_EQ(thumb.bottom, bar.bottom);
  }
  v.in->scrollLimitH = 0;
  EXPECT_FALSE(GetScrollBarParts(v.in.get(), true, &a1, &a2, &thumb)) << "a limit of 0: no division";
  EXPECT_FALSE(GetScrollBarParts(v.in.get(), false, &a1, &a2, &thumb)) << "no vertical bar";
}

TEST(ViewScrollBars, APressChoosesArrowPageOrThumb) {
  ZoomedView v;
  Rect bar;
  GetScrollBarRect(v.in.get(), true, &bar);
  // One page is the limit scaled by track over bar length, and an arrow steps an eighth of it. A
  // 626-pixel bar would give 598 * 300 / 626 = 286 a page and 286 / 8 = 35 an arrow press.
  const int32_t page = GetScrollTrackLength(v.in.get(), true) * 300 / (bar.right - bar.left);
  const int16_t row = static_cast<int16_t>(bar.top + 7);
  Rect a1, a2, thumb;
  v.in->scrollPosH = 0;
  // Measured at position 0, so the cases that use the thumb's edges are valid only at that
  // position. The case at 300 uses a fixed point near the bar's start, which the thumb has left
  // behind by then.
  GetScrollBarParts(v.in.get(), true, &a1, &a2, &thumb);
  using M = ScrollTrackMode;
  const struct {
    int32_t position;
    Point point;
    M mode;
    int32_t step;
    int16_t grab;
  } cases[] = {
      {0, {row, static_cast<int16_t>(bar.left + 3)}, M::kArrow, -(page / 8), 0},
      {0, {row, static_cast<int16_t>(bar.right - 3)}, M::kArrow, page / 8, 0},
      {0, {row, static_cast<int16_t>(thumb.left + 20)}, M::kThumb, 0, 20},
      {0, {row, static_cast<int16_t>(thumb.right + 30)}, M::kPage, page, 0},
      {300, {row, static_cast<int16_t>(bar.left + 100)}, M::kPage, -page, 0},  // before the thumb: back a page
      {0, {static_cast<int16_t>(bar.top - 1), static_cast<int16_t>(bar.left + 100)}, M::kNone, 0, 0},
  };
  for (const auto& c : cases) {
    v.in->scrollPosH = c.position;
    const ScrollTracking t = PlanScrollBarClick(v.in.get(), c.point, true);
    EXPECT_EQ(t.mode, c.mode) << c.point.h;
    // For a press outside the bar only the mode is checked, not the other fields.
    if (c.mode == M::kNone) continue;
    EXPECT_EQ(t.step, c.step) << c.point.h;
    EXPECT_EQ(t.grab, c.grab) << c.point.h;
    EXPECT_EQ(t.limit, 300);
  }
}

// Steps are added and then held between 0 and the limit: 10 - 35 ends at 0, and 200 + 286 ends at
// 300 instead of 486. With kNone the position stays, whatever the step says.
TEST(ViewScrollBars, TrackingStepsStopAtZeroAndTheLimit) {
  ZoomedView v;
  const struct {
    ScrollTrackMode mode;
    int32_t step, from, to;
  } cases[] = {
      {ScrollTrackMode::kArrow, -35, 10, 0},
      {ScrollTrackMode::kArrow, 35, 10, 45},
      {ScrollTrackMode::kPage, 286, 200, 300},
      {ScrollTrackMode::kPage, -286, 200, 0},
      {ScrollTrackMode::kNone, 286, 200, 200},
  };
  for (const auto& c : cases) {
    ScrollTracking t;
    t.horizontal = true;
    t.mode = c.mode;
    t.step = c.step;
    t.limit = 300;
    v.in->scrollPosH = c.from;
    EXPECT_EQ(TrackedScrollPosition(v.in.get(), t, 0), c.to) << c.step << " from " << c.from;
  }
}

TEST(ViewScrollBars, OnlyAZoomedPageOrTheScrollingViewTakesClicks) {
  ZoomedView v;
  Rect bar;
  GetScrollBarRect(v.in.get(), true, &bar);
  const Point rightArrow{static_cast<int16_t>(bar.top + 7), static_cast<int16_t>(bar.right - 3)};
  v.in->zoom = 1.0f;
  v.in->scrollPosH = 0;
  EXPECT_FALSE(ClickViewScrollBars(v.in.get(), rightArrow)) << "zoom 1: no bar";
  // A refused click must not install a drag callback, or later mouse movement would be tracked for
  // a press that hit nothing.
  EXPECT_EQ(v.in->dragCallback, nullptr);
  v.in->zoom = 2.0f;
  // An accepted click does two things: it makes the first step itself and installs TrackScrollBar
  // for as long as the button is held.
  ASSERT_TRUE(ClickViewScrollBars(v.in.get(), rightArrow));
  EXPECT_EQ(v.in->dragCallback, &TrackScrollBar);
  EXPECT_GT(v.in->scrollPosH, 0) << "the press steps once at once";
  EXPECT_EQ(v.in->scrollState, 1);
  // A call with false is the release: it ends tracking and sets scrollState from 1 to 0xFFFF. The
  // callback is cleared by the test, not by this call.
  TrackScrollBar(v.in.get(), false);
  EXPECT_EQ(v.in->scrollState, 0xFFFF);
  v.in->dragCallback = nullptr;
  v.in->zoom = 1.0f;
  v.in->scrollViewMode = 1;
  EXPECT_TRUE(ClickViewScrollBars(v.in.get(), rightArrow)) << "the scrolling view has its bars at any zoom";
  v.in->dragCallback = nullptr;
}

TEST(ViewScrollBars, NewViewBoundsMeasureTheLimitsAgain) {
  // SetPlayerViewBounds takes no instance, so this test has to work on the static one. Its whole
  // state is copied first and put back at the end, because the other tests share it and hostView
  // would otherwise point at a local record that is gone.
  PlayerInstance& in = *GetStaticPlayerInstance();
  HostViewRecord* savedView = in.hostView;
  const PlayerInstance saved = in;
  HostViewRecord view{};
  view.viewRight = 640;
  view.viewBottom = 480;
  in.hostView = &view;
  in.viewLeft = in.viewTop = 0;
  in.statusLineShown = in.controlBarShown = in.positionStripShown = 0;
  in.keyboardShown = 0;
  in.pageViewShown = 1;
  in.zoom = 2.0f;
  in.viewArea = Rect{0, 0, 3000, 2000};
  UpdateScrollLimits(&in, true);
  const int32_t wide = in.scrollLimitH;
  const Rect narrower{0, 0, 480, 400};
  SetPlayerViewBounds(&narrower);
  // Not forced, and the content is the same as before, so only the changed bounds can cause the
  // new measurement. The view shrinks from 640 to 400 wide.
  UpdateScrollLimits(&in, false);
  EXPECT_LT(in.scrollLimitH, wide) << "a shorter bar travels less, though the content stayed the same";
  EXPECT_EQ(in.scrollLimitH, GetScrollTrackLength(&in, true) - GetScrollThumbLength(&in, true));
  in = saved;
  in.hostView = savedView;
}

}  // namespace view_scroll_bars_test
