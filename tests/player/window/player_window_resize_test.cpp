// The player window's size while its edges are dragged: the grabbed edges
// follow the pointer, and a size below the least one moves the right or
// bottom edge instead of the left or top.
#include "player/window/player_window_resize.h"

#include <gtest/gtest.h>

namespace {

// Feeds the window's size rules with fixed rectangles and compares the resulting edges. The least
// width from PlayerWindowMinimumWidth is what ResizedPlayerContent takes as its last argument, and
// a negative pane width adds nothing to it. ToggledFillScreen takes the content, the saved place
// and the list width and returns all three for the next state.
TEST(PlayerWindowResize, TheLeastWidthMakesRoomBesideTheListPane) {
  EXPECT_EQ(PlayerWindowMinimumWidth(300, false), 200);
  EXPECT_EQ(PlayerWindowMinimumWidth(300, true), 500);
  EXPECT_EQ(PlayerWindowMinimumWidth(-50, true), 200) << "a damaged pane width";
}

TEST(PlayerWindowResize, TheGrabbedEdgesFollowThePointerWithinTheLeastSize) {
  const Rect content{100, 200, 500, 800};  // top, left, bottom, right: 600 x 400
  const struct {
    // Bits: 1 left, 2 top, 4 right, 8 bottom, so 12 is the bottom right corner. Dragging the left
    // edge by 450 puts it at 650, and the least width of 200 then puts the right one at 850.
    int16_t edges, dh, dv;
    Rect expected;
    const char* what;
  } cases[] = {
      {12, 40, 30, {100, 200, 530, 840}, "right and bottom"},
      {1, 50, 0, {100, 250, 500, 800}, "left"},
      {2, 0, -20, {80, 200, 500, 800}, "top"},
      {1, 450, 0, {100, 650, 500, 850}, "the left edge past the least width pushes the right one"},
      {2, 0, 300, {400, 200, 600, 800}, "the top edge past the least height pushes the bottom one"},
      {4, -500, 0, {100, 200, 500, 400}, "the right edge stops at 200"},
      {8, 0, -390, {100, 200, 300, 800}, "the bottom edge stops at 200"},
      {0, 50, 50, {100, 200, 500, 800}, "no edge"},
  };
  for (const auto& c : cases) {
    const Rect r = ResizedPlayerContent(content, c.edges, c.dh, c.dv, 200);
    EXPECT_EQ(r.left, c.expected.left) << c.what;
    EXPECT_EQ(r.top, c.expected.top) << c.what;
    EXPECT_EQ(r.right, c.expected.right) << c.what;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.what;
  }
  // Dragging by -300 would leave 800 - 300 - 200 = 300 pixels, under the least 500.
  const Rect beside = ResizedPlayerContent(content, 4, -300, 0, PlayerWindowMinimumWidth(300, true));
  EXPECT_EQ(beside.right - beside.left, 500) << "the list pane and 200 pixels beside the score view";
}

// Rect is top, left, bottom, right.
TEST(PlayerWindowResize, FillingTheScreenAndBackRestoresThePlaceAndKeepsTheList) {
  const Rect screen{22, 0, 800, 1280};
  const Rect content{100, 200, 500, 900};
  struct Case {
    // An empty saved rectangle means the window is not filling the screen.
    Rect content, saved;
    // Restoring a width of 700 limits a 600-pixel list to 700 - 200 = 500. With a width of 230 the
    // list would get 30, so it takes 64 and the left edge moves to 430 - 264 = 166.
    int16_t list;
    bool scoreView;
    Rect expected;
    int16_t expectedList;
    const char* what;
  } cases[] = {
      {content, {}, 300, true, screen, 300, "filling keeps the list beside the view"},
      {content, {}, 300, false, screen, 1280, "filling without the view widens the list"},
      {screen, content, 300, true, content, 300, "restoring puts the saved place back"},
      {screen, content, 600, true, content, 500, "the list leaves the view 200 pixels"},
      {screen, Rect{100, 200, 500, 430}, 300, true, Rect{100, 166, 500, 430}, 64,
       "a list under 64 pixels grows the window leftwards"},
      {screen, content, 1280, false, content, 1280, "without the view the list stays as wide"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const FillScreenLayout next = ToggledFillScreen({c.content, c.saved, c.list}, screen, c.scoreView);
    EXPECT_EQ(c.expected.left, next.content.left);
    EXPECT_EQ(c.expected.top, next.content.top);
    EXPECT_EQ(c.expected.right, next.content.right);
    EXPECT_EQ(c.expected.bottom, next.content.bottom);
    EXPECT_EQ(c.expectedList, next.listPaneWidth);
    const bool filling = c.saved.right <= c.saved.left;
    if (filling) {
      EXPECT_EQ(c.content.left, next.saved.left);
      EXPECT_EQ(c.content.right, next.saved.right);
    } else {
      // An empty saved place makes the next toggle fill the screen again.
      EXPECT_EQ(next.saved.left, next.saved.right) << "restored: nothing saved any more";
    }
  }
}

}  // namespace
