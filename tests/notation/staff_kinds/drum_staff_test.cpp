#include "notation/staff_kinds/drum_staff.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "notation/staff_kinds/chromatic_staff.h"
#include "notation/format_fields.h"
#include "notation/notation_init.h"
#include "notation/notes/draw_queue.h"
#include "score/native/score_format.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kQuarter = 40320;
constexpr int32_t kCell = kDrumEventTicks;

class DrumStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetDefaultScoreFormat(CurrentScoreFormat());
  }
  StaffHandle MakeStaff(ScoreBuilder& b, int32_t measures = 2) {
    b.Measures(measures);
    StaffHandle staff = b.AddStaff();
    EXPECT_TRUE(RunStaffKindInstaller(staff, kDrumStaff));
    ClearStaffSymbols(staff);
    b.Refresh();
    return staff;
  }
  static StaffSymbol Event() { return MakeNote(38, kQuarter); }
  static StaffSymbol Rest(int32_t duration) { return MakeNote(-1, duration); }
  // (pitch, start, duration) of every symbol.
  struct Item {
    int32_t pitch, start, duration;
    bool operator==(const Item&) const = default;
  };
  static std::vector<Item> Items(StaffHandle staff) {
    std::vector<Item> out;
    for (int32_t i = 0; i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      out.push_back({s->pitch, GetSymbolTime(staff, i), static_cast<int32_t>(s->duration)});
    }
    return out;
  }
};

TEST_F(DrumStaff, InstallerSetsTheKindsSlotsAndFields) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  const StaffRecord& s = **staff;
  EXPECT_EQ(s.kind, kDrumStaff);
  EXPECT_EQ(s.notifyChanges, 0);
  EXPECT_EQ(s.geometry.heightInSpaces, 1);
  EXPECT_EQ(s.noteColorIndex, 210);
  EXPECT_EQ(s.kindHandlers.DrawNotes, DrawDrumStaffNotes);
  EXPECT_EQ(s.kindHandlers.GetStaffSymbolBounds, GetDrumSymbolBounds);
  EXPECT_EQ(s.drumSubdivisions, 4);
}

TEST_F(DrumStaff, EventsAndRestsAreStoredOnTheGrid) {
  struct Case {
    int32_t pitch, tick, duration;
    int32_t start;
  } cases[] = {
      {38, 5000, kQuarter, 2520},  // an event: rounded down, one cell long
      {38, 2519, 7, 0},
      {38, 3 * kCell, kCell, 3 * kCell},
      {-1, 3 * kCell, 3000, 0},      // a rest goes just before the grid point
      {-1, 5 * kCell + 9, 1000, 0},  // merged with the rest that holds it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.tick);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    // An event at the end of measure 0 keeps the rests inside it.
    StaffSymbol late = Event();
    ASSERT_GE(AjouteEvenementBatterie(staff, &late, 40 * kCell), 0);
    StaffSymbol symbol = MakeNote(c.pitch, c.duration);
    const int32_t index = AjouteEvenementBatterie(staff, &symbol, c.tick);
    ASSERT_GE(index, 0);
    const StaffSymbol* stored = GetStaffSymbol(staff, index);
    EXPECT_EQ(stored->pitch, c.pitch < 0 ? -1 : 0);
    if (c.pitch >= 0) {
      EXPECT_EQ(static_cast<int32_t>(stored->duration), kCell);
    }
    EXPECT_EQ(GetSymbolTime(staff, index), c.start);
    int32_t t = 0;
    for (const Item& item : Items(staff)) {
      EXPECT_EQ(item.start, t);
      EXPECT_EQ(item.start % kCell, 0);
      EXPECT_EQ(item.duration % kCell, 0);
      t += item.duration;
    }
  }
}

TEST_F(DrumStaff, ARestAtTheStartLandsAtTickZero) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  StaffSymbol event = Event();
  ASSERT_GE(AjouteEvenementBatterie(staff, &event, 4 * kCell), 0);
  StaffSymbol rest = Rest(kCell);
  const int32_t index = AjouteEvenementBatterie(staff, &rest, 100);
  ASSERT_GE(index, 0);
  EXPECT_EQ(GetSymbolTime(staff, index), 0);
  for (const Item& item : Items(staff)) EXPECT_GE(item.start, 0);
}

TEST_F(DrumStaff, AStaffOfAnotherKindIsLeftAlone) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, kQuarter).Refresh();
  const int32_t before = (*staff)->symbolCount;
  StaffSymbol event = Event();
  EXPECT_EQ(AjouteEvenementBatterie(staff, &event, 0), -1);
  EXPECT_EQ((*staff)->symbolCount, before);
}

