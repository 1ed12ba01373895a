/*
 * Checks which measure numbers a staff draws, how they read and where they land. A test builds a
 * small score, writes the numbering fields into the staff's geometry after Refresh, and draws
 * inside RecordDrawing, which returns the drawing as text. PlainTextsAt then picks the strings and
 * pens out of that text, so expectations compare words and positions, not pixels. The earlier
 * tests draw at fixed positions with no page layout; the last one lays out real pages and needs
 * its systems fetched again after each new layout.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "notation/staff_vertical_layout.h"
#include "engraving/resolution.h"
#include "notation/notation_init.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/structure/score_maintenance.h"
#include "staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

class MeasureNumbers : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
};

// One string of a recorded drawing with the pen position recorded beside it.
struct PlainText {
  std::string text;
  float x, y;
};
// The plain texts (not music-font glyphs) of a recorded drawing with their pens, in order.
std::vector<PlainText> PlainTextsAt(const std::string& picture) {
  std::vector<PlainText> out;
  size_t at = 0;
  // The newline in the pattern ties the match to the start of a line, so the word TEXT inside a
  // drawn string is not taken for an operation. Stepping past that newline keeps the next search
  // from finding the same line again.
  while ((at = picture.find("\nTEXT ", at)) != std::string::npos) {
    ++at;
    const size_t tab = picture.find('\t', at);
    const size_t open = picture.find('"', at);
    // Without an opening quote the search for a closing one is skipped and npos carried on, so the
    // single test below catches either quote missing and ends the scan.
    const size_t close = open == std::string::npos ? open : picture.find('"', open + 1);
    if (close == std::string::npos || tab == std::string::npos) break;
    PlainText t{picture.substr(open + 1, close - open - 1), 0, 0};
    // The pen is read from just after the first tab of the entry. An entry that doesn't yield two
    // numbers is passed over, and the scan goes on from there.
    if (std::sscanf(picture.c_str() + tab + 1, "%f %f", &t.x, &t.y) != 2) continue;
    // A first byte of 0x80 or above marks a music-font glyph here, so only strings that begin with
    // an ASCII character are kept.
    if (!t.text.empty() && static_cast<unsigned char>(t.text[0]) < 0x80) out.push_back(t);
  }
  return out;
}

std::vector<std::string> PlainTexts(const std::string& picture) {
  std::vector<std::string> out;
  for (const PlainText& t : PlainTextsAt(picture)) out.push_back(t.text);
  return out;
}

// One row of the settings table: the values written to the staff's geometry and the strings the
// drawing must then contain, in measure order.
struct Numbering {
  const char* what;
  int32_t mode;
  int16_t first, offset, interval;
  uint8_t prefix;
  std::vector<std::string> expected;  // for measures displayed 1..6
};

// Six measures of 4/4 on one staff, each frame drawn at 72 dpi.
std::string DrawSixFrames(ScoreBuilder& b, StaffHandle staff) {
  return RecordDrawing(400, 160, [&] {
    SetResolution(72);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    (*staff)->frame = Rect{20, 10, 150, 390};
    (*staff)->geometry.systemLineTop = 52;
    (*staff)->geometry.systemLineBottom = 100;
    // The loop follows the score's own measure count, so one-measure scores can use this helper
    // too. Frames stand 60 apart from x = 20, which puts the sixth at 320, inside the 400-wide
    // drawing.
    for (int32_t m = 0; m < (*b.score())->measureCount; ++m)
      (*staff)->kindHandlers.DrawMeasureFrame(staff, m, static_cast<int16_t>(20 + 60 * m), 0, 1);
  });
}

// The offset is added before a number is shown: with -4, measures 1 to 4 come to -3 to 0 and are
// hidden, while 5 and 6 read 1 and 2. With letters, offset 24 and interval 2, measures 1, 3 and 5
// come to 25, 27 and 29, which read Y, AA and AC.
TEST_F(MeasureNumbers, TheSettingsChooseWhichMeasuresAndHowTheyRead) {
  const std::vector<Numbering> cases = {
      {"digits", 1, 1, 0, 1, 0, {"1", "2", "3", "4", "5", "6"}},
      {"every second", 1, 1, 0, 2, 0, {"1", "3", "5"}},
      {"every third from 2", 1, 2, 0, 3, 0, {"2", "5"}},
      {"offset", 1, 1, 10, 1, 0, {"11", "12", "13", "14", "15", "16"}},
      {"offset below 1 hides", 1, 1, -4, 1, 0, {"1", "2"}},
      {"letters", 2, 1, 0, 1, 0, {"A", "B", "C", "D", "E", "F"}},
      {"letters past Z", 2, 1, 24, 2, 0, {"Y", "AA", "AC"}},
      {"prefix", 1, 1, 0, 5, '#', {"#1", "#6"}},
      {"interval 0 counts as 1", 1, 1, 0, 0, 0, {"1", "2", "3", "4", "5", "6"}},
  };
  for (const Numbering& c : cases) {
    ScoreBuilder b;
    b.Measures(6);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    StaffGeometry& g = (*staff)->geometry;
    g.measureNumberSetting = c.mode;
    g.measureNumberFirst = c.first;
    g.measureNumberOffset = c.offset;
    g.measureNumberInterval = c.interval;
    g.measureNumberPrefix = c.prefix;
    EXPECT_EQ(c.expected, PlainTexts(DrawSixFrames(b, staff))) << c.what;
    // Drawing also corrects the stored interval: the row that sets 0 must find at least 1 in the
    // geometry afterwards.
    EXPECT_GE(g.measureNumberInterval, 1) << c.what;
  }
}

// Letters have no zero digit: 26 is Z, 27 is 1 * 26 + 1 and so AA, 702 is 26 * 26 + 26 and so ZZ,
// and 703 needs a third letter. An offset of n - 1 makes the only measure show n.
TEST_F(MeasureNumbers, LettersCountEveryDigitFromOne) {
  const std::vector<std::pair<int32_t, std::string>> cases = {
      {1, "A"}, {26, "Z"}, {27, "AA"}, {28, "AB"}, {702, "ZZ"}, {703, "AAA"}};
  for (const auto& [n, text] : cases) {
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Refresh();
    (*staff)->geometry.measureNumberSetting = 3;
    (*staff)->geometry.measureNumberOffset = static_cast<int16_t>(n - 1);
    EXPECT_EQ(std::vector<std::string>{text}, PlainTexts(DrawSixFrames(b, staff))) << n;
  }
}

TEST_F(MeasureNumbers, SystemStartsAndRenumberedMeasures) {
  ScoreBuilder b;
  b.Measures(6);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  ScoreHandle score = b.score();
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  StaffGeometry& g = (*staff)->geometry;
  g.measureNumberSetting = 1;
  // Only where the layout begins a system.
  g.measureNumberAtSystemStarts = 1;
  (*table)[0].firstOfSystem = 1;
  (*table)[3].firstOfSystem = 1;
  EXPECT_EQ((std::vector<std::string>{"1", "4"}), PlainTexts(DrawSixFrames(b, staff)));
  // A measure given its own number shows it whatever the interval; the
  // numbers after it count on from it.
  g.measureNumberAtSystemStarts = 0;
  g.measureNumberInterval = 5;
  (*table)[2].explicitNumber = 20;
  // Setting an explicit number only stores it; the measures are renumbered here, to 1, 2, 20, 21,
  // 22, 23. With interval 5 counted from 1, 1 and 21 fall due by their displayed numbers, and 20
  // shows because it was given explicitly.
  NumberMeasures(score);
  EXPECT_EQ((std::vector<std::string>{"1", "20", "21"}), PlainTexts(DrawSixFrames(b, staff)));
  // A staff whose mode is 0 draws none.
  g.measureNumberSetting = 0;
  EXPECT_TRUE(PlainTexts(DrawSixFrames(b, staff)).empty());
}

TEST_F(MeasureNumbers, PlacedAboveTheFrameTopPlainOrBoxed) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  StaffGeometry& g = (*staff)->geometry;
  g.measureNumberSetting = 1;
  g.measureNumberDy = 6;
  g.measureNumberStyle.tsSize = 10;
  FontInfoF info{};
  const std::string plain = RecordDrawing(200, 100, [&] {
    SetResolution(72);
    (*staff)->frame = Rect{20, 10, 90, 190};
    const TextStyleRecord r{g.measureNumberStyle.tsFont, g.measureNumberStyle.tsFace, 10, {0, 0, 0}};
    ApplyTextStyleRecord(nullptr, &r);
    // The ascent is read under the same resolution and text style as the number, since the
    // expected baseline is worked out from it.
    GetFontInfo(&info);
    DrawMeasureNumber(staff, 40, 0);
  });
  std::vector<RecordedGlyph> glyphs = RecordedGlyphs(plain);
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_EQ('1', glyphs[0].code);
  // x + 1 point, then 2 points in; the baseline one point below the box top's ascent.
  EXPECT_FLOAT_EQ(43, glyphs[0].x);
  // The frame top is 20 and the distance 6, both in pixels because 72 dpi makes a point one pixel.
  // The boxed number below sits one pixel higher, without the final 1.
  EXPECT_NEAR(20 + 6 + info.ascent + 1, glyphs[0].y, 0.01);
  EXPECT_EQ(std::string::npos, plain.find("FRAMERECT"));
  g.measureNumberBoxed = 1;
  const std::string boxed = RecordDrawing(200, 100, [&] {
    SetResolution(72);
    (*staff)->frame = Rect{20, 10, 90, 190};
    DrawMeasureNumber(staff, 40, 0);
  });
  glyphs = RecordedGlyphs(boxed);
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_NEAR(20 + 6 + info.ascent, glyphs[0].y, 0.01);
  EXPECT_NE(std::string::npos, boxed.find("FRAME")) << boxed;
  // Measures outside the score draw nothing.
  const std::string outside = RecordDrawing(200, 100, [&] {
    // Measure indexes start at 0, so 1 is already past the end of this one-measure score.
    DrawMeasureNumber(staff, 40, 1);
    DrawMeasureNumber(staff, 40, -1);
  });
  EXPECT_TRUE(RecordedGlyphs(outside).empty());
}

}  // namespace

namespace {

TEST_F(MeasureNumbers, APageNumbersTheMeasuresThatBeginItsSystems) {
  ScoreBuilder b;
  b.Measures(32).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  for (int32_t q = 0; q < 32 * 4; ++q) b.Note(staff, q * 40320, 72, 40320);
  (*staff)->staffSize = 20;
  InitStaffVerticalLayout(staff);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  PrintInfo info{};
  MakeA4PrintInfo(100, &info);
  LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  StaffGeometry& g = (*staff)->geometry;
  g.measureNumberSetting = 1;
  g.measureNumberAtSystemStarts = 1;
  PageRecord* page = GetScorePage(score, 0);
  std::vector<std::string> expected;
  // firstMeasure counts from 0, while the printed number counts from 1.
  for (int32_t k = 0; k < CountPageBlocks(page); ++k)
    if (GetPageBlock(page, k)->kind == kBlockMusicSystem)
      expected.push_back(std::to_string(GetPageBlock(page, k)->firstMeasure + 1));
  // Three systems are needed so that the moved number has an unmoved one on either side.
  ASSERT_GE(expected.size(), 3u);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  EXPECT_EQ(expected, PlainTexts(picture));
  // A measure-number distance change over the second system moves only its number.
  std::vector<PageSystemRecord*> systems;
  for (int32_t k = 0; k < CountPageBlocks(page); ++k)
    if (GetPageBlock(page, k)->kind == kBlockMusicSystem) systems.push_back(GetPageBlock(page, k));
  SetStaffMeasureEvent(staff, 'N', systems[1]->firstMeasure + 1, 10);
  // The distance is kept in each system's staff entry, so the pages are laid out again to take up
  // the change. The page and its systems are then fetched anew, not reused from before the layout.
  LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  RelayoutPageView(b.document(), false);
  page = GetScorePage(score, 0);
  systems.clear();
  for (int32_t k = 0; k < CountPageBlocks(page); ++k)
    if (GetPageBlock(page, k)->kind == kBlockMusicSystem) systems.push_back(GetPageBlock(page, k));
  EXPECT_EQ(g.measureNumberDy + 10, (*systems[1]->staves)[0].numberDistance);
  EXPECT_EQ(g.measureNumberDy, (*systems[2]->staves)[0].numberDistance);
  const std::vector<PlainText> glyphs = PlainTextsAt(RecordDrawing(
      page->paperWindow.right, page->paperWindow.bottom, [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); }));
  ASSERT_GE(glyphs.size(), 3u);
  // Measuring from each system's own staff top cancels the systems' different heights on the page.
  // Text i is paired with system i, which holds because each system draws exactly one plain text,
  // as checked above.
  auto fromTop = [&](size_t i) { return glyphs[i].y - (*systems[i]->staves)[0].viewRect.top; };
  // Pixels per point in the page view: at resolution 100 and a scale of 1 this is about 1.39, so
  // 10 points move the number about 13.9 pixels.
  const float points = (GetViewResolution(score) * b.document()->pageSettings[0].scale) / 72.0f;
  EXPECT_NEAR(10 * points, fromTop(1) - fromTop(0), 1.5);
  EXPECT_NEAR(0, fromTop(2) - fromTop(0), 0.5);
}

}  // namespace
