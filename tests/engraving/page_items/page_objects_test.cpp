// Page objects reserved on laid-out pages: the pages each mode selects, the
// pages a mode may add, the document's filter, the order against the
// music and the rectangle from the anchored corner.
#include "engraving/page_items/page_objects.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "graphics/fonts/fonts.h"
#include "graphics/pixels/offscreen.h"
#include "score/structure/score_views.h"
#include "support/score_builder.h"

namespace {

class PlacedObjects : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitDocumentPageSettings(b_.document());
    MakeA4PrintInfo(72, &info_);
  }

  // The score's music as `pages` pages, each with one block of music.
  void MusicPages(int32_t pages) {
    for (int32_t p = 0; p < pages; ++p) {
      PrintInfo printable{};
      ASSERT_EQ(p, AddPage(b_.score(), settings(), &printable));
      PageSystemRecord music{};
      music.kind = kBlockMusicSystem;
      music.firstMeasure = 99;  // past the table: no measure marks
      AddSystemToPage(b_.score(), p, &music, 0, false);
    }
  }

  int32_t Object(int32_t mode, int16_t page, bool inFront = true) {
    const int32_t index = AddPageObject(b_.document(), kPageObjectRectFrame);
    PageObjectRecord* o = GetPageObject(b_.score(), index);
    o->pageMode = mode;
    o->page = page;
    o->inFront = inFront;
    return index;
  }

  void Place() { PlacePageObjects(b_.document(), settings(), &info_, nullptr); }

  // The pages (from 0) holding a block of the object.
  std::vector<int32_t> PagesOf(int32_t index) {
    std::vector<int32_t> pages;
    for (int32_t p = 0; p < GetScorePageCount(b_.score()); ++p)
      for (int32_t k = 0; k < CountPageBlocks(GetScorePage(b_.score(), p)); ++k) {
        const PageSystemRecord* s = GetPageBlock(GetScorePage(b_.score(), p), k);
        if (s->kind == kBlockPageObject && s->pageObject == index) pages.push_back(p);
      }
    return pages;
  }

  PageSettingsRecord* settings() { return &b_.document()->pageSettings[0]; }

  ScoreBuilder b_;
  PrintInfo info_{};
};

