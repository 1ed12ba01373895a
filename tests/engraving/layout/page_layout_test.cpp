#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <map>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/layout/engrave_spacing.h"
#include "engraving/music_font/music_font.h"
#include "engraving/engraving_init.h"
#include "engraving/engraving_test_support.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "graphics/geometry.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "notation/format_fields.h"
#include "notation/notation_init.h"
#include "notation/notes/note_drawing.h"
#include "notation/staff_vertical_layout.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "foundation/time/time_services.h"
#include "score/native/native_reader.h"
#include "score/native/score_format.h"
#include "score/native/score_stream.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "notation/staff_drawing_harness.h"
#include "score/score_host.h"
#include "score/links/slur_shapes.h"
#include "score/links/element_links.h"
#include "score/symbol_attributes.h"
#include "score/instruments/instrument_staves.h"
#include "text/staff_texts/staff_texts.h"
#include "text/lyrics/lyrics_import.h"
#include "text/strings/text_edit_record.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

constexpr int32_t kQuarter = 40320;

class PageLayout : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // A grand staff of `measures` measures of 4/4 quarters.
  void MakeGrandStaff(ScoreBuilder& b, int32_t measures, int16_t staffSize = 20) {
    b.Measures(measures).Signature(0, 4, 4);
    StaffHandle treble = b.AddStaff();
    StaffHandle bass = b.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeKeySignature(0, 0, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(treble, 0, &key, &clef, 0, 0, -1);
    MakeClef(2, &clef);
    StoreAttributeChange(bass, 0, &key, &clef, 0, 0, -1);
    for (int32_t m = 0; m < measures; ++m)
      for (int32_t q = 0; q < 4; ++q) {
        b.Note(treble, (m * 4 + q) * kQuarter, 72, kQuarter);
        b.Note(bass, (m * 4 + q) * kQuarter, 48, kQuarter);
      }
    for (StaffHandle staff : {treble, bass}) {
      (*staff)->staffSize = staffSize;
      InitStaffVerticalLayout(staff);
    }
    AddStaffGroup(b.score(), kGroupBraceBoth, 1, 0, 1, 0, nullptr, nullptr);
    b.Refresh();
    InitDocumentPageSettings(b.document());
  }
  void LayOut(ScoreBuilder& b, int16_t dpi = 300) {
    PrintInfo info{};
    MakeA4PrintInfo(dpi, &info);
    LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  }
  static std::vector<PageSystemRecord*> Systems(ScoreHandle score) {
    std::vector<PageSystemRecord*> out;
    for (int32_t p = 0; p < GetScorePageCount(score); ++p)
      for (int32_t k = 0; k < CountPageBlocks(GetScorePage(score, p)); ++k) {
        PageSystemRecord* s = GetPageBlock(GetScorePage(score, p), k);
        if (s->kind == kBlockMusicSystem) out.push_back(s);
      }
    return out;
  }
};

TEST_F(PageLayout, GrandStaffOnA4FillsSystemsAsTheWidthsPredict) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  LayOut(b);
  ScoreHandle score = b.score();
  const PageSettingsRecord& s = b.document()->pageSettings[0];

  // By hand: the natural widths at 300 dpi, the printable width of a page
  // (the sheet less the printer's border) scaled by 1 / 0.7, less the
  // first-system indent or the header.
  MeasureTableHandle natural = DuplicateRecordHandle((*score)->measureTables[0]);
  LayoutMeasures(score, nullptr, natural, 0, 32, 300, -1);
  const double scale = s.scale;
  const int32_t imageable = std::lround(21.0 / 2.54 * 300) - 2 * std::lround(kA4UnprintableInches * 300);
  const int32_t pageWidth = static_cast<int32_t>(std::trunc(imageable / scale));
  const int32_t left = static_cast<int32_t>(std::trunc(std::trunc(100 / scale) * 300 / 2.54 / 100));
  const int32_t indent = static_cast<int32_t>(std::trunc(100 / scale * 300 / 2.54 / 100));
  SetResolution(300);
  int32_t header = 0;
  for (int i = 0; i < 2; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    header = std::max<int32_t>(header, (*staff)->headerWidth);
  }
  std::vector<std::pair<int32_t, int32_t>> expected;
  for (int32_t m = 0; m < 32;) {
    const int32_t available = pageWidth - 1 - left - (m == 0 ? indent : 0) - header;
    int32_t j = m, remaining = available;
    while (j < 32 && remaining - (*natural)[j].totalWidth > 0) remaining -= (*natural)[j++].totalWidth;
    if (j == m) j = m + 1;
    expected.emplace_back(m, j);
    m = j;
  }
  DisposeRecordHandle(natural);

  const auto systems = Systems(score);
  ASSERT_EQ(expected.size(), systems.size());
  ASSERT_GT(systems.size(), 2u);
  MeasureTableHandle table = (*score)->measureTables[3];
  for (size_t i = 0; i < systems.size(); ++i) {
    const PageSystemRecord& sys = *systems[i];
    EXPECT_EQ(expected[i].first, sys.firstMeasure) << i;
    EXPECT_EQ(expected[i].second, sys.endMeasure) << i;
    ASSERT_EQ(2, CountSystemStaves(systems[i]));
    if (sys.endMeasure == 32) continue;  // the last system keeps its natural width
    const int32_t width = (*table)[sys.endMeasure].xStart - (*table)[sys.firstMeasure].xStart;
    const int32_t available = pageWidth - 1 - left - (i == 0 ? indent : 0) - header;
    EXPECT_LE(std::abs(width + (*score)->format.thicknesses6[9] * 300 / 288 - available), 1) << i;
  }
}

// With engrave spacing on, a measure of four quarters at staff size 20 is
// spaced 0, 35, 70, 105 and ends at 138 (120 a quarter, 8 before a note,
// each x 20 / 72), so auto width gives it the minimum factor 300: the
// measures narrow and the 32 measures fill fewer systems.
TEST_F(PageLayout, EngraveSpacingNarrowsTheGrandStaffToFewerSystems) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  LayOut(b);
  ScoreHandle score = b.score();
  const size_t plain = Systems(score).size();
  const uint16_t before = GetMeasureWidthFactor(score, 5);
  ResetScoreEngraveSettings(score);
  (*score)->engraveSettings[0] = 1;
  ComputeScoreEngraveSpacingOf(score);
  EXPECT_EQ(138, LoadMeasureEngravePositions(score, 5));
  std::vector<int32_t> xs;
  for (int32_t i = 0; i < GetWorkingPositionCount(); ++i) {
    const EngravePosition* p = GetWorkingPosition(i);
    EXPECT_EQ((5 * 4 + i / 2) * kQuarter, p->time);  // both staves, time by time
    xs.push_back(p->x);
  }
  EXPECT_EQ((std::vector<int32_t>{0, 0, 35, 35, 70, 70, 105, 105, 138, 138}), xs);
  for (int32_t m = 0; m < 32; ++m) EXPECT_EQ(300, GetMeasureWidthFactor(score, m)) << m;
  EXPECT_LT(300, before);
  LayOut(b);
  const size_t engraved = Systems(score).size();
  EXPECT_LT(engraved, plain);
  EXPECT_GE(engraved, 1u);
  // The notes stand at their positions: beat 3 of measure 5 at 70 / 138 of the note area.
  // The layer's hook, as engraving installs it at start-up.
  ScopedScoreEngraving hook({.GetEngraveXOfTimeOrNone = GetEngraveXOfTimeInNotes});
  SetResolution(300);
  const int32_t x = TimeToXPosition(score, (5 * 4 + 2) * kQuarter);
  const int32_t width = GetMeasureNoteAreaWidth(score, 5);
  EXPECT_EQ(GetMeasureNotesX(score, 5) + (70 * width * 2 + 138) / (2 * 138), x);
  // The same in the pages' table, and back from there to the time.
  const MeasureEntry& laid = (*(*score)->measureTables[3])[5];
  EXPECT_EQ(laid.noteAreaWidth, GetMeasureTrailingWidth(score, 5));
  const int32_t layoutX = GetEngraveLayoutXOfTime(score, (5 * 4 + 2) * kQuarter);
  EXPECT_EQ(laid.xStart + laid.notesOffset + (70 * laid.noteAreaWidth * 2 + 138) / (2 * 138), layoutX);
  EXPECT_NEAR((5 * 4 + 2) * kQuarter, GetEngraveTimeAtLayoutX(score, layoutX), kQuarter / 8);
  EXPECT_EQ(static_cast<int32_t>(laid.startTick) - 2, GetEngraveTimeAtLayoutX(score, laid.xStart + 1));
}

// A name longer than the first-system indent widens it: drawn, the name
// ends left of the system's header, and later systems, which show no name,
// keep their plain left edge.
TEST_F(PageLayout, StaffNamesGetTheirColumnLeftOfTheFirstSystem) {
  ScoreBuilder b;
  MakeGrandStaff(b, 24);
  LayOut(b);
  ScoreHandle score = b.score();
  const std::vector<PageSystemRecord*> plain = Systems(score);
  ASSERT_GE(plain.size(), 2u);
  const int16_t plainFirst = plain[0]->layoutRect.left, plainLater = plain[1]->layoutRect.left;
  StaffHandle treble = GetScoreStaff(score, 0);
  SetStaffName(treble, "Principal Violoncello and Double Bass");
  (*treble)->nameDisplayMode = 1;
  LayOut(b);
  const std::vector<PageSystemRecord*> named = Systems(score);
  EXPECT_GT(named[0]->layoutRect.left, plainFirst);
  EXPECT_EQ(plainLater, named[1]->layoutRect.left);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), 1, 1, GetScorePageCount(score));
  const PageSystemStaffEntry& entry = (*named[0]->staves)[0];
  ASSERT_FALSE(EmptyRect(&entry.nameRect));
  EXPECT_GE(entry.nameRect.left, page->imageableWindow.left);
  EXPECT_LT(entry.nameRect.right, GetSystemDrawnLeft(score, named[0]));
  const Ink name = InkIn(port, entry.nameRect.left, entry.nameRect.top, entry.nameRect.right, entry.nameRect.bottom);
  EXPECT_GT(name.count, 0);
  EXPECT_TRUE(EmptyRect(&(*named[1]->staves)[0].nameRect));
  DisposeGWorld(port);
}

// A page with one system, or with systems that fill less than half of it,
// keeps them at the top of the printable area; a full page is spread.
TEST_F(PageLayout, OnlyFullPagesSpreadTheirSystems) {
  struct Case {
    int32_t measures;
    bool spread;
  };
  for (const Case c : {Case{2, false}, Case{12, false}, Case{160, true}}) {
    SCOPED_TRACE(c.measures);
    ScoreBuilder b;
    MakeGrandStaff(b, c.measures);
    LayOut(b, 72);
    const PageRecord* page = GetScorePage(b.score(), 0);
    std::vector<PageSystemRecord*> systems;
    for (int32_t k = 0; k < CountPageBlocks(const_cast<PageRecord*>(page)); ++k)
      if (GetPageBlock(const_cast<PageRecord*>(page), k)->kind == kBlockMusicSystem)
        systems.push_back(GetPageBlock(const_cast<PageRecord*>(page), k));
    ASSERT_FALSE(systems.empty());
    if (c.spread) {
      EXPECT_GT(systems[0]->layoutRect.top, page->printable.top);
      EXPECT_GT(systems.back()->layoutRect.bottom, page->printable.bottom - (page->printable.bottom - page->printable.top) / 8);
    } else {
      EXPECT_EQ(page->printable.top, systems[0]->layoutRect.top);
      EXPECT_LT(systems.back()->layoutRect.bottom, (page->printable.top + page->printable.bottom) / 2);
    }
  }
}

