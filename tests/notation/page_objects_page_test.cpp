// A native score holding page objects of every kind, read and laid out on
// A4 pages at 72 dpi: each object on the pages its mode picks, drawn under
// or over the music, compared page by page with reviewed images.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engraving/engraving_init.h"
#include "engraving/engraving_test_support.h"
#include "engraving/page_items/image_cache.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/page_items/page_objects.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "pictures/pictures_init.h"
#include "score/native/native_reader.h"
#include "score/objects/page_objects.h"
#include "score/score_record.h"

namespace {

class PageObjectsPage : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    // As the program starts: the text layer draws a markup's notes through engraving.
    InitEngravingLayer();
    InitNotationLayer();
    InitPicturesLayer();
    InitDocumentRecord(&document_);
    std::string error;
    const std::string path = std::string(CAVELO_SOURCE_DIR) + "/tests/score/fixtures/score_document/page_objects.mus";
    ASSERT_TRUE(LoadNativeScoreFile(path.c_str(), &document_, &error)) << error;
    InitDocumentPageSettings(&document_);
    PrintInfo info{};
    MakeA4PrintInfo(72, &info);
    LayOutPages(&document_, &document_.pageSettings[0], &info);
    ScoreHandle score = document_.currentScore;
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = 72;
    RelayoutPageView(&document_, false);
  }
  void TearDown() override {
    DisposeDocumentContents(&document_);
    EngravingTest::TearDown();
  }

  int32_t Objects(int32_t page) {
    int32_t n = 0;
    PageRecord* p = GetScorePage(document_.currentScore, page);
    for (int32_t k = 0; k < CountPageBlocks(p); ++k) n += GetPageBlock(p, k)->kind == kBlockPageObject;
    return n;
  }

  DocumentRecord document_;
};

TEST_F(PageObjectsPage, EveryPageDrawsItsObjects) {
  ScoreHandle score = document_.currentScore;
  ASSERT_EQ(2, GetMusicPageCount(score));
  ASSERT_EQ(3, GetScorePageCount(score)) << "the scaled image's page 3 is added";
  // Page 1: header, picture, tiled image; page 2: header, markup text and
  // the eighteen shapes, curves and braces of its last music page; page 3:
  // header, tiled and scaled image.
  EXPECT_EQ(3, Objects(0));
  EXPECT_EQ(20, Objects(1));
  EXPECT_EQ(3, Objects(2));
  for (int32_t p = 0; p < 3; ++p) {
    SCOPED_TRACE(p + 1);
    // The pages stand one below the other in the view: page p is drawn, then
    // its own rectangle is compared.
    const Rect paper = GetScorePage(score, p)->paperWindow;
    GraphicsPort* view = NewWhitePort(paper.right, paper.bottom);
    ASSERT_NE(nullptr, view);
    DrawPage(&document_, p + 1, p + 1, GetScorePageCount(score));
    const int16_t width = static_cast<int16_t>(paper.right - paper.left);
    const int16_t height = static_cast<int16_t>(paper.bottom - paper.top);
    GraphicsPort* page = NewWhitePort(width, height);
    ASSERT_NE(nullptr, page);
    const Rect whole{0, 0, height, width};
    CopyBits(GetPortBitMapForCopyBits(view), GetPortBitMapForCopyBits(page), &paper, &whole, 0, nullptr);
    EXPECT_TRUE(MatchesReference("page-objects-page-" + std::to_string(p + 1), page, 0.002, 64));
    DisposeGWorld(page);
    DisposeGWorld(view);
  }
}

// The note of a "$(4)" markup in a free text is drawn, as the program's
// layers are wired at start.
TEST_F(PageObjectsPage, AMarkupTextShowsItsNote) {
  ScoreHandle score = document_.currentScore;
  auto inkOf = [&](const char* text) {
    const int32_t index = AddPageObject(&document_, kPageObjectText);
    PageObjectRecord* o = GetPageObject(score, index);
    SetHandleSize(o->data, static_cast<int32_t>(std::strlen(text)));
    std::memcpy(*o->data, text, std::strlen(text));
    o->textStyle.tsSize = 14;
    PageSystemRecord block{};
    block.kind = kBlockPageObject;
    block.pageObject = static_cast<int16_t>(index);
    block.viewRect = Rect{10, 10, 60, 300};
    GraphicsPort* port = NewWhitePort(320, 80);
    DrawPageObjectText(&document_, 1, &document_.pageSettings[0], &block);
    const Ink ink = InkIn(port, 0, 0, 320, 80);
    DisposeGWorld(port);
    DeletePageObject(score, index);
    return ink.right;
  };
  // The note takes room: what follows it ends further right.
  const int32_t with = inkOf("Tempo $(4) = 96"), without = inkOf("Tempo $(  ) = 96");
  EXPECT_GT(with, without + 5);
}

}  // namespace
