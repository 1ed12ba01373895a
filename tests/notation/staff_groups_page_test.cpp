// Staff groups and names on a laid-out page: a four-staff score with a
// bracket over the two upper staves, a brace over the piano's two staves and
// a line bracket round all four; bar lines joined through each group, full
// names on the first system and short names on the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/drawing/styled_text_rect.h"
#include "engraving/layout/view_modes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "notation/staff_drawing_harness.h"
#include "notation/staff_vertical_layout.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/native/score_format.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kGroupQuarter = 40320;
constexpr int16_t kGroupPageDpi = 100;

struct QuartetNames {
  const char* full;
  const char* shortName;
};

class StaffGroupsPage : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }

  // Violins I and II under a bracket, the piano's two staves under a brace,
  // a line bracket round all four.
  void MakeQuartet(ScoreBuilder& b, int32_t measures) {
    b.Measures(measures).Signature(0, 4, 4);
    const QuartetNames names[4] = {{"Violin I", "Vl. I"}, {"Violin II", "Vl. II"}, {"Piano", "Pno."}, {"", ""}};
    const int16_t clefs[4] = {1, 1, 1, 2};
    const int32_t pitches[4] = {76, 69, 72, 48};
    for (int32_t i = 0; i < 4; ++i) {
      StaffHandle staff = b.AddStaff();
      ClefRecord clef{};
      KeyRecord key{};
      MakeKeySignature(0, 0, &key);
      MakeClef(clefs[i], &clef);
      StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
      for (int32_t m = 0; m < measures; ++m)
        for (int32_t q = 0; q < 4; q += 2) b.Note(staff, (m * 4 + q) * kGroupQuarter, pitches[i] + (q ? 2 : 0), 2 * kGroupQuarter);
      SetStaffName(staff, names[i].full);
      SetStaffShortName(staff, names[i].shortName);
      (*staff)->nameDisplayMode = 2;
      (*staff)->nameStyle = TextStyle{0, 0, 0, 10, {0, 0, 0}};
      (*staff)->shortNameStyle = (*staff)->nameStyle;
      (*staff)->staffSize = 48;
      // The spacing of the new size first: the vertical layout counts in it.
      (*staff)->kindHandlers.UpdateMetrics(staff);
      InitStaffVerticalLayout(staff);
    }
    AddStaffGroup(b.score(), kGroupBracket, 1, 0, 1, 0, nullptr, nullptr);
    AddStaffGroup(b.score(), kGroupBraceBoth, 1, 2, 3, 0, nullptr, nullptr);
    AddStaffGroup(b.score(), kGroupLineBracket, 0, 0, 3, 14, nullptr, nullptr);
    b.Refresh();
    InitDocumentPageSettings(b.document());
    // Room for the full names left of the first system (1/100 cm).
    b.document()->pageSettings[0].firstSystemIndent = 220;
    b.document()->pageSettings[0].margins[0] = 320;
  }

  void LayOutAndView(ScoreBuilder& b) {
    PrintInfo info{};
    MakeA4PrintInfo(kGroupPageDpi, &info);
    LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
    ScoreHandle score = b.score();
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = kGroupPageDpi;
    RelayoutPageView(b.document(), false);
  }

  static std::vector<PageSystemRecord*> Systems(ScoreHandle score, int32_t page) {
    std::vector<PageSystemRecord*> out;
    for (int32_t k = 0; k < CountPageBlocks(GetScorePage(score, page)); ++k) {
      PageSystemRecord* s = GetPageBlock(GetScorePage(score, page), k);
      if (s->kind == kBlockMusicSystem) out.push_back(s);
    }
    return out;
  }
};

TEST_F(StaffGroupsPage, SystemEntriesCarryTheGroupsBarLineJoins) {
  ScoreBuilder b;
  MakeQuartet(b, 12);
  LayOutAndView(b);
  const auto systems = Systems(b.score(), 0);
  ASSERT_GE(systems.size(), 2u);
  ASSERT_EQ(4, CountSystemStaves(systems[0]));
  // First top, first bottom, second bottom, second top: the bracket's and the
  // brace's bar lines run through the frames between their staves only.
  const int32_t expected[4][4] = {{1, 3, 3, 1}, {0, 2, 2, 0}, {1, 3, 3, 1}, {0, 2, 2, 0}};
  for (int32_t k = 0; k < 4; ++k)
    for (int32_t j = 0; j < 4; ++j)
      EXPECT_EQ(expected[k][j], GetSystemStaff(systems[0], k)->barlineJoin[j]) << "entry " << k << " code " << j;
}