TEST_F(PlacedObjects, ModesChooseTheirPages) {
  struct Case {
    int32_t mode;
    int16_t page;
    int32_t musicPages;
    std::vector<int32_t> expected;
    int32_t pagesAfter;
  } cases[] = {
      {kPageModeFromLast, 0, 5, {4}, 5},
      {kPageModeFromLast, 9, 5, {0}, 5},
      {kPageModeFromLast, 1, 3, {1}, 3},
      {kPageModeGiven, 1, 3, {1}, 3},
      {kPageModeGiven, 3, 3, {3}, 4},  // one page more for it
      {kPageModeGiven, 6, 3, {}, 4},   // never more than one page past the music
      {kPageModeGiven, 32000, 4, {}, 5},
      {kPageModeAfterLast, 0, 3, {3}, 4},
      {kPageModeAfterLast, 5, 3, {}, 4},
      {kPageModeEvery, 0, 3, {0, 1, 2}, 3},
      {kPageModeEven, 0, 3, {1}, 3},
      {kPageModeEven, 0, 4, {1, 3}, 4},
      {kPageModeEven, 0, 5, {1, 3}, 5},
      {kPageModeOdd, 0, 3, {0, 2}, 3},
      {kPageModeOdd, 0, 4, {0, 2}, 4},
      {kPageModeOdd, 0, 5, {0, 2, 4}, 5},
      {kPageModeGivenOn, 1, 4, {1, 2, 3}, 4},
      {kPageModeGivenBefore, 1, 4, {0, 1}, 4},
      {9, 0, 3, {}, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mode " << c.mode << " page " << c.page << " on " << c.musicPages);
    FreeScorePages(b_.score());
    ClearPageObjects(b_.score());
    MusicPages(c.musicPages);
    const int32_t index = Object(c.mode, c.page);
    Place();
    EXPECT_EQ(c.expected, PagesOf(index));
    EXPECT_EQ(c.pagesAfter, GetScorePageCount(b_.score()));
    EXPECT_EQ(c.musicPages, GetMusicPageCount(b_.score()));
  }
}

TEST_F(PlacedObjects, TheDocumentsFilterAndTheViewDecide) {
  struct Case {
    uint8_t filter;
    bool inFront;
    bool placed;
  } cases[] = {{0, true, true},  {0, false, true}, {1, true, true},  {1, false, false},
               {2, true, false}, {2, false, true}, {3, true, false}, {3, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "filter " << int{c.filter} << " in front " << c.inFront);
    FreeScorePages(b_.score());
    ClearPageObjects(b_.score());
    MusicPages(2);
    b_.document()->pageObjectOption = c.filter;
    const int32_t index = Object(kPageModeEvery, 0, c.inFront);
    Place();
    const std::vector<int32_t> expected = c.placed ? std::vector<int32_t>{0, 1} : std::vector<int32_t>{};
    EXPECT_EQ(expected, PagesOf(index));
  }
  b_.document()->pageObjectOption = 0;
  FreeScorePages(b_.score());
  ClearPageObjects(b_.score());
  MusicPages(1);
  const int32_t viewsOnly = Object(kPageModeEvery, 0);
  GetPageObject(b_.score(), viewsOnly)->scoreView = kViewTagViewsOnly;  // not the main layout
  Place();
  EXPECT_TRUE(PagesOf(viewsOnly).empty());
}

// Over the music: after its blocks in their order; under it: before them,
// the first object first.
TEST_F(PlacedObjects, UnderTheMusicFirstOverItLast) {
  MusicPages(1);
  const int32_t under1 = Object(kPageModeGiven, 0, false);
  const int32_t over1 = Object(kPageModeGiven, 0, true);
  const int32_t under2 = Object(kPageModeGiven, 0, false);
  const int32_t over2 = Object(kPageModeGiven, 0, true);
  Place();
  PageRecord* page = GetScorePage(b_.score(), 0);
  std::vector<int32_t> order;  // -1 the music
  for (int32_t k = 0; k < CountPageBlocks(page); ++k) {
    const PageSystemRecord* s = GetPageBlock(page, k);
    order.push_back(s->kind == kBlockPageObject ? s->pageObject : -1);
  }
  EXPECT_EQ((std::vector<int32_t>{under1, under2, -1, over1, over2}), order);
}

TEST_F(PlacedObjects, TheRectangleMeasuresFromItsAnchoredCorner) {
  MusicPages(1);
  settings()->scale = 1.0f;
  PageMargins margins = PageMarginsOf(settings());
  Rect paper{};
  GetScaledPageRect(&margins, &info_, &paper);
  struct Case {
    int32_t anchor;
    Rect expected;
  } cases[] = {
      {0, {static_cast<int16_t>(paper.top + 57), static_cast<int16_t>(paper.left + 28),
           static_cast<int16_t>(paper.top + 113), static_cast<int16_t>(paper.left + 85)}},
      {kPageAnchorRight, {static_cast<int16_t>(paper.top + 57), static_cast<int16_t>(paper.right - 85),
                          static_cast<int16_t>(paper.top + 113), static_cast<int16_t>(paper.right - 28)}},
      {kPageAnchorBottom, {static_cast<int16_t>(paper.bottom - 113), static_cast<int16_t>(paper.left + 28),
                           static_cast<int16_t>(paper.bottom - 57), static_cast<int16_t>(paper.left + 85)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.anchor);
    ClearPageObjects(b_.score());
    FreeScorePages(b_.score());
    MusicPages(1);
    const int32_t index = Object(kPageModeGiven, 0);
    PageObjectRecord* o = GetPageObject(b_.score(), index);
    o->rect = {200, 100, 400, 300};  // 2 cm down, 1 cm in, 2 cm by 2 cm (at 72 dpi: 56.7 units a 2 cm)
    o->anchorBits = c.anchor;
    Place();
    const PageRecord* page = GetScorePage(b_.score(), 0);
    const PageSystemRecord* block = nullptr;
    for (int32_t k = 0; k < CountPageBlocks(page); ++k)
      if (GetPageBlock(const_cast<PageRecord*>(page), k)->kind == kBlockPageObject)
        block = GetPageBlock(const_cast<PageRecord*>(page), k);
    ASSERT_NE(nullptr, block);
    EXPECT_EQ(c.expected.top, block->layoutRect.top);
    EXPECT_EQ(c.expected.left, block->layoutRect.left);
    EXPECT_EQ(c.expected.bottom, block->layoutRect.bottom);
    EXPECT_EQ(c.expected.right, block->layoutRect.right);
  }
}

// A curve swells to twice its pen width in the middle (pen widths in tenths
// of a millimetre) and tapers to its ends.
TEST_F(PlacedObjects, ACurveIsTwiceItsPenWideInTheMiddle) {
  struct Case {
    int16_t pen, resolution;
  } cases[] = {{5, 72}, {10, 72}, {5, 300}, {20, 300}};
  const int16_t saved = GetResolution();
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "pen " << c.pen << " at " << c.resolution);
    SetResolution(c.resolution);
    ClearPageObjects(b_.score());
    const int32_t index = AddPageObject(b_.document(), kPageObjectCurveDown);
    GetPageObject(b_.score(), index)->penWidth = c.pen;
    GetPageObject(b_.score(), index)->colourOrSource = 33;  // black
    PageSystemRecord block{};
    block.kind = kBlockPageObject;
    block.pageObject = static_cast<int16_t>(index);
    block.viewRect = Rect{10, 10, 210, 410};
    GraphicsPort* port = NewWhitePort(420, 240);
    ASSERT_NE(nullptr, port);
    DrawPageObjectText(b_.document(), 0, settings(), &block);
    // The bulge lies at the bottom edge in the middle; count the stroke's rows there.
    const Ink middle = InkIn(port, 209, 150, 211, 235);
    const double expected = 2.0 * c.pen * c.resolution / 254.0;
    const double drawn = middle.count / 2.0;
    EXPECT_NEAR(expected, drawn, 1.5 + expected * 0.15);
    // Near the ends the stroke is much thinner than in the middle.
    const Ink end = InkIn(port, 20, 10, 22, 200);
    EXPECT_LT(end.count / 2.0, std::max(2.0, drawn * 0.6));
    DisposeGWorld(port);
  }
  SetResolution(saved);
}

