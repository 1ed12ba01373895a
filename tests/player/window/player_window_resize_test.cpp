// The player window's size while its edges are dragged: the grabbed edges
// follow the pointer, and a size below the least one moves the right or
// bottom edge instead of the left or top.
#include "player/window/player_window_resize.h"

#include <gtest/gtest.h>

namespace {

TEST(PlayerWindowResize, TheLeastWidthMakesRoomBesideTheListPane) {
  EXPECT_EQ(PlayerWindowMinimumWidth(300, false), 200);
  EXPECT_EQ(PlayerWindowMinimumWidth(300, true), 500);
  EXPECT_EQ(PlayerWindowMinimumWidth(-50, true), 200) << "a damaged pane width";
}

TEST(PlayerWindowResize, TheGrabbedEdgesFollowThePointerWithinTheLeastSize) {
  const Rect content{100, 200, 500, 800};  // top, left, bottom, right: 600 x 400
  const struct {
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
  const Rect beside = ResizedPlayerContent(content, 4, -300, 0, PlayerWindowMinimumWidth(300, true));
  EXPECT_EQ(beside.right - beside.left, 500) << "the list pane and 200 pixels beside the score view";
}

}  // namespace