TEST_F(StaffGroupsPage, RecordedBarLinesJoinEachGroupAndNotTheGap) {
  ScoreBuilder b;
  MakeQuartet(b, 12);
  LayOutAndView(b);
  ScoreHandle score = b.score();
  PageRecord* page = GetScorePage(score, 0);
  const int16_t w = page->paperWindow.right, h = page->paperWindow.bottom;
  const std::string picture = RecordDrawing(w, h, [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  const auto lines = RecordedLines(picture);
  const PageSystemRecord& first = *Systems(score, 0)[0];
  auto entry = [&](int32_t k) { return *GetSystemStaff(const_cast<PageSystemRecord*>(&first), k); };
  auto staffLines = [&](int32_t k, float* top, float* bottom) {
    StaffHandle staff = GetScoreStaff(score, entry(k).staffIndex);
    // The resolution the page is drawn at: the view's times the page scale.
    SetResolution(static_cast<int16_t>(std::lround(kGroupPageDpi * b.document()->pageSettings[0].scale)));
    (*staff)->kindHandlers.UpdateMetrics(staff);
    *bottom = entry(k).viewRect.top + (*staff)->geometry.refLineDistanceOut;
    *top = *bottom - 4 * (*staff)->lineSpacingOut;
  };
  float top0, bottom0, top1, bottom1, top2, bottom2, top3, bottom3;
  staffLines(0, &top0, &bottom0);
  staffLines(1, &top1, &bottom1);
  staffLines(2, &top2, &bottom2);
  staffLines(3, &top3, &bottom3);
  // The vertical strokes at one bar of the system's middle.
  const float f = GetPageViewFactor(b.document());
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t m = first.firstMeasure + 1;
  const float x = first.viewRect.left + ((*table)[m].xStart - (*table)[first.firstMeasure].xStart) * f;
  float bracketTop = 1e9f, bracketBottom = -1e9f, braceTop = 1e9f, braceBottom = -1e9f;
  bool crossesGap = false;
  for (const RecordedLine& l : lines) {
    if (std::abs(l.x1 - l.x2) > 0.01f || std::abs(l.x1 - x) > 2.0f) continue;
    const float a = std::min(l.y1, l.y2), z = std::max(l.y1, l.y2);
    if (a > bottom3 + 2) continue;  // a later system's bar line at the same x
    if (a < bottom1 + 1 && z > top2 - 1 && a < top2 - 2 && z > bottom1 + 2) crossesGap = true;
    if (z <= bottom1 + 2) bracketTop = std::min(bracketTop, a), bracketBottom = std::max(bracketBottom, z);
    else braceTop = std::min(braceTop, a), braceBottom = std::max(braceBottom, z);
  }
  EXPECT_FALSE(crossesGap) << "no bar line between the violins and the piano";
  EXPECT_NEAR(top0, bracketTop, 1.5f);
  EXPECT_NEAR(bottom1, bracketBottom, 1.5f);
  EXPECT_NEAR(top2, braceTop, 1.5f);
  EXPECT_NEAR(bottom3, braceBottom, 1.5f);
  // Joined means one reach: the pieces of the two staves touch.
  int32_t piecesAtBar = 0;
  for (const RecordedLine& l : lines)
    if (std::abs(l.x1 - l.x2) < 0.01f && std::abs(l.x1 - x) <= 2.0f && std::max(l.y1, l.y2) <= bottom1 + 2) {
      ++piecesAtBar;
      EXPECT_TRUE(std::min(l.y1, l.y2) <= top1 + 1 || std::max(l.y1, l.y2) >= bottom0 - 1);
    }
  EXPECT_GE(piecesAtBar, 2);
}

TEST_F(StaffGroupsPage, FullNamesOnTheFirstSystemShortNamesAfter) {
  ScoreBuilder b;
  MakeQuartet(b, 12);
  LayOutAndView(b);
  ScoreHandle score = b.score();
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  const auto systems = Systems(score, 0);
  ASSERT_GE(systems.size(), 2u);
  // The recorded text lines name every staff once per system.
  auto count = [&](const char* text) {
    int32_t n = 0;
    for (size_t at = picture.find(text); at != std::string::npos; at = picture.find(text, at + 1)) ++n;
    return n;
  };
  EXPECT_EQ(1, count("Violin I\""));
  EXPECT_EQ(1, count("Violin II\""));
  EXPECT_EQ(1, count("Piano\""));
  const int32_t later = static_cast<int32_t>(systems.size()) - 1;
  EXPECT_EQ(later, count("Vl. I\""));
  EXPECT_EQ(later, count("Vl. II\""));
  EXPECT_EQ(later, count("Pno.\""));
  // Each name's rectangle ends left of the brackets and is centred on its staff.
  for (int32_t k = 0; k < 3; ++k) {
    const PageSystemStaffEntry& e = *GetSystemStaff(systems[0], k);
    EXPECT_FALSE(EmptyRect(&e.nameRect)) << k;
    EXPECT_LT(e.nameRect.right, systems[0]->viewRect.left - ScaleToResolution(14)) << k;
    const float middle = (e.nameRect.top + e.nameRect.bottom) / 2.0f;
    EXPECT_GT(middle, e.viewRect.top) << k;
    EXPECT_LT(middle, e.viewRect.bottom) << k;
  }
  EXPECT_TRUE(EmptyRect(&GetSystemStaff(systems[0], 3)->nameRect)) << "the piano's bass staff has no name";
}

TEST_F(StaffGroupsPage, QuartetPageMatchesTheReviewedReference) {
  ScoreBuilder b;
  MakeQuartet(b, 12);
  LayOutAndView(b);
  ScoreHandle score = b.score();
  PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), 1, 1, GetScorePageCount(score));
  // Reviewed: a bracket with both hooks over the violins, a brace over the
  // piano, a thin line bracket round all four further left, bar lines joined
  // within each group with a gap between the groups, full names left of the
  // first system and short names left of the second and later systems.
  EXPECT_TRUE(MatchesReference("page-staff-groups-100dpi", port, 0.002, 64));
  DisposeGWorld(port);
}

}  // namespace