TEST_F(DrumStaff, RestsAreSplitAtBarsMergedInsideMeasuresAndTrailingOnesDropped) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, 3);
  const int32_t bar = GetMeasureStartTime(b.score(), 1);
  // A rest from mid-measure 0 across the bar, then an event in measure 2.
  StaffSymbol symbols[] = {Event(), Rest(bar - kCell + kQuarter), Event()};
  symbols[0].duration = kCell;
  symbols[2].duration = kCell;
  ClearStaffSymbols(staff);
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(InsertStaffSymbol(staff, i), i);
    *GetStaffSymbol(staff, i) = symbols[i];
  }
  InvalidateSymbolTimes(staff, 0);
  ASSERT_TRUE(NormalizeDrumStaff(staff, 0, 0));
  const std::vector<Item> split{{38, 0, kCell}, {-1, kCell, bar - kCell}, {-1, bar, kQuarter}, {38, bar + kQuarter, kCell}};
  EXPECT_EQ(Items(staff), split);

  // Two rests inside one measure become one.
  ClearStaffSymbols(staff);
  const int32_t lengths[] = {kCell, kCell, 2 * kCell};
  for (int32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(InsertStaffSymbol(staff, i), i);
    *GetStaffSymbol(staff, i) = i == 0 ? Event() : Rest(lengths[i]);
    GetStaffSymbol(staff, i)->duration = static_cast<uint32_t>(lengths[i]);
  }
  ASSERT_EQ(InsertStaffSymbol(staff, 3), 3);
  *GetStaffSymbol(staff, 3) = Event();
  GetStaffSymbol(staff, 3)->duration = kCell;
  InvalidateSymbolTimes(staff, 0);
  ASSERT_TRUE(NormalizeDrumStaff(staff, 0, 0));
  const std::vector<Item> merged{{38, 0, kCell}, {-1, kCell, 3 * kCell}, {38, 4 * kCell, kCell}};
  EXPECT_EQ(Items(staff), merged);

  // Rests that start measures at the end go; the last symbol always stays.
  ClearStaffSymbols(staff);
  ASSERT_EQ(InsertStaffSymbol(staff, 0), 0);
  *GetStaffSymbol(staff, 0) = Rest(bar);
  ASSERT_EQ(InsertStaffSymbol(staff, 1), 1);
  *GetStaffSymbol(staff, 1) = Rest(bar);
  InvalidateSymbolTimes(staff, 0);
  ASSERT_TRUE(NormalizeDrumStaff(staff, 0, 0));
  EXPECT_EQ(Items(staff), (std::vector<Item>{{-1, 0, bar}}));
}

TEST_F(DrumStaff, ChordMemberBitsAreCleared) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  for (int32_t i = 0; i < 2; ++i) {
    ASSERT_EQ(InsertStaffSymbol(staff, i), i);
    *GetStaffSymbol(staff, i) = Event();
    GetStaffSymbol(staff, i)->duration = kCell;
  }
  GetStaffSymbol(staff, 0)->flags |= chordNext;
  InvalidateSymbolTimes(staff, 0);
  ASSERT_TRUE(NormalizeDrumStaff(staff, 0, 0));
  EXPECT_EQ(GetStaffSymbol(staff, 0)->flags & chordNext, 0);
  EXPECT_EQ(GetSymbolTime(staff, 1), kCell);
}

TEST_F(DrumStaff, GridCellsCountSubdivisionsTimesBeatsAndNeverZero) {
  struct Case {
    int16_t staffDefault;
    int8_t clefLine;  // 0: no override
    int32_t numerator, denominator;
    int32_t cells;
  } cases[] = {
      {4, 0, 3, 4, 12},
      {4, 0, 4, 4, 16},
      {4, 3, 4, 4, 12},  // the measure's attribute record wins
      {0, 0, 4, 4, 1},   // nothing to count: one cell, never a division by zero
      {4, -2, 4, 4, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.cells);
    ScoreBuilder b;
    b.Signature(0, c.numerator, c.denominator);
    StaffHandle staff = MakeStaff(b, 1);
    (*staff)->drumSubdivisions = c.staffDefault;
    if (c.clefLine != 0) {
      KeyRecord key{};
      ClefRecord clef{};
      clef.clefKind = 1;
      clef.clefLine = c.clefLine;
      ASSERT_TRUE(StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1));
      (*staff)->attrCacheMeasure = 65535;
    }
    EXPECT_EQ(DrumGridCells(staff, 0), c.cells);
  }
}

