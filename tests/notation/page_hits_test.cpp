// Finding pages, systems and staff lines: by a measure's x in the scrolling
// view's table, and by a window point.
#include <gtest/gtest.h>

#include <cmath>

#include "engraving/engraving_test_support.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "notation/tablature/tablature_record.h"
#include "engraving/resolution.h"
#include "score/score_resolution.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;

class PageHits : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // Two staves of `measures` measures of quarters, laid out on A4 at 72 dpi
  // and shown in the page view at 72 dpi.
  void MakePages(ScoreBuilder& b, int32_t measures) {
    b.Measures(measures).Signature(0, 4, 4);
    treble_ = b.AddStaff();
    bass_ = b.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeKeySignature(0, 0, &key);
    MakeClef(2, &clef);
    StoreAttributeChange(bass_, 0, &key, &clef, 0, 0, -1);
    for (int32_t q = 0; q < measures * 4; ++q) {
      b.Note(treble_, q * kQuarter, 72, kQuarter);
      b.Note(bass_, q * kQuarter, 48, kQuarter);
    }
    for (StaffHandle staff : {treble_, bass_}) {
      (*staff)->staffSize = 20;
      InitStaffVerticalLayout(staff);
    }
    // Room above the bass lines, for points between the staves.
    StaffGeometry& g = (*bass_)->geometry;
    g.spaceAbove = static_cast<int16_t>(g.spaceAbove + 20);
    g.refLineDistance = static_cast<int16_t>(g.refLineDistance + 20);
    g.bodyHeight = static_cast<int16_t>(g.bodyHeight + 20);
    b.Refresh();
    InitDocumentPageSettings(b.document());
    PrintInfo info{};
    MakeA4PrintInfo(72, &info);
    LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
    score_ = b.score();
    (*score_)->scoreViewMode = 2;
    (*score_)->pageViewResolution = 72;
    RelayoutPageView(b.document(), false);
    ComputeScoreLayoutMetrics(score_);
    // The staves the scrolling view's y finds: the treble above 50, the bass below.
    (*treble_)->frame = Rect{0, 0, 50, 400};
    (*bass_)->frame = Rect{50, 0, 100, 400};
  }
  // The music systems of a page with their block indices.
  std::vector<std::pair<int32_t, PageSystemRecord*>> Systems(int32_t p) {
    std::vector<std::pair<int32_t, PageSystemRecord*>> out;
    PageRecord* page = GetScorePage(score_, p);
    for (int32_t k = 0; k < CountPageBlocks(page); ++k)
      if (GetPageBlock(page, k)->kind == kBlockMusicSystem) out.push_back({k, GetPageBlock(page, k)});
    return out;
  }
  int32_t BaseX(int32_t m) { return (*(*score_)->measureTables[0])[m].xStart; }
  static constexpr int32_t kTrebleY = 25, kBassY = 75;
  // The middle line of a staff in its layout geometry.
  static int32_t MiddleLineY(StaffHandle staff) {
    const StaffGeometry& g = (*staff)->geometry;
    return static_cast<int32_t>(g.layoutFrame.top + g.layoutRefLineDistance - 2 * g.layoutLineSpacing);
  }
  StaffHandle treble_ = nullptr, bass_ = nullptr;
  ScoreHandle score_ = nullptr;
};

