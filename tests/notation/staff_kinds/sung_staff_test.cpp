#include "notation/staff_kinds/sung_staff.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "notation/notation_init.h"
#include "notation/staff_kinds/standard_staff.h"
#include "score/native/score_format.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"
#include "text/lyrics/lyric_syllables.h"

namespace {

struct NoteSpec {
  int pitch;
  bool isShort;
};

NeumeGroup Group(const std::vector<NoteSpec>& notes, uint8_t firstStem = 0) {
  NeumeGroup g{};
  g.count = static_cast<int16_t>(notes.size());
  for (size_t k = 0; k < notes.size() && k < kMaxNeumeNotes; ++k) {
    g.notes[k].pitch = static_cast<int16_t>(notes[k].pitch);
    g.notes[k].isShort = notes[k].isShort;
  }
  g.notes[0].stem = firstStem;
  return g;
}

TEST(NeumeShapes, CodesByCountContourAndShortNotes) {
  struct Case {
    std::vector<NoteSpec> notes;
    uint8_t stem;
    int32_t shape;
  } cases[] = {
      {{{60, false}}, 0, 0},
      {{{60, false}}, 1, 1},  // stem down
      {{{60, false}}, 2, 0},
      {{{60, false}, {62, false}}, 0, 2},
      {{{60, false}, {60, false}}, 0, 2},  // level counts as not lower
      {{{62, false}, {60, false}}, 0, 3},  // falling, stem on the first note
      {{{60, true}, {62, false}}, 0, 17},
      {{{62, false}, {60, true}}, 0, 16},
      {{{60, false}, {62, false}, {64, false}}, 0, 4},
      {{{60, false}, {64, false}, {62, false}}, 0, 5},  // up then down
      {{{64, false}, {60, false}, {62, false}}, 0, 6},
      {{{64, false}, {62, false}, {60, false}}, 0, 7},
      {{{60, false}, {62, true}, {64, false}}, 0, 22},  // the second note short
      {{{60, true}, {64, false}, {62, false}}, 0, 19},
      {{{64, false}, {62, false}, {60, true}}, 0, 21},
      {{{60, false}, {62, false}, {64, false}, {65, false}}, 0, 8},
      {{{65, false}, {64, false}, {62, false}, {60, false}}, 0, 15},
      {{{60, false}, {64, false}, {62, false}, {65, false}}, 0, 10},
      {{{60, true}, {64, false}, {62, false}, {65, false}}, 0, 10},  // four notes ignore short ones
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NeumeShape(Group(c.notes, c.stem)), c.shape) << c.notes.size() << " notes, first " << c.notes[0].pitch;
  }
  NeumeGroup none{};
  EXPECT_EQ(NeumeShape(none), -1);
  NeumeGroup many = Group({{60, false}});
  many.count = 5;
  EXPECT_EQ(NeumeShape(many), -1);
  many.count = -2;
  EXPECT_EQ(NeumeShape(many), -1);
}

}  // namespace

namespace {

constexpr int32_t kQuarter = 40320;

// A sung staff with its geometry set by hand: output reference line at 220,
// spacing 8; layout reference line at 440, spacing 16.
class SungStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetDefaultScoreFormat(CurrentScoreFormat());
  }
  StaffHandle MakeStaff(ScoreBuilder& b, const std::vector<int>& pitches, int32_t duration = kQuarter) {
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    int32_t tick = 0;
    for (int p : pitches) {
      b.Note(staff, tick, p, duration);
      tick += duration;
    }
    b.Refresh();
    EXPECT_TRUE(RunStaffKindInstaller(staff, kFourLineStaff));
    StaffRecord& s = **staff;
    s.frame = Rect{20, 10, 300, 390};
    s.geometry.refLineDistanceOut = 200;
    s.lineSpacingOut = 8.0f;
    s.geometry.layoutFrame = Rect32{.left = 20, .right = 780, .top = 40, .bottom = 600};
    s.geometry.layoutRefLineDistance = 400;
    s.geometry.layoutLineSpacing = 16.0f;
    return staff;
  }
  static void Slur(StaffHandle staff, int32_t from, int32_t to, uint32_t id) {
    SetElementLinkOut(staff, from, id, nullptr, kLinkSlur);
    SetElementLinkIn(staff, to, id, nullptr, kLinkSlur);
  }
  static uint32_t SlurOut(StaffHandle staff, int32_t i) {
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
    return r ? r->slur.ends.outId : 0;
  }
  static uint32_t SlurIn(StaffHandle staff, int32_t i) {
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
    return r ? r->slur.ends.inId : 0;
  }
};

