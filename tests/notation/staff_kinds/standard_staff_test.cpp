#include <gtest/gtest.h>

#include "engraving/engraving_test_support.h"
#include "engraving/music_font/music_font.h"
#include "score/score_host.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/links/symbol_geometry.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/pixel_procs.h"
#include "engraving/layout/view_modes.h"
#include "notation/notation_init.h"
#include "notation/notes/note_values.h"
#include "notation/staff_kinds/standard_staff.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/structure/score_maintenance.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"

namespace {

class StandardStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  // One 3/4 staff with a treble clef and three flats.
  StaffHandle MakeStaff(ScoreBuilder& b) {
    b.Measures(2).Signature(0, 3, 4);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(10, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    b.Refresh();
    (*staff)->staffSize = 72;
    return staff;
  }
};

TEST_F(StandardStaff, InstallersFillTheSlotsOfTheirKind) {
  ScoreBuilder b;
  StaffHandle standard = b.AddStaff(kStandardStaff);
  StaffHandle kind8 = b.AddStaff(kStaffKind8);
  EXPECT_EQ(&StandardNoteY, (*standard)->kindHandlers.NoteY);
  EXPECT_EQ(&DrawStandardStaffHeader, (*standard)->kindHandlers.DrawStaffHeader);
  EXPECT_EQ(&DrawStaffKind8Header, (*kind8)->kindHandlers.DrawStaffHeader);
  EXPECT_EQ(1, (*standard)->notifyChanges);
  EXPECT_EQ(0, (*kind8)->notifyChanges);
  for (int16_t n = -6; n <= 11; ++n) EXPECT_EQ(n >= 0 && n <= 4 ? 1 : 0, IsStaffLineVisible(standard, n)) << n;
  SetStaffLineVisible(standard, 11, 1);
  EXPECT_EQ(0, IsStaffLineVisible(standard, 11));
}

TEST_F(StandardStaff, MetricsAtTheOutputResolution) {
  ScoreBuilder b;
  StaffHandle staff = b.AddStaff();
  SetResolution(144);
  (*staff)->staffSize = 72;
  (*staff)->geometry.bodyHeight = 60;
  (*staff)->geometry.refLineDistance = 40;
  (*staff)->geometry.lyricsBandOffset = 70;
  (*staff)->kindHandlers.UpdateMetrics(staff);
  const StaffGeometry& g = (*staff)->geometry;
  EXPECT_EQ(18, g.accidentalUnit);
  EXPECT_EQ(9, g.flagSpacing);
  EXPECT_EQ(120, g.bodyHeightOut);
  EXPECT_EQ(80, g.refLineDistanceOut);
  EXPECT_EQ(140, g.lyricsBandOffsetOut);
  EXPECT_EQ(118, (*staff)->headerWidth);
  EXPECT_FLOAT_EQ(12.0f, (*staff)->lineSpacingOut);
}

TEST_F(StandardStaff, Kind8FramesABoxAndDrawsNoKey) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff(kStaffKind8);
  KeyRecord key{};
  ClefRecord clef{};
  MakeKeySignature(10, 1, &key);
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
  b.Refresh();
  (*staff)->staffSize = 72;
  StaffDrawing d;
  const std::string picture = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    (*staff)->frame = Rect{d.frameTop, 10, 150, 390};
    (*staff)->geometry.refLineDistanceOut = d.referenceDistance;
    const Rect area = (*staff)->frame;
    (*staff)->kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
  });
  EXPECT_TRUE(RecordedGlyphs(picture).empty());
  GraphicsPort* port = NewWhitePort(d.width, d.height);
  SetResolution(d.resolution);
  const Rect area = (*staff)->frame;
  (*staff)->kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
  const Ink ink = InkOf(port);
  EXPECT_EQ(24, ink.left);
  EXPECT_EQ(64, ink.top);
  EXPECT_NEAR(33, ink.right + 1, 1);
  EXPECT_NEAR(89, ink.bottom + 1, 1);
  DisposeGWorld(port);
}