TEST_F(DrumStaff, PointToNoteAnswersARestOnlyInRestMode) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  StaffSymbol symbol = MakeNote(60, kQuarter);
  EXPECT_EQ(DrumPointToNote(staff, Point{10, 10}, 'c', &symbol), -1);
  EXPECT_EQ(symbol.pitch, -1);
  EXPECT_EQ(DrumPointToNote(staff, Point{10, 10}, 'n', &symbol), 0);
  EXPECT_EQ(symbol.pitch, 0);
}

// Vertical lines of a recorded drawing.
int32_t VerticalLines(const std::string& picture) {
  int32_t n = 0;
  for (const RecordedLine& l : RecordedLines(picture))
    if (l.x1 == l.x2 && l.y1 != l.y2) ++n;
  return n;
}

TEST_F(DrumStaff, GridAndBarLinesFollowTheirWidths) {
  struct Case {
    int16_t grid, beat, bar;
    int32_t linesPerMeasure;  // 3/4 with 4 subdivisions: 12 cells, 3 on beats
  } cases[] = {{2, 6, 6, 12}, {0, 6, 6, 3}, {2, 0, 6, 9}, {0, 0, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.linesPerMeasure);
    ScoreBuilder b;
    b.Signature(0, 3, 4);
    StaffHandle staff = MakeStaff(b, 1);
    ScoreFormatRecord& f = *CurrentScoreFormat();
    f.values20[1] = c.beat;
    f.values20[2] = c.bar;
    f.values20[3] = c.grid;
    ASSERT_EQ(DrumGridLineWidth(), c.grid);
    StaffDrawing d;
    d.width = 2000;
    d.measures = 0;
    const std::string lines = RecordStaffThroughSlots(staff, d);
    EXPECT_EQ(VerticalLines(lines), c.linesPerMeasure);
  }
}

TEST_F(DrumStaff, BarLineWidthZeroDrawsNoBarLine) {
  for (int16_t bar : {int16_t{6}, int16_t{0}}) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, 1);
    CurrentScoreFormat()->values20[2] = bar;
    const std::string frame = RecordDrawing(400, 200, [&] {
      (*staff)->frame = Rect{20, 10, 190, 390};
      (*staff)->kindHandlers.UpdateMetrics(staff);
      DrawDrumMeasureFrame(staff, 0, 100, 0, 1);
    });
    EXPECT_EQ(VerticalLines(frame), bar == 0 ? 0 : 1);
  }
}

}  // namespace

namespace {

// The grey zones of a measure frame would otherwise colour a staff's notes
// drawn next in the current foreground.
TEST_F(DrumStaff, MeasureFramesKeepTheForegroundColour) {
  using Frame = int16_t (*)(StaffHandle, int32_t, int16_t, int32_t, uint8_t);
  const Frame frames[] = {DrawDrumMeasureFrame, DrawChromaticMeasureFrame};
  for (Frame frame : frames) {
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, 1);
    RGBColor after{};
    GraphicsPort* port = NewWhitePort(400, 200);
    ASSERT_NE(port, nullptr);
    (*staff)->frame = Rect{20, 10, 190, 390};
    (*staff)->kindHandlers.UpdateMetrics(staff);
    SetGWorld(port);
    ForeColorRGB(0, 0, 65535);
    frame(staff, 0, 100, 0, 1);
    GetForeColor(&after);
    DisposeGWorld(port);
    EXPECT_EQ(after.red, 0);
    EXPECT_EQ(after.blue, 65535);
  }
}

}  // namespace