// Engraved, bars of one whole note, four quarters, eight eighths and
// sixteen sixteenths take widths from their durations, fit one system and
// keep every note inside its bar on the drawn page.
TEST_F(PageLayout, EngravedBarsWidenWithTheirNotesAndKeepThemInside) {
  ScoreBuilder b;
  b.Measures(4).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  ClefRecord clef{};
  KeyRecord key{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  const int32_t kCounts[4] = {1, 4, 8, 16};
  std::vector<int32_t> ticks;
  for (int32_t m = 0; m < 4; ++m)
    for (int32_t n = 0; n < kCounts[m]; ++n) {
      const int32_t length = 4 * kQuarter / kCounts[m];
      ticks.push_back(m * 4 * kQuarter + n * length);
      b.Note(staff, ticks.back(), 74, length);
    }
  (*staff)->staffSize = 40;  // large enough that auto width leaves the minimum factor
  InitStaffVerticalLayout(staff);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  ScoreHandle score = b.score();
  ResetScoreEngraveSettings(score);
  (*score)->engraveSettings[0] = 1;
  ComputeScoreEngraveSpacingOf(score);
  LayOut(b, 100);
  const auto systems = Systems(score);
  ASSERT_EQ(1u, systems.size());
  MeasureTableHandle table = (*score)->measureTables[3];
  auto width = [&](int32_t m) { return (*table)[m].totalWidth; };
  EXPECT_LE(width(0), 0.6 * width(3));
  EXPECT_LT(width(1), width(2));
  EXPECT_LT(width(2), width(3));
  for (const int32_t t : ticks) {
    const int32_t m = FindMeasureAtTime(score, t);
    const int32_t x = GetEngraveLayoutXOfTime(score, t);
    EXPECT_GE(x, (*table)[m].xStart + (*table)[m].notesOffset) << t;
    EXPECT_LT(x, (*table)[m].xStart + (*table)[m].totalWidth) << t;
  }
  // Drawn: no ink right of the system's closing bar line.
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), 1, 1, 1);
  const PageSystemRecord& system = *systems[0];
  const Ink inside = InkIn(port, system.viewRect.left, system.viewRect.top, system.viewRect.right + 2,
                           system.viewRect.bottom);
  const Ink beyond = InkIn(port, system.viewRect.right + 2, system.viewRect.top - 40, page->paperWindow.right,
                           system.viewRect.bottom + 40);
  EXPECT_GT(inside.count, 0);
  EXPECT_EQ(0, beyond.count) << "a note past the last bar line";
  DisposeGWorld(port);
}

// Heads as the page draws them, in drawing order: their ticks and lefts.
std::vector<std::pair<int32_t, float>>& DrawnHeadLefts() {
  static std::vector<std::pair<int32_t, float>> heads;
  return heads;
}
void RecordHeadLeft(StaffHandle, int32_t tick, float x, float, bool) { DrawnHeadLefts().emplace_back(tick, x); }

// Engraved, a half note and eight sixteenths share a bar by their spaces
// (the half takes about 2.6 sixteenths' room), not by their durations
// (which give the half 8 and crowd the sixteenths into the bar's second half).
TEST_F(PageLayout, EngravedHeadsStandAtTheirSpacingPlacesNotByDuration) {
  ScoreBuilder b;
  b.Measures(2).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  ClefRecord clef{};
  KeyRecord key{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  for (int32_t m = 0; m < 2; ++m) {
    const int32_t start = m * 4 * kQuarter;
    b.Note(staff, start, 74, 2 * kQuarter);
    for (int32_t n = 0; n < 8; ++n) b.Note(staff, start + 2 * kQuarter + n * kQuarter / 4, 74, kQuarter / 4);
  }
  (*staff)->staffSize = 40;
  InitStaffVerticalLayout(staff);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  ScoreHandle score = b.score();
  ResetScoreEngraveSettings(score);
  (*score)->engraveSettings[0] = 1;
  ComputeScoreEngraveSpacingOf(score);
  LayOut(b, 100);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawnHeadLefts().clear();
  SetDrawnHeadObserver(RecordHeadLeft);
  DrawPage(b.document(), 1, 1, 1);
  SetDrawnHeadObserver(nullptr);
  DisposeGWorld(port);
  std::map<int32_t, float> x;
  for (const auto& [tick, left] : DrawnHeadLefts()) x.emplace(tick, left);
  ASSERT_EQ(18u, x.size());
  for (int32_t m = 0; m < 2; ++m) {
    const int32_t start = m * 4 * kQuarter, first = start + 2 * kQuarter;
    const float half = x[first] - x[start];
    const float sixteenth = (x[first + 7 * kQuarter / 4] - x[first]) / 7;
    ASSERT_GT(sixteenth, 0) << m;
    EXPECT_LT(half / sixteenth, 4.0) << "measure " << m;
    EXPECT_GT(half / sixteenth, 1.5) << "measure " << m;
  }
}

TEST_F(PageLayout, PageOneDrawnShowsTheSystemsAtTheComputedX) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  LayOut(b);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  const int16_t w = page->paperWindow.right, h = page->paperWindow.bottom;
  GraphicsPort* port = NewWhitePort(w, h);
  ASSERT_NE(nullptr, port);
  EXPECT_EQ(GetScorePageCount(score) > 1 ? 2 : -1, DrawPage(b.document(), 1, 1, GetScorePageCount(score)));
  // A barline at each computed x of the first system: ink through the staff.
  const auto systems = Systems(score);
  const PageSystemRecord& first = *systems[0];
  const float f = GetPageViewFactor(b.document());
  MeasureTableHandle table = (*score)->measureTables[3];
  const PageSystemStaffEntry& treble = (*first.staves)[0];
  for (int32_t m = first.firstMeasure + 1; m < first.endMeasure; ++m) {
    const int32_t x = static_cast<int32_t>(std::lround(first.viewRect.left + ((*table)[m].xStart - (*table)[0].xStart) * f));
    const Ink ink = InkIn(port, x - 3, treble.viewRect.top, x + 4, treble.viewRect.bottom);
    EXPECT_GT(ink.count, 10) << "barline of measure " << m;
  }
  // The notes: a head on each beat of the second measure, spread over its
  // justified note area, and nothing but the lines halfway between beats.
  const int32_t m = first.firstMeasure + 1;
  const MeasureEntry& e = (*table)[m];
  const double measureLeft = first.viewRect.left + (e.xStart - (*table)[0].xStart) * f;
  const int32_t head = static_cast<int32_t>(std::lround((*GetScoreStaff(score, 0))->lineSpacingOut * 1.4));
  const Ink lines = InkIn(port, static_cast<int32_t>(measureLeft) + 2, treble.viewRect.top,
                          static_cast<int32_t>(measureLeft) + 2 + head, treble.viewRect.bottom);
  for (int32_t q = 0; q < 4; ++q) {
    SCOPED_TRACE(q);
    const int32_t beat = static_cast<int32_t>(std::lround(measureLeft + (e.notesOffset + e.noteAreaWidth * q / 4.0) * f));
    const int32_t between =
        static_cast<int32_t>(std::lround(measureLeft + (e.notesOffset + e.noteAreaWidth * (q + 0.5) / 4.0) * f));
    const Ink note = InkIn(port, beat - head / 4, treble.viewRect.top, beat + head, treble.viewRect.bottom);
    const Ink gap = InkIn(port, between - head / 4, treble.viewRect.top, between + head, treble.viewRect.bottom);
    EXPECT_GT(note.count, lines.count + head * head / 2);
    EXPECT_LE(gap.count, lines.count + head);
  }
  EXPECT_TRUE(MatchesReference("page-grand-staff-300dpi", port, 0.002, 64));
  DisposeGWorld(port);
}

// Window rectangles are 16-bit: a page below y = 32767 draws only once it
// is scrolled to the window's top.
// A long score breaks into pages whether or not its systems are kept whole:
// no system runs past the printable bottom of its page, and the systems
// follow each other measure by measure.
TEST_F(PageLayout, ALongScoreBreaksIntoPagesWithEitherSystemRule) {
  struct Case {
    const char* name;
    uint8_t keepSystemsWhole;
    bool grandStaff;
  };
  const Case cases[] = {
      {"one staff, systems split", 0, false},
      {"one staff, systems kept whole", 1, false},
      {"grand staff, systems split", 0, true},
      {"grand staff, systems kept whole", 1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    if (c.grandStaff) {
      MakeGrandStaff(b, 160);
    } else {
      b.Measures(160).Signature(0, 4, 4);
      StaffHandle staff = b.AddStaff();
      for (int32_t m = 0; m < 160; ++m) b.Note(staff, m * 4 * kQuarter, 67, 4 * kQuarter);
      (*staff)->staffSize = 20;
      InitStaffVerticalLayout(staff);
      b.Refresh();
      InitDocumentPageSettings(b.document());
    }
    b.document()->pageSettings[0].keepSystemsWhole = c.keepSystemsWhole;
    LayOut(b);
    ScoreHandle score = b.score();
    ASSERT_GE(GetScorePageCount(score), 2);
    int32_t lastFirst = -1, nextMeasure = -1;
    for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
      PageRecord* page = GetScorePage(score, p);
      for (int32_t k = 0; k < CountPageBlocks(page); ++k) {
        const PageSystemRecord* s = GetPageBlock(page, k);
        if (s->kind != kBlockMusicSystem) continue;
        EXPECT_LE(s->layoutRect.bottom, page->printable.bottom) << "page " << p + 1 << " system " << k;
        // A split system goes on with the same measures for its other staves.
        if (nextMeasure >= 0 && s->firstMeasure != lastFirst) {
          EXPECT_EQ(nextMeasure, s->firstMeasure) << "page " << p + 1 << " system " << k;
        }
        lastFirst = s->firstMeasure;
        nextMeasure = s->endMeasure;
      }
    }
  }
}

TEST_F(PageLayout, EveryPageOfALongScoreDrawsWhenScrolledToTheTop) {
  ScoreBuilder b;
  MakeGrandStaff(b, 1200);
  for (const int16_t dpi : {int16_t{72}, int16_t{300}}) {
    SCOPED_TRACE(dpi);
    LayOut(b, dpi);
    ScoreHandle score = b.score();
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = dpi;
    const int32_t count = GetScorePageCount(score);
    ASSERT_GE(count, 10);
    const int16_t width = static_cast<int16_t>(std::lround(21.0 / 2.54 * dpi));
    const int16_t height = static_cast<int16_t>(std::lround(29.7 / 2.54 * dpi));
    for (const int32_t p : {int32_t{0}, count / 2, count - 1}) {
      SCOPED_TRACE(p);
      ASSERT_TRUE(ScrollPageViewToPage(b.document(), p));
      const PageRecord* page = GetScorePage(score, p);
      EXPECT_EQ(0, page->paperWindow.top);
      EXPECT_EQ(width, page->paperWindow.right - page->paperWindow.left);
      EXPECT_EQ(height, page->paperWindow.bottom - page->paperWindow.top);
      GraphicsPort* port = NewWhitePort(width, height);
      ASSERT_NE(nullptr, port);
      DrawPage(b.document(), p + 1, p + 1, count);
      // A grand staff's ten lines over a quarter of the page at least.
      EXPECT_GT(InkIn(port, 0, 0, width, height).count, 10 * width / 4);
      DisposeGWorld(port);
    }
    EXPECT_FALSE(ScrollPageViewToPage(b.document(), count));
  }
}

TEST_F(PageLayout, FooterFieldsAndPageNumbering) {
  ScoreBuilder b;
  InitDocumentPageSettings(b.document());
  DocumentRecord* d = b.document();
  std::snprintf(d->texts[0].text, sizeof d->texts[0].text, "Suite");
  struct Case {
    const char* text;
    int32_t first, page, last;
    const char* expected;
  } cases[] = {
      {"$Q", 0, 1, 1, ""},  {"$P", 0, 1, 1, "1"},   {"$O-1$P", 0, 3, 3, "2"}, {"$$", 0, 1, 1, "$"},
      {"$5", 0, 1, 1, "$5"}, {"p$P/$N", 0, 2, 3, "p2/3"}, {"$T", 0, 1, 1, "Suite"}, {"$P", 2, 1, 3, ""},
      {"a$", 0, 1, 1, "a"},
  };
  for (const Case& c : cases)
    EXPECT_EQ(c.expected, ExpandHeaderFooterText(d, c.text, c.first, c.page, c.last, c.page, c.last, 512)) << c.text;
  EXPECT_EQ("[Title] [Composer]", ExpandHeaderFooterText(nullptr, "$T $C", 0, 1, 1, 1, 1, 512));
  const std::string longText(600, 'x');
  EXPECT_EQ(511u, ExpandHeaderFooterText(d, longText.c_str(), 0, 1, 1, 1, 1, 512).size());
  // The default footer: "(c) " + the creation year + a blank, the page number right.
  DateTimeRec date{};
  SecondsToDate(d->creationTime, &date);
  EXPECT_EQ("\xC2\xA9 " + std::to_string(date.year) + " ",
            ExpandHeaderFooterText(d, d->pageSettings[0].footer.texts[1], 0, 1, 1, 1, 1, 512));
  EXPECT_EQ("2", ExpandHeaderFooterText(d, d->pageSettings[0].footer.texts[2], 0, 2, 3, 2, 3, 512));
}

TEST_F(PageLayout, FittingThreePagesToOne) {
  ScoreBuilder b;
  MakeGrandStaff(b, 96);
  PageSettingsRecord& s = b.document()->pageSettings[0];
  s.scale = 1.0f;
  LayOut(b);
  ASSERT_GE(GetScorePageCount(b.score()), 3);
  EXPECT_EQ(1, FitScoreToPageCount(b.document(), false, &s, 1));
  EXPECT_EQ(1, GetScorePageCount(b.score()));
  EXPECT_GE(s.scale, 0.3f);
  EXPECT_LE(s.scale, 1.0f);
}