TEST_F(StandardStaff, TheTrebleClefSitsOnLineOneOverE4) {
  ClefRecord clef{};
  MakeClef(1, &clef);
  EXPECT_EQ(64, clef.referencePitch);
  EXPECT_EQ(1, ClefStaffLine(&clef));
  EXPECT_EQ(4, DiatonicStepOfPitch(71) - DiatonicStepOfPitch(64));  // B4
  EXPECT_EQ(7, DiatonicStepOfPitch(76) - DiatonicStepOfPitch(64));  // E5
  EXPECT_EQ(3, DiatonicStepOfPitch(69) - DiatonicStepOfPitch(64));  // A4
}

// Treble clef at 72 dpi, 2 units a space, line 0 at y 100.
TEST_F(StandardStaff, NotesStandOnTheirStepsAndRestsOnTheMiddleLineOrTheirOwnHeight) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  SetResolution(72);
  (*staff)->lineSpacingOut = 2;
  (*staff)->frame.top = 0;
  (*staff)->geometry.refLineDistanceOut = 100;
  struct Case {
    int32_t pitch;
    uint8_t stemMode;
    int16_t y;
    uint8_t flagsMask, flags;
    uint8_t ownStem = kStemAutomatic;
    int8_t restPosition = 0;
  };
  const Case cases[] = {
      {71, 0, 96, 0x80, 0x80},  // B4, the middle line: stem down
      {69, 0, 97, 0x80, 0},     // A4, a step lower: stem up
      {64, 0, 100, 0x80, 0},    // E4 on line 0
      {64, 1, 100, 0x80, 0x80}, // all stems down
      {76, 2, 93, 0x80, 0},     // E5, all stems up
      {-1, 0, 96, 0xFF, 2},     // a rest: the middle line
      {-3, 0, 98, 0xFF, 2},     // a whole-measure rest: one space above line 0
      // The note's own stem wins over the staff's.
      {64, 0, 100, 0x80, 0x80, kStemSetDown},
      {71, 0, 96, 0x80, 0, kStemSetUp},
      {71, 1, 96, 0x80, 0, kStemSetUp},
      {71, 0, 96, 0x80, 0, 7},  // an unknown setting: no stem down
      // A rest's own height, in points upward.
      {-1, 0, 90, 0xFF, 2, kStemAutomatic, 6},
      {-1, 0, 108, 0xFF, 2, kStemAutomatic, -12},
      {-3, 0, 101, 0xFF, 2, kStemAutomatic, -3},
      {71, 0, 96, 0x80, 0x80, kStemAutomatic, 6},  // a note's rest byte moves nothing
  };
  for (const Case& c : cases) {
    (*staff)->geometry.stemMode = c.stemMode;
    StaffSymbol symbol = MakeNote(c.pitch, 40320);
    symbol.pitch = static_cast<int8_t>(c.pitch);
    symbol.fretting[kStemDirectionByte] = c.ownStem;
    symbol.fretting[kRestPositionByte] = static_cast<uint8_t>(c.restPosition);
    uint8_t flags = 0;
    EXPECT_EQ(c.y, StandardNoteY(staff, 0, 0, &symbol, &flags)) << c.pitch;
    EXPECT_EQ(c.flags, flags & c.flagsMask) << c.pitch;
  }
}