namespace {

// Pixels of a port within a few levels of a colour.
int32_t PixelsOfColour(GraphicsPort* port, const RGBColor& c) {
  int32_t n = 0;
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = 0; x < port->BufferWidth; ++x) {
      uint32_t w;
      std::memcpy(&w, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
      const int r = (w >> 16) & 255, g = (w >> 8) & 255, b = w & 255;
      n += std::abs(r - (c.red >> 8)) <= 12 && std::abs(g - (c.green >> 8)) <= 12 && std::abs(b - (c.blue >> 8)) <= 12;
    }
  return n;
}

// A drum or chromatic note is drawn in the highlight colour when it is
// highlighted, else in its own colour, else in the staff's note colour.
TEST_F(DrumStaff, NotesTakeTheHighlightTheirOwnOrTheStaffsColour) {
  constexpr uint16_t kOwn = 60;
  constexpr uint16_t kHighlighted = 1u << 10;
  struct Case {
    uint16_t flags, own;
  } cases[] = {{0, 0}, {0, kOwn}, {kHighlighted, kOwn}};
  for (uint32_t kind : {kDrumStaff, kChromaticStaff})
    for (const Case& c : cases) {
      SCOPED_TRACE(std::to_string(kind) + " flags " + std::to_string(c.flags) + " own " + std::to_string(c.own));
      ScoreBuilder b;
      b.Measures(1);
      StaffHandle staff = b.AddStaff();
      b.Note(staff, 0, 40, kQuarter);
      b.Refresh();
      ASSERT_TRUE(RunStaffKindInstaller(staff, kind));
      int32_t note = -1;
      for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
        if (GetStaffSymbol(staff, i)->pitch >= 0) note = i;
      ASSERT_GE(note, 0);
      GetStaffSymbol(staff, note)->colourIndex = c.own;
      GetStaffSymbol(staff, note)->flags |= c.flags;
      const int32_t staffColour = (*staff)->noteColorIndex > 0 ? (*staff)->noteColorIndex : (*staff)->geometry.colorIndex;
      const int32_t expected = c.flags ? GetSymbolHighlightColour() : c.own ? c.own : staffColour;
      RGBColor want{}, staffRgb{};
      GetIndexedColor(expected, &want);
      GetIndexedColor(staffColour, &staffRgb);
      GraphicsPort* port = NewWhitePort(400, 200);
      ASSERT_NE(port, nullptr);
      SetResolution(144);  // pens of two pixels and more, their middles in the pen's own colour
      StaffRecord& s = **staff;
      s.frame = Rect{20, 10, 190, 390};
      s.kindHandlers.UpdateMetrics(staff);
      for (int32_t i = 0; i < s.symbolCount;) i = s.kindHandlers.DrawNotes(staff, 0, 100, *s.symbols, 0, i, s.symbolCount, 0, 0, 0);
      EXPECT_GT(PixelsOfColour(port, want), 0);
      if (expected != staffColour) {
        EXPECT_EQ(PixelsOfColour(port, staffRgb), 0);
      }
      DisposeGWorld(port);
    }
}

}  // namespace

namespace {

// Pixels of a port right of a column that are not white.
int32_t InkRightOf(GraphicsPort* port, int32_t column) {
  int32_t n = 0;
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    for (int32_t x = column + 1; x < port->BufferWidth; ++x) {
      uint32_t w;
      std::memcpy(&w, port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
      n += (w & 0xFFFFFF) != 0xFFFFFF;
    }
  return n;
}

// A system's closing bar is the next measure's frame, and the next
// measure's first event comes with it: on a page they stand at the staff's
// right end, and nothing of them may reach past it towards the paper's edge.
TEST_F(DrumStaff, NothingIsDrawnPastTheStaffsRightEnd) {
  ScoreBuilder b;
  b.Measures(2);
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 4 * kQuarter, 38, kQuarter);
  b.Refresh();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kDrumStaff));
  int32_t event = -1;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetStaffSymbol(staff, i)->pitch >= 0) event = i;
  ASSERT_GE(event, 0);
  constexpr int16_t kRight = 200;
  struct Case {
    const char* what;
    int16_t x;  // where the measure frame or the event is drawn
    bool inside;
  } cases[] = {{"inside the staff", 100, true}, {"at the staff's end", kRight, false},
               {"a pixel short of it", kRight - 1, false}, {"past it", kRight + 30, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    GraphicsPort* port = NewWhitePort(400, 200);
    ASSERT_NE(port, nullptr);
    StaffRecord& s = **staff;
    s.frame = Rect{20, 10, 190, kRight};
    s.kindHandlers.UpdateMetrics(staff);
    // The page draws a frame at the staff's end at most; an event may come later.
    if (c.x <= kRight) DrawDrumMeasureFrame(staff, 1, c.x, 0, 1);
    s.kindHandlers.DrawNotes(staff, c.x, -32768, *s.symbols, 0, event, s.symbolCount, 1, 0, 0);
    // The closing bar line itself stands on the end, its pen at most a few pixels wide.
    EXPECT_EQ(0, InkRightOf(port, kRight + 4));
    if (c.inside) {
      EXPECT_GT(InkRightOf(port, c.x + 4), 0);  // the zone and the event are drawn
    }
    DisposeGWorld(port);
  }
}

}  // namespace
