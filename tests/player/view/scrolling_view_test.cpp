// The scrolling page view of a loaded score drawn into an offscreen port:
// the measure-number bar across the top with a cell per measure at the
// staff's bar lines, the staves below it, scrolling, and the page view back
// when it is switched off.
#include "player/view/scrolling_view.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/resources/resource_file.h"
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
#include "player/view/view_scroll_bars.h"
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

// The option's large numbers sit behind the music in their two greys, one
// in each measure's middle; the play range is a light green stretch from
// its first measure's start to its last's end, under them.
TEST_F(ScrollingStrip, LargeNumbersAndThePlayRangeStandBehindTheMusic) {
  ToggleScrollingPageView(&in());
  Rect area;
  PageAreaInnerRect(&in(), &area);
  const auto count = [&](uint32_t colour, int left, int right) {
    int n = 0;
    for (int y = area.top + 20; y < area.bottom; ++y)
      for (int x = std::max<int>(left, area.left); x < std::min<int>(right, area.right); ++x)
        n += Near(At(x, y), colour, 8) ? 1 : 0;
    return n;
  };
  const uint32_t face = 0xC4E0D0, shade = 0x909090, range = 0xDEF8C3;
  PlugInDoDraw(&in(), true);
  EXPECT_EQ(0, count(face, area.left, area.right)) << "the option is off";
  EXPECT_EQ(0, count(range, area.left, area.right)) << "no range";

  in().measureNumbersShown = 1;
  PlugInDoDraw(&in(), true);
  for (int32_t m = 0; m < 3; ++m) {
    SCOPED_TRACE(m);
    const int left = MeasureX(m, 0), right = MeasureX(m + 1, 0), middle = (left + right) / 2;
    ASSERT_LT(right, area.right);
    EXPECT_GT(count(face, left, right), 40);
    EXPECT_GT(count(shade, left, right), 10);
    // Centred: as much of the face left of the middle as right of it, give or take the shadow.
    const int l = count(face, left, middle), r = count(face, middle, right);
    EXPECT_LT(std::abs(l - r), (l + r) / 3) << l << " " << r;
  }

  in().measureNumbersShown = 0;
  in().loopStartMeasure = 1;
  in().loopEndMeasure = 2;
  PlugInDoDraw(&in(), true);
  const int inside = count(range, MeasureX(1, 0) + 2, MeasureX(3, 0) - 2);
  EXPECT_GT(inside, 200);
  EXPECT_EQ(0, count(range, area.left, MeasureX(1, 0) - 1)) << "before the range";
  EXPECT_EQ(0, count(range, MeasureX(3, 0) + 1, area.right)) << "after it";
  in().measureNumbersShown = 1;
  PlugInDoDraw(&in(), true);
  EXPECT_GT(count(face, MeasureX(1, 0), MeasureX(2, 0)), 40) << "the numbers over the range";
  in().loopStartMeasure = in().loopEndMeasure = -1;
  in().measureNumbersShown = 0;
}

TEST(ScrollingMeasureNumbers, TheSizeShrinksByQuartersToNine) {
  const struct {
    int32_t measureWidth;
    int32_t perPoint;  // the number's width per point of size
    int16_t expected;
  } cases[] = {
      {1000, 1, 100},  // fits at once
      {200, 1, 100},   // exactly half
      {199, 1, 75},
      {100, 1, 42},    // 100, 75, 56 too wide
      {10, 1, 9},      // too wide even at 9: drawn at 9
      {0, 1, 9},
      {-40, 1, 9},
      {30, 0, 100},    // an empty width always fits
  };
  for (const auto& c : cases) {
    std::vector<int16_t> tried;
    const int16_t size = ScrollingMeasureNumberSize(c.measureWidth, [&](int16_t s) {
      tried.push_back(s);
      return s * c.perPoint;
    });
    EXPECT_EQ(c.expected, size) << c.measureWidth;
    for (size_t i = 1; i < tried.size(); ++i) EXPECT_EQ(tried[i - 1] * 3 / 4, tried[i]);
  }
}

// A zoomed page's bars end in their arrow icons (3008 to 3011, the
// resources' bluish ink, not the grey of the fallback triangles), each
// pointing away from its bar: narrow at its tip, at the bar's end.
TEST_F(ScrollingView, TheBarsArrowsAreTheirIconsPointingOut) {
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  const int16_t file = OpenResFile("Cavelo Player.rsr");
  SetApplicationFolderForTesting("");
  ASSERT_GT(file, 0);
  RememberApplicationResourceFile(file);
  struct Closed {
    int16_t file;
    ~Closed() {
      RememberApplicationResourceFile(-1);
      CloseResFile(file);
    }
  } closed{file};
  in().zoom = 2.0f;
  PlugInDoDraw(&in(), true);
  PlugInDoDraw(&in(), true);
  ASSERT_GT(in().scrollLimitH, 0);
  ASSERT_GT(in().scrollLimitV, 0);
  for (const bool horizontal : {true, false}) {
    Rect arrows[2], thumb;
    ASSERT_TRUE(GetScrollBarParts(&in(), horizontal, &arrows[0], &arrows[1], &thumb));
    for (int end = 0; end < 2; ++end) {
      SCOPED_TRACE(std::string(horizontal ? "horizontal " : "vertical ") + (end ? "end" : "start"));
      const Rect& box = arrows[end];
      // The ink across the bar on each line along it, from the bar's start.
      std::vector<int> across;
      const int length = horizontal ? box.right - box.left : box.bottom - box.top;
      for (int i = 0; i < length; ++i) {
        int n = 0;
        for (int j = 0; j < (horizontal ? box.bottom - box.top : box.right - box.left + 1); ++j) {
          const uint32_t c = horizontal ? At(box.left + i, box.top + j) : At(box.left + j, box.top + i);
          const int r = static_cast<int>(c >> 16), b = static_cast<int>(c & 0xFF);
          n += b < 0xC0 && b > r + 16 ? 1 : 0;
        }
        if (n) across.push_back(n);
      }
      ASSERT_GE(across.size(), 6u);
      const int first = across.front(), last = across.back();
      if (end == 0) EXPECT_LT(2 * first, last) << "the tip toward the bar's start";
      else EXPECT_GT(first, 2 * last) << "the tip toward the bar's end";
    }
  }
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