TEST_F(StandardStaff, SymbolBoundsAtTheLayoutResolution) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  b.Note(staff, 0, 71, 40320).Note(staff, 40320, -1, 40320).Note(staff, 80640, -1, 10080).Refresh();
  SetResolution(72);
  (*b.score())->resolutionH = 72;
  StaffGeometry& g = (*staff)->geometry;
  g.layoutLineSpacing = 12;
  g.layoutHeadWidth = 14;
  g.layoutFrame = Rect32{0, 1000, 0, 200};
  g.layoutRefLineDistance = 100;
  struct Case {
    int32_t tick;
    int32_t dTop, dBottom, width;  // from the symbol's y and x
  };
  // B4 on the middle line (y 76); rests stand on it too.
  for (const Case& c : {Case{0, -5, 6, 14}, Case{40320, -13, 13, 14}, Case{80640, -25, 13, 18}}) {
    const int32_t i = FindSymbolIndexAtTime(staff, c.tick);
    Rect32 r{};
    EXPECT_EQ(1, (*staff)->kindHandlers.GetStaffSymbolBounds(staff, i, &r));
    const int32_t x = GetSymbolDisplayX(staff, i), y = GetSymbolNoteYLayout(staff, i);
    EXPECT_EQ(76, y) << c.tick;
    EXPECT_EQ(x, r.left) << c.tick;
    EXPECT_EQ(c.width, r.right - r.left) << c.tick;
    EXPECT_EQ(y + c.dTop, r.top) << c.tick;
    EXPECT_EQ(y + c.dBottom, r.bottom) << c.tick;
  }
}

// Stem units: a stem pointing toward the middle line reaches it.
TEST_F(StandardStaff, StemsReachTheMiddleLine) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  struct Case {
    int32_t pitch;
    bool down;
    int16_t units;
  };
  const Case cases[] = {
      {71, true, 21},   // B4, the middle line: the default
      {59, false, 21},  // B3, an octave below, stem up: 7 x 3.1 = 21.7
      {52, false, 34},  // E3: 11 half spaces
      {52, true, 21},   // pointing away: the default
      {79, true, 21},   // G5: 5 half spaces give less than the default
      {93, true, 40},   // A6: 13 half spaces
  };
  int32_t tick = 0;
  for (const Case& c : cases) {
    b.Note(staff, tick, c.pitch, 40320);
    tick += 40320;
  }
  b.Refresh();
  (*staff)->geometry.layoutLineSpacing = 12;
  (*staff)->geometry.layoutFrame.top = 0;
  (*staff)->geometry.layoutRefLineDistance = 100;
  tick = 0;
  for (const Case& c : cases) {
    const int32_t i = FindSymbolIndexAtTime(staff, tick);
    tick += 40320;
    StaffSymbol symbol = *GetStaffSymbol(staff, i);
    symbol.flags = static_cast<uint16_t>(c.down ? (symbol.flags | kStemDown) : (symbol.flags & ~kStemDown));
    EXPECT_EQ(c.units, GetStemLength(staff, &symbol, i, false)) << c.pitch;
    EXPECT_EQ(21, GetStemLength(staff, &symbol, i, true)) << c.pitch;
    // A stem length the file gives (a signed byte) is kept, whatever the note's place.
    for (const int8_t own : {int8_t{30}, int8_t{-5}}) {
      symbol.fretting[kStemLengthByte] = static_cast<uint8_t>(own);
      EXPECT_EQ(own, GetStemLength(staff, &symbol, i, false)) << c.pitch;
      EXPECT_EQ(own, GetStemLength(staff, &symbol, i, true)) << c.pitch;
    }
  }
}

TEST_F(StandardStaff, TimeSignatureStrings) {
  struct Case {
    int16_t numerator, part, denominator;
    uint8_t glyph;
    const char *top, *bottom;
    int16_t result;
  };
  for (const Case& c : {Case{2, 0, 2, 1, "C", "", 1}, Case{4, 0, 4, 1, "c", "", 1}, Case{2, 1, 2, 1, "2+1", "2", 0},
                        Case{3, 0, 4, 0, "3", "4", 0}, Case{5, 0, 0, 0, "5", "", 0}}) {
    TimeSignature t{};
    t.partA = c.numerator;
    t.partB = c.part;
    t.partDenominator = c.denominator;
    t.commonTime = c.glyph;
    char top[16], bottom[16];
    EXPECT_EQ(c.result, FormatTimeSignature(&t, top, bottom));
    EXPECT_STREQ(c.top, top);
    EXPECT_STREQ(c.bottom, bottom);
  }
}

