// The column header's geometry and the changes its clicks make: which
// column and edge lie under a point (scrolled or not), the sort click, the
// least width and moving a column.
#include "player/window/list_column_header.h"

#include <gtest/gtest.h>

#include <string>

#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/gworld_image.h"
#include "player/playlist/jukebox_list.h"
#include "player/playlist/play_list_file.h"

namespace {

// Columns 0, 2 and 5 are shown and span 0..32, 32..132 and 132..192 when unscrolled; the numbers
// in the tests below follow from these widths.
class ColumnHeader : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetJukeboxList(&list);
    // Hiding everything first keeps the columns after 5 from adding width past 192.
    for (PlayListColumn& c : list.columns) c.shown = 0;
    // Shown: 0 (32), 2 (name, 100), 5 (comment, 60); 1, 3 and 4 hidden.
    list.columns[0] = {1, 0, 32};
    // Hidden columns keep a real width, so counting one by mistake shows: with these 40 pixels
    // column 2 would start at 72 instead of 32.
    list.columns[1] = {0, 15, 40};
    list.columns[2] = {1, 1, 100};
    list.columns[3] = {0, 19, 30};
    list.columns[4] = {0, 2, 50};
    list.columns[5] = {1, 17, 60};
  }
  void TearDown() override { DisposeJukeboxListContents(&list); }
  // The column order as text, each kind followed by a blank, so one comparison covers a whole
  // move.
  std::string Kinds() {
    std::string kinds;
    for (const PlayListColumn& c : list.columns) kinds += std::to_string(c.kind) + " ";
    return kinds;
  }
  JukeboxList list{};
};

// A left edge is the origin plus the widths of the shown columns before it: 0 + 32 + 100 = 132 for
// column 5, and 92 with the origin at -40.
TEST_F(ColumnHeader, ColumnsLieSideBySideSkippingHiddenOnes) {
  EXPECT_EQ(ListColumnLeft(&list, 0, 0), 0);
  EXPECT_EQ(ListColumnLeft(&list, 0, 2), 32);
  EXPECT_EQ(ListColumnLeft(&list, 0, 5), 132);
  EXPECT_EQ(ListColumnLeft(&list, 0, 21), 192);
  EXPECT_EQ(ListColumnLeft(&list, -40, 5), 92) << "scrolled by 40";
}

// An edge zone reaches into the next column but still answers with the column on its left, the one
// a drag there would resize. Around the border at 32, points 29 to 36 give column 0, and column 2
// answers from 37.
TEST_F(ColumnHeader, APointFindsItsColumnAndTheEdgeZone) {
  const struct {
    int16_t origin, h, column;
    bool edge;
  } cases[] = {
      {0, 0, 0, false},    {0, 28, 0, false},  {0, 29, 0, true},     // the last 4 pixels are the edge
      {0, 36, 0, true},    {0, 37, 2, false},                        // and the next column's first 4
      {0, 131, 2, true},   {0, 140, 5, false}, {0, 196, 5, true},
      {0, 197, -1, false},                                           // past the last column
      {-40, 0, 2, false},  {-40, 91, 2, true}, {-40, 100, 5, false}, // scrolled by 40
  };
  for (const auto& c : cases) {
    // Starts as the opposite of the expected value, so a call that leaves it unwritten fails, also
    // when no column is hit.
    bool edge = !c.edge;
    EXPECT_EQ(ListColumnHit(&list, c.origin, c.h, &edge), c.column) << c.origin << " " << c.h;
    EXPECT_EQ(edge, c.edge) << c.origin << " " << c.h;
  }
  EXPECT_EQ(ListColumnAt(&list, 0, 400), kNoListColumn);
}

TEST_F(ColumnHeader, AllColumnsHiddenButTheFirstLeaveOnlyItsZone) {
  list.columns[2].shown = 0;
  list.columns[5].shown = 0;
  bool edge = false;
  EXPECT_EQ(ListColumnHit(&list, 0, 10, &edge), 0);
  EXPECT_EQ(ListColumnHit(&list, 0, 37, &edge), -1);
}

// sortColumn holds a column's kind, not its index: clicking column 2 stores 1 and column 5 stores
// 17. Only a click on the column already sorted flips the direction.
TEST_F(ColumnHeader, ClickingTheSortedColumnTwiceReturnsToTheFirstDirection) {
  list.sortColumn = -1;
  list.sortAscending = 1;
  ApplyHeaderSortClick(&list, 2);
  EXPECT_EQ(list.sortColumn, 1) << "the column's kind";
  EXPECT_EQ(list.sortAscending, 1);
  ApplyHeaderSortClick(&list, 2);
  EXPECT_EQ(list.sortAscending, 0);
  ApplyHeaderSortClick(&list, 2);
  EXPECT_EQ(list.sortAscending, 1);
  ApplyHeaderSortClick(&list, 5);
  EXPECT_EQ(list.sortColumn, 17);
  EXPECT_EQ(list.sortAscending, 1) << "another column keeps the direction";
  ApplyHeaderSortClick(&list, 0);
  EXPECT_EQ(list.sortColumn, -1) << "column 0 ends the sort";
  ApplyHeaderSortClick(&list, 21);
  EXPECT_EQ(list.sortColumn, -1);
}

