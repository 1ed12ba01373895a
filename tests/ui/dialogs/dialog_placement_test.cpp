#include <gtest/gtest.h>

#include "ui/dialogs/dialog_manager.h"
#include "ui/windows/window_fixture.h"

namespace {

std::string R(const Rect& r) {
  return std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
         std::to_string(r.bottom);
}

// One 1600 x 1000 screen; our menu bar takes its top 22 pixels.
class DialogPlacementTest : public WindowTest {};

TEST_F(DialogPlacementTest, PositionWordAgainstTheMainScreen) {
  struct Case {
    const char* name;
    Rect rect;  // top, left, bottom, right
    uint16_t position;
    const char* placed;
  };
  const Case cases[] = {
      {"alert position: a third down", {5, 7, 105, 307}, 0x300A, "650,298,950,398"},
      {"centred", {5, 7, 105, 307}, 0x280A, "650,461,950,561"},
      {"centred, mode 0", {0, 0, 100, 300}, 0x000A, "650,461,950,561"},
      {"top left below the menu bar", {300, 300, 400, 600}, 0x180A, "0,22,300,122"},
      {"wider than the screen keeps its left edge on it", {0, 0, 100, 1700}, 0x280A, "-100,461,1600,561"},
      {"taller than the screen is pulled up past the bar", {0, 0, 1200, 100}, 0x280A, "750,-200,850,1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect r = c.rect;
    PlaceDialogRect(1, &r, c.position);
    EXPECT_EQ(R(r), c.placed);
  }
}

TEST_F(DialogPlacementTest, PositionWordAgainstTheFrontWindow) {
  // The first window whose attribute bit 0 (a grow box) is clear: procedure
  // id 4 is a document without a grow box; a grown one in front is passed by.
  const Rect bounds{200, 100, 500, 500};
  WindowRecord* front = NewCWindow(nullptr, &bounds, nullptr, true, 4, kFrontmost, false, 0);
  ASSERT_NE(front, nullptr);
  ASSERT_EQ(front->attributes & 1, 0u);
  WindowRecord* grown = Document(900, 300, 300, 200);
  ASSERT_NE(grown->attributes & 1, 0u);
  Rect content{};
  GetWindowContentRect(front, &content);
  Rect r{0, 0, 100, 200};
  PlaceDialogRect(1, &r, 0xA80A);
  EXPECT_EQ(r.left, content.left + 100);
  EXPECT_EQ(r.top, content.top + 100);
  EXPECT_EQ(r.right - r.left, 200);
  EXPECT_EQ(r.bottom - r.top, 100);
}

TEST_F(DialogPlacementTest, APlacementIsUsedOnceAgainstItsParent) {
  WindowRecord* parent = Document(100, 200, 400, 300);
  ASSERT_NE(parent, nullptr);
  Rect content{};
  GetWindowContentRect(parent, &content);
  struct Case {
    int16_t h, v;
    int16_t left, top;  // relative to the parent's content
  };
  // The alert's frame, not only its content, sits at the parent's edges or
  // centred in it: 4 pixels at the left and top, 5 at the right and bottom
  // (4 and its shadow's 1).
  const Case cases[] = {{2, 0, 99, 4}, {1, 1, 195, 195}, {0, 2, 4, 99}};
  for (const Case& c : cases) {
    SetNextDialogPlacement(parent, c.h, c.v);
    Rect r{0, 0, 100, 200};
    PlaceDialogRect(3, &r, 0x300A);
    EXPECT_EQ(r.left - content.left, c.left) << c.h << "," << c.v;
    EXPECT_EQ(r.top - content.top, c.top) << c.h << "," << c.v;
  }
  // Without a parent the placement is against the main screen below the bar.
  SetNextDialogPlacement(nullptr, 2, 2);
  Rect alone{0, 0, 100, 300};
  PlaceDialogRect(3, &alone, 0);
  EXPECT_EQ(R(alone), "649,460,949,560");
  // Used up: the position word decides again.
  Rect r{0, 0, 100, 300};
  PlaceDialogRect(3, &r, 0x280A);
  EXPECT_EQ(R(r), "650,461,950,561");

  // A parent near the screen's edge: the alert is kept on the screens.
  WindowRecord* edge = Document(1450, 900, 300, 90);
  SetNextDialogPlacement(edge, 1, 2);
  Rect wide{0, 0, 300, 400};
  PlaceDialogRect(3, &wide, 0);
  EXPECT_EQ(wide.right, 1600);
  EXPECT_EQ(wide.bottom, 1000);
}

}  // namespace
