// The scrolling page view of a loaded score drawn into an offscreen port:
// the measure-number bar across the top with a cell per measure at the
// staff's bar lines, the staves below it, scrolling, and the page view back
// when it is switched off.
#include "player/view/scrolling_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/view_modes.h"
#include "engraving/page_items/image_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "notation/staff_vertical_layout.h"
#include "player/instance/player_instance.h"
#include "player/view/about_box.h"
#include "player/view/colour_schemes.h"
#include "player/view/control_bar.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/page_pictures.h"

#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "player/window/application_commands.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"

namespace {

std::string NativeScore(int32_t measures) {
  ScoreBuilder b;
  b.Measures(measures);
  StaffHandle staff = b.AddStaff();
  for (int32_t m = 0; m < measures; ++m)
    for (int32_t q = 0; q < 4; ++q) b.Note(staff, (m * 4 + q) * 40320, 64 + (m % 5) + q, 40320);
  // A staff of the usual size with room above its lines.
  (*staff)->staffSize = 72;
  InitStaffVerticalLayout(staff);
  SetStaffTopMargin(staff, 40);
  UpdateStaffBodyHeight(staff);
  b.Refresh();
  const std::vector<uint8_t> bytes = WriteNativeFile(b.document(), false);
  return std::string(bytes.begin(), bytes.end());
}

class ScrollingView : public LoadedViewTest {
 protected:
  std::string Score() const override { return NativeScore(12); }
};

// Cell edges: a bevel's dark column at each measure's x within the bar.
int DarkRowsAt(GWorldPtr port, int x, int top, int bottom) {
  int dark = 0;
  for (int y = top; y < bottom; ++y) {
    bool any = false;
    for (int dx = -1; dx <= 1; ++dx) any |= LoadedViewTest::Dark(LoadedViewTest::PixelAt(port, x + dx, y));
    dark += any ? 1 : 0;
  }
  return dark;
}

class ScrollingStrip : public ScrollingView {
 protected:
  void SetUp() override {
    ScrollingView::SetUp();
    saved_ = SetImageCache(nullptr);
    SetImageCache(LoadCommonImages((std::string(CAVELO_APP_DIR) + "/Icons/Common").c_str(), nullptr, true, true));
  }
  void TearDown() override {
    FreeImageCache();
    SetImageCache(saved_);
    ScrollingView::TearDown();
  }
  // The x in the window of measure m's left edge, the strip scrolled by scrollX.
  int MeasureX(int32_t m, int32_t scrollX) {
    Rect area;
    PageAreaInnerRect(&in(), &area);
    ScoreHandle score = in().document->currentScore;
    return area.left + 12 + (*score)->headerWidth + GetMeasureXStart(score, m) - scrollX;
  }
  ImageCache saved_ = nullptr;
};

TEST_F(ScrollingStrip, TheBarStandsAboveTheStavesWithACellPerMeasure) {
  ToggleScrollingPageView(&in());
  PlugInDoDraw(&in(), true);
  ScoreHandle score = in().document->currentScore;
  EXPECT_EQ(0, (*score)->scoreViewMode);
  Rect area;
  PageAreaInnerRect(&in(), &area);
  // Each visible measure's cell edge runs down the bar; the middle of a cell is grey, not dark.
  int cells = 0;
  for (int32_t m = 1; m < (*score)->measureCount && MeasureX(m, 0) < area.right - 4; ++m, ++cells) {
    SCOPED_TRACE(m);
    EXPECT_GE(DarkRowsAt(port_, MeasureX(m, 0), area.top + 2, area.top + 13), 8);
    const int middle = (MeasureX(m - 1, 0) + MeasureX(m, 0)) / 2;
    EXPECT_FALSE(Dark(At(middle, area.top + 3))) << std::hex << At(middle, area.top + 3);
  }
  EXPECT_GE(cells, 2);
  // The staves stand below the bar: ink under it, none of the bar's grey there.
  int ink = 0;
  for (int y = area.top + 21; y < area.bottom; ++y)
    for (int x = area.left; x < area.right; ++x) ink += Dark(At(x, y)) ? 1 : 0;
  EXPECT_GT(ink, 300);
  ExpectPortMatchesPicture(std::string(CAVELO_TEST_FIXTURES) + "/view/scrolling-view-640x480.png");
}

// Scrolled by three measures, the fourth measure's cell starts right of the
// header; switched off, the pages come back.
TEST_F(ScrollingStrip, ScrollingMovesTheCellsWithTheStavesAndOffShowsThePages) {
  ToggleScrollingPageView(&in());
  PlugInDoDraw(&in(), true);
  ScoreHandle score = in().document->currentScore;
  const int32_t scrollX = GetMeasureXStart(score, 3);
  in().scrollPosH = scrollX;
  PlugInDoDraw(&in(), true);
  Rect area;
  PageAreaInnerRect(&in(), &area);
  for (int32_t m : {4, 5}) {
    SCOPED_TRACE(m);
    ASSERT_LT(MeasureX(m, scrollX), area.right);
    EXPECT_GE(DarkRowsAt(port_, MeasureX(m, scrollX), area.top + 2, area.top + 13), 8);
    EXPECT_LT(DarkRowsAt(port_, MeasureX(m, scrollX) - 25, area.top + 2, area.top + 13), 4);
  }
  // A score that comes back in its page view is switched to the strip again.
  SetViewMode(score, 2);
  PlugInDoDraw(&in(), true);
  EXPECT_EQ(0, (*score)->scoreViewMode);
  EXPECT_GE(DarkRowsAt(port_, MeasureX(4, scrollX), area.top + 2, area.top + 13), 8);
  ToggleScrollingPageView(&in());
  EXPECT_EQ(2, (*score)->scoreViewMode);
  EXPECT_EQ(0, in().scrollPosH);
  PlugInDoDraw(&in(), true);
  EXPECT_FALSE(EmptyRect(&in().drawnPagesRect));
}

// Switched off, the score goes back to the page-view mode it had before
// the strip took it, with its pages laid out again; nothing kept gives the
// page view.
TEST_F(ScrollingStrip, OffRestoresThePageViewModeTheScoreHad) {
  ScoreHandle score = in().document->currentScore;
  for (const int32_t mode : {3, 2}) {
    SCOPED_TRACE(mode);
    SetViewMode(score, mode);
    ToggleScrollingPageView(&in());
    PlugInDoDraw(&in(), true);
    ASSERT_EQ(0, (*score)->scoreViewMode);
    ToggleScrollingPageView(&in());
    EXPECT_EQ(mode, (*score)->scoreViewMode);
    EXPECT_EQ(0, in().document->savedPageViewMode) << "kept once only";
    EXPECT_GT(CountPages(score), 0);
  }
  SetViewMode(score, 0);
  in().document->savedPageViewMode = 1;  // not a page-view mode
  RestorePageViewMode(in().document);
  EXPECT_EQ(2, (*score)->scoreViewMode);
  RestorePageViewMode(nullptr);
}

// The scrolling view hands its light grey to the window's grow box; the
// page view leaves it alone.
std::vector<uint32_t> gBackColours;
TEST_F(ScrollingStrip, TheStripPaintsTheGrowBoxLightGrey) {
  gBackColours.clear();
  SetBackColourPainter([](uint32_t rgb) { gBackColours.push_back(rgb); });
  PlugInDoDraw(&in(), true);
  EXPECT_TRUE(gBackColours.empty());
  ToggleScrollingPageView(&in());
  PlugInDoDraw(&in(), true);
  SetBackColourPainter(nullptr);
  EXPECT_EQ(std::vector<uint32_t>{0xF0F0F0}, gBackColours);
  SetInstanceBackColour(0x123456);  // no painter: nothing drawn, nothing kept
  EXPECT_EQ(1u, gBackColours.size());
}

}  // namespace