TEST_F(SungStaff, TheInstallerMakesAFourLineSungStaff) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {60});
  const StaffRecord& s = **staff;
  EXPECT_EQ(s.kind, kFourLineStaff);
  EXPECT_EQ(s.kindHandlers.DrawNotes, DrawSungNotes);
  EXPECT_EQ(s.geometry.suppressBarLines, 1);
  for (int16_t position = -5; position <= 10; ++position)
    EXPECT_EQ(IsStaffLineVisible(staff, position), position >= 0 && position <= 3 ? 1 : 0) << position;
  StaffSymbol rest{};
  EXPECT_EQ(SungPointToNote(staff, Point{440, 100}, 'c', &rest), -1);
  EXPECT_EQ(rest.pitch, -1);
}

// Each diatonic step is half a spacing; the clef's bottom line is the
// reference line. Pitch 0 is a note like any other.
TEST_F(SungStaff, NotesStandOnTheirDiatonicLines) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {60});
  const int32_t bottom = GetClefPitchAtTime(staff, 0);
  struct Case {
    int32_t pitchFromBottom;  // semitones above the clef's bottom-line pitch, that pitch being natural
    int32_t steps;
  } cases[] = {{0, 0}, {12, 7}, {-12, -7}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.pitchFromBottom);
    StaffSymbol note{};
    note.pitch = static_cast<int8_t>(bottom + c.pitchFromBottom);
    uint8_t kind = 0;
    EXPECT_EQ(SungNoteY(staff, 0, 0, &note, &kind), 220 - c.steps * 4);
    EXPECT_EQ(SungNoteYLayout(staff, 0, 0, &note, &kind), 440 - c.steps * 8);
  }
  StaffSymbol low{};
  low.pitch = 0;
  uint8_t kind = 9;
  const int16_t y = SungNoteY(staff, 0, 0, &low, &kind);
  EXPECT_GT(y, 220);
  EXPECT_NE(kind, 9);
  StaffSymbol rest{};
  rest.pitch = -1;
  EXPECT_EQ(SungNoteY(staff, 0, 0, &rest, &kind), 220 - 16);
  EXPECT_EQ(kind, 2);
  // A point one step above the reference line gives the next line's pitch.
  StaffSymbol hit{};
  SungPointToNote(staff, Point{440 - 8, 100}, 'n', &hit);
  EXPECT_EQ(hit.pitch, bottom + (bottom % 12 == 4 || bottom % 12 == 11 ? 1 : 2));
}

TEST_F(SungStaff, SlurredNotesMakeOneNeumeShapedByTheirContour) {
  struct Case {
    const char* what;
    std::vector<int> pitches;
    std::vector<std::pair<int, int>> slurs;
    int32_t first, shape, count, next;
    std::vector<float> offsets;  // x of each note in (square - 2 points)
  } cases[] = {
      {"falling pair", {62, 60}, {{0, 1}}, 0, 3, 2, 2, {0, 1.2f}},
      {"rising then falling", {60, 64, 62}, {{0, 2}}, 0, 5, 3, 3, {0, 1, 2}},
      {"no slur", {60, 64}, {}, 0, 0, 1, 1, {0}},
      {"four at most", {60, 62, 64, 65, 67}, {{0, 4}}, 0, 8, 4, 4, {0, 0, 1, 1}},
      {"a rest ends it", {60, -1, 64}, {{0, 2}}, 0, 0, 1, 1, {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, c.pitches);
    uint32_t id = 1;
    for (const auto& s : c.slurs) Slur(staff, s.first, s.second, id++);
    NeumeGroup g{};
    EXPECT_EQ(BuildNeumeGroup(staff, c.first, (*staff)->symbolCount, &g), c.next);
    EXPECT_EQ(g.shape, c.shape);
    ASSERT_EQ(g.count, c.count);
    const double square = 0.7 * 16, unit = square - 2 * (*b.score())->resolutionH / 72.0;
    for (int32_t k = 0; k < g.count; ++k) EXPECT_NEAR(g.notes[k].x - g.notes[0].x, c.offsets[k] * unit, 1.0) << k;
  }
}

TEST_F(SungStaff, RepairRemovesSlursThatOpenInsideAnother) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {60, 62, 64, 65, 67});
  Slur(staff, 0, 3, 1);
  Slur(staff, 1, 2, 2);  // opens inside the first
  SetElementLinkIn(staff, 4, 9, nullptr, kLinkSlur);  // closes nothing
  RepairSungSlurs(staff);
  EXPECT_EQ(SlurOut(staff, 0), 1u);
  EXPECT_EQ(SlurIn(staff, 3), 1u);
  EXPECT_EQ(SlurOut(staff, 1), 0u);
  EXPECT_EQ(SlurIn(staff, 2), 0u);  // the removed slur's end goes with it
  EXPECT_EQ(SlurIn(staff, 4), 0u);
  NeumeGroup g{};
  EXPECT_EQ(BuildNeumeGroup(staff, 0, (*staff)->symbolCount, &g), 4);
  EXPECT_EQ(g.count, 4);
  // A note that closes one slur and opens the next loses the new one.
  ScoreBuilder c;
  StaffHandle chain = MakeStaff(c, {60, 62, 64});
  Slur(chain, 0, 1, 1);
  Slur(chain, 1, 2, 2);
  RepairSungSlurs(chain);
  EXPECT_EQ(SlurIn(chain, 1), 1u);
  EXPECT_EQ(SlurOut(chain, 1), 0u);
  EXPECT_EQ(SlurIn(chain, 2), 0u);
}