// Key changes on the treble clef at 72 dpi, one unit a step: the glyphs and
// the step (above line 0) of each, from the y the reference line gives.
TEST_F(StandardStaff, KeyChangesCancelByTheirMode) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  ClefRecord clef{};
  MakeClef(1, &clef);
  struct Case {
    const char* what;
    int32_t from, to, mode;  // MakeKeySignature indexes; the cancellation mode
    std::vector<std::pair<int32_t, int32_t>> glyphs;  // code, step
  };
  const std::pair<int32_t, int32_t> n = {110, 0};
  (void)n;
  const Case cases[] = {
      {"one flat to seven sharps, mode 2: a natural on B first", 8, 7, 2,
       {{110, 4}, {35, 8}, {35, 5}, {35, 9}, {35, 6}, {35, 3}, {35, 7}, {35, 4}}},
      {"the same in mode 1: only the sharps", 8, 7, 1,
       {{35, 8}, {35, 5}, {35, 9}, {35, 6}, {35, 3}, {35, 7}, {35, 4}}},
      {"three flats to two sharps, mode 2", 10, 2, 2, {{110, 4}, {110, 7}, {110, 3}, {35, 8}, {35, 5}}},
      {"three flats to two sharps, mode 1", 10, 2, 1, {{110, 4}, {110, 7}, {110, 3}, {35, 8}, {35, 5}}},
      {"three flats: B4 E5 A4", 0, 10, 0, {{98, 4}, {98, 7}, {98, 3}}},
      {"seven flats down to F4", 0, 14, 0, {{98, 4}, {98, 7}, {98, 3}, {98, 6}, {98, 2}, {98, 5}, {98, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    KeyRecord previous{}, key{};
    MakeKeySignature(c.from, 1, &previous);
    MakeKeySignature(c.to, 1, &key);
    key.cancelStyle = c.mode;
    const std::string picture = RecordDrawing(300, 200, [&] {
      SetResolution(72);
      (*staff)->lineSpacingOut = 2;
      (*staff)->frame.top = 0;
      (*staff)->geometry.refLineDistanceOut = 100;
      SetStaffMusicFont(staff, 72);
      DrawKeySignature(staff, c.mode ? &previous : nullptr, &key, &clef, 10, 0);
    });
    std::vector<std::pair<int32_t, int32_t>> got;
    for (const RecordedGlyph& g : RecordedGlyphs(picture)) got.push_back({g.code, static_cast<int32_t>(100 - g.y)});
    EXPECT_EQ(c.glyphs, got);
  }
  // To C major without cancelling: nothing drawn, the x given back.
  KeyRecord c{}, previous{};
  MakeKeySignature(0, 1, &c);
  MakeKeySignature(3, 1, &previous);
  c.cancelStyle = 0;
  int16_t x = 0;
  const std::string picture = RecordDrawing(100, 100, [&] { x = DrawKeySignature(staff, &previous, &c, &clef, 37, 5); });
  EXPECT_EQ(37, x);
  EXPECT_TRUE(RecordedGlyphs(picture).empty());
}

TEST_F(StandardStaff, AMeasureFrameDrawsTheKeyChangeAndItsBarLine) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  KeyRecord key{};
  ClefRecord clef{};
  MakeKeySignature(2, 1, &key);  // two sharps
  MakeClef(1, &clef);
  StoreAttributeChange(staff, 1, &key, &clef, kKeyChangeShown, 0, -1);
  b.Refresh();
  int16_t reached = 0;
  StaffDrawing d;
  const std::string picture = RecordDrawing(d.width, d.height, [&] {
    SetResolution(d.resolution);
    (*staff)->kindHandlers.UpdateMetrics(staff);
    (*staff)->frame = Rect{d.frameTop, 10, 150, 390};
    (*staff)->geometry.refLineDistanceOut = d.referenceDistance;
    (*staff)->geometry.systemLineTop = 52;
    (*staff)->geometry.systemLineBottom = 100;
    reached = (*staff)->kindHandlers.DrawMeasureFrame(staff, 1, 200, 0, 1);
  });
  std::vector<int32_t> codes;
  for (const RecordedGlyph& g : RecordedGlyphs(picture)) codes.push_back(g.code);
  EXPECT_EQ((std::vector<int32_t>{110, 110, 110, 35, 35}), codes);
  EXPECT_GT(reached, 200);
  EXPECT_NE(std::string::npos, picture.find("LINE 4 \t200 51.75 200 100"));
  // A staff that follows another in its joined group draws no frames.
  StaffHandle second = b.AddStaff();
  (*staff)->joinedToNext = 1;
  (*staff)->groupKind = 2;
  (*second)->groupKind = 2;
  EXPECT_EQ(0, (*second)->kindHandlers.DrawMeasureFrame(second, 1, 200, 0, 1));
}

// A bar of a staff with text bands runs on through the band lines, only
// with the bar lines: in black through a band whose guide lines are on, in
// light grey through the others while screen marks show.
TEST_F(StandardStaff, ABarLineRunsThroughTheBandsWhoseGuideLinesShow) {
  struct Case {
    uint8_t lyricsGuides, chordGuides, drawBarLine;
    bool lyricsLine, chordLine;
  } cases[] = {{1, 1, 1, true, true}, {1, 0, 1, true, false}, {0, 1, 1, false, true}, {1, 1, 0, true, true}};
  ScopedScoreEngraving engraving{{.IsScreenMarkupVisible = IsScreenMarkupVisible}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << int{c.lyricsGuides} << int{c.chordGuides} << int{c.drawBarLine});
    ScoreBuilder b;
    StaffHandle staff = MakeStaff(b);
    ASSERT_TRUE(IsScreenMarkupVisible(b.score()));
    StaffRecord& s = **staff;
    s.textBands.lyricsBandOn = s.textBands.chordBandOn = 1;
    s.textBands.lyricsBand.guideLines = c.lyricsGuides;
    s.textBands.chordBand.guideLines = c.chordGuides;
    s.textBands.lyricsBand.lineHeight = s.textBands.chordBand.lineHeight = 20;
    s.textBands.lyricsBand.lineCount = 2;  // 122 to 162
    s.textBands.chordBand.lineCount = 1;   // 172 to 192
    GraphicsPort* port = NewWhitePort(400, 220);
    ASSERT_NE(nullptr, port);
    SetResolution(72);
    s.kindHandlers.UpdateMetrics(staff);  // places the bands: set them after it
    s.textBands.lyricsBand.viewOffset = 20;
    s.textBands.chordBand.viewOffset = 70;
    s.textBands.viewPosition = 100;
    s.frame = Rect{20, 10, 210, 390};
    s.geometry.systemLineTop = 30;
    s.geometry.systemLineBottom = 70;
    s.kindHandlers.DrawMeasureFrame(staff, 1, 200, 0, c.drawBarLine);
    const auto red = [](int16_t y) {
      RGBColor colour{};
      GetPixelRGB(200, y, &colour);
      return colour.red >> 8;
    };
    const auto expected = [&](bool black) { return !c.drawBarLine ? 0xFF : black ? 0 : 0xD0; };
    for (int16_t y : {125, 140, 160}) EXPECT_EQ(expected(c.lyricsLine), red(y)) << y;
    for (int16_t y : {175, 190}) EXPECT_EQ(expected(c.chordLine), red(y)) << y;
    for (int16_t y : {110, 166, 200}) EXPECT_EQ(0xFF, red(y)) << y;  // between and beside the bands
    DisposeGWorld(port);
  }
}