TEST_F(PageHits, AMeasuresXFindsItsPageAtPageBoundaries) {
  ScoreBuilder b;
  MakePages(b, 240);
  ASSERT_GE(GetScorePageCount(score_), 2);
  const auto first = Systems(0), second = Systems(1);
  const PageSystemRecord& lastOfPage1 = *first.back().second;
  const PageSystemRecord& firstOfPage2 = *second.front().second;
  ASSERT_EQ(lastOfPage1.endMeasure, firstOfPage2.firstMeasure);
  const int32_t boundary = firstOfPage2.firstMeasure;
  struct Case {
    int32_t x;
    int32_t page, block;
  };
  const Case cases[] = {
      {BaseX(boundary), 1, second.front().first},                // the first measure of page 2
      {BaseX(boundary) - 1, 0, first.back().first},              // the last unit of page 1
      {BaseX(lastOfPage1.firstMeasure), 0, first.back().first},  // the start of page 1's last system
      {0, 0, first.front().first},
  };
  for (const Case& c : cases) {
    // The staff under y gives the line: the treble the first, the bass the second.
    for (const auto& [y, entry] : {std::pair{kTrebleY, 0}, std::pair{kBassY, 1}}) {
      PageHit hit;
      ASSERT_TRUE(FindPageOfLayoutX(b.document(), Point32{c.x, y}, &hit)) << c.x;
      EXPECT_EQ(c.page, hit.page) << c.x;
      EXPECT_EQ(c.block, hit.block) << c.x;
      EXPECT_EQ(entry, hit.entry) << c.x;
      EXPECT_EQ(entry, hit.entryCopy.staffIndex) << c.x;
    }
  }
  // Past the last measure no system holds it.
  PageHit hit;
  EXPECT_FALSE(FindPageOfLayoutX(b.document(), Point32{BaseX(239) + 100000, kBassY}, &hit));
  // Invisible pages are not searched.
  GetScorePage(score_, 1)->visible = 0;
  EXPECT_FALSE(FindPageOfLayoutX(b.document(), Point32{BaseX(boundary), kBassY}, &hit));
  GetScorePage(score_, 1)->visible = 1;
  // The scrolling view has no pages.
  (*score_)->scoreViewMode = 0;
  EXPECT_FALSE(FindPageOfLayoutX(b.document(), Point32{BaseX(boundary), kBassY}, &hit));
}

TEST_F(PageHits, ScorePointsGoToTheirLineOnThePageAndBack) {
  ScoreBuilder b;
  MakePages(b, 240);
  const float f = GetPageViewFactor(b.document());
  MeasureTableHandle table = (*score_)->measureTables[3];
  for (int32_t p : {0, 1}) {
    const auto [block, system] = Systems(p).back();
    const int32_t m = system->firstMeasure + 1;
    Point at{};
    int32_t page = -1;
    ASSERT_EQ(1, ScorePointToViewPointOnStaff(b.document(), bass_, Point32{BaseX(m), MiddleLineY(bass_)}, &at, &page));
    EXPECT_EQ(p, page);
    const float x = system->unmirroredViewRect.left + ((*table)[m].xStart - (*table)[system->firstMeasure].xStart) * f;
    EXPECT_NEAR(x, at.h, 1);
    const Rect& line = (*system->staves)[1].viewRect;
    EXPECT_GE(at.v, line.top);
    EXPECT_LT(at.v, line.bottom);
    // Back from the window to the scrolling view's x, on the nearest bass line.
    Point32 back{};
    ViewPointToLayoutPoint(b.document(), bass_, at, &back, 2);
    EXPECT_NEAR(BaseX(m), back.x, 2) << p;
    EXPECT_NEAR(MiddleLineY(bass_), back.y, 2) << p;
  }
  // A point outside every page's systems fails.
  Point at{};
  int32_t page = 0;
  EXPECT_EQ(0, ScorePointToViewPoint(b.document(), Point32{BaseX(239) + 100000, kBassY}, &at, &page));
  EXPECT_EQ(-1, at.h);
}