TEST_F(SungStaff, RestsDrawOneDivisionBarByTheirCount) {
  struct Case {
    int rests;
    float top, bottom;  // in spacings above the reference line
  } cases[] = {{1, 3.5f, 2.5f}, {2, 2.5f, 0.5f}, {3, 3, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.rests);
    ScoreBuilder b;
    std::vector<int> pitches{60};
    for (int i = 0; i < c.rests; ++i) pitches.push_back(-1);
    pitches.push_back(62);
    StaffHandle staff = MakeStaff(b, pitches);
    int32_t next = -1;
    const std::string picture = RecordDrawing(400, 320, [&] {
      SetResolution(144);
      next = DrawSungNotes(staff, 200, -32768, *(*staff)->symbols, 0, 1, (*staff)->symbolCount, -1, 0, 0);
    });
    EXPECT_EQ(next, 1 + c.rests);
    const std::vector<RecordedLine> lines = RecordedLines(picture);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NEAR(std::min(lines[0].y1, lines[0].y2), 220 - c.top * 8, 1);
    EXPECT_NEAR(std::max(lines[0].y1, lines[0].y2), 220 - c.bottom * 8, 1);
  }
}

TEST_F(SungStaff, ANeumeCarriesOneSyllable) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b, {60, 64, 62, 65});
  Slur(staff, 0, 2, 1);
  SyllableSlot slots[kMaxSyllableSlots];
  const int32_t n = CollectSungSyllableSlots(slots, staff, 0, false, true);
  ASSERT_EQ(n, 2);
  EXPECT_EQ(slots[0].timeOffset, 0);
  EXPECT_EQ(slots[1].timeOffset, 3 * kQuarter);
  // The lyrics' own slot collection asks the sung staff, whatever the band's
  // syllable mode (one per measure, per beat, per note).
  for (int32_t mode : {0, 1, 2, 3})
    EXPECT_EQ(CollectMeasureSyllableSlots(slots, staff, mode, 1, 0, false, true, true), 2) << "mode " << mode;
  // The middle note's square lies inside the neume, right of the first.
  Rect32 first{}, middle{};
  ASSERT_EQ(GetSungSymbolBounds(staff, 0, &first), 1);
  ASSERT_EQ(GetSungSymbolBounds(staff, 1, &middle), 1);
  EXPECT_GT(middle.left, first.left);
  EXPECT_LT(middle.top, first.top);  // 64 stands above 60
  Rect32 untouched{1, 2, 3, 4};
  EXPECT_EQ(GetSungSymbolBounds(staff, 99, &untouched), 0);
}