// A time change restates neither clef nor key, and its signature ends in
// the change area that the bar's table entry keeps, measured from the bar as
// drawn whatever x the table itself keeps for the measure.
TEST_F(StandardStaff, ATimeChangeDrawsOnlyItsSignatureInItsChangeArea) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  b.Measures(3).Signature(1, 2, 4);
  MeasureEntry& e = (*GetCurrentMeasureTable(b.score()))[1];
  ASSERT_NE(0, e.changeMark);
  e.xStart = 500;
  e.changeWidth = 30;
  const double area = e.changeWidth * 144.0 / 72;
  for (const int16_t bar : {int16_t{40}, int16_t{200}}) {
    StaffDrawing d;
    const std::string picture = RecordDrawing(d.width, d.height, [&] {
      SetResolution(d.resolution);
      (*staff)->kindHandlers.UpdateMetrics(staff);
      (*staff)->frame = Rect{d.frameTop, 10, 150, 390};
      (*staff)->geometry.refLineDistanceOut = d.referenceDistance;
      (*staff)->kindHandlers.DrawMeasureFrame(staff, 1, bar, 0, 1);
    });
    std::vector<int32_t> codes;
    for (const RecordedGlyph& g : RecordedGlyphs(picture)) {
      codes.push_back(g.code);
      EXPECT_GT(g.x, bar) << bar;
      EXPECT_LT(g.x, bar + area) << bar;
    }
    EXPECT_EQ((std::vector<int32_t>{'2', '4'}), codes) << bar;
  }
}

