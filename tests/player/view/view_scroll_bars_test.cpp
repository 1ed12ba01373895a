#include "player/view/view_scroll_bars.h"

#include <gtest/gtest.h>

#include <memory>

#include "player/instance/player_instance.h"
#include "player/view/view_layout.h"

namespace view_scroll_bars_test {

// A 640 x 480 view with the status line and control bar hidden: the bars
// run the view's whole length less their corner.
struct BareView {
  BareView() : in(std::make_unique<PlayerInstance>()) {
    InitPlayerInstanceRecord(in.get(), nullptr);
    view.viewRight = 640;
    view.viewBottom = 480;
    in->hostView = &view;
    in->statusLineShown = in->controlBarShown = in->positionStripShown = 0;
    in->pageViewShown = 1;
  }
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
  EXPECT_EQ(GetScrollTrackLength(v.in.get(), true), 626 - 28);
  EXPECT_EQ(GetScrollTrackLength(v.in.get(), false), 480 - TopAreaHeight(v.in.get()) - 28);
}

TEST(ViewScrollBars, ThumbIsTheViewsShareAndAtLeast32Pixels) {
  BareView v;
  const int32_t track = GetScrollTrackLength(v.in.get(), true);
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
    v.in->viewArea = Rect{0, 0, 100, c.contentWidth};
    EXPECT_EQ(GetScrollThumbLength(v.in.get(), true), c.thumb) << c.contentWidth;
  }
}

TEST(ViewScrollBars, LimitsComeWithZoomAndKeepTheVerticalPosition) {
  BareView v;
  v.in->zoom = 1.0f;
  v.in->scrollLimitH = v.in->scrollLimitV = 7;
  v.in->viewArea = Rect{0, 0, 3000, 2000};
  UpdateScrollLimits(v.in.get(), true);
  EXPECT_EQ(v.in->scrollLimitH, 7) << "zoom 1 leaves the limits";
  EXPECT_EQ(v.in->scrollLimitV, 7);
  v.in->zoom = 2.0f;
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

}  // namespace view_scroll_bars_test
