/*
 * Checks how a chromatic staff turns pitches into rows, one line spacing per semitone from a
 * reference line that carries pitch 36, and ticks into the cells of a measure grid. Every test but
 * the last takes its staff from one shared builder with a fixed frame and spacings, so the
 * expected pixels are plain arithmetic in view and in layout coordinates. Those tests call the
 * staff kind's functions directly or record their drawing as text. The last goes through the
 * handlers installed on the staff and compares a whole sheet with a stored picture.
 */
#include "notation/staff_kinds/chromatic_staff.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "engraving/engraving_test_support.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "notation/staff_kinds/drum_staff.h"
#include "notation/notation_init.h"
#include "score/native/score_format.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/time/measure_table.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;

class ChromaticStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetDefaultScoreFormat(CurrentScoreFormat());
  }
  // One 3/4 measure with pitch 36 on the first beat, a rest on the second and a short pitch 40
  // starting 3000 ticks after the third, deliberately off the grid.
  StaffHandle MakeStaff(ScoreBuilder& b) {
    b.Signature(0, 3, 4).Measures(1);
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 36, kQuarter).Note(staff, kQuarter, -1, kQuarter).Note(staff, 2 * kQuarter + 3000, 40, kQuarter / 4);
    b.Refresh();
    EXPECT_TRUE(RunStaffKindInstaller(staff, kChromaticStaff));
    StaffRecord& s = **staff;
    // Set last, after the refresh and the installer, so that these are the values the tests see.
    // Pitch 36 lies at 20 + 200 = 220 in the view and at 40 + 400 = 440 in the layout, with 4 and
    // 8 pixels a semitone.
    s.frame = Rect{20, 10, 300, 390};
    s.geometry.refLineDistanceOut = 200;
    s.lineSpacingOut = 4.0f;
    s.geometry.layoutFrame = Rect32{.left = 20, .right = 780, .top = 40, .bottom = 600};
    s.geometry.layoutRefLineDistance = 400;
    s.geometry.layoutLineSpacing = 8.0f;
    return staff;
  }
};

TEST_F(ChromaticStaff, PitchesHaveOneRowPerSemitoneAboveTheReferenceLine) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  EXPECT_EQ((*staff)->kind, kChromaticStaff);
  // Pitch 48 is twelve rows up, 48 view pixels or 96 layout pixels; pitch 0 is 36 rows down, 144
  // or 288.
  struct Case {
    int8_t pitch;
    int16_t y, layoutY;
  } cases[] = {{36, 220, 440}, {48, 220 - 48, 440 - 96}, {35, 224, 448}, {0, 220 + 144, 440 + 288}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitch);
    StaffSymbol note = MakeNote(c.pitch, kQuarter);
    uint8_t flags = 0;
    EXPECT_EQ(ChromaticNoteY(staff, 0, 0, &note, &flags), c.y);
    EXPECT_EQ(flags, 2);
    EXPECT_EQ(ChromaticNoteYLayout(staff, 0, 0, &note, &flags), c.layoutY);
  }
}

TEST_F(ChromaticStaff, PointsGiveTheRowsPitchKeptToTheMidiRange) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  // The inverse of the layout rows: y 432 is (440 - 432) / 8 = 1 row above pitch 36. Mode 'c'
  // yields the rest pitch -1 whatever row is hit.
  struct Case {
    int16_t y;
    char mode;
    int16_t pitch;
  } cases[] = {
      {440, 'n', 36}, {432, 'n', 37}, {440 - 8 * 12, 'n', 48}, {440, 'c', -1},
      {-30000, 'n', 127},  // far above the rows: the top pitch, not a wrapped rest
      {30000, 'n', 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.y);
    StaffSymbol symbol = MakeNote(60, kQuarter);
    EXPECT_EQ(ChromaticPointToNote(staff, Point{.v = c.y, .h = 100}, c.mode, &symbol), c.pitch);
    EXPECT_EQ(symbol.pitch, c.pitch);
  }
}