TEST(ScrollingViewFollow, ThePlayPositionStaysInSight) {
  // p: the play position's x in the strip; a 600-pixel view (586 inside the bar).
  const struct {
    int32_t p, header, scroll, limit;
    bool pageByPage;
    int32_t expected;
  } cases[] = {
      {100, 40, 0, 5000, true, 0},        // in sight: stays
      {560, 40, 0, 5000, true, 560},      // past the right edge: next to the header
      {545, 40, 0, 5000, true, 0},        // just inside
      {300, 40, 2000, 5000, true, 0},     // before the left edge: a view back, not below 0
      {2500, 40, 3000, 5000, true, 1914}, // before the left edge: a view back
      {9000, 40, 0, 5000, true, 5000},    // never past the limit
      {100, 40, 700, 5000, false, 0},     // centred near the start: 0
      {1000, 40, 0, 5000, false, 740},    // centred: at the middle
      {1000, 40, 0, -1, false, 0},        // no limit: no scroll
  };
  for (const auto& c : cases)
    EXPECT_EQ(ScrollingViewFollowScroll(c.p, c.header, c.scroll, 600, c.limit, c.pageByPage), c.expected)
        << c.p << " " << c.pageByPage;
  EXPECT_EQ(ScrollingViewFollowScroll(1000, 40, 77, 10, 5000, true), 77) << "a view narrower than its bar moves nothing";
}
