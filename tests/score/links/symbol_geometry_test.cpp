#include "score/links/symbol_geometry.h"

#include <gtest/gtest.h>

#include <vector>

#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t Q = 40320;
constexpr int32_t E = Q / 2;
constexpr int32_t W = 161280;

struct Sym {
  int32_t pitch;
  int32_t duration;
  uint16_t flags = 0;
};

// Writes the symbols as given, without the padding that insertion adds.
void SetSymbols(StaffHandle staff, const std::vector<Sym>& symbols) {
  ClearStaffSymbols(staff);
  for (size_t i = 0; i < symbols.size(); ++i) {
    ASSERT_EQ(static_cast<int32_t>(i), InsertStaffSymbol(staff, static_cast<int32_t>(i)));
    StaffSymbol* s = GetStaffSymbol(staff, static_cast<int32_t>(i));
    InitStaffSymbol(s, symbols[i].pitch, symbols[i].duration);
    s->flags = symbols[i].flags;
  }
}

struct Fixture {
  ScoreBuilder b;
  StaffHandle staff;
  Fixture() {
    b.Measures(4);
    staff = b.AddStaff();
    b.Refresh();
  }
  ScoreHandle s() { return b.score(); }
};

TEST(SymbolGeometry, NotesStandAtTheXOfTheirTickPlusTheirOffset) {
  Fixture f;
  SetSymbols(f.staff, {{60, Q}, {62, Q}, {64, 2 * Q}, {-1, W}});
  EXPECT_EQ(GetMeasureNotesX(f.s(), 0), GetSymbolX(f.staff, 0));
  EXPECT_EQ(TimeToXPosition(f.s(), 2 * Q), GetSymbolX(f.staff, 2));
  EXPECT_GT(GetSymbolX(f.staff, 2), GetSymbolX(f.staff, 1));
  EXPECT_EQ(0, GetSymbolX(f.staff, 9));
  ScoreEngravingProcs engraving{};
  engraving.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1000; };
  engraving.GetNoteXOffset = [](StaffHandle, int32_t index) { return 100 * index; };
  ScopedScoreEngraving host(engraving);
  EXPECT_EQ(80 + 200, GetSymbolX(f.staff, 2));
  // The layout x reads the measure table, whatever engraving says.
  EXPECT_EQ(TimeToXPosition(f.s(), 2 * Q) + 200, GetSymbolLayoutX(f.staff, 2));
}

TEST(SymbolGeometry, AWholeMeasureRestIsCentred) {
  Fixture f;
  // Measure 0: a whole rest; measure 1: a half rest then a half note;
  // measure 2: a whole note; measure 3: a whole rest.
  SetSymbols(f.staff, {{-1, W}, {-1, 2 * Q}, {60, 2 * Q}, {60, W}, {-1, W}});
  const int32_t notesX = GetMeasureNotesX(f.s(), 0);
  const int32_t area = GetMeasureXStart(f.s(), 0) + GetMeasureWidth(f.s(), 0) - GetMeasureTrailingSpace(f.s(), 0) - notesX;
  EXPECT_EQ(notesX + area / 2, GetSymbolX(f.staff, 0));
  EXPECT_EQ(GetMeasureNotesX(f.s(), 0) + GetMeasureNoteAreaWidth(f.s(), 0) / 2, GetSymbolLayoutX(f.staff, 0));
  EXPECT_EQ(TimeToXPosition(f.s(), W), GetSymbolX(f.staff, 1));  // shorter than its measure
  EXPECT_EQ(TimeToXPosition(f.s(), 2 * W), GetSymbolX(f.staff, 3));  // a note
  ScoreEngravingProcs engraving{};
  engraving.GetMeasureRestArea = [](ScoreHandle, int32_t m) { return 1000 * m + 10; };
  engraving.GetMeasureRestAreaWidth = [](ScoreHandle, int32_t) { return 60; };
  ScopedScoreEngraving host(engraving);
  EXPECT_EQ(3040, GetSymbolX(f.staff, 4));
  // Inside a multi-measure rest begun at measure 2 the rest is placed by time.
  MeasureEntry* table = *(*f.s())->measureTables[0];
  table[2].restJoin = 1;
  table[2].multiRest = 1;
  table[3].notCounted = 1;
  EXPECT_EQ(TimeToXPosition(f.s(), 3 * W), GetSymbolX(f.staff, 4));
  // A rest as long as a measure that starts inside one is placed by time.
  SetSymbols(f.staff, {{60, 2 * Q}, {-1, W}, {60, 2 * Q}});
  EXPECT_EQ(TimeToXPosition(f.s(), 2 * Q), GetSymbolX(f.staff, 1));
}

TEST(SymbolGeometry, ShiftedHeadsMoveByTheStaffsHeadOffset) {
  Fixture f;
  SetSymbols(f.staff, {{60, Q}, {62, Q, 0x8}, {64, Q, 0x100 | 0x4}, {65, Q, 0x4}});
  ScoreNotationProcs notation{};
  notation.GetNoteHeadOffset = [](StaffHandle) { return 7; };
  ScopedScoreNotation host(notation);
  EXPECT_EQ(GetSymbolX(f.staff, 0), GetSymbolDisplayX(f.staff, 0));
  EXPECT_EQ(GetSymbolX(f.staff, 1) + 7, GetSymbolDisplayX(f.staff, 1));
  EXPECT_EQ(GetSymbolX(f.staff, 2) - 7, GetSymbolDisplayX(f.staff, 2));
  EXPECT_EQ(GetSymbolX(f.staff, 3), GetSymbolDisplayX(f.staff, 3));  // stem down alone moves nothing
}