TEST_F(ChromaticStaff, RestsDrawNothingAndHaveNoBounds) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ASSERT_EQ(GetStaffSymbol(staff, 1)->pitch, -1);
  // Four distinct values, so that a write to the rectangle would show: for a rest the call returns
  // 0 and leaves it alone.
  Rect32 bounds{.left = 1, .right = 2, .top = 3, .bottom = 4};
  EXPECT_EQ(GetChromaticSymbolBounds(staff, 1, &bounds), 0);
  EXPECT_EQ(bounds.left, 1);
  EXPECT_EQ(bounds.bottom, 4);
  const std::string picture = RecordDrawing(400, 320, [&] {
    // The result is the index of the next symbol to draw, so a rest at index 1 is still stepped
    // over.
    EXPECT_EQ(DrawChromaticStaffNotes(staff, 100, 0, *(*staff)->symbols, 0, 1, (*staff)->symbolCount, 0, 0, 0), 2);
  });
  EXPECT_EQ(picture.find("FRAME"), std::string::npos) << picture;
}

TEST_F(ChromaticStaff, ANoteBoxFillsTheCellThatHoldsItsTickAndItsBoundsTheNearestCell) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ScoreHandle score = b.score();
  ASSERT_EQ(DrumGridCells(staff, 0), 12);
  const int32_t last = (*staff)->symbolCount - 1;
  // Found by pitch, so the test does not rely on how many symbols the builder stores before the
  // note.
  int32_t note = -1;
  for (int32_t i = 0; i <= last; ++i)
    if (GetStaffSymbol(staff, i)->pitch == 40) note = i;
  ASSERT_GE(note, 0);
  // Tick 2 quarters + 3000: cell 8 holds it (cells of 10080); 8 is also the nearest.
  const int32_t t = GetSymbolTime(staff, note);
  ASSERT_EQ(t, 2 * kQuarter + 3000);
  const double cw = GetBaseMeasureNoteAreaWidth(score, 0) / 12.0;
  Rect32 bounds{};
  ASSERT_EQ(GetChromaticSymbolBounds(staff, note, &bounds), 1);
  const int32_t left0 = static_cast<int32_t>(std::trunc(8 * cw + GetBaseMeasureNotesX(score, 0)));
  // The box starts one pixel inside the cell's left edge, and its right end is counted from the
  // already truncated edge.
  EXPECT_EQ(bounds.left, left0 + 1);
  EXPECT_EQ(bounds.right, static_cast<int32_t>(std::trunc(left0 + cw)));
  // Pitch 40 is four rows above 440, at 408; the box reaches one spacing either way, from 400 to
  // 416.
  EXPECT_EQ(bounds.top, 440 - 4 * 8 - 8);
  EXPECT_EQ(bounds.bottom, 440 - 4 * 8 + 8);
  // 7000 ticks later the nearest cell is the next one.
  GetStaffSymbol(staff, note - 1)->duration += 7000;
  InvalidateSymbolTimes(staff, 0);
  ASSERT_EQ(GetChromaticSymbolBounds(staff, note, &bounds), 1);
  EXPECT_EQ(bounds.left, static_cast<int32_t>(std::trunc(9 * cw + GetBaseMeasureNotesX(score, 0))) + 1);
}

TEST_F(ChromaticStaff, RowsEndEvenWhenTheSpacingIsBelowAPixel) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  for (float spacing : {4.0f, 0.25f, 0.0f}) {
    SCOPED_TRACE(spacing);
    (*staff)->lineSpacingOut = spacing;
    CurrentScoreFormat()->values20[1] = 0;  // no grid lines: rows only
    CurrentScoreFormat()->values20[3] = 0;
    const std::string picture = RecordDrawing(400, 320, [&] {
      const Rect area = (*staff)->frame;
      DrawChromaticStaffLines(staff, &area, area.left, &area, 0, 1);
    });
    const auto lines = RecordedLines(picture);
    const size_t rows = static_cast<size_t>((*staff)->frame.bottom - (*staff)->frame.top);
    EXPECT_LE(lines.size(), rows);
    // The frame is 280 pixels high. A spacing of 4 must give at least 69 lines; 0.25 and 0 must
    // give at least 278 but no more than 280, so the rows advance by a whole pixel and the loop
    // ends.
    EXPECT_GE(lines.size(), spacing >= 1 ? rows / 4 - 1 : rows - 2);
  }
}

}  // namespace

