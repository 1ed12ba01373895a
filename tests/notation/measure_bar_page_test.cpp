// The measure-number bar above printed systems: the layout keeps its room
// above each system's staves, page drawing puts the bar there with a cell
// per measure of the system, and a page with the bar is checked against a
// reviewed image.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/page_items/measure_number_bar.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;

class MeasureBarPage : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetMeasureNumberBarMarkers(false);
  }
  void TearDown() override {
    SetMeasureNumberBarMarkers(true);
    EngravingTest::TearDown();
  }

  // One treble staff of `measures` measures of 4/4 quarters, laid out on A4
  // at `dpi` with the bar above systems on or off, shown as pages.
  void Score(ScoreBuilder& b, int32_t measures, bool bar, int16_t dpi) {
    ScoreBuilder& b_ = b;
    at_ = &b;
    b_.Measures(measures).Signature(0, 4, 4);
    StaffHandle staff = b_.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeKeySignature(0, 0, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    for (int32_t m = 0; m < measures; ++m)
      for (int32_t q = 0; q < 4; ++q) b_.Note(staff, (m * 4 + q) * kQuarter, 67 + (q % 2) * 5, kQuarter);
    (*staff)->staffSize = 48;
    InitStaffVerticalLayout(staff);
    // Room above the lines, as a stored staff has it.
    SetStaffTopMargin(staff, 44);
    UpdateStaffBodyHeight(staff);
    b_.Refresh();
    InitDocumentPageSettings(b_.document());
    b_.document()->pageSettings[0].measureNumberBar = bar ? 1 : 0;
    PrintInfo info{};
    MakeA4PrintInfo(dpi, &info);
    LayOutPages(b_.document(), &b_.document()->pageSettings[0], &info);
    ScoreHandle score = b_.score();
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = dpi;
    RelayoutPageView(b_.document(), false);
  }

  std::vector<PageSystemRecord*> Systems(int32_t page) {
    std::vector<PageSystemRecord*> out;
    PageRecord* p = GetScorePage(at_->score(), page);
    for (int32_t k = 0; k < CountPageBlocks(p); ++k)
      if (GetPageBlock(p, k)->kind == kBlockMusicSystem) out.push_back(GetPageBlock(p, k));
    return out;
  }

  ScoreBuilder* at_ = nullptr;
};

// The first staff of every system starts 20 points below the system's top
// when the bar is asked for, at the system's top otherwise.
TEST_F(MeasureBarPage, TheLayoutKeepsTwentyPointsAboveEachSystem) {
  struct Case {
    bool bar;
    int16_t dpi;
    int32_t room;
  } cases[] = {{false, 72, 0}, {true, 72, 20}, {false, 300, 0}, {true, 300, 83}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "bar " << c.bar << " dpi " << c.dpi);
    ScoreBuilder b;
    Score(b, 24, c.bar, c.dpi);
    const auto systems = Systems(0);
    ASSERT_GE(systems.size(), 3u);
    for (const PageSystemRecord* s : systems) {
      ASSERT_GT(CountSystemStaves(s), 0);
      EXPECT_EQ(c.room, (*s->staves)[0].layoutRect.top - s->layoutRect.top);
    }
  }
}

// Each system's bar stands in that room: its grey cells fill the band above
// the staff, one divider at each measure's drawn left, and none of it
// reaches the staff below.
TEST_F(MeasureBarPage, EachSystemShowsItsMeasuresInTheBarAboveIt) {
  ScoreBuilder b_;
  Score(b_, 24, true, 100);
  ScoreHandle score = b_.score();
  PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  // Drawing the staves can mark the page layout dirty; the bars drawn after
  // them must not lay the pages out again under the page being drawn.
  MarkScoreDirty(score, kDirtyPages);
  DrawPage(b_.document(), 1, 1, GetScorePageCount(score));
  EXPECT_EQ(page, GetScorePage(score, 0));
  MeasureTableHandle table = (*score)->measureTables[3];
  const float f = GetPageViewFactor(b_.document());
  const auto systems = Systems(0);
  ASSERT_GE(systems.size(), 3u);
  for (const PageSystemRecord* s : systems) {
    SCOPED_TRACE(s->firstMeasure);
    const PageSystemStaffEntry& staff = (*s->staves)[0];
    const int32_t barBottom = staff.viewRect.top;
    ASSERT_GE(barBottom - s->viewRect.top, 18);
    // Grey background over most of the band, none in the staff's top rows.
    const Ink grey = InkIn(port, s->viewRect.left + 2, s->viewRect.top + 2, s->viewRect.right - 2, barBottom - 6, 230);
    const int32_t band = (s->viewRect.right - s->viewRect.left - 4) * (barBottom - 6 - s->viewRect.top - 2);
    EXPECT_GT(grey.count, band * 3 / 4);
    const Ink below = InkIn(port, s->viewRect.left + 2, barBottom + 1, s->viewRect.right - 2, barBottom + 4, 230);
    EXPECT_LT(below.count, (s->viewRect.right - s->viewRect.left) / 4);
    // A cell's bevel at each measure's left: a column much darker than the grey beside it.
    const int32_t origin = (*table)[s->firstMeasure].xStart;
    for (int32_t m = s->firstMeasure + 1; m < s->endMeasure; ++m) {
      const int32_t x = static_cast<int32_t>(std::lround(s->viewRect.left + ((*table)[m].xStart - origin) * f));
      const Ink edge = InkIn(port, x - 2, s->viewRect.top + 3, x + 2, barBottom - 8, 120);
      const Ink middle = InkIn(port, x + 12, s->viewRect.top + 3, x + 16, barBottom - 8, 120);
      EXPECT_GT(edge.count, middle.count + 4) << "measure " << m;
    }
  }
  // The top of the page, with its first systems, as reviewed.
  const int16_t w = page->paperWindow.right, h = 420;
  GraphicsPort* top = NewWhitePort(w, h);
  ASSERT_NE(nullptr, top);
  const Rect part{0, 0, h, w};
  CopyBits(GetPortBitMapForCopyBits(port), GetPortBitMapForCopyBits(top), &part, &part, 0, nullptr);
  EXPECT_TRUE(MatchesReference("measure-bar-systems-100dpi", top, 0.002, 64));
  DisposeGWorld(top);
  DisposeGWorld(port);
}

}  // namespace
