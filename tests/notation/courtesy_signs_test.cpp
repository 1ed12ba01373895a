// Courtesy signs: the room kept at a system's end for the next system's
// changes, and what is drawn there.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "engraving/layout/view_modes.h"
#include "graphics/float/float_drawing.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kChange = 8;  // the second system starts here with two sharps

class CourtesySigns : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  void Make(ScoreBuilder& b, uint32_t changeFlags, uint32_t courtesyFlags, int16_t staffSize = 20) {
    b.Measures(24).Signature(0, 4, 4);
    staff_ = b.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeClef(1, &clef);
    MakeKeySignature(0, 1, &key);
    StoreAttributeChange(staff_, 0, &key, &clef, 0, 0, -1);
    MakeKeySignature(2, 1, &key);
    StoreAttributeChange(staff_, kChange, &key, &clef, changeFlags, courtesyFlags, -1);
    for (int32_t q = 0; q < 24 * 4; ++q) b.Note(staff_, q * 40320, 72, 40320);
    (*staff_)->staffSize = staffSize;
    SetResolution(72);
    (*staff_)->kindHandlers.UpdateMetrics(staff_);  // the vertical layout counts in the staff's spaces
    InitStaffVerticalLayout(staff_);
    b.Refresh();
    (*(*b.score())->measureTables[0])[kChange - 1].barFlagA = 1;  // a system break before the change
    InitDocumentPageSettings(b.document());
  }
  void LayOut(ScoreBuilder& b) {
    PrintInfo info{};
    MakeA4PrintInfo(100, &info);
    LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  }
  const PageSystemRecord* SystemEndingAtChange(ScoreHandle score) {
    PageRecord* page = GetScorePage(score, 0);
    for (int32_t k = 0; k < CountPageBlocks(page); ++k)
      if (GetPageBlock(page, k)->kind == kBlockMusicSystem && GetPageBlock(page, k)->endMeasure == kChange)
        return GetPageBlock(page, k);
    return nullptr;
  }
  StaffHandle staff_ = nullptr;
};

TEST_F(CourtesySigns, TheSystemBeforeAChangeKeepsRoomForIt) {
  struct Case {
    const char* what;
    uint32_t changeFlags, courtesyFlags;
    uint8_t changeFlagMode;
    bool reserved;
  };
  const Case cases[] = {
      {"courtesy flags", kKeyChangeShown, kKeyChangeShown, 0, true},
      {"no courtesy flags", kKeyChangeShown, 0, 0, false},
      {"change flags with the change-flag mode", kKeyChangeShown, 0, 1, true},
  };
  for (const Case& c : cases) {
    ScoreBuilder b;
    Make(b, c.changeFlags, c.courtesyFlags);
    b.document()->pageSettings[0].changeFlagMode = c.changeFlagMode;
    LayOut(b);
    ScoreHandle score = b.score();
    const PageSystemRecord* s = SystemEndingAtChange(score);
    ASSERT_NE(nullptr, s) << c.what;
    const MeasureEntry& e = (*(*score)->measureTables[3])[kChange];
    const int32_t width = (c.changeFlagMode ? e.changeWidth : e.endChangeWidth) + 1;
    const int32_t expected = c.reserved ? width + e.jumpMarkWidth : 0;
    EXPECT_EQ(expected, e.courtesyReserve) << c.what;
    if (c.reserved) {
      EXPECT_GT(e.courtesyReserve, 1) << c.what;
    }
    // A justified system ends that much short of the printable right edge.
    const int32_t right = GetScorePage(score, 0)->printable.right - 1 - expected;
    EXPECT_LE(std::abs(s->layoutRect.right - right), 1) << c.what;
  }
}

// The painted rectangles of a recorded drawing (staff lines are painted).
std::vector<FRect> PaintedRects(const std::string& picture) {
  std::vector<FRect> out;
  size_t at = 0;
  while ((at = picture.find("\nRECT 5 \tPAINT ", at)) != std::string::npos) {
    ++at;
    FRect r{};
    if (std::sscanf(picture.c_str() + picture.find("PAINT", at) + 5, "%f %f %f %f", &r.left, &r.top, &r.right,
                    &r.bottom) == 4)
      out.push_back(r);
  }
  return out;
}

// Reviewed (page-courtesy-numbers-100dpi): the second system ends with two
// sharps on lines of their own beyond its closing bar line, the third begins
// with them; boxed measure numbers stand above each system's first measure.
TEST_F(CourtesySigns, TheNextKeyIsDrawnRightOfTheSystem) {
  ScoreBuilder b;
  Make(b, kKeyChangeShown, kKeyChangeShown, 72);
  StaffGeometry& g = (*staff_)->geometry;
  g.measureNumberSetting = 1;
  g.measureNumberAtSystemStarts = 1;
  g.measureNumberBoxed = 1;
  LayOut(b);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  const PageSystemRecord* s = SystemEndingAtChange(score);
  ASSERT_NE(nullptr, s);
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  const float f = GetPageViewFactor(b.document());
  const float right = s->viewRect.right;
  const float end = right + (*(*score)->measureTables[3])[kChange].courtesyReserve * f;
  ASSERT_GT(end - right, 10);
  // Staff lines run on through the courtesy room: the only ones that start
  // at a system's right edge.
  std::vector<FRect> lines;
  for (const FRect& r : PaintedRects(picture))
    if (std::abs(r.left - right) <= 1 && r.right >= end - 1) lines.push_back(r);
  ASSERT_EQ(5u, lines.size());
  // The next system shows the new key once, in its header.
  const PageSystemRecord* next = nullptr;
  for (int32_t k = 0; k < CountPageBlocks(page); ++k)
    if (GetPageBlock(page, k)->kind == kBlockMusicSystem && GetPageBlock(page, k)->firstMeasure == kChange)
      next = GetPageBlock(page, k);
  ASSERT_NE(nullptr, next);
  const Rect& nextLine = (*next->staves)[0].viewRect;
  const float firstBar = next->viewRect.left + (*(*score)->measureTables[3])[kChange].totalWidth * f;
  int32_t sharps = 0;
  for (const RecordedGlyph& g : RecordedGlyphs(picture))
    if (g.code == 35 && g.y >= nextLine.top && g.y <= nextLine.bottom && g.x < firstBar) ++sharps;
  EXPECT_EQ(2, sharps);
  std::sort(lines.begin(), lines.end(), [](const FRect& a, const FRect& b) { return a.top < b.top; });
  // Between two of them, right of the closing bar line: the sharps' ink.
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), 1, 1, GetScorePageCount(score));
  const Ink between = InkIn(port, static_cast<int32_t>(right) + 2, static_cast<int32_t>(lines[0].bottom) + 1,
                            static_cast<int32_t>(end), static_cast<int32_t>(lines[1].top) - 1);
  EXPECT_GT(between.count, 4);
  // Beyond the kept room nothing is drawn beside the lines.
  const Ink beyond = InkIn(port, static_cast<int32_t>(end) + 2, static_cast<int32_t>(lines[0].top) - 10,
                           page->paperWindow.right, static_cast<int32_t>(lines[4].bottom) + 10);
  EXPECT_EQ(0, beyond.count);
  EXPECT_TRUE(MatchesReference("page-courtesy-numbers-100dpi", port, 0.002, 64));
  DisposeGWorld(port);
}

}  // namespace