namespace {

// The reviewed sheet: a chromatic staff (C major arpeggio up, a chromatic
// run down, a rest) in two 3/4 measures, above a lyrics-line staff's bar lines.
TEST_F(ChromaticStaff, ReferenceSheet) {
  ScoreBuilder b;
  b.Signature(0, 3, 4).Measures(2);
  StaffHandle staff = b.AddStaff();
  const int32_t eighth = kQuarter / 2;
  const int pitches[] = {36, 40, 43, 48, 47, 46, -1, 45};
  // Six eighths fill a measure, so the rest opens the second one.
  for (int32_t i = 0; i < 8; ++i) b.Note(staff, i * eighth, pitches[i], eighth);
  StaffHandle words = b.AddStaff();
  b.Refresh();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kChromaticStaff));
  ASSERT_TRUE(RunStaffKindInstaller(words, kLyricsLineStaff));
  ScoreHandle score = b.score();
  GraphicsPort* port = NewWhitePort(420, 220);
  ASSERT_NE(port, nullptr);
  SetResolution(144);  // pens of two pixels, so the boxes show
  ForeColorRGB(0, 0, 65535);  // the notes' colour: the staff has none of its own
  StaffRecord& s = **staff;
  s.kindHandlers.UpdateMetrics(staff);
  // Fixed values go in after UpdateMetrics so that they stand. Pitch 36 lies at y 140 and pitch 48
  // at 44, both inside the frame.
  s.frame = Rect{10, 10, 150, 410};
  s.geometry.refLineDistanceOut = 130;
  s.lineSpacingOut = 8.0f;
  const int32_t x0 = GetTimeX(score, 0);
  const int32_t width = GetMeasureWidth(score, 0) + GetMeasureWidth(score, 1);
  // Ends at the second measure's end or at the frame's right edge, whichever comes first.
  const Rect area{10, 10, 150, static_cast<int16_t>(std::min(410, 10 + width))};
  s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
  ForeColorRGB(0, 0, 65535);
  for (int32_t m = 0; m < 2; ++m)
    s.kindHandlers.DrawMeasureFrame(staff, m,
                                    static_cast<int16_t>(10 + GetTimeX(score, GetMeasureStartTime(score, m)) - x0), 0, 1);
  // DrawNotes returns where to go on, so the loop has no increment of its own; each pass takes the
  // measure and its x from the symbol it starts at.
  for (int32_t i = 0; i < (*staff)->symbolCount;) {
    const int32_t m = FindMeasureAtTime(score, GetSymbolTime(staff, i));
    const int16_t mx = static_cast<int16_t>(10 + GetTimeX(score, GetMeasureStartTime(score, m)) - x0);
    i = (*staff)->kindHandlers.DrawNotes(staff, 0, mx, *(*staff)->symbols, 0, i, (*staff)->symbolCount, m, 0, 0);
  }
  StaffRecord& w = **words;
  w.kindHandlers.UpdateMetrics(words);
  // Same left and right as the staff above, so the bar lines of both fall at the same x.
  w.frame = Rect{170, 10, 210, 410};
  ForeColorRGB(0, 0, 0);
  for (int32_t m = 0; m < 2; ++m)
    w.kindHandlers.DrawMeasureFrame(words, m,
                                    static_cast<int16_t>(10 + GetTimeX(score, GetMeasureStartTime(score, m)) - x0), 0, 1);
  EXPECT_TRUE(MatchesReference("chromatic-lyrics-sheet", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