TEST_F(PageHits, ModeFourTakesTheLineNearestThePoint) {
  ScoreBuilder b;
  MakePages(b, 40);
  const auto systems = Systems(0);
  ASSERT_GE(systems.size(), 3u);
  const auto [b0, s0] = systems[0];
  const auto [b1, s1] = systems[1];
  const PageSystemStaffEntry& treble0 = (*s0->staves)[0];
  const PageSystemStaffEntry& bass0 = (*s0->staves)[1];
  const PageSystemStaffEntry& treble1 = (*s1->staves)[0];
  const int16_t x = static_cast<int16_t>((s0->viewRect.left + s0->viewRect.right) / 2);
  // 72 dpi to the window.
  const float k = GetPageViewFactor(b.document()) * GetPageLayoutResolution(score_) / 72.0f;
  const float spacing = (*bass_)->lineSpacing72 * k;
  const float bassBottomLine = bass0.viewRect.top + bass0.topLineOffset * k;
  const float bassTopLine = bassBottomLine - 4 * spacing;
  ASSERT_GT(bassTopLine - spacing, bass0.viewRect.top + 1) << "the bass line has room above its lines";
  ASSERT_LT(bassBottomLine + spacing, bass0.viewRect.bottom - 1) << "and below them";
  struct Case {
    const char* what;
    int16_t v;
    int32_t mode, block, entry;
  };
  const Case cases[] = {
      {"on the bass lines", static_cast<int16_t>(bassBottomLine - spacing), 4, b0, 1},
      {"mode 3 keeps the line it is in", static_cast<int16_t>(bass0.viewRect.top + 1), 3, b0, 1},
      {"well above the bass lines", static_cast<int16_t>(bass0.viewRect.top + 1), 4, b0, 0},
      {"well below them: the next system", static_cast<int16_t>(bass0.viewRect.bottom - 1), 4, b1, 0},
      {"mode 2: the block only", static_cast<int16_t>(bassBottomLine), 2, b0, -1},
      {"between systems: the nearer", static_cast<int16_t>(s1->viewRect.top - 2), 4, b1, 0},
  };
  for (const Case& c : cases) {
    PageHit hit;
    ASSERT_TRUE(HitTestPages(b.document(), Point{c.v, x}, 0xFFFFFFFFu, &hit, c.mode)) << c.what;
    EXPECT_EQ(0, hit.page) << c.what;
    EXPECT_EQ(c.block, hit.block) << c.what;
    EXPECT_EQ(c.entry, hit.entry) << c.what;
    if (c.entry >= 0) {
      const PageSystemRecord* s = GetPageBlock(GetScorePage(score_, 0), c.block);
      EXPECT_EQ((*s->staves)[c.entry].staffIndex, hit.entryCopy.staffIndex) << c.what;
    }
  }
  (void)treble0;
  (void)treble1;
  // Under the page's last system, outside the printable area: its last line.
  const auto [bl, sl] = systems.back();
  const PageRecord* page = GetScorePage(score_, 0);
  PageHit hit;
  // Beside the last line: within the last system's width (it may be short).
  const Point below{static_cast<int16_t>(page->printableWindow.bottom + 5),
                    static_cast<int16_t>((sl->viewRect.left + sl->viewRect.right) / 2)};
  ASSERT_TRUE(HitTestPages(b.document(), below, 0xFFFFFFFFu, &hit, 4));
  EXPECT_EQ(bl, hit.block);
  EXPECT_EQ(CountSystemStaves(sl) - 1, hit.entry);
  // Other modes find nothing there.
  EXPECT_FALSE(HitTestPages(b.document(), below, 0xFFFFFFFFu, &hit, 3));
  // Modes 0 and 1: the nearest visible page; none visible, none found and page 0.
  EXPECT_TRUE(HitTestPages(b.document(), Point{-500, -500}, 0xFFFFFFFFu, &hit, 1));
  for (int32_t p = 0; p < GetScorePageCount(score_); ++p) GetScorePage(score_, p)->visible = 0;
  EXPECT_FALSE(HitTestPages(b.document(), Point{10, 10}, 0xFFFFFFFFu, &hit, 1));
  EXPECT_EQ(0, hit.page);
}

}  // namespace