// The lyrics' slots of a sung measure: one per neume, a rest ending a slur
// (the note after it starts a neume of its own) and making no slot; widths
// run to the next slot and the last one to the measure's trailing edge.
TEST_F(SungStaff, TheLyricsSlotsOfAMeasureAreItsNeumes) {
  constexpr int R = kRestPitch;
  const struct {
    const char* what;
    std::vector<int> pitches;
    std::vector<std::pair<int32_t, int32_t>> slurs;
    std::vector<int32_t> starts;  // in quarters
  } cases[] = {
      {"no slur", {60, 62, 64, 65}, {}, {0, 1, 2, 3}},
      {"a neume of three", {60, 64, 62, 65}, {{0, 2}}, {0, 3}},
      {"two neumes", {60, 62, 64, 65}, {{0, 1}, {2, 3}}, {0, 2}},
      {"a rest inside a slur", {60, R, 64, 65}, {{0, 2}}, {0, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b, c.pitches);
    uint32_t id = 1;
    for (const auto& [from, to] : c.slurs) Slur(staff, from, to, id++);
    SyllableSlot slots[kMaxSyllableSlots];
    const int32_t n = CollectMeasureSyllableSlots(slots, staff, 3, 1, 0, true, true, false);
    std::vector<int32_t> starts;
    for (int32_t k = 0; k < n; ++k) starts.push_back(slots[k].timeOffset / kQuarter);
    EXPECT_EQ(c.starts, starts);
    ScoreHandle score = (*staff)->score;
    for (int32_t k = 0; k + 1 < n; ++k) EXPECT_EQ(slots[k].x + slots[k].width, slots[k + 1].x) << k;
    if (n > 0) {
      EXPECT_EQ(slots[n - 1].x + slots[n - 1].width,
                GetMeasureNoteAreaWidth(score, 0) + GetMeasureTrailingSpace(score, 0));
    }
    // A measure without notes has no neume: the divisions stand in only
    // when asked for.
    EXPECT_EQ(0, CollectMeasureSyllableSlots(slots, staff, 3, 1, 1, true, true, false));
    EXPECT_GT(CollectMeasureSyllableSlots(slots, staff, 3, 1, 1, true, true, true), 0);
  }
}

// The reviewed sheet: every neume shape (codes 0 to 22, eight a row, each
// row's staff opening with a C clef, then an F clef, then a C clef with a
// flat), the squares laid out from their contour.
TEST_F(SungStaff, NeumeShapesSheetMatchesItsReference) {
  // Steps above the reference line of each shape's notes.
  const std::vector<std::vector<int>> contours = {
      {2}, {2}, {1, 3}, {3, 1}, {0, 2, 4}, {0, 3, 1}, {3, 1, 2}, {4, 2, 0},
      {0, 2, 3, 5}, {0, 2, 4, 2}, {0, 3, 1, 4}, {0, 4, 2, 0}, {4, 2, 3, 5}, {4, 1, 3, 1}, {4, 2, 0, 3}, {6, 4, 2, 0},
      {3, 1}, {1, 3}, {0, 2, 4}, {0, 3, 1}, {3, 1, 2}, {4, 2, 0}, {0, 2, 4}};
  ScoreBuilder b;
  b.Measures(1);
  const int32_t clefs[3] = {3, 2, 3};
  std::vector<StaffHandle> staves;
  for (int row = 0; row < 3; ++row) {
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    MakeKeySignature(row == 2 ? 8 : 0, 1, &key);  // the last row: one flat
    ClefRecord clef{};
    MakeClef(clefs[row], &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    staves.push_back(staff);
  }
  b.Refresh();
  GraphicsPort* port = NewWhitePort(560, 330);
  ASSERT_NE(port, nullptr);
  SetResolution(144);
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  for (int row = 0; row < 3; ++row) {
    StaffHandle staff = staves[row];
    ASSERT_TRUE(RunStaffKindInstaller(staff, kFourLineStaff));
    StaffRecord& s = **staff;
    s.frame = Rect{static_cast<int16_t>(10 + row * 105), 10, static_cast<int16_t>(110 + row * 105), 550};
    s.geometry.refLineDistanceOut = 70;
    s.lineSpacingOut = 14.0f;
    s.geometry.layoutFrame = Rect32{.left = 0, .right = 540, .top = 0, .bottom = 100};
    s.geometry.layoutRefLineDistance = 70;
    s.geometry.layoutLineSpacing = 14.0f;
    const Rect area = s.frame;
    DrawSungStaffLines(staff, &area, area.left, &area, 0, 1);
    DrawSungStaffHeader(staff, &area, &area, 0, 1);
    for (int k = 0; k < 8; ++k) {
      const int code = row * 8 + k;
      if (code >= static_cast<int>(contours.size())) break;
      NeumeGroup g{};
      g.count = static_cast<int16_t>(contours[code].size());
      for (int n = 0; n < g.count; ++n) {
        NeumeNote& note = g.notes[n];
        note.y = 70 - contours[code][n] * 7;
        note.x = 0;
        note.pitch = static_cast<int16_t>(60 + contours[code][n]);
        note.sizePercent = 100;
        note.accidental = 2;
        note.tenutoMark = note.episemaMark = -1;
        note.isShort = code >= 16 && (code == 22 ? n == 1 : n == 0);
      }
      g.notes[0].stem = code == 1 ? 1 : 0;
      g.shape = NeumeShape(g);
      ASSERT_EQ(g.shape, code);
      LayOutNeume(staff, &g);
      DrawNeumeGroup(staff, g, static_cast<int16_t>(90 + k * 58));
    }
  }
  EXPECT_TRUE(MatchesReference("sung-neume-shapes", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