TEST(SymbolGeometry, NoteYComesFromTheStaffKindWithTheTickAndTheSymbol) {
  Fixture f;
  SetSymbols(f.staff, {{60, Q}, {67, Q}});
  (*f.staff)->kindHandlers.NoteY = [](StaffHandle, int32_t tick, int32_t, const StaffSymbol* s, uint8_t*) {
    return static_cast<int16_t>(tick / 1000 * 100 + s->pitch);
  };
  (*f.staff)->kindHandlers.NoteYLayout = [](StaffHandle, int32_t, int32_t, const StaffSymbol* s, uint8_t*) {
    return static_cast<int16_t>(-s->pitch);
  };
  EXPECT_EQ(4067, GetSymbolNoteY(f.staff, 1));
  EXPECT_EQ(-67, GetSymbolNoteYLayout(f.staff, 1));
  EXPECT_EQ(0, GetSymbolNoteY(f.staff, 2));
  (*f.staff)->kindHandlers.NoteY = nullptr;
  EXPECT_EQ(0, GetSymbolNoteY(f.staff, 0));
}

// Beams: x = tick / 1000 (eighths 20 apart), head width 10, plain stems
// 30, y = 200 - 2 x pitch (y grows downwards).
struct BeamFixture : Fixture {
  ScopedScoreEngraving engraving{[] {
    ScoreEngravingProcs p{};
    p.GetXOfTime = [](ScoreHandle, int32_t tick) { return tick / 1008; };
    return p;
  }()};
  static inline int16_t slope = 100, levels = 1, spacing = 0;
  ScopedScoreNotation notation{[] {
    ScoreNotationProcs p{};
    p.GetStemLengthPixels = [](StaffHandle, int32_t) { return 30; };
    p.GetNoteHeadWidth = [](StaffHandle) { return 10; };
    p.GetBeamSlopeSetting = [](StaffHandle) { return slope; };
    p.GetSymbolBeamCount = [](StaffHandle, int32_t) { return levels; };
    p.GetBeamSpacing = [](StaffHandle) { return spacing; };
    return p;
  }()};
  BeamFixture() {
    slope = 100;
    levels = 1;
    spacing = 0;
    (*staff)->kindHandlers.NoteY = [](StaffHandle, int32_t, int32_t, const StaffSymbol* s, uint8_t*) {
      return static_cast<int16_t>(200 - 2 * s->pitch);
    };
  }
};

TEST(BeamedStems, AnUnbeamedNoteKeepsItsPlainStem) {
  BeamFixture f;
  SetSymbols(f.staff, {{60, E}, {70, E}, {-2, 3 * Q}});
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 1));
}

TEST(BeamedStems, InnerNotesPushTheBeamAway) {
  BeamFixture f;
  // Stems up: ends at (10, 50) and (50, 42); the middle note's own stem
  // ends at 30, 16 above the line, so the whole beam rises by 16.
  SetSymbols(f.staff, {{60, E, 0x2}, {70, E, 0x2}, {64, E}, {-2, 5 * E}});
  EXPECT_EQ(46, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 1));
  EXPECT_EQ(46, GetBeamedStemEnd(f.staff, 2));
  // Stems down: ends at (0, 110) and (40, 102); the middle note reaches 130.
  SetSymbols(f.staff, {{60, E, 0x2 | 0x4}, {50, E, 0x2 | 0x4}, {64, E, 0x4}, {-2, 5 * E}});
  EXPECT_EQ(54, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 1));
  EXPECT_EQ(54, GetBeamedStemEnd(f.staff, 2));
  // A middle note with the other stem direction does not push, though its
  // own stem (down from y 0 to 30) ends above the line.
  SetSymbols(f.staff, {{60, E, 0x2}, {100, E, 0x2 | 0x4}, {64, E}, {-2, 5 * E}});
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 2));
}

// A tied note of a beam group keeps its plain stem; the beam itself stays.
TEST(BeamedStems, ATiedNoteKeepsItsPlainStem) {
  BeamFixture f;
  SetSymbols(f.staff, {{60, E, 0x2}, {70, E, 0x2}, {64, E}, {-2, 5 * E}});
  SetElementLinkIn(f.staff, 2, 7, nullptr, kLinkTie);
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 2));
  EXPECT_EQ(46, GetBeamedStemEnd(f.staff, 0));
  SetElementLinkIn(f.staff, 2, 0, nullptr, kLinkTie);
  SetElementLinkOut(f.staff, 0, 8, nullptr, kLinkTie);
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(46, GetBeamedStemEnd(f.staff, 2));
  SetElementLinkOut(f.staff, 1, 9, nullptr, kLinkSlur);  // a slur is no tie
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 1));
  EXPECT_EQ(46, GetBeamedStemEnd(f.staff, 2));
}

TEST(BeamedStems, TheSlopeIsLimitedAndDeepBeamsMoveAway) {
  BeamFixture f;
  // Ends 50 and 42: a difference of 8; the limit is 3 x 5 x 10 / 50 = 3.
  SetSymbols(f.staff, {{60, E, 0x2}, {64, E}, {-2, 3 * Q}});
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 1));
  BeamFixture::slope = 5;
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 0));
  EXPECT_EQ(25, GetBeamedStemEnd(f.staff, 1));  // the higher end came down to 47
  BeamFixture::slope = 10;  // a limit of 3 x 10 x 10 / 50 = 6
  EXPECT_EQ(28, GetBeamedStemEnd(f.staff, 1));
  // Three beams add (3 - 2) x 40 x 72 / 288 = 10 away from the notes.
  BeamFixture::slope = 100;
  BeamFixture::levels = 3;
  BeamFixture::spacing = 40;
  EXPECT_EQ(40, GetBeamedStemEnd(f.staff, 0));
  BeamFixture::levels = 2;
  EXPECT_EQ(30, GetBeamedStemEnd(f.staff, 0));
}

}  // namespace