// The document's page settings are those of InitPageSettings for each kind,
// for the Times number of the table in force: built anew when the table
// numbers Times otherwise, and never shared between documents.
TEST_F(PlacedObjects, DocumentPageSettingsFollowTheTimesNumberInForce) {
  const int32_t kKinds[5] = {0, 1, 2, 3, 5};
  auto expectLike = [&](const DocumentRecord& document, int16_t times) {
    for (int i = 0; i < 5; ++i) {
      PageSettingsRecord plain;
      InitPageSettings(&plain, kKinds[i]);
      EXPECT_EQ(std::memcmp(&plain, &document.pageSettings[i], sizeof plain), 0) << "kind " << kKinds[i];
      EXPECT_EQ(document.pageSettings[i].footer.styles[1].tsFont, times);
    }
  };
  int16_t times = 0;
  GetFNum("Times", &times);
  ASSERT_NE(times, 0);
  DocumentRecord first;
  InitDocumentRecord(&first);
  InitDocumentPageSettings(&first);
  expectLike(first, times);
  first.pageSettings[2].scale = 3.0f;  // a change to one document stays in it
  first.pageSettings[0].footer.styles[1].tsFont = 77;

  ResetFontTable();  // no Times: number 0
  DocumentRecord second;
  InitDocumentRecord(&second);
  InitDocumentPageSettings(&second);
  expectLike(second, 0);

  EnumerateSystemFonts();
  DocumentRecord third;
  InitDocumentRecord(&third);
  InitDocumentPageSettings(&third);
  expectLike(third, times);
  StartEngravingForTest();  // the music font again, for the tests after
}

}  // namespace