// Reviewed: five lines, the treble clef curling round line 1, the three
// flats on B4, E5 and A4 and 3 over 4 after them; a bar line at the right.
TEST_F(StandardStaff, TrebleClefThreeFlatsThreeFour) {
  ScoreBuilder b;
  StaffHandle staff = MakeStaff(b);
  StaffDrawing d;
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  const double spacing = (*staff)->lineSpacingOut;
  EXPECT_FLOAT_EQ(12.0f, static_cast<float>(spacing));
  const int32_t reference = d.frameTop + d.referenceDistance;
  // Lines: a column right of the header holds exactly five dark rows.
  std::vector<int32_t> rows;
  for (int32_t y = 0; y < d.height; ++y)
    if (InkIn(port, 200, y, 201, y + 1).count > 0 && (rows.empty() || rows.back() != y - 1)) rows.push_back(y);
  EXPECT_TRUE(MatchesReference("treble-three-flats-three-four", port, 0.002, 48));
  ASSERT_EQ(5u, rows.size());
  for (int32_t n = 0; n < 5; ++n) EXPECT_NEAR(reference - n * spacing, rows[4 - n], 1.0) << n;
  DisposeGWorld(port);

  // The same drawing recorded: the clef 5 points into the area on line 1,
  // the flats a step (6) apart per line position, the digits on one x.
  const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(RecordStaffThroughSlots(staff, d));
  const float r = static_cast<float>(reference), left = 10 + 10;
  struct Expected {
    int32_t code;
    float y;
  };
  const Expected expected[] = {{38, r - 12}, {98, r - 24}, {98, r - 42}, {98, r - 18}, {'3', r - 24 - 12},
                               {'4', r - 24 + 12 + 2}};
  ASSERT_EQ(std::size(expected), glyphs.size());
  for (size_t i = 0; i < glyphs.size(); ++i) {
    EXPECT_EQ(expected[i].code, glyphs[i].code) << i;
    EXPECT_FLOAT_EQ(expected[i].y, glyphs[i].y) << i;
  }
  EXPECT_FLOAT_EQ(left, glyphs[0].x);
  EXPECT_LT(glyphs[0].x, glyphs[1].x);
  EXPECT_LT(glyphs[1].x, glyphs[2].x);
  EXPECT_FLOAT_EQ(glyphs[2].x - glyphs[1].x, glyphs[3].x - glyphs[2].x);
  EXPECT_FLOAT_EQ(glyphs[4].x, glyphs[5].x);
}

}  // namespace
