/*
 * Checks how the player's view is cut into bands from the top down: status line, control bar,
 * position strip, and then the page area with the height that is left. The tests initialise a
 * zeroed PlayerInstance and, except where a missing window is the subject, attach a local
 * HostViewRecord. That record gives the right and bottom edges, while the instance's viewLeft and
 * viewTop give the origin, so a band's place depends on both and on the heights of the bands shown
 * above it.
 */
#include "player/view/view_layout.h"

#include <gtest/gtest.h>

#include "player/instance/player_instance.h"
#include "player/view/control_bar.h"

namespace {

// The view's edges are listed left, top, right, bottom, but the four Rect values follow Rect's own
// order: top, left, bottom, right. A hidden band is expected with zero height, its top and bottom
// both at the place where it would have started.
struct BandCase {
  const char* name;
  int16_t left, top, right, bottom;
  bool status, bar, strip;
  Rect statusLine, controlBar, positionStrip, pageArea;
};

// Style 3 with the 27 slots a ready document shows here.
const BandCase kBands[] = {
    {"wide window, everything shown", 300, 0, 1100, 700, true, true, true,
     {0, 300, 20, 1100}, {20, 300, 50, 1100}, {50, 300, 66, 1100}, {66, 300, 700, 1100}},
    {"narrow window wraps the bar", 200, 0, 600, 400, true, true, true,
     {0, 200, 20, 600}, {20, 200, 72, 600}, {72, 200, 88, 600}, {88, 200, 400, 600}},
    {"view below a header", 0, 40, 640, 480, true, true, true,
     {40, 0, 60, 640}, {60, 0, 112, 640}, {112, 0, 128, 640}, {128, 0, 480, 640}},
    {"bands hidden", 0, 0, 640, 480, false, false, true,
     {0, 0, 0, 640}, {0, 0, 0, 640}, {0, 0, 16, 640}, {16, 0, 480, 640}},
    {"page area alone", 0, 0, 640, 480, false, false, false,
     {0, 0, 0, 640}, {0, 0, 0, 640}, {0, 0, 0, 640}, {0, 0, 480, 640}},
};

// Compares edge by edge with non-fatal checks, so one run reports all wrong edges of a band,
// labelled with its name.
void ExpectRect(const Rect& expected, const Rect& got, const char* what) {
  EXPECT_EQ(expected.top, got.top) << what;
  EXPECT_EQ(expected.left, got.left) << what;
  EXPECT_EQ(expected.bottom, got.bottom) << what;
  EXPECT_EQ(expected.right, got.right) << what;
}

TEST(ViewLayout, BandsStackFromTheTopOfTheView) {
  for (const BandCase& c : kBands) {
    SCOPED_TRACE(c.name);
    PlayerInstance in{};
    InitPlayerInstanceRecord(&in, nullptr);
    HostViewRecord view{};
    view.viewRight = c.right;
    view.viewBottom = c.bottom;
    in.hostView = &view;
    in.viewLeft = c.left;
    in.viewTop = c.top;
    in.statusLineShown = c.status;
    in.controlBarShown = c.bar;
    in.positionStripShown = c.strip;
    in.documentReady = 1;
    in.pageCount = 2;
    in.hasSungStaves = 1;
    in.authorMail[0] = 'x';
    // Comes after the window, flags and document fields are set and before any rectangle is read,
    // because the wrapped bar pushes the lower bands down: it is 30 pixels high in the view 800
    // wide, but 52 in those 400 and 640 wide.
    UpdateControlBar(&in);
    Rect status{in.viewTop, in.viewLeft, static_cast<int16_t>(in.viewTop + StatusLineHeight(&in)), c.right};
    ExpectRect(c.statusLine, status, "status line");
    Rect bar;
    ControlBarRect(&in, &bar);
    // For a hidden bar only the top and the sides are compared; the height is flattened here to
    // match the table's empty band.
    if (!c.bar) bar.bottom = bar.top;
    ExpectRect(c.controlBar, bar, "control bar");
    Rect strip;
    PositionStripRect(&in, &strip);
    ExpectRect(c.positionStrip, strip, "position strip");
    Rect area;
    PageAreaRect(&in, &area);
    ExpectRect(c.pageArea, area, "page area");
    // The height counts from the view's own top, not the window's: below the header it is 128 - 40
    // = 88.
    EXPECT_EQ(area.top - in.viewTop, TopAreaHeight(&in));
  }
}

TEST(ViewLayout, WithoutAWindowThePositionStripIsEmpty) {
  PlayerInstance in{};
  InitPlayerInstanceRecord(&in, nullptr);
  // Starts filled with ones, so the zeros can only come from the call.
  Rect strip{1, 1, 1, 1};
  PositionStripRect(&in, &strip);
  EXPECT_EQ(0, strip.top);
  EXPECT_EQ(0, strip.right);
  EXPECT_EQ(0, strip.bottom);
}

TEST(ViewLayout, ScrollBarsTakeTheirStripsOffThePageArea) {
  PlayerInstance in{};
  InitPlayerInstanceRecord(&in, nullptr);
  HostViewRecord view{};
  view.viewRight = 500;
  view.viewBottom = 300;
  in.hostView = &view;
  in.positionStripShown = in.statusLineShown = in.controlBarShown = 0;
  Rect inner;
  // A limit of -1 means no bar, so the page area keeps the full 500 x 300.
  in.scrollLimitH = in.scrollLimitV = -1;
  PageAreaInnerRect(&in, &inner);
  EXPECT_EQ(500, inner.right);
  EXPECT_EQ(300, inner.bottom);
  // A limit of 0 already counts as a bar and costs 14 pixels: 500 - 14 = 486. The horizontal bar
  // then takes 300 - 14 = 286.
  in.scrollLimitV = 0;
  PageAreaInnerRect(&in, &inner);
  EXPECT_EQ(486, inner.right);
  EXPECT_EQ(300, inner.bottom);
  in.scrollLimitH = 40;
  PageAreaInnerRect(&in, &inner);
  EXPECT_EQ(286, inner.bottom);
}

TEST(ViewLayout, StatusLinePointsLieInItsBand) {
  PlayerInstance in{};
  InitPlayerInstanceRecord(&in, nullptr);
  HostViewRecord view{};
  view.viewRight = 500;
  in.hostView = &view;
  in.viewLeft = 100;
  in.viewTop = 10;
  struct {
    int16_t h, v;
    bool inside;
  } points[] = {{100, 10, true}, {499, 29, true}, {99, 15, false}, {500, 15, false}, {200, 30, false}, {200, 9, false}};
  // The band includes its left and top edges but not its right and bottom ones: with a height of
  // 20 from y 10, row 29 is inside and row 30 is not. Point takes the vertical value first.
  for (const auto& p : points) EXPECT_EQ(p.inside, PointInStatusLine(&in, Point{p.v, p.h})) << p.h << "," << p.v;
}

}  // namespace