// The fit keeps the largest scale that gives the pages asked for: a little
// larger gives more pages. A long score fits only below half size.
TEST_F(PageLayout, FittingKeepsTheLargestScaleThatFits) {
  const struct {
    int32_t measures, target;
    float below;  // the scale found is under this
  } cases[] = {{96, 1, 1.0f}, {96, 2, 1.0f}, {320, 1, 0.5f}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.measures);
    ScoreBuilder b;
    MakeGrandStaff(b, c.measures);
    PageSettingsRecord& s = b.document()->pageSettings[0];
    s.scale = 1.0f;
    LayOut(b);
    ASSERT_GT(GetScorePageCount(b.score()), c.target);
    EXPECT_EQ(c.target, FitScoreToPageCount(b.document(), false, &s, c.target));
    EXPECT_EQ(c.target, GetScorePageCount(b.score()));
    const float found = s.scale;
    EXPECT_GE(found, 0.3f);
    EXPECT_LT(found, c.below);
    s.scale = found * 1.003f;
    LayOutPages(b.document(), &s, GetPageLayoutPrintInfo());
    EXPECT_GT(GetScorePageCount(b.score()), c.target) << found;
  }
}

TEST_F(PageLayout, MirroredMarginsShiftEvenPages) {
  ScoreBuilder b;
  MakeGrandStaff(b, 96);
  PageSettingsRecord& s = b.document()->pageSettings[0];
  s.scale = 1.0f;
  s.margins[0] = 300;
  s.mirroredMargins = 1;
  LayOut(b);
  ASSERT_GE(GetScorePageCount(b.score()), 2);
  const Rect32& odd = GetScorePage(b.score(), 0)->printable;
  const Rect32& even = GetScorePage(b.score(), 1)->printable;
  EXPECT_LT(odd.left, 1000);
  EXPECT_GT(even.right - even.left, 0);
  EXPECT_NE(odd.left, even.left);
  s.mirroredMargins = 0;
  LayOut(b);
  EXPECT_EQ(GetScorePage(b.score(), 0)->printable.left, GetScorePage(b.score(), 1)->printable.left);
}

TEST_F(PageLayout, ViewModesAndZoomHitTheRightMeasure) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  ScoreHandle score = b.score();
  SetViewMode(score, 1);
  EXPECT_EQ(0, GetScoreViewMode(score));
  LayOut(b, 72);
  SetViewMode(score, 2);
  EXPECT_EQ(2, GetScoreViewMode(score));
  b.document()->zoom = 3.0f;
  const float scale = GetViewScale(b.document());
  b.document()->zoom = 1.0f;
  EXPECT_FLOAT_EQ(scale, GetViewScale(b.document()));  // the page view ignores the document zoom
  MeasureTableHandle table = (*score)->measureTables[3];
  for (int16_t resolution : {18, 36, 54, 72, 108, 144, 216, 288, 576}) {
    (*score)->pageViewResolution = resolution;
    RelayoutPageView(b.document(), false);
    const float f = GetPageViewFactor(b.document());
    for (PageSystemRecord* sys : Systems(score)) {
      for (int32_t m = sys->firstMeasure; m < sys->endMeasure; ++m) {
        const float mid = ((*table)[m].xStart - (*table)[sys->firstMeasure].xStart + (*table)[m].totalWidth / 2.0f) * f;
        const Point p{static_cast<int16_t>((sys->viewRect.top + sys->viewRect.bottom) / 2),
                      static_cast<int16_t>(sys->viewRect.left + mid)};
        PageHit hit;
        ASSERT_TRUE(HitTestPages(b.document(), p, 0xFFFFFFFFu, &hit, 3)) << resolution << " " << m;
        EXPECT_EQ(m, hit.measure) << resolution;
      }
    }
  }
  SetViewMode(score, 0);
  EXPECT_FLOAT_EQ(1.0f, (*score)->scaleFactor);
}

TEST_F(PageLayout, AStaffIsLocatedInTheSystemHoldingTheMeasure) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  LayOut(b);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  const auto systems = Systems(score);
  ASSERT_GE(systems.size(), 2u);
  StaffHandle bass = GetScoreStaff(score, 1);
  const float f = GetPageViewFactor(b.document());
  for (const PageSystemRecord* s : {systems[0], systems[1], systems.back()}) {
    const int32_t m = s->endMeasure - 1;  // the system's last measure
    int32_t x = 0;
    ASSERT_EQ(1, LocateStaffInView(bass, m, false, &x)) << m;
    const PageSystemStaffEntry& entry = (*s->staves)[1];
    EXPECT_EQ(entry.viewRect.top, (*bass)->frame.top) << m;
    EXPECT_EQ(entry.viewRect.left, (*bass)->frame.left) << m;
    EXPECT_EQ(ScaleToResolution(entry.topLineOffset), (*bass)->geometry.refLineDistanceOut) << m;
    EXPECT_EQ(std::lround(s->viewRect.left - (*(*score)->measureTables[3])[s->firstMeasure].xStart * f), x) << m;
  }
  // A measure past the end is found in the last system.
  int32_t x = 0;
  EXPECT_EQ(1, LocateStaffInView(bass, 500, false, &x));
  EXPECT_EQ((*systems.back()->staves)[1].viewRect.top, (*bass)->frame.top);
  // Without pages nothing is located.
  ScoreBuilder empty;
  StaffHandle staff = empty.AddStaff();
  (*empty.score())->scoreViewMode = 2;
  EXPECT_EQ(0, LocateStaffInView(staff, 0, false, &x));
}

TEST_F(PageLayout, BarLinesAtSystemStartsFollowThePages) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  LayOut(b);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  const auto systems = Systems(score);
  ASSERT_GE(systems.size(), 2u);
  StaffHandle treble = GetScoreStaff(score, 0);
  (*treble)->geometry.systemLineTop = 40;
  (*treble)->geometry.systemLineBottom = 80;
  auto lines = [&](int32_t m) {
    return RecordedLines(RecordDrawing(400, 200, [&] {
             (*treble)->kindHandlers.DrawMeasureFrame(treble, m, 100, 0, 1);
           })).size();
  };
  const int32_t start = systems[1]->firstMeasure;
  (*treble)->geometry.barLinesAtSystemStarts = 0;
  EXPECT_EQ(0u, lines(start));      // the second system begins here
  EXPECT_EQ(1u, lines(start + 1));  // inside it
  (*treble)->geometry.barLinesAtSystemStarts = 1;
  EXPECT_EQ(1u, lines(start));
}

// Runs of measures that hold only rests join into one; what ends or splits a run.
TEST_F(PageLayout, MultiMeasureRestsJoinRunsOfEmptyMeasures) {
  // Notes in measures 0 and 4; rests elsewhere in 8 measures.
  struct Case {
    const char* name;
    uint8_t mode;
    int16_t minimum;
    int32_t jumpBar;              // -1 none
    std::vector<int32_t> joined;  // measures whose stored flag joins them with the next
    std::vector<uint32_t> codes;
  } cases[] = {
      {"off", 0, 2, -1, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"runs of three", 1, 2, -1, {}, {0, 2, 1, 1, 0, 2, 1, 1}},
      {"minimum above the runs", 1, 4, -1, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"minimum of one counts as two", 1, 1, -1, {}, {0, 2, 1, 1, 0, 2, 1, 1}},
      {"repeat runs only", 2, 2, -1, {}, {0, 0, 0, 0, 0, 0, 0, 0}},
      {"a jump mark splits the run", 1, 2, 2, {}, {0, 0, 2, 1, 0, 2, 1, 1}},
      {"a stored group's last measure ends the run with itself", 1, 2, -1, {1}, {0, 2, 1, 0, 0, 2, 1, 1}},
      {"a stored group's first measure ends the run before it", 1, 2, -1, {6}, {0, 2, 1, 1, 0, 0, 2, 1}},
      {"notes still cut a stored group", 1, 2, -1, {2, 3}, {0, 0, 2, 1, 0, 2, 1, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(8).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 72, 4 * kQuarter).Note(staff, 16 * kQuarter, 72, 4 * kQuarter);
    (*staff)->staffSize = 20;
    InitStaffVerticalLayout(staff);
    b.Refresh();
    InitDocumentPageSettings(b.document());
    for (int32_t m : c.joined) (*(*b.score())->measureTables[0])[m].restJoin = 1;
    PageSettingsRecord& s = b.document()->pageSettings[0];
    s.multiRestMode = c.mode;
    s.multiRestMinimum = c.minimum;
    static int32_t jumpBar;
    jumpBar = c.jumpBar;
    ScorePlaybackProcs fake;
    fake.FindFirstJumpMarkAtBar = [](ScoreHandle, int32_t bar) { return bar == jumpBar ? 0 : -1; };
    ScopedScorePlayback playback(fake);
    LayOut(b);
    MeasureTableHandle table = (*b.score())->measureTables[3];
    ASSERT_EQ(8, RecordCount(table));
    std::vector<uint32_t> codes;
    for (int32_t m = 0; m < 8; ++m) codes.push_back((*table)[m].emptyWidth);
    EXPECT_EQ(c.codes, codes);
    for (int32_t m = 0; m < 8; ++m) {
      if (codes[static_cast<size_t>(m)] == 1) {
        EXPECT_EQ(0, (*table)[m].totalWidth) << m;
      }
    }
  }
}

// The plain texts of a recorded drawing (the music font's glyphs left out).
std::vector<std::string> RecordedPlainTexts(const std::string& picture) {
  std::vector<std::string> texts;
  size_t at = 0;
  while ((at = picture.find("\nTEXT ", at)) != std::string::npos) {
    ++at;
    const size_t open = picture.find('"', at), close = open == std::string::npos ? open : picture.find('"', open + 1);
    if (close == std::string::npos) break;
    const std::string text = picture.substr(open + 1, close - open - 1);
    if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80) texts.push_back(text);
  }
  return texts;
}

// Rests in every staff join; the page draws one box per staff over the run,
// numbered with the run's length, and the run takes the room of one measure.
TEST_F(PageLayout, ARestRunInAllStavesDrawsOneNumberedBoxPerStaff) {
  ScoreBuilder b;
  b.Measures(9).Signature(0, 4, 4);
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  // Notes: measure 0 above, measure 6 below, measure 8 above. Measures 1-5
  // rest in both staves; measure 7 rests alone and stays a measure.
  b.Note(upper, 0, 72, 4 * kQuarter).Note(lower, 24 * kQuarter, 48, 4 * kQuarter).Note(upper, 32 * kQuarter, 72, 4 * kQuarter);
  for (StaffHandle staff : {upper, lower}) {
    (*staff)->staffSize = 20;
    InitStaffVerticalLayout(staff);
  }
  b.Refresh();
  InitDocumentPageSettings(b.document());
  PageSettingsRecord& settings = b.document()->pageSettings[0];
  settings.multiRestMode = 1;
  settings.multiRestMinimum = 2;
  LayOut(b);
  ScoreHandle score = b.score();
  MeasureTableHandle table = (*score)->measureTables[3];
  ASSERT_EQ(9, RecordCount(table));
  std::vector<uint32_t> codes;
  for (int32_t m = 0; m < 9; ++m) codes.push_back((*table)[m].emptyWidth);
  EXPECT_EQ((std::vector<uint32_t>{0, 2, 1, 1, 1, 1, 0, 0, 0}), codes);
  // The run keeps room for its mark even where one measure would be narrow.
  EXPECT_GE((*table)[1].noteAreaWidth, ScaleToResolution(40));
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  std::vector<std::string> numbers;
  for (const std::string& t : RecordedPlainTexts(picture))
    if (t.find_first_not_of("0123456789") == std::string::npos) numbers.push_back(t);
  EXPECT_EQ((std::vector<std::string>{"5", "5"}), numbers);
  // Switched off, the measures stand one by one and nothing is numbered.
  settings.multiRestMode = 0;
  LayOut(b);
  for (int32_t m = 0; m < 9; ++m) EXPECT_EQ(0u, (*table)[m].emptyWidth) << m;
}

// The title and composer stand above the first system in their own text
// font: drawn as music glyphs they came out as note heads and flags.
TEST_F(PageLayout, DocumentTextsDrawAsTextAboveTheFirstSystem) {
  ScoreBuilder b;
  b.Measures(2).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 72, 4 * kQuarter);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  std::snprintf(b.document()->texts[0].text, sizeof b.document()->texts[0].text, "Lantern Walk");
  std::snprintf(b.document()->texts[1].text, sizeof b.document()->texts[1].text, "Cavelo Player");
  LayOut(b);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  const std::vector<std::string> texts = RecordedPlainTexts(picture);
  for (const char* expected : {"Lantern Walk", "Cavelo Player"})
    EXPECT_NE(texts.end(), std::find(texts.begin(), texts.end(), expected)) << expected << "\n" << picture.substr(0, 3000);
}