namespace {

TEST_F(PageHits, TheStripSetsPagesSideBySide) {
  ScoreBuilder b;
  MakePages(b, 240);
  ASSERT_GE(GetScorePageCount(score_), 3);
  DocumentRecord* d = b.document();
  (*score_)->scoreViewMode = 1;  // the strip is answered for, never entered by SetViewMode
  ComputePageViewPositions(d);
  const Rect32 first = GetScorePage(score_, 0)->paperView;
  const int32_t w = first.right - first.left, h = first.bottom - first.top;
  auto left = [&](int32_t p) { return GetScorePage(score_, p)->paperView.left; };
  auto top = [&](int32_t p) { return GetScorePage(score_, p)->paperView.top; };
  EXPECT_EQ(24, first.left);
  EXPECT_EQ(24, first.top);
  EXPECT_EQ(24 + w + 24, left(1));
  EXPECT_EQ(24, top(1));
  EXPECT_GE(d->stripScrollFactor, 1.0f);
  // Facing pages: pairs with the gap after the second; the first alone on the right.
  d->facingPages = 1;
  ComputePageViewPositions(d);
  EXPECT_EQ(24 + w, left(1));
  EXPECT_EQ(24 + 2 * w + 24, left(2));
  d->firstPageRight = 1;
  ComputePageViewPositions(d);
  EXPECT_EQ(24 + w + 24, left(1));
  EXPECT_EQ(24 + 2 * w + 24, left(2));
  // Rows of two.
  d->facingPages = 0;
  SetPageStripPagesPerRow(2);
  ComputePageViewPositions(d);
  SetPageStripPagesPerRow(0);
  EXPECT_EQ(24 + w + 24, left(1));
  EXPECT_EQ(24, left(2));
  EXPECT_EQ(24 + h + 24, top(2));
  // In the window: scrolled by the bar's value times the strip's factor, the
  // systems on their pages.
  d->viewRect = Rect{0, 0, 2000, 4000};
  d->scrollH = 100;
  RelayoutPageView(d, false);
  const float scale = GetViewResolution(score_) * (*score_)->resolutionH / 5184.0f;
  for (int32_t p = 0; p < 3; ++p) {
    const PageRecord* page = GetScorePage(score_, p);
    EXPECT_NEAR(d->viewRect.left + (page->paperView.left - 100 * d->stripScrollFactor) * scale, page->paperWindow.left, 1) << p;
    for (const auto& [block, system] : Systems(p)) {
      EXPECT_GE(system->viewRect.left, page->paperWindow.left) << p;
      EXPECT_LE(system->viewRect.right, page->paperWindow.right) << p;
      EXPECT_GE(system->viewRect.top, page->paperWindow.top) << p;
    }
  }
}

}  // namespace

namespace {

TEST_F(PageHits, ATablatureLineTakesItsTopOffsetFromTheEntry) {
  ScoreBuilder b;
  b.Measures(40).Signature(0, 4, 4);
  StaffHandle tab = b.AddStaff(kTablatureStaff);
  ASSERT_NE(nullptr, CreateStaffTablature(tab, 1000));
  for (int32_t q = 0; q < 40 * 4; ++q) b.Note(tab, q * kQuarter, 64, kQuarter);
  InitStaffVerticalLayout(tab);
  // The tablature moves 6 points down over measure 20.
  SetStaffMeasureEvent(tab, 'T', 20, 6);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  PrintInfo info{};
  MakeA4PrintInfo(72, &info);
  LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 72;
  RelayoutPageView(b.document(), false);
  const int16_t own = TablatureOf(GetStaffTablature(tab))->topOffset;
  int32_t moved = 0, kept = 0;
  for (int32_t p = 0; p < GetScorePageCount(score); ++p)
    for (int32_t k = 0; k < CountPageBlocks(GetScorePage(score, p)); ++k) {
      const PageSystemRecord* s = GetPageBlock(GetScorePage(score, p), k);
      if (s->kind != kBlockMusicSystem) continue;
      const bool holds = s->firstMeasure <= 20 && 20 < s->endMeasure;
      EXPECT_EQ(own + (holds ? 6 : 0), (*s->staves)[0].tablatureHeight) << s->firstMeasure;
      (holds ? moved : kept)++;
      // Placed on that line, the staff's tablature takes the entry's offset.
      SetResolution(72);
      ASSERT_EQ(1, LocateStaffInView(tab, s->firstMeasure, false, nullptr));
      EXPECT_EQ(ScaleToResolution((*s->staves)[0].tablatureHeight), TablatureOf(GetStaffTablature(tab))->topOffsetOut);
    }
  EXPECT_EQ(1, moved);
  EXPECT_GT(kept, 0);
  RemoveStaffTablature(tab);
}

}  // namespace
