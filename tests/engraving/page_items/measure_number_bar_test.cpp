// The measure-number bar: its labels, its size and corner, and the bar with
// its marker icons drawn from our image sets, on screen and scaled for a
// printed page; the icons themselves at single and double resolution.
#include "engraving/page_items/measure_number_bar.h"

#include <gtest/gtest.h>

#include <string>

#include "engraving/engraving_test_support.h"
#include "engraving/page_items/image_cache.h"
#include "engraving/resolution.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/shapes.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/pictures_init.h"
#include "score/score_resolution.h"
#include "score/time/measure_table.h"
#include "support/score_builder.h"

namespace {

TEST(MeasureBarLabels, RenumberedMeasuresShowTheirIndexInBrackets) {
  struct Case {
    int32_t index, displayed;
    const char* label;
  } cases[] = {{0, 1, "1"}, {2, 3, "3"}, {2, 5, "5 (3)"}, {2, 0, "(3)"}, {9, 1, "1 (10)"}};
  for (const Case& c : cases) {
    char text[32];
    FormatMeasureBarLabel(c.index, c.displayed, text, sizeof text);
    EXPECT_STREQ(c.label, text) << c.index << " " << c.displayed;
  }
}

class MeasureBar : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitPicturesLayer();
    saved_ = SetImageCache(nullptr);
    const std::string icons = std::string(CAVELO_APP_DIR) + "/Icons/Common";
    SetImageCache(LoadCommonImages(icons.c_str(), nullptr, true, true));
  }
  void TearDown() override {
    FreeImageCache();
    SetImageCache(saved_);
    SetMeasureNumberBarMarkers(true);
    EngravingTest::TearDown();
  }

  // Five measures: the third renumbered 5, the fourth numbered 0; marks on
  // the measures so that each marker icon shows once.
  void Score(ScoreBuilder& b) {
    b.Measures(5).Refresh();
    MeasureTableHandle table = (*b.score())->measureTables[0];
    const uint16_t numbers[5] = {1, 2, 5, 0, 6};
    for (int32_t m = 0; m < 5; ++m) (*table)[m].displayedNumber = numbers[m];
    (*table)[0].changeMark = 1;
    (*table)[1].barFlagA = 1;  // a system break
    (*table)[1].barFlagC = 1;  // kept with the next
    (*table)[2].barFlagB = 1;  // a page break
    (*table)[3].multiRest = 1;
    (*table)[3].notCounted = 1;
    (*b.score())->markedMeasure = 1;
    (*b.score())->markedPass = 1;
    b.document()->highlightFirstMeasure = 3;
    b.document()->highlightEndMeasure = 4;
    b.document()->viewRect = Rect{0, 0, 120, 400};
  }

  ImageCache saved_ = nullptr;
};

TEST_F(MeasureBar, TheBarIsNineteenHighAndItsCornerEighteen) {
  ScoreBuilder b;
  Score(b);
  Rect corner;
  GetMeasureNumberBarCornerRect(b.document(), &corner);
  EXPECT_EQ(0, corner.top);
  EXPECT_EQ(12, corner.right - corner.left);
  EXPECT_EQ(18, corner.bottom - corner.top);
  GraphicsPort* port = NewWhitePort(10, 10);
  const Rect bar{0, 12, 19, 400};
  EXPECT_EQ(19, DrawMeasureNumberBar(b.document(), &bar, 0, 0, 0, &bar, false, false));
  DisposeGWorld(port);
}

TEST_F(MeasureBar, OnScreenWithItsMarkersAndPastTheLastMeasureInWhite) {
  ScoreBuilder b;
  Score(b);
  const int32_t width = 12 + GetMeasureNotesX(b.score(), 5) - GetMeasureNotesStart(b.score(), 5) + 120;
  GraphicsPort* port = NewWhitePort(static_cast<int16_t>(width), 40);
  ASSERT_NE(nullptr, port);
  const Rect bar{0, 12, 19, static_cast<int16_t>(width)};
  const Rect all{0, 0, 40, static_cast<int16_t>(width)};
  const int32_t end = GetMeasureStartTime(b.score(), 4) + 4 * 161280;
  DrawMeasureNumberBar(b.document(), &bar, 0, 0, end, &all, false, true);
  // Past the fifth measure the cells are erased white.
  const Ink past = InkIn(port, width - 40, 0, width, 15, 250);
  EXPECT_EQ(0, past.count);
  EXPECT_TRUE(MatchesReference("measure-bar-screen", port, 0.002, 48));
  DisposeGWorld(port);
}

// On a high-resolution screen the bar keeps its size in units and its marker
// icons come from the double-resolution files.
TEST_F(MeasureBar, OnAHighResolutionScreenTheIconsAreSharp) {
  ScoreBuilder b;
  Score(b);
  const int32_t width = 12 + GetMeasureNotesX(b.score(), 5) - GetMeasureNotesStart(b.score(), 5) + 120;
  GraphicsPort* port = NewOffscreenPort(static_cast<int16_t>(width), 40, 32, 2);
  ASSERT_NE(nullptr, port);
  SetGWorld(port);
  const Rect all{0, 0, 40, static_cast<int16_t>(width)};
  ForeColorRGB(65535, 65535, 65535);
  PaintRect(&all);
  ForeColorRGB(0, 0, 0);
  const Rect bar{0, 12, 19, static_cast<int16_t>(width)};
  DrawMeasureNumberBar(b.document(), &bar, 0, 0, GetMeasureStartTime(b.score(), 4) + 4 * 161280, &all, false, true);
  EXPECT_EQ(2 * width, port->BufferWidth);
  EXPECT_TRUE(MatchesReference("measure-bar-screen-2x", port, 0.002, 48));
  DisposeGWorld(port);
}

TEST_F(MeasureBar, AbovePrintedSystemsScaledAndWithoutMarkers) {
  ScoreBuilder b;
  Score(b);
  SetMeasureNumberBarMarkers(false);
  const int16_t saved = GetResolution();
  SetResolution(144);
  GraphicsPort* port = NewWhitePort(500, 40);
  ASSERT_NE(nullptr, port);
  const Rect bar{2, 0, 38, 500};
  const Rect all{0, 0, 40, 500};
  DrawMeasureNumberBar(b.document(), &bar, 0, 0, GetMeasureStartTime(b.score(), 3), &all, true, false);
  EXPECT_TRUE(MatchesReference("measure-bar-page", port, 0.002, 48));
  DisposeGWorld(port);
  SetResolution(saved);
}

// Every icon of the Common set, at single and at double resolution.
TEST_F(MeasureBar, IconsAtOneAndTwoTimes) {
  const int16_t icons[] = {121, 844, 97, 391, 390, 387, 95, 83, 87, 327, 328, 329, 330, 331, 332};
  for (uint16_t scale : {uint16_t{1}, uint16_t{2}}) {
    SCOPED_TRACE(scale);
    GraphicsPort* port = NewOffscreenPort(16 * 21, 24, 32, scale);
    ASSERT_NE(nullptr, port);
    SetGWorld(port);
    const Rect all{0, 0, 24, 16 * 21};
    ForeColorRGB(65535, 65535, 65535);
    PaintRect(&all);
    ForeColorRGB(0, 0, 0);
    int16_t x = 2;
    for (int16_t id : icons) {
      DrawIcon32(id, x, 2);
      x = static_cast<int16_t>(x + 21);
    }
    EXPECT_TRUE(MatchesReference(scale == 1 ? "icons-1x" : "icons-2x", port, 0.002, 48));
    DisposeGWorld(port);
  }
}

}  // namespace