// Laid out with no port of the caller's (as a tool without windows does),
// the title and composer lines keep their heights in their fonts and the
// first system starts below the lower one; the footer keeps its height at
// the foot of the page, and a header shown on the first page keeps the
// music below it.
TEST_F(PageLayout, DocumentTextsAndTheFooterKeepClearOfTheFirstSystemWithoutAPort) {
  ScoreBuilder b;
  b.Measures(2).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 64, 2 * kQuarter).Note(staff, 2 * kQuarter, 74, 2 * kQuarter).Note(staff, 4 * kQuarter, 79, 4 * kQuarter);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  std::snprintf(b.document()->texts[0].text, sizeof b.document()->texts[0].text, "Lantern Walk");
  std::snprintf(b.document()->texts[1].text, sizeof b.document()->texts[1].text, "Cavelo Player");
  SetGWorld(nullptr);
  LayOut(b);
  ScoreHandle score = b.score();
  ASSERT_GE(GetScorePageCount(score), 1);
  PageRecord* page = GetScorePage(score, 0);
  const PageSystemRecord* composer = nullptr;
  const PageSystemRecord* footer = nullptr;
  const PageSystemRecord* first = nullptr;
  int32_t lowestText = 0;
  for (int32_t k = 0; k < CountPageBlocks(page); ++k) {
    const PageSystemRecord* block = GetPageBlock(page, k);
    if (block->kind == kBlockTitle || block->kind == kBlockTitle + 1) {
      // 24 and 16 points at 300 dpi, whatever the font.
      EXPECT_GT(block->layoutRect.bottom - block->layoutRect.top, 40) << block->kind;
      lowestText = std::max<int32_t>(lowestText, block->layoutRect.bottom);
    }
    if (block->kind == kBlockTitle + 1) composer = block;
    if (block->kind == kBlockFooter) footer = block;
    if (block->kind == kBlockMusicSystem && !first) first = block;
  }
  ASSERT_NE(composer, nullptr);
  ASSERT_NE(first, nullptr);
  ASSERT_NE(footer, nullptr);
  EXPECT_GE(first->layoutRect.top, lowestText);
  EXPECT_GT(footer->layoutRect.bottom - footer->layoutRect.top, 20);
  // A header shown on the first page, no document texts: the music starts below it.
  PageSettingsRecord& settings = b.document()->pageSettings[0];
  settings.textsOnFirstPage = 0;
  settings.header.notOnFirstPage = 0;
  std::snprintf(settings.header.texts[0], sizeof settings.header.texts[0], "Lantern Walk");
  (*score)->scoreViewMode = 0;
  LayOut(b);
  page = GetScorePage(score, 0);
  int32_t headerBottom = INT32_MIN, systemTop = INT32_MAX;
  for (int32_t k = 0; k < CountPageBlocks(page); ++k) {
    const PageSystemRecord* block = GetPageBlock(page, k);
    if (block->kind == kBlockHeader) {
      EXPECT_GT(block->layoutRect.bottom - block->layoutRect.top, 20);
      headerBottom = block->layoutRect.bottom;
    }
    if (block->kind == kBlockMusicSystem) systemTop = std::min<int32_t>(systemTop, block->layoutRect.top);
  }
  ASSERT_NE(headerBottom, INT32_MIN);
  EXPECT_GE(systemTop, headerBottom);
}

// Numbers at system starts: each system of the page numbers its first
// measure on the staff that shows numbers, and no other measure.
TEST_F(PageLayout, BarNumbersStandAtEachSystemStart) {
  ScoreBuilder b;
  MakeGrandStaff(b, 32);
  StaffHandle treble = GetScoreStaff(b.score(), 0);
  (*treble)->geometry.measureNumberSetting = 1;
  (*treble)->geometry.measureNumberAtSystemStarts = 1;
  LayOut(b);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  std::vector<std::string> expected;
  PageRecord* page = GetScorePage(score, 0);
  for (int32_t k = 0; k < CountPageBlocks(page); ++k)
    if (const PageSystemRecord* s = GetPageBlock(page, k); s->kind == kBlockMusicSystem)
      expected.push_back(std::to_string(s->firstMeasure + 1));
  ASSERT_GE(expected.size(), 3u);
  auto numbers = [&] {
    const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                              [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
    std::vector<std::string> out;
    for (const std::string& t : RecordedPlainTexts(picture))
      if (t.find_first_not_of("0123456789") == std::string::npos) out.push_back(t);
    return out;
  };
  EXPECT_EQ(expected, numbers());
  (*treble)->geometry.measureNumberSetting = 0;
  EXPECT_TRUE(numbers().empty());
}

// The content table: notes, repeat signs, changes and texts, each where it stands.
TEST_F(PageLayout, StaffContentTellsNotesRepeatsChangesAndDollarTexts) {
  ScoreBuilder b;
  b.Measures(6).Signature(0, 4, 4).Signature(3, 3, 4);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 72, 6 * kQuarter);  // measures 0 and 1
  StaffSymbol repeat = MakeNote(kRepeatOneMeasure, 4 * kQuarter);
  InsertSymbolAtTime(staff, &repeat, 8 * kQuarter, true);  // measure 2
  b.Refresh();
  const int32_t dollar = AddStaffText(staff, "$hint");
  GetStaffTextItem(staff, dollar)->start = 15 * kQuarter;  // measure 4 (after the 3/4 measure 3)
  const int32_t plain = AddStaffText(staff, "rit.");
  GetStaffTextItem(staff, plain)->start = 19 * kQuarter;  // measure 5
  StaffMeasureContent content;
  ComputeStaffMeasureContent(b.score(), staff, 2, &content);
  ASSERT_EQ(6u, content.bytes.size());
  EXPECT_EQ(kContentNotes, content.At(0));
  EXPECT_EQ(kContentNotes, content.At(1));
  EXPECT_EQ(kContentRepeatSign, content.At(2));
  EXPECT_EQ(kContentNoJoin, content.At(3));  // the change to 3/4
  EXPECT_EQ(kContentDollarText, content.At(4));
  EXPECT_EQ(kContentNoJoin, content.At(5));
  ComputeStaffMeasureContent(b.score(), staff, 1, &content);
  EXPECT_EQ(kContentNotes, content.At(2));  // repeat signs count as notes unless their runs join
  EXPECT_EQ(0, content.At(-1));
  EXPECT_EQ(0, content.At(6));
}

// Hiding empty staves: always hidden, kept until it first appears, never hidden, a "$" text line.
TEST_F(PageLayout, EmptyStavesHideAsTheSettingsSay) {
  struct Case {
    const char* name;
    bool keepUntilFirst, neverHide, dollarText;
    // Staves of the first and of a later system.
    int32_t first, later;
    bool textOnlyLater;
  } cases[] = {
      {"hidden", false, false, false, 2, 2, false},
      {"kept until it first appears", true, false, false, 3, 2, false},
      {"never hidden", false, true, false, 3, 3, false},
      {"a $ text keeps it as a text line", false, false, true, 3, 3, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    MakeGrandStaff(b, 32);
    StaffHandle empty = b.AddStaff();
    (*empty)->staffSize = 20;
    InitStaffVerticalLayout(empty);
    (*empty)->neverHideInLayout = c.neverHide;
    if (c.dollarText) {
      for (int32_t m = 0; m < 32; ++m) {
        const int32_t i = AddStaffText(empty, "$cue");
        GetStaffTextItem(empty, i)->start = m * 4 * kQuarter;
      }
    }
    b.Refresh();
    PageSettingsRecord& s = b.document()->pageSettings[0];
    s.hideEmptyStaves = 1;
    s.keepUntilFirstAppearance = c.keepUntilFirst;
    LayOut(b);
    const auto systems = Systems(b.score());
    ASSERT_GE(systems.size(), 2u);
    EXPECT_EQ(c.first, CountSystemStaves(systems[0]));
    EXPECT_EQ(c.later, CountSystemStaves(systems[1]));
    if (CountSystemStaves(systems[1]) == 3) {
      const PageSystemStaffEntry& e = *GetSystemStaff(systems[1], 2);
      EXPECT_EQ(c.textOnlyLater, e.textOnly != 0);
      if (c.textOnlyLater) {
        EXPECT_EQ(4, e.bodyHeight);
      }
    }
  }
}

// A system where no staff has anything still shows the first staff.
TEST_F(PageLayout, ASystemOfEmptyStavesShowsTheFirstOne) {
  ScoreBuilder b;
  b.Measures(4).Signature(0, 4, 4);
  for (int i = 0; i < 2; ++i) {
    StaffHandle staff = b.AddStaff();
    (*staff)->staffSize = 20;
    InitStaffVerticalLayout(staff);
  }
  b.Refresh();
  InitDocumentPageSettings(b.document());
  b.document()->pageSettings[0].hideEmptyStaves = 1;
  LayOut(b);
  const auto systems = Systems(b.score());
  ASSERT_FALSE(systems.empty());
  for (PageSystemRecord* sys : systems) {
    ASSERT_EQ(1, CountSystemStaves(sys));
    EXPECT_EQ(0, GetSystemStaff(sys, 0)->staffIndex);
  }
}

TEST_F(PageLayout, LyricsAfterTheScoreGetPagesOfTheirOwn) {
  ScoreBuilder b;
  MakeGrandStaff(b, 8);
  StaffHandle treble = GetScoreStaff(b.score(), 0);
  (*treble)->textBands.lyricsBandOn = 1;
  const char* words = "Swing low sweet chariot coming for to carry me home";
  const TextStyle style{0, 0, 0, 12, {0, 0, 0}};
  DistributeLyricsOverMeasures(treble, 1, words, static_cast<int32_t>(std::strlen(words)), &style, false);
  b.Refresh();
  PageSettingsRecord& s = b.document()->pageSettings[0];
  LayOut(b);
  const int32_t withoutLyrics = GetScorePageCount(b.score());
  s.lyricsPagesAfter = 1;
  LayOut(b);
  ASSERT_EQ(withoutLyrics + 1, GetScorePageCount(b.score()));
  PageRecord* last = GetScorePage(b.score(), withoutLyrics);
  PageSystemRecord* lyrics = nullptr;
  for (int32_t k = 0; k < CountPageBlocks(last); ++k)
    if (GetPageBlock(last, k)->kind == kBlockLyricsPage) lyrics = GetPageBlock(last, k);
  ASSERT_NE(nullptr, lyrics);
  EXPECT_EQ(1, lyrics->lyricsPage);
  ASSERT_EQ(1, CountSystemStaves(lyrics));
  EXPECT_EQ(0, GetSystemStaff(lyrics, 0)->staffIndex);
  EXPECT_EQ(last->printable.top, lyrics->layoutRect.top);
  EXPECT_EQ(b.document()->pageSettings[PageSettingsIndexOfKind(5)].scale, s.scale);

  // The lyrics page as a reader sees it.
  LayOut(b, 100);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  const int32_t count = GetScorePageCount(score);
  PageRecord* page = GetScorePage(score, count - 1);
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), count, 1, count);
  const Ink ink = InkIn(port, page->printableWindow.left, page->printableWindow.top, page->printableWindow.right,
                        page->printableWindow.top + 40);
  EXPECT_GT(ink.count, 50);  // the first line stands at the top of the printable area
  EXPECT_TRUE(MatchesReference("page-lyrics-100dpi", port, 0.002, 64));
  DisposeGWorld(port);
}