// The width is the pointer minus the left edge, raised to 16 when less: 200 - 32 = 168, while 47 -
// 32 = 15 becomes 16.
TEST_F(ColumnHeader, WidthsNeverShrinkBelowSixteen) {
  const struct {
    int16_t left, h, width;
  } cases[] = {{32, 200, 168}, {32, 48, 16}, {32, 47, 16}, {32, 0, 16}, {32, -300, 16}};
  for (const auto& c : cases) EXPECT_EQ(ColumnWidthForPointer(c.left, c.h), c.width) << c.h;
}

TEST_F(ColumnHeader, AColumnMovesAndTheOthersShiftButNoneGoesBeforeColumnZero) {
  const std::string before = Kinds();
  // The kinds start as 0 15 1 19 2 17; taking out 17 and putting it in at 2 shifts columns 2 to 4
  // one place right.
  ASSERT_TRUE(MoveListColumn(&list, 5, 2));
  EXPECT_EQ(Kinds().substr(0, 14), "0 15 17 1 19 2");
  ASSERT_TRUE(MoveListColumn(&list, 2, 5));
  EXPECT_EQ(Kinds(), before);
  ASSERT_TRUE(MoveListColumn(&list, 5, 0)) << "dropped on column 0: it goes to column 1";
  EXPECT_EQ(list.columns[0].kind, 0u);
  EXPECT_EQ(list.columns[1].kind, 17u);
  // The width travels with the kind.
  EXPECT_EQ(list.columns[1].width, 60);
  EXPECT_FALSE(MoveListColumn(&list, 0, 3)) << "column 0 stays first";
  EXPECT_FALSE(MoveListColumn(&list, 3, 3));
  EXPECT_FALSE(MoveListColumn(&list, 3, 21));
  EXPECT_FALSE(MoveListColumn(&list, -1, 3));
}

// Packs the pixel as 0xRRGGBB without its alpha, to compare with the header's colour constants.
uint32_t PixelAt(GWorldPtr port, int x, int y) {
  uint8_t r = 0, g = 0, b = 0, a = 0;
  GetGWorldPixel(port, x, y, &r, &g, &b, &a);
  return (uint32_t{r} << 16) | (uint32_t{g} << 8) | b;
}

class HeaderDrawing : public ColumnHeader {
 protected:
  static void SetUpTestSuite() {
    // The static initialiser runs once per process, even if the suite is set up again.
    static bool once = [] {
      InitGraphicsLayer();
      EnumerateSystemFonts();
      return true;
    }();
    (void)once;
  }
  void SetUp() override {
    ColumnHeader::SetUp();
    port = NewGWorld(300, 16, 32);
    ASSERT_NE(port, nullptr);
    SetGWorld(port);
    // Magenta marks the pixels that the header has not painted.
    ForeColorRGB24(0xFF00FF);
    const Rect all{0, 0, 16, 300};
    PaintRect(&all);
  }
  void TearDown() override {
    // The port is still the current one, so it is unset before it is disposed of.
    SetGWorld(nullptr);
    DisposeGWorld(port);
    ColumnHeader::TearDown();
  }
  GWorldPtr port = nullptr;
};

TEST_F(HeaderDrawing, TheSortedColumnIsBrighterAndTheRestOfTheBandIsFilled) {
  list.sortColumn = 17;  // the comment column, 132..192
  DrawListColumnHeaderIn(&list, Rect{0, 0, 16, 300}, 0);
  EXPECT_EQ(PixelAt(port, 100, 14), kHeaderColumnColour) << "the name column";
  EXPECT_EQ(PixelAt(port, 140, 14), kHeaderSortedColumnColour);
  EXPECT_EQ(PixelAt(port, 132, 8), kHeaderFrameColour) << "each column framed";
  EXPECT_EQ(PixelAt(port, 250, 8), kHeaderColumnColour) << "the band past the last column";
  EXPECT_EQ(PixelAt(port, 299, 8), kHeaderFrameColour);
  // Scrolled by 40: the comment column starts at 92.
  DrawListColumnHeaderIn(&list, Rect{0, 0, 16, 300}, 40);
  // The same point lay in the name column before the scroll; the comment column now covers 92 to
  // 152.
  EXPECT_EQ(PixelAt(port, 100, 14), kHeaderSortedColumnColour);
  EXPECT_EQ(PixelAt(port, 92, 8), kHeaderFrameColour);
}

TEST_F(HeaderDrawing, ANarrowPaneDrawsNoHeader) {
  DrawListColumnHeaderIn(&list, Rect{0, 0, 16, 64}, 0);
  // This point would lie in column 0, so the magenta left there shows that nothing was painted
  // over it.
  EXPECT_EQ(PixelAt(port, 30, 8), 0xFF00FFu);
}

}  // namespace