// A guitar part on a treble staff with its tablature attached below: the
// page leaves the tablature room under each system's staff and writes every
// note's fret on it (the reviewed picture), the fingering sounding the notes.
TEST_F(PageLayout, AStaffWithItsTablatureAttachedWritesTheFretsBelowIt) {
  ScoreBuilder b;
  constexpr int32_t kMeasures = 12;
  b.Measures(kMeasures).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  ClefRecord clef{};
  KeyRecord key{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  const int32_t tune[] = {64, 67, 69, 71, 72, 71, 69, 67};
  for (int32_t m = 0; m < kMeasures; ++m) {
    const int32_t start = m * 4 * kQuarter;
    b.Note(staff, start, tune[m % 8], kQuarter / 2).Note(staff, start + kQuarter / 2, tune[(m + 3) % 8], kQuarter / 2);
    b.Note(staff, start + kQuarter, tune[(m + 5) % 8], kQuarter);
    b.Chord(staff, start + 2 * kQuarter, {55, 60, 64}, 2 * kQuarter);
  }
  // Each measure's two eighths are beamed.
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetSymbolTime(staff, i) % (4 * kQuarter) == 0) GetStaffSymbol(staff, i)->flags |= kBeamedToNext;
  b.Refresh();
  TablatureRecord* tab = TablatureOf(CreateStaffTablature(staff, kFrettedTablature));
  ASSERT_NE(nullptr, tab);
  const int open[6] = {64, 59, 55, 50, 45, 40};
  tab->stringCount = 6;
  for (int i = 0; i < 6; ++i) tab->strings[i] = {static_cast<uint16_t>(open[i]), 20, 0};
  tab->usePlaybackPitch = 0;
  tab->displayBits = kTabShowNotes;
  (*staff)->staffSize = 72;  // the normal size
  (*staff)->kindHandlers.UpdateMetrics(staff);
  InitStaffVerticalLayout(staff);
  b.Refresh();
  InitDocumentPageSettings(b.document());
  ASSERT_TRUE(HasAttachedTablature(staff));
  LayOut(b, 100);
  ScoreHandle score = b.score();
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 100;
  RelayoutPageView(b.document(), false);
  PageRecord* page = GetScorePage(score, 0);
  // The page with the tablature hidden (its lines stay), then shown.
  tab->displayBits = 0;
  GraphicsPort* hidden = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, hidden);
  DrawPage(b.document(), 1, 1, GetScorePageCount(score));
  TablatureOf((*staff)->tablature)->displayBits = kTabShowNotes;
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), 1, 1, GetScorePageCount(score));
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
    const StaffSymbol* n = GetStaffSymbol(staff, i);
    ASSERT_GE(static_cast<int8_t>(n->fretting[1]), 0) << i;
    EXPECT_EQ(FrettedPitchOfPosition(staff, static_cast<int8_t>(n->fretting[1]), static_cast<int8_t>(n->fretting[0])),
              n->pitch)
        << i;
  }
  // Each system's frets: ink in the lower half of its staff's band that the
  // hidden tablature does not draw, and none in the upper half.
  int32_t systems = 0;
  for (int32_t k = 0; k < CountPageBlocks(page); ++k) {
    const PageSystemRecord* system = GetPageBlock(page, k);
    if (system->kind != kBlockMusicSystem) continue;
    ++systems;
    const Rect& r = (*system->staves)[0].viewRect;
    const int32_t middle = (r.top + r.bottom) / 2;
    const int32_t shownBelow = InkIn(port, r.left, middle, r.right, r.bottom).count;
    const int32_t hiddenBelow = InkIn(hidden, r.left, middle, r.right, r.bottom).count;
    EXPECT_GT(shownBelow - hiddenBelow, 100) << "system " << k;
    EXPECT_EQ(InkIn(port, r.left, r.top, r.right, middle).count, InkIn(hidden, r.left, r.top, r.right, middle).count)
        << "system " << k;
  }
  EXPECT_GE(systems, 2);
  DisposeGWorld(hidden);
  EXPECT_TRUE(MatchesReference("page-attached-tablature-100dpi", port, 0.002, 64));
  DisposeGWorld(port);
}

TEST_F(PageLayout, PaperOrientationAndThePrintRecord) {
  struct Case {
    int32_t landscape;
    Rect in, out;
  } cases[] = {
      {0, {0, 0, 842, 595}, {0, 0, 842, 595}},  // portrait stays
      {1, {0, 0, 842, 595}, {0, 0, 595, 842}},  // turned
      {1, {0, 0, 595, 842}, {0, 0, 595, 842}},
      {0, {0, 0, 595, 842}, {0, 0, 842, 595}},
      {1, {0, 0, 500, 500}, {0, 0, 500, 500}},  // a square is not wider than high
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    FixPageOrientation(c.landscape, &r);
    EXPECT_EQ(c.out.bottom, r.bottom) << c.landscape << " " << c.in.bottom;
    EXPECT_EQ(c.out.right, r.right) << c.landscape << " " << c.in.bottom;
  }
  EXPECT_TRUE(PrepareLayoutRecord300Dpi());
  EXPECT_FALSE(PrepareLayoutRecord300Dpi());
  PrintInfo info{};
  GetCurrentPrintInfo(&info);
  EXPECT_EQ(300, info.horizontalResolution);
  PrepareLayoutRecord72Dpi();
  ScoreBuilder b;
  DocumentRecord* d = b.document();
  d->customPaper = 1;
  d->pageRect = Rect{0, 0, 800, 560};
  d->landscape = 1;
  GetDocumentPrintInfo(d, &info);
  EXPECT_EQ(576, info.horizontalResolution);
  EXPECT_EQ(6400, info.pageRect.right);  // 800 x 8, turned wide
  EXPECT_EQ(4480, info.pageRect.bottom);
}

// The reader of old files asks the installed slot for the record's sheet:
// it comes at 72 dpi whatever resolution the record was at, and the record
// stays at 72 dpi.
TEST_F(PageLayout, TheRecordsSheetForOldFilesIsAt72Dpi) {
  InitEngravingLayer();
  PrepareLayoutRecord72Dpi();
  PrintInfo at72{};
  GetCurrentPrintInfo(&at72);
  const auto rects = ScoreEngraving().PrintRecordRectsAt72Dpi;
  ASSERT_NE(nullptr, rects);
  for (bool from300 : {false, true}) {
    SCOPED_TRACE(from300);
    if (from300) {
      EXPECT_TRUE(PrepareLayoutRecord300Dpi());
    }
    Rect page{}, paper{};
    ASSERT_TRUE(rects(&page, &paper));
    EXPECT_EQ((std::vector<int16_t>{at72.pageRect.top, at72.pageRect.left, at72.pageRect.bottom, at72.pageRect.right}),
              (std::vector<int16_t>{page.top, page.left, page.bottom, page.right}));
    EXPECT_EQ((std::vector<int16_t>{at72.paperRect.top, at72.paperRect.left, at72.paperRect.bottom, at72.paperRect.right}),
              (std::vector<int16_t>{paper.top, paper.left, paper.bottom, paper.right}));
    EXPECT_LT(page.left, page.right);
    EXPECT_LT(paper.top, page.top + 1);  // the paper holds the page
    EXPECT_GT(paper.bottom, page.bottom - 1);
    PrintInfo after{};
    GetCurrentPrintInfo(&after);
    EXPECT_EQ(72, after.horizontalResolution);
  }
  // Read through the installed layer: an old file's sheet becomes the
  // record's, a newer one keeps its own.
  for (uint16_t version : {uint16_t{38448}, kNewestFileVersion}) {
    SCOPED_TRACE(version);
    PrepareLayoutRecord300Dpi();
    ScoreBuilder b;
    b.AddStaff();
    b.document()->pageRect = Rect{1, 2, 3, 4};
    b.document()->paperRect = Rect{0, 0, 5, 6};
    NativeWriterOptions options;
    options.version = version;
    const std::vector<uint8_t> file = WriteNativeFile(b.document(), false, options);
    ASSERT_TRUE(OpenBytesFileStream(file.data(), file.size()));
    DocumentRecord d;
    InitDocumentRecord(&d);
    ReadScoreDocument(&d);  // an old file's scores may not parse: its sheet comes first
    CloseStream();
    const bool old = version <= kLastVersionWithPrinterPaper;
    EXPECT_EQ(old ? at72.pageRect.bottom : 3, d.pageRect.bottom);
    EXPECT_EQ(old ? at72.paperRect.right : 6, d.paperRect.right);
    EXPECT_EQ(old ? at72.paperRect.top : 0, d.paperRect.top);
    DisposeDocumentContents(&d);
  }
}

TEST_F(PageLayout, PageViewsPlacePagesAndClipToTheirSystems) {
  ScoreBuilder b;
  MakeGrandStaff(b, 96);
  b.document()->pageSettings[0].scale = 1.0f;
  LayOut(b, 72);
  ScoreHandle score = b.score();
  ASSERT_GE(GetScorePageCount(score), 2);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 72;
  b.document()->viewRect = Rect{0, 0, 600, 500};
  RelayoutPageView(b.document(), false);
  const PageRecord* first = GetScorePage(score, 0);
  const PageRecord* second = GetScorePage(score, 1);
  EXPECT_EQ(first->paperView.bottom + 24, second->paperView.top);  // 24 points apart
  EXPECT_EQ(second->paperView.top, second->paperWindow.top);      // at 72 dpi a point is a pixel
  Point origin{1, 1};
  GetPageOrigin(b.document(), 1, &origin);
  EXPECT_EQ(0, origin.h);
  EXPECT_EQ(0, origin.v);
  // Pages outside the window are left invisible.
  RelayoutPageView(b.document(), true);
  EXPECT_TRUE(GetScorePage(score, 0)->visible);
  EXPECT_FALSE(GetScorePage(score, 1)->visible);

  GraphicsPort* port = NewWhitePort(600, 900);
  ASSERT_NE(nullptr, port);
  ClipToSystem(b.document(), 0, GetScorePage(score, 0)->countBeforeFirstSystem);
  RegionHandle clip = NewRgn();
  GetClip(clip);
  Rect bounds{};
  CopyRegionBounds(clip, &bounds);
  const PageSystemRecord* sys = GetPageBlock(GetScorePage(score, 0), GetScorePage(score, 0)->countBeforeFirstSystem);
  EXPECT_EQ(sys->viewRect.top, bounds.top);
  EXPECT_EQ(sys->viewRect.left, bounds.left);
  EXPECT_EQ(std::min(sys->viewRect.right, b.document()->viewRect.right), bounds.right);
  DisposeRgn(clip);
  DisposeGWorld(port);

  // A refresh marks the page layout dirty and asks the window for all its parts.
  static int32_t asked;
  asked = 0;
  ScrollingViewProcs view;
  view.RedrawScoreWindowParts = [](DocumentRecord*, int32_t parts) { asked = parts; };
  ScopedScrollingView window(view);
  (*score)->dirtyBits = 0;
  RefreshPageView(b.document());
  EXPECT_EQ(15, asked);
  EXPECT_TRUE((*score)->dirtyBits & 2);
  b.document()->pageZoom = 2.0f;
  ResetPageViewZoom(b.document());
  EXPECT_FLOAT_EQ(2.0f, b.document()->zoom);
}

// The scrolling view marks where the laid-out pages start their systems and pages.
TEST_F(PageLayout, LayoutBreakMarksShowWhereSystemsAndPagesBegin) {
  ScoreBuilder b;
  MakeGrandStaff(b, 96);
  b.document()->pageSettings[0].scale = 1.0f;
  PreparePageLayoutForView(b.document());
  ScoreHandle score = b.score();
  ASSERT_GE(GetScorePageCount(score), 2);
  MeasureTableHandle base = (*score)->measureTables[0];
  EXPECT_EQ(0, (*base)[0].firstOfSystem);  // the score's own start is no break
  int32_t pageStart = -1, systemStart = -1;
  for (int32_t m = 1; m < RecordCount(base); ++m) {
    if ((*base)[m].firstOfPage && pageStart < 0) pageStart = m;
    if ((*base)[m].firstOfSystem && !(*base)[m].firstOfPage && systemStart < 0) systemStart = m;
  }
  ASSERT_GT(pageStart, 0);
  ASSERT_GT(systemStart, 0);
  EXPECT_EQ(GetPageBlock(GetScorePage(score, 1), GetScorePage(score, 1)->countBeforeFirstSystem)->firstMeasure,
            pageStart);
  StaffHandle staff = GetScoreStaff(score, 0);
  (*staff)->frame = Rect{10, 0, 60, 400};
  struct Case {
    const char* name;
    bool shown;
    int32_t mode, measure;
    float width;  // 0: nothing drawn
  } cases[] = {
      {"page start", true, 0, pageStart, 4},
      {"system start", true, 0, systemStart, 1},
      {"inside a system", true, 0, systemStart + 1, 0},
      {"marks off", false, 0, pageStart, 0},
      {"page view", true, 2, pageStart, 0},
  };
  SetResolution(72);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.document()->showLayoutBreaks = c.shown;
    (*score)->scoreViewMode = c.mode;
    const std::string picture = RecordDrawing(400, 80, [&] { DrawLayoutBreakMark(b.document(), staff, c.measure, 100); });
    (*score)->scoreViewMode = 0;
    const std::string empty = RecordDrawing(400, 80, [] {});
    if (c.width == 0) {
      EXPECT_EQ(empty, picture);
      continue;
    }
    EXPECT_NE(empty, picture);
    GraphicsPort* port = NewWhitePort(400, 80);
    DrawLayoutBreakMark(b.document(), staff, c.measure, 100);
    const Ink ink = InkIn(port, 0, 0, 400, 80, 250);
    EXPECT_NEAR(c.width * 50, ink.count, c.width * 4 + 4);  // a line of the staff's height
    DisposeGWorld(port);
  }
  b.document()->showLayoutBreaks = 0;
}

TEST_F(PageLayout, MeasureNumberDistanceAndOldNameOffsets) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  SetResolution(144);
  SetMeasureNumberDistance(staff, 40);
  EXPECT_EQ(20, (*staff)->geometry.measureNumberDy);
  SetMeasureNumberDistance(staff, -8);
  EXPECT_EQ(0, (*staff)->geometry.measureNumberDy);
  SetResolution(72);
  std::snprintf((*staff)->name, sizeof (*staff)->name, "Violin");
  std::snprintf((*staff)->shortName, sizeof (*staff)->shortName, "Vl.");
  (*staff)->nameStyle = TextStyle{0, 1, 0, 24, {0, 0, 0}};  // bold, twice the plain size
  (*staff)->shortNameStyle = TextStyle{0, 0, 0, 12, {0, 0, 0}};
  (*staff)->nameDx = 5;
  (*staff)->shortNameDx = 5;
  (*staff)->shortNameDy = 10;
  ConvertOldStaffNameOffsets(staff);
  EXPECT_GT((*staff)->nameDx, 5 + 10);  // the wider styled name moves by what it gained
  EXPECT_EQ(5 - 6, (*staff)->shortNameDx);  // plain: only the 6 points go
  EXPECT_EQ(6, (*staff)->shortNameDy);
}

TEST_F(PageLayout, DocumentTextsAreMeasuredLineByLineInTheirJustification) {
  DocumentTextBlock text{};
  std::snprintf(text.text, sizeof text.text, "Suite\rin D");
  text.style.tsFont = 0;
  text.style.tsSize = 24;
  text.flag = 255;
  const Rect area{100, 50, 2000, 950};
  Rect taken{};
  DrawDocumentTextBlock(false, &area, 100, &text, &taken);
  EXPECT_EQ(100, taken.top);
  EXPECT_EQ(950, taken.right);  // right-justified
  Rect one{};
  std::snprintf(text.text, sizeof text.text, "Suite");
  DrawDocumentTextBlock(false, &area, 100, &text, &one);
  EXPECT_NEAR(2 * (one.bottom - one.top), taken.bottom - taken.top, 1);
  text.flag = 0;
  DrawDocumentTextBlock(false, &area, 100, &text, &one);
  EXPECT_EQ(50, one.left);
  EXPECT_EQ(300, CmHundredthsToPixels(254, 300));
  const DocumentTextBlock none{};
  EXPECT_EQ(0, GetDocumentTextBlockHeight(nullptr, &none));
}

TEST_F(PageLayout, HeaderTextHeightsAreCentimetresOnThePaper) {
  GraphicsPort* port = NewWhitePort(100, 100);  // the text is measured in its font
  ASSERT_NE(nullptr, port);
  DocumentTextBlock text{};
  std::snprintf(text.text, sizeof text.text, "Suite");
  text.style.tsSize = 24;
  text.values[1] = 500;  // an offset takes no part in the text's height
  PageSettingsRecord settings{};
  settings.scale = 1.0f;
  const int32_t one = MeasureHeaderTextHeight(&settings, &text);
  const Rect square{0, 0, 32000, 32000};
  Rect taken{};
  DrawDocumentTextBlock(false, &square, 0, &text, &taken);
  EXPECT_EQ(one, (taken.bottom - taken.top) * 254 / GetResolution());
  EXPECT_GT(one, 0);
  std::snprintf(text.text, sizeof text.text, "Suite\rin D");
  EXPECT_NEAR(2 * one, MeasureHeaderTextHeight(&settings, &text), 1);
  settings.scale = 0.5f;  // laid out at half size
  EXPECT_NEAR(one, MeasureHeaderTextHeight(&settings, &text), 1);
  const DocumentTextBlock none{};
  EXPECT_EQ(0, MeasureHeaderTextHeight(&settings, &none));
  DisposeGWorld(port);
}

}  // namespace

namespace {

// The ends of each tie curve of a recorded drawing: a SHAPE's outline rows
// hold three points each, the middle one the curve's own point.
struct RecordedTie {
  float x1, y1, x2, y2;
};
std::vector<RecordedTie> RecordedTies(const std::string& picture) {
  std::vector<RecordedTie> out;
  for (size_t at = 0; (at = picture.find("\nSHAPE ", at)) != std::string::npos; ++at) {
    float row[3][6] = {};
    size_t line = picture.find('\n', at + 1);
    for (auto& r : row) {
      if (line == std::string::npos) break;
      std::sscanf(picture.c_str() + line + 1, "%f %f %f %f %f %f", &r[0], &r[1], &r[2], &r[3], &r[4], &r[5]);
      line = picture.find('\n', line + 1);
    }
    out.push_back({row[0][2], row[0][3], row[2][2], row[2][3]});
  }
  return out;
}

TEST_F(PageLayout, AWholeNoteTiedAcrossASystemBreakIsDrawnInBothSystems) {
  ScoreBuilder b;
  b.Measures(4).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  ClefRecord clef{};
  KeyRecord key{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  // Quarters, but a whole note from the third beat of the second measure on.
  constexpr int32_t kWhole = (1 * 4 + 2) * kQuarter;
  for (int32_t q = 0; q < 4 * 4; ++q) {
    const int32_t tick = q * kQuarter;
    if (tick == kWhole) b.Note(staff, tick, 67, 4 * kQuarter);
    else if (tick < kWhole || tick >= kWhole + 4 * kQuarter) b.Note(staff, tick, 72, kQuarter);
  }
  (*staff)->staffSize = 72;
  SetResolution(72);
  (*staff)->kindHandlers.UpdateMetrics(staff);  // the vertical layout counts in the staff's spaces
  InitStaffVerticalLayout(staff);
  b.Refresh();
  (*(*b.score())->measureTables[0])[1].barFlagA = 1;  // the second system starts with the third measure
  InitDocumentPageSettings(b.document());
  LayOut(b);
  ScoreHandle score = b.score();
  ASSERT_GE(Systems(score).size(), 2u);
  ASSERT_EQ(2, Systems(score)[0]->endMeasure);
  ASSERT_EQ(2, Systems(score)[1]->firstMeasure);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  const auto systems = Systems(score);
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  const PageSystemStaffEntry& line1 = (*systems[0]->staves)[0];
  const PageSystemStaffEntry& line2 = (*systems[1]->staves)[0];
  auto within = [](float y, const Rect& r) { return y >= r.top && y <= r.bottom + 20; };
  // The half heads (glyph 250): the note's first half ends the first system,
  // its second half opens the next one, left of its quarters.
  std::vector<RecordedGlyph> halves, quarters2;
  for (const RecordedGlyph& g : RecordedGlyphs(picture)) {
    if (g.code == 250) halves.push_back(g);
    if (g.code == 207 && within(g.y, line2.viewRect)) quarters2.push_back(g);
  }
  ASSERT_EQ(2u, halves.size());
  ASSERT_EQ(6u, quarters2.size());
  EXPECT_TRUE(within(halves[0].y, line1.viewRect));
  EXPECT_TRUE(within(halves[1].y, line2.viewRect));
  EXPECT_FLOAT_EQ(halves[0].y - line1.viewRect.top, halves[1].y - line2.viewRect.top);  // the same pitch
  EXPECT_GE(halves[1].x, systems[1]->viewRect.left);
  for (const RecordedGlyph& q : quarters2) EXPECT_LT(halves[1].x, q.x);
  // Two tie halves, one per system: from the head to the first system's end,
  // from the next system's start to the continuing head.
  const auto ties = RecordedTies(picture);
  ASSERT_EQ(2u, ties.size());
  EXPECT_GT(ties[0].x1, halves[0].x);
  EXPECT_NEAR(systems[0]->viewRect.right, ties[0].x2, 1);
  EXPECT_TRUE(within(ties[0].y1, line1.viewRect));
  EXPECT_NEAR(systems[1]->viewRect.left, ties[1].x1, 1);
  EXPECT_GT(ties[1].x2, halves[1].x);
  for (const RecordedGlyph& q : quarters2) EXPECT_LT(ties[1].x2, q.x);
  EXPECT_TRUE(within(ties[1].y1, line2.viewRect));
  EXPECT_NEAR(ties[0].y1 - line1.viewRect.top, ties[1].y1 - line2.viewRect.top, 1);  // whole device units
  // Reviewed (page-tie-across-systems-300dpi): the half note at the first
  // system's end tied off to its right edge, its second half opening the
  // next system tied in from the header.
  GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
  ASSERT_NE(nullptr, port);
  DrawPage(b.document(), 1, 1, GetScorePageCount(score));
  EXPECT_TRUE(MatchesReference("page-tie-across-systems-300dpi", port, 0.002, 64));
  DisposeGWorld(port);
}

// Changes at the first measure of a system: the system's header shows the
// new clef and key once, the previous system ends with their courtesy signs,
// and those stay inside the printable width.
TEST_F(PageLayout, ChangesAtASystemStartShowOnceWithTheirCourtesyInsideThePage) {
  // The change areas measured with the music font, as the program measures them.
  ScopedScoreEngraving widths({.MusicGlyphWidth =
                                   [](StaffHandle staff, uint8_t glyph) {
                                     GraphicsPort* saved = UseSharedOffscreenPort();
                                     SetStaffMusicFont(staff, (*staff)->staffSize);
                                     const int32_t width = MusicGlyphWidth(glyph);
                                     SetGWorld(saved);
                                     return width;
                                   },
                               .TimeSignatureTextWidth = EngravingNotationTable().Get().TimeSignatureTextWidth});
  struct Case {
    const char* what;
    uint32_t flags;     // what changes at the third measure
    size_t courtesy;    // glyphs announced right of the first system
    int32_t clefAfter;  // the clef glyph of the second system
  } cases[] = {
      {"clef, key and time", kClefChangeShown | kKeyChangeShown | kTimeChangeShown, 6, 63},  // clef, 3 sharps, 3 and 4
      {"time alone", kTimeChangeShown, 2, 38},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    b.Measures(4).Signature(0, 4, 4).Signature(2, 3, 4);
    StaffHandle staff = b.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeKeySignature(0, 0, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 7, 0, -1);
    if (c.flags & kKeyChangeShown) MakeKeySignature(3, 0, &key);
    if (c.flags & kClefChangeShown) MakeClef(2, &clef);
    StoreAttributeChange(staff, 2, &key, &clef, c.flags, c.flags, -1);
    for (int32_t q = 0; q < 8; ++q) b.Note(staff, q * kQuarter, 72, kQuarter);
    for (int32_t q = 8; q < 14; ++q) b.Note(staff, q * kQuarter, c.clefAfter == 63 ? 48 : 72, kQuarter);
    (*staff)->staffSize = 72;
    SetResolution(72);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    InitStaffVerticalLayout(staff);
    b.Refresh();
    (*(*b.score())->measureTables[0])[1].barFlagA = 1;  // the second system starts with the third measure
    InitDocumentPageSettings(b.document());
    LayOut(b);
    ScoreHandle score = b.score();
    ASSERT_GE(Systems(score).size(), 2u);
    ASSERT_EQ(2, Systems(score)[1]->firstMeasure);
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = 300;
    RelayoutPageView(b.document(), false);
    const auto systems = Systems(score);
    PageRecord* page = GetScorePage(score, 0);
    const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                              [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
    const Rect& line1 = (*systems[0]->staves)[0].viewRect;
    const Rect& line2 = (*systems[1]->staves)[0].viewRect;
    auto within = [](float y, const Rect& r) { return y >= r.top - 40 && y <= r.bottom + 40; };
    // Glyph widths as the page draws them.
    const int16_t savedResolution = GetResolution();
    SetResolution(static_cast<int16_t>(GetViewResolution(score) * b.document()->pageSettings[0].scale));
    GraphicsPort* savedPort = UseSharedOffscreenPort();
    SetStaffMusicFont(staff, (*staff)->staffSize);
    std::vector<RecordedGlyph> clefs1, clefs2, courtesy;
    float courtesyRight = 0;
    for (const RecordedGlyph& g : RecordedGlyphs(picture)) {
      const bool isClef = g.code == 38 || g.code == 63;
      if (within(g.y, line1) && g.x >= systems[0]->viewRect.right) {
        courtesy.push_back(g);
        courtesyRight = std::max(courtesyRight, g.x + MusicGlyphWidth(static_cast<int16_t>(g.code)));
      }
      if (isClef && within(g.y, line1)) clefs1.push_back(g);
      if (isClef && within(g.y, line2)) clefs2.push_back(g);
    }
    SetGWorld(savedPort);
    SetResolution(savedResolution);
    // The first system's treble clef, then a changed clef announced once.
    ASSERT_EQ(c.clefAfter == 63 ? 2u : 1u, clefs1.size());
    EXPECT_EQ(38, clefs1[0].code);
    if (clefs1.size() > 1) {
      EXPECT_EQ(63, clefs1[1].code);
      EXPECT_GE(clefs1[1].x, systems[0]->viewRect.right);
    }
    EXPECT_EQ(c.courtesy, courtesy.size());
    // Whole, inside the room kept for them (their staff lines and clip), and on the paper's printable part.
    const float kept = (*(*score)->measureTables[3])[2].courtesyReserve * GetPageViewFactor(b.document());
    EXPECT_GT(kept, 0);
    EXPECT_LE(courtesyRight, systems[0]->viewRect.right + kept);
    EXPECT_LE(courtesyRight, page->printableWindow.right);
    // A time signature alone starts after its own lead, not after a clef's space.
    if (c.courtesy == 2) {
      const int16_t resolution = GetResolution();
      SetResolution(static_cast<int16_t>(GetViewResolution(score) * b.document()->pageSettings[0].scale));
      SelectScoreFormat(score);
      const float lead = static_cast<float>(ScaleToResolution(TimeSignatureSpaceBefore()));
      SetResolution(resolution);
      EXPECT_NEAR(systems[0]->viewRect.right + lead, courtesy[0].x, 2.0f);
    }
    // The second system shows its clef once, in its header.
    ASSERT_EQ(1u, clefs2.size());
    EXPECT_EQ(c.clefAfter, clefs2[0].code);
  }
}

// Slurs on a page: one arc from head to head inside a system, the ends at
// their notes as the measures are drawn (stretched to the system's width);
// a slur into the next system ends at the first system's edge and goes on
// from the second system's start to its note.
TEST_F(PageLayout, SlursRunFromHeadToHeadAndSplitAtTheSystemBreak) {
  ScoreBuilder b;
  b.Measures(4).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  ClefRecord clef{};
  KeyRecord key{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  for (int32_t q = 0; q < 4 * 4; ++q) b.Note(staff, q * kQuarter, 72, kQuarter);
  (*staff)->staffSize = 72;
  SetResolution(72);
  (*staff)->kindHandlers.UpdateMetrics(staff);
  InitStaffVerticalLayout(staff);
  b.Refresh();
  (*(*b.score())->measureTables[0])[1].barFlagA = 1;  // the second system starts with the third measure
  struct Slur {
    int32_t from, to;
  };
  const Slur slurs[] = {{0, 2}, {6, 9}};
  for (const Slur& sl : slurs) {
    ASSERT_NE(0, ConnectElements(staff, sl.from, staff, sl.to, kLinkSlur));
    AutoShapeSlur(staff, sl.from, true, true);
  }
  InitDocumentPageSettings(b.document());
  LayOut(b);
  ScoreHandle score = b.score();
  ASSERT_GE(Systems(score).size(), 2u);
  ASSERT_EQ(2, Systems(score)[1]->firstMeasure);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  const auto systems = Systems(score);
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  std::vector<RecordedGlyph> heads;
  for (const RecordedGlyph& g : RecordedGlyphs(picture))
    if (g.code == 207) heads.push_back(g);
  ASSERT_EQ(16u, heads.size());
  // A space and a head at the page's 300 dpi (a staff size of 72 spaces its lines 6 points apart).
  const float space = 6 * 300 / 72.0f, head = (*staff)->headWidthOut * 300 / 72.0f;
  const auto ties = RecordedTies(picture);
  ASSERT_EQ(3u, ties.size());
  // The slur inside the first system: from its first head to its third.
  EXPECT_NEAR(heads[0].x + head / 2, ties[0].x1, space);
  EXPECT_NEAR(heads[2].x + head / 2, ties[0].x2, space);
  EXPECT_NEAR(heads[0].y, ties[0].y1, 2 * space);
  EXPECT_LT(ties[0].y1, heads[0].y);  // above, as asked
  // The slur across the break: to the first system's edge, then on.
  EXPECT_NEAR(heads[6].x + head / 2, ties[1].x1, space);
  EXPECT_NEAR(systems[0]->viewRect.right, ties[1].x2, space);
  EXPECT_NEAR(systems[1]->viewRect.left, ties[2].x1, 2 * space);
  EXPECT_LT(ties[2].x1, heads[8].x);
  EXPECT_NEAR(heads[9].x + head / 2, ties[2].x2, space);
  EXPECT_NEAR(heads[9].y, ties[2].y2, 2 * space);
}

// A slur over a system break shaped over its whole length (as a file's
// long slur is): each part is shaped again for the length it is drawn, so
// neither rises far off the staff however high the whole one bends.
TEST_F(PageLayout, ASlurCutAtASystemBreakIsShapedForItsPart) {
  const int16_t heights[] = {-8000, -3000, -500};  // thousandths of a space; up
  for (const int16_t height : heights) {
    SCOPED_TRACE(height);
    ScoreBuilder b;
    b.Measures(4).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeKeySignature(0, 0, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    for (int32_t q = 0; q < 4 * 4; ++q) b.Note(staff, q * kQuarter, 72, kQuarter);
    (*staff)->staffSize = 72;
    SetResolution(72);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    InitStaffVerticalLayout(staff);
    b.Refresh();
    (*(*b.score())->measureTables[0])[1].barFlagA = 1;  // the second system starts with the third measure
    ASSERT_NE(0, ConnectElements(staff, 5, staff, 13, kLinkSlur));
    SetSlurShape(staff, 5, 0, -4, 500, height, 0, -4);
    InitDocumentPageSettings(b.document());
    LayOut(b);
    ScoreHandle score = b.score();
    ASSERT_GE(Systems(score).size(), 2u);
    ASSERT_EQ(2, Systems(score)[1]->firstMeasure);
    (*score)->scoreViewMode = 2;
    (*score)->pageViewResolution = 300;
    RelayoutPageView(b.document(), false);
    PageRecord* page = GetScorePage(score, 0);
    const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                              [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
    // Each curve's start, middle and end: the anchors of its outline's first three rows.
    struct Curve {
      float x[3], y[3];
    };
    std::vector<Curve> curves;
    for (size_t at = 0; (at = picture.find("\nSHAPE ", at)) != std::string::npos; ++at) {
      Curve c{};
      size_t line = picture.find('\n', at + 1);
      for (int r = 0; r < 3 && line != std::string::npos; ++r) {
        float v[6] = {};
        std::sscanf(picture.c_str() + line + 1, "%f %f %f %f %f %f", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5]);
        c.x[r] = v[2], c.y[r] = v[3];
        line = picture.find('\n', line + 1);
      }
      curves.push_back(c);
    }
    ASSERT_EQ(2u, curves.size());
    const float space = 6 * 300 / 72.0f;
    const auto systems = Systems(score);
    EXPECT_NEAR(systems[0]->viewRect.right, curves[0].x[2], space);
    EXPECT_LT(curves[1].x[0], systems[1]->viewRect.left + 2 * space);
    for (const Curve& c : curves) {
      const float bend = c.y[1] - (c.y[0] + c.y[2]) / 2;
      EXPECT_LT(bend, -space / 4);  // still bent, upwards as asked
      EXPECT_GT(bend, -2.5f * space);
    }
  }
}

// Beam links (as an imported beam over a rest gets) drawn on a page: one
// inside a system from stem to stem; one over the system break as two
// halves, to the first system's end and from the next one's start, each
// in its own system with its own note's stem.
TEST_F(PageLayout, BeamLinksRunFromStemToStemAndSplitAtTheSystemBreak) {
  ScoreBuilder b;
  b.Measures(4).Signature(0, 4, 4);
  StaffHandle staff = b.AddStaff();
  ClefRecord clef{};
  KeyRecord key{};
  MakeKeySignature(0, 0, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  for (int32_t q = 0; q < 4 * 4; ++q) b.Note(staff, q * kQuarter, 72, kQuarter);
  (*staff)->staffSize = 72;
  SetResolution(72);
  (*staff)->kindHandlers.UpdateMetrics(staff);
  InitStaffVerticalLayout(staff);
  b.Refresh();
  (*(*b.score())->measureTables[0])[1].barFlagA = 1;  // the second system starts with the third measure
  struct Link {
    int32_t from, to;
  };
  const Link links[] = {{4, 5}, {7, 8}};
  for (const Link& l : links) {
    for (int32_t i : {l.from, l.to}) GetStaffSymbol(staff, i)->flags &= ~(kBeamedToNext | kStemDown);
    ASSERT_NE(0, ConnectElements(staff, l.from, staff, l.to, kLinkTie));
    TieBlock block{};
    ASSERT_TRUE(GetLinkBlock1(staff, l.from, &block));
    block.shape[1] = 1;
    SetLinkBlock1(staff, l.from, &block);
  }
  InitDocumentPageSettings(b.document());
  LayOut(b);
  ScoreHandle score = b.score();
  ASSERT_GE(Systems(score).size(), 2u);
  ASSERT_EQ(2, Systems(score)[1]->firstMeasure);
  (*score)->scoreViewMode = 2;
  (*score)->pageViewResolution = 300;
  RelayoutPageView(b.document(), false);
  const auto systems = Systems(score);
  PageRecord* page = GetScorePage(score, 0);
  const std::string picture = RecordDrawing(page->paperWindow.right, page->paperWindow.bottom,
                                            [&] { DrawPage(b.document(), 1, 1, GetScorePageCount(score)); });
  std::vector<RecordedGlyph> heads;
  for (const RecordedGlyph& g : RecordedGlyphs(picture))
    if (g.code == 207) heads.push_back(g);
  ASSERT_EQ(16u, heads.size());
  const float space = 6 * 300 / 72.0f, head = (*staff)->headWidthOut * 300 / 72.0f;
  const Rect line1 = (*systems[0]->staves)[0].viewRect, line2 = (*systems[1]->staves)[0].viewRect;
  // Beam strokes: the slanted or level lines shorter than a measure (the
  // staff lines run the system's width); stems: the upright lines above a
  // linked note's head.
  const float measure = (systems[0]->viewRect.right - systems[0]->viewRect.left) / 3.0f;
  std::vector<RecordedLine> strokes, stems;
  for (const RecordedLine& l : RecordedLines(picture)) {
    if (l.x1 == l.x2) stems.push_back(l);
    else if (std::fabs(l.x2 - l.x1) < measure) strokes.push_back(l);
  }
  // A stroke belongs to the system on its side of the middle between the two.
  const float between = (line1.bottom + line2.top) / 2.0f;
  auto strokesIn = [&](bool upper) {
    std::vector<RecordedLine> out;
    for (const RecordedLine& l : strokes)
      if ((l.y1 < between) == upper) out.push_back(l);
    std::sort(out.begin(), out.end(), [](const RecordedLine& a, const RecordedLine& c) { return a.x1 < c.x1; });
    return out;
  };
  auto stemAt = [&](const RecordedGlyph& h) {
    return std::any_of(stems.begin(), stems.end(), [&](const RecordedLine& l) {
      return l.x1 >= h.x - space && l.x1 <= h.x + head + space && std::min(l.y1, l.y2) < h.y - 2 * space &&
             std::max(l.y1, l.y2) >= h.y - space;
    });
  };
  // Every stroke in one system: none reaches past the system it starts in.
  for (const RecordedLine& l : strokes) {
    const Rect& own = l.y1 < between ? systems[0]->viewRect : systems[1]->viewRect;
    EXPECT_GE(std::min(l.x1, l.x2), own.left - 1);
    EXPECT_LE(std::max(l.x1, l.x2), own.right + 1);
  }
  const auto first = strokesIn(true), second = strokesIn(false);
  // Two halves each: the link inside the first system, then its part over the break.
  ASSERT_EQ(4u, first.size());
  EXPECT_NEAR(heads[4].x + head, first[0].x1, space);
  EXPECT_NEAR(heads[5].x + head, first[1].x2, space);
  EXPECT_NEAR(heads[7].x + head, first[2].x1, space);
  EXPECT_NEAR(systems[0]->viewRect.right, first[3].x2, space);
  ASSERT_EQ(2u, second.size());
  EXPECT_NEAR(systems[1]->viewRect.left, second[0].x1, 2 * space);
  EXPECT_NEAR(heads[8].x + head, second[1].x2, space);
  // Above the heads, as the stems point up, and level with their halves over the break.
  for (const RecordedLine& l : first) EXPECT_LT(l.y1, heads[4].y - space);
  for (const RecordedLine& l : second) EXPECT_LT(l.y1, heads[8].y - space);
  EXPECT_NEAR(first[3].y2 - line1.top, second[0].y1 - line2.top, space);
  for (int32_t k : {4, 5, 7, 8}) EXPECT_TRUE(stemAt(heads[static_cast<size_t>(k)])) << k;
}

// The grand staff's first system drawn: the rows between the
// treble's bottom line and the bass's top line (lines found as rows grey
// over most of the system's width), and a staff space, in the port's pixels.
struct StaffGap {
  int32_t top = 0, bottom = 0, left = 0, right = 0;
  float space = 0;
};

StaffGap FirstSystemGap(DocumentRecord* document, GraphicsPort* port) {
  ScoreHandle score = document->currentScore;
  PageRecord* page = GetScorePage(score, 0);
  PageSystemRecord* system = nullptr;
  for (int32_t k = 0; k < CountPageBlocks(page) && !system; ++k)
    if (GetPageBlock(page, k)->kind == kBlockMusicSystem) system = GetPageBlock(page, k);
  StaffGap gap;
  if (!system) return gap;
  gap.left = system->viewRect.left;
  gap.right = system->viewRect.right;
  std::vector<int32_t> lines;  // each line's last row
  bool previous = false;
  // The system's rectangle ends above its last staff's lines: the first ten lines down the page.
  for (int32_t y = system->viewRect.top; y < page->paperWindow.bottom && lines.size() <= 10; ++y) {
    const bool line = InkIn(port, gap.left, y, gap.right, y + 1, 224).count * 10 >= (gap.right - gap.left) * 6;
    if (line && previous) lines.back() = y;
    else if (line) lines.push_back(y);
    previous = line;
  }
  if (lines.size() < 10) {
    ADD_FAILURE() << lines.size() << " lines under the system's top " << system->viewRect.top;
    return gap;
  }
  gap.space = (lines[4] - lines[0]) / 4.0f;
  gap.top = lines[4] + 2;
  gap.bottom = lines[5] - 1;
  return gap;
}

// With the bar lines' columns (ink from one staff to the other) left out,
// whether every two spaces' width keeps an ink-free band of half a space.
bool InkKeepsABandBetween(GraphicsPort* port, const StaffGap& g) {
  const int32_t step = std::max(2, static_cast<int32_t>(2 * g.space));
  auto dark = [&](int32_t x, int32_t y) { return InkIn(port, x, y, x + 1, y + 1).count > 0; };
  std::vector<bool> through(static_cast<size_t>(std::max(g.right - g.left, 0)), false);
  for (int32_t x = g.left; x < g.right; ++x) {
    bool all = true;
    for (int32_t y = g.top; y < g.bottom && all; ++y) all = dark(x, y);
    for (int32_t d = -1; d <= 1; ++d)
      if (all && x + d >= g.left && x + d < g.right) through[static_cast<size_t>(x + d - g.left)] = true;
  }
  for (int32_t x0 = g.left; x0 < g.right; x0 += step) {
    int32_t widest = 0, run = 0;
    for (int32_t y = g.top; y < g.bottom; ++y) {
      bool inked = false;
      for (int32_t x = x0; x < std::min(x0 + step, g.right) && !inked; ++x)
        inked = !through[static_cast<size_t>(x - g.left)] && dark(x, y);
      run = inked ? 0 : run + 1;
      widest = std::max(widest, run);
    }
    if (widest < g.space / 2) return false;
  }
  return true;
}

// Low treble notes and high bass notes with their ledger lines reach into
// the band between the staves: opened, the page view gives the bass the
// room their ink asks for, so the two staves' ink keeps a band of half a
// space, and measuring again asks for no more. Notes inside their staves
// ask for nothing.
TEST_F(PageLayout, StavesStandApartByTheInkBetweenThem) {
  struct Case {
    const char* name;
    int32_t treblePitch, bassPitch;
    bool needsRoom;
  };
  for (const Case c : {Case{"ledger notes meet", 31, 93, true}, Case{"notes inside their staves", 72, 48, false}}) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    MakeGrandStaff(b, 8);
    StaffHandle treble = GetScoreStaff(b.score(), 0), bass = GetScoreStaff(b.score(), 1);
    for (int32_t m = 0; m < 8; ++m) {
      b.Note(treble, (m * 4 + 1) * kQuarter, c.treblePitch, kQuarter);
      b.Note(bass, (m * 4 + 1) * kQuarter, c.bassPitch, kQuarter);
    }
    b.Refresh();
    DocumentRecord* document = b.document();
    ScoreHandle score = b.score();
    PrintInfo info{};
    OpenDocumentPageView(document, &info);
    bool roomGiven = false;
    for (int32_t m = 0; m < 8; ++m) roomGiven |= FindStaffMeasureEvent(bass, kInkRoomEvent, m, m) > 0;
    EXPECT_EQ(c.needsRoom, roomGiven);
    EXPECT_EQ(0, FindStaffMeasureEvent(treble, kInkRoomEvent, 0, 7));  // nothing above the page's first staff
    (*score)->pageViewResolution = 216;  // a few pixels a staff space
    ASSERT_TRUE(ScrollPageViewToPage(document, 0));
    PageRecord* page = GetScorePage(score, 0);
    GraphicsPort* port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
    ASSERT_NE(nullptr, port);
    DrawPage(document, 1, 1, GetScorePageCount(score));
    const StaffGap gap = FirstSystemGap(document, port);
    ASSERT_GT(gap.space, 2.0f);
    EXPECT_TRUE(InkKeepsABandBetween(port, gap));
    DisposeGWorld(port);
    EXPECT_FALSE(MeasureStaffInkRoom(document));
    if (c.needsRoom) {
      // The fixture shows the fault: laid out without the room, the ink meets.
      for (int32_t m = 0; m < 8; ++m)
        if (FindStaffMeasureEvent(bass, kInkRoomEvent, m, m) > 0) SetStaffMeasureEvent(bass, kInkRoomEvent, m, 0);
      LayOutPages(document, &document->pageSettings[0], &info);
      MarkScoreDirty(score, kDirtyAll);
      RefreshDirtyScore(score, kDirtyAll);
      (*score)->pageViewResolution = 216;  // a few pixels a staff space
      ASSERT_TRUE(ScrollPageViewToPage(document, 0));
      page = GetScorePage(score, 0);
      port = NewWhitePort(page->paperWindow.right, page->paperWindow.bottom);
      ASSERT_NE(nullptr, port);
      DrawPage(document, 1, 1, GetScorePageCount(score));
      const StaffGap plain = FirstSystemGap(document, port);
      ASSERT_GT(plain.space, 2.0f);
      EXPECT_LT(plain.bottom - plain.top, gap.bottom - gap.top);
      EXPECT_FALSE(InkKeepsABandBetween(port, plain));
      DisposeGWorld(port);
    }
  }
}

// The first staff's ink under the texts over it, drawn alone (its parity)
// and with the texts only (the other parity): per column, its highest ink
// against the texts' lowest above its top line; the least distance, in pixels.
int32_t LeastDistanceUnderTheTexts(DocumentRecord* document, int32_t* space) {
  ScoreHandle score = document->currentScore;
  PageRecord* page = GetScorePage(score, 0);
  const int16_t w = page->paperWindow.right, h = page->paperWindow.bottom;
  GraphicsPort* ports[2] = {NewWhitePort(w, h), nullptr};
  SetPageStaffParity(0);
  DrawPage(document, 1, 1, GetScorePageCount(score));
  ports[1] = NewWhitePort(w, h);
  SetPageStaffParity(1);
  DrawPage(document, 1, 1, GetScorePageCount(score));
  SetPageStaffParity(-1);
  auto dark = [&](int k, int32_t x, int32_t y) { return InkIn(ports[k], x, y, x + 1, y + 1).count > 0; };
  // The top line: the first row dark over most of the system's width.
  const PageSystemRecord* system = nullptr;
  for (int32_t b = 0; b < CountPageBlocks(page) && !system; ++b)
    if (GetPageBlock(page, b)->kind == kBlockMusicSystem) system = GetPageBlock(page, b);
  int32_t top = -1, next = -1;
  for (int32_t y = 0; system && y < h && next < 0; ++y) {
    int32_t inked = 0;
    for (int32_t x = system->viewRect.left; x < system->viewRect.right; ++x) inked += dark(0, x, y);
    if (inked * 10 < (system->viewRect.right - system->viewRect.left) * 6) continue;
    if (top < 0) top = y;
    else if (y > top + 2) next = y;
  }
  *space = next - top;
  int32_t least = INT32_MAX;
  for (int32_t x = system ? system->viewRect.left : 0; system && top > 0 && x < system->viewRect.right; ++x) {
    int32_t high = -1, low = -1;
    for (int32_t y = 0; y < top - 1; ++y) {
      const bool text = dark(1, x, y);
      if (text) low = y;
      if (!text && dark(0, x, y) && high < 0) high = y;
    }
    if (high >= 0 && low >= 0) least = std::min(least, high - low);
  }
  DisposeGWorld(ports[0]);
  DisposeGWorld(ports[1]);
  return least;
}

// A high note under the title: opened, the page view moves the first system
// down until the note's ledger lines keep clear of the title and composer
// (they do not move with the music); without texts, notes inside the staff
// ask for nothing.
TEST_F(PageLayout, TheFirstSystemKeepsItsInkClearOfTheTextsOverIt) {
  struct Case {
    const char* name;
    bool texts;
    int32_t pitch;
    bool needsRoom;
  };
  for (const Case c :
       {Case{"ledger notes reach the title", true, 108, true}, Case{"no texts, notes inside the staff", false, 72, false}}) {
    SCOPED_TRACE(c.name);
    ScoreBuilder b;
    b.Measures(4).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    ClefRecord clef{};
    KeyRecord key{};
    MakeKeySignature(0, 0, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    for (int32_t q = 0; q < 16; ++q) b.Note(staff, q * kQuarter, q % 4 == 1 ? c.pitch : 72, kQuarter);
    (*staff)->staffSize = 40;
    InitStaffVerticalLayout(staff);
    b.Refresh();
    DocumentRecord* document = b.document();
    InitDocumentPageSettings(document);
    if (c.texts) {
      std::snprintf(document->texts[0].text, sizeof document->texts[0].text, "Lantern Walk Lantern Walk");
      std::snprintf(document->texts[1].text, sizeof document->texts[1].text, "Cavelo Player");
    }
    ScoreHandle score = b.score();
    PrintInfo info{};
    OpenDocumentPageView(document, &info);
    const int32_t room = FindStaffMeasureEvent(staff, kTopRoomEvent, 0, 0);
    EXPECT_EQ(c.needsRoom, room > 0) << room;
    (*score)->pageViewResolution = 144;
    ASSERT_TRUE(ScrollPageViewToPage(document, 0));
    int32_t space = 0;
    const int32_t least = LeastDistanceUnderTheTexts(document, &space);
    ASSERT_GT(space, 3);
    if (least != INT32_MAX) {
      EXPECT_GE(least, space / 2);
    }
    if (c.needsRoom) {
      // The fixture shows the fault: laid out without the room, the ink meets.
      SetStaffMeasureEvent(staff, kTopRoomEvent, 0, 0);
      LayOutPages(document, &document->pageSettings[0], &info);
      MarkScoreDirty(score, kDirtyAll);
      RefreshDirtyScore(score, kDirtyAll);
      (*score)->pageViewResolution = 144;
      ASSERT_TRUE(ScrollPageViewToPage(document, 0));
      EXPECT_LT(LeastDistanceUnderTheTexts(document, &space), 0);
    }
  }
}

// A measure's positions computed again to answer where a tick stands (as a
// page's drawing asks) leave the width factor the layout cut systems from:
// only the spacing of the whole score sets them.
TEST_F(PageLayout, AskingForATicksXLeavesTheMeasuresWidth) {
  ScoreBuilder b;
  MakeGrandStaff(b, 8);
  ScoreHandle score = b.score();
  ResetScoreEngraveSettings(score);
  (*score)->engraveSettings[0] = 1;
  ComputeScoreEngraveSpacingOf(score);
  const uint16_t automatic = GetMeasureWidthFactor(score, 5);
  SetMeasureWidthFactorAt(score, 5, automatic + 111);
  DropEngravePositions(score);
  EXPECT_GT(LoadMeasureEngravePositions(score, 5), 1);
  EXPECT_EQ(automatic + 111, GetMeasureWidthFactor(score, 5));
  ComputeScoreEngraveSpacingOf(score);
  EXPECT_EQ(automatic, GetMeasureWidthFactor(score, 5));
}

}  // namespace
