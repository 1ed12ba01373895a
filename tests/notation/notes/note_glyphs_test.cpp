#include <gtest/gtest.h>

#include <cmath>

#include "engraving/engraving_test_support.h"
#include "engraving/music_font/music_font.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/resources/resource_file.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "pictures/pictures_init.h"
#include "notation/format_fields.h"
#include "notation/notation_init.h"
#include "notation/notes/note_glyphs.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/native/score_format.h"
#include "score/structure/view_positions.h"
#include "score/score_resolution.h"
#include "notation/staff_drawing_harness.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

class NoteGlyphs : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    SetResolution(144);
  }
};

TEST_F(NoteGlyphs, CharacterHeadsByValueAndStyle) {
  struct Case {
    int16_t style;
    int32_t value;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {0, 40320, {207}}, {0, 80640, {250}}, {0, 161280, {119}}, {0, 322560, {87}},
      {5, 322560, {87}},  // a breve in every style
      {9, 80640, {134}},  {7, 40320, {}},   {14, 40320, {}},     {26, 161280, {87}},
  };
  for (const Case& c : cases) {
    const std::string picture = RecordDrawing(100, 100, [&] {
      SetMusicFontAtSize(72);
      DrawNoteHead(nullptr, c.style, c.value, false, 100, 20, 50);
    });
    std::vector<int32_t> codes;
    for (const RecordedGlyph& g : RecordedGlyphs(picture)) {
      codes.push_back(g.code);
      EXPECT_FLOAT_EQ(20, g.x);
      EXPECT_FLOAT_EQ(50, g.y);
    }
    EXPECT_EQ(c.codes, codes) << c.style << " " << c.value;
  }
}

TEST_F(NoteGlyphs, ShapeHeadsFillAroundTheirCentreAndMoveThePen) {
  struct Case {
    int16_t style;
    bool flag;
    int32_t penAdvance;  // points at 72 dpi
  };
  for (const Case& c : {Case{5, false, 10}, Case{5, true, 9}, Case{14, false, 10}}) {
    GraphicsPort* port = NewWhitePort(120, 100);
    SetMusicFontAtSize(72);
    DrawNoteHead(nullptr, c.style, 40320, c.flag, 100, 40, 50);
    Point pen{};
    GetPen(&pen);
    EXPECT_EQ(40 + ScaleToResolution(c.penAdvance), pen.h) << c.style;
    const Ink ink = InkOf(port);
    EXPECT_GT(ink.count, 50) << c.style;
    EXPECT_NEAR(50, ink.CentreY(), 2) << c.style;
    // Filled, not only outlined: the polygon took the head's lines.
    const auto cx = static_cast<int32_t>(ink.CentreX()), cy = static_cast<int32_t>(ink.CentreY());
    EXPECT_EQ(InkIn(port, cx - 1, cy - 1, cx + 2, cy + 2).count, 9) << c.style;
    DisposeGWorld(port);
  }
}

TEST_F(NoteGlyphs, TupletNumbers) {
  SetMusicFontAtSize(72);
  TupletBlock hidden{static_cast<uint16_t>(0x23 | kTupletHiddenBit), {}};
  TupletBlock none{0x20, {}};
  Rect box{};
  EXPECT_EQ(0, DrawTupletNumber(&hidden, &box, 50, 50));
  EXPECT_EQ(0, DrawTupletNumber(&none, &box, 50, 50));
  TupletBlock three{0x23, {}};
  int16_t width = 0;
  const std::string picture = RecordDrawing(100, 100, [&] {
    SetMusicFontAtSize(72);
    width = DrawTupletNumber(&three, &box, 50, 60);
  });
  const std::vector<RecordedGlyph> glyphs = RecordedGlyphs(picture);
  ASSERT_EQ(1u, glyphs.size());
  EXPECT_EQ(163, glyphs[0].code);
  EXPECT_GT(width, 0);
  EXPECT_NEAR(50 - 0.4 * width, glyphs[0].x, 1);
  EXPECT_EQ(60, box.bottom);
  EXPECT_EQ(60 - ScaleToResolution(8), box.top);
}

TEST_F(NoteGlyphs, PitchRangeCoversTheJoinedStavesAndIsKept) {
  ScoreBuilder b;
  StaffHandle upper = b.AddStaff();
  StaffHandle lower = b.AddStaff();
  StaffHandle other = b.AddStaff();
  (*upper)->joinedToNext = 1;
  b.Note(upper, 0, 72, 40320).Note(upper, 40320, 79, 40320);
  b.Note(lower, 0, 48, 40320).Note(lower, 40320, -1, 40320);
  b.Note(other, 0, 30, 40320).Refresh();
  int16_t low = 0, high = 0;
  FindStaffPitchRange(upper, &low, &high);
  EXPECT_EQ(48, low);
  EXPECT_EQ(79, high);
  GetStaffSymbol(upper, 0)->pitch = 90;
  FindStaffPitchRange(upper, &low, &high);
  EXPECT_EQ(79, high);  // kept until the flag is cleared
  (*upper)->geometry.rangeKnown = 0;
  FindStaffPitchRange(upper, &low, &high);
  EXPECT_EQ(90, high);
  StaffHandle empty = b.AddStaff();
  FindStaffPitchRange(empty, &low, &high);
  EXPECT_EQ(9999, low);
  EXPECT_EQ(-1, high);
}

// A 4/4 staff with a treble clef drawn at 144 dpi, its line 0 at y 100.
class NoteGlyphsOnStaff : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitPicturesLayer();
    InitNotationLayer();
    SetResolution(144);
  }
  StaffHandle MakeTreble(ScoreBuilder& b) {
    b.Measures(4).Signature(0, 4, 4);
    StaffHandle staff = b.AddStaff();
    KeyRecord key{};
    ClefRecord clef{};
    MakeKeySignature(0, 1, &key);
    MakeClef(1, &clef);
    StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
    b.Refresh();
    (*staff)->staffSize = 72;
    SelectScoreFormat(b.score());
    (*staff)->kindHandlers.UpdateMetrics(staff);
    (*staff)->frame = Rect{20, 10, 150, 390};
    (*staff)->geometry.refLineDistanceOut = 80;
    return staff;
  }
  static std::vector<int32_t> Codes(const std::string& picture) {
    std::vector<int32_t> codes;
    for (const RecordedGlyph& g : RecordedGlyphs(picture)) codes.push_back(g.code);
    return codes;
  }
};

TEST_F(NoteGlyphsOnStaff, DurationGlyphRowsByValueWithTupletsAndDots) {
  struct Case {
    int32_t duration;
    std::vector<int32_t> codes;
  };
  const Case cases[] = {
      {40320, {206}},                  // a quarter
      {60480, {206, 46}},              // dotted
      {70560, {206, 46, 46}},          // double-dotted
      {161280 + 40320, {183, 206}},    // a whole, then a quarter
      {13440, {163, 228}},             // a triplet eighth: the 3 above
      {322560, {208}},                 // a breve, raised
      {10080 + 5040, {197, 46}},       // a dotted sixteenth
      {630, {}},                       // nothing at or below 630 ticks
  };
  for (const Case& c : cases) {
    const std::string picture = RecordDrawing(200, 100, [&] {
      SetMusicFontAtSize(72);
      DrawDurationGlyphs(20, 50, c.duration, 12);
    });
    EXPECT_EQ(c.codes, Codes(picture)) << c.duration;
  }
  // The tuplet figure stands 20 points above the row, the breve half the size.
  const std::string triplet = RecordDrawing(200, 100, [&] {
    SetMusicFontAtSize(72);
    DrawDurationGlyphs(20, 50, 13440, 12);
  });
  const std::vector<RecordedGlyph> g = RecordedGlyphs(triplet);
  ASSERT_EQ(2u, g.size());
  EXPECT_FLOAT_EQ(g[1].y - ScaleToResolution(20), g[0].y);
  EXPECT_FLOAT_EQ(50 + ScaleToResolution(1), g[1].y);
  const std::vector<RecordedGlyph> breve = RecordedGlyphs(RecordDrawing(200, 100, [&] {
    SetMusicFontAtSize(72);
    DrawDurationGlyphs(20, 50, 322560, 12);
  }));
  ASSERT_EQ(1u, breve.size());
  EXPECT_FLOAT_EQ(50 + ScaleToResolution(1) - 6, breve[0].y);
}

TEST_F(NoteGlyphsOnStaff, DurationPiecesStandAtTheirBeats) {
  ScoreBuilder b;
  StaffHandle staff = MakeTreble(b);
  // Two and a half quarters from beat 1: a quarter, a quarter and an eighth.
  const int16_t x0 = 60;
  const std::string picture = RecordDrawing(400, 160, [&] {
    SetStaffMusicFont(staff, 72);
    DrawDurationPieces(staff, 0, x0, 60, 100800);
  });
  const std::vector<RecordedGlyph> g = RecordedGlyphs(picture);
  ASSERT_EQ(3u, g.size());
  EXPECT_EQ((std::vector<int32_t>{206, 206, 228}), Codes(picture));
  const int32_t base = GetTimeViewX(b.document(), 0);
  for (size_t i = 0; i < g.size(); ++i)
    EXPECT_NEAR(GetTimeViewX(b.document(), static_cast<int32_t>(i) * 40320) - base + x0, g[i].x, 0.01) << i;
}

TEST_F(NoteGlyphsOnStaff, PitchRangeDrawsItsTwoNotesAndTheirStroke) {
  ScoreBuilder b;
  StaffHandle staff = MakeTreble(b);
  b.Note(staff, 0, 61, 40320).Note(staff, 40320, 79, 40320).Refresh();
  const PitchRangeView view{30, 0, 12};
  auto draw = [&] { return RecordDrawing(400, 160, [&] { DrawPitchRange(&view, staff, 100); }); };
  EXPECT_EQ((std::vector<int32_t>{}), Codes(draw()));  // the option is off
  (*staff)->geometry.showRange = 1;
  const std::string picture = draw();
  const std::vector<RecordedGlyph> g = RecordedGlyphs(picture);
  // The whole heads of C#4 (with its sharp after it) and G5.
  ASSERT_EQ((std::vector<int32_t>{119, 35, 119}), Codes(picture));
  const double spacing = (*staff)->lineSpacingOut;
  EXPECT_FLOAT_EQ(70, g[0].x);
  EXPECT_FLOAT_EQ(130, g[2].x);
  EXPECT_NEAR(100 + spacing + 1, g[0].y, 0.01);      // C4: a ledger line below line 0
  EXPECT_NEAR(100 - 4.5 * spacing + 1, g[2].y, 0.01);  // G5: above the top line
  EXPECT_GT(g[1].x, g[0].x);
  EXPECT_NE(std::string::npos, picture.find("LINE"));
  // One pitch is no range.
  ScoreBuilder b2;
  StaffHandle single = MakeTreble(b2);
  b2.Note(single, 0, 64, 40320).Refresh();
  (*single)->geometry.showRange = 1;
  EXPECT_EQ((std::vector<int32_t>{}),
            Codes(RecordDrawing(400, 160, [&] { DrawPitchRange(&view, single, 100); })));
}

TEST_F(NoteGlyphsOnStaff, RepeatSignsFillTheirSquareAndOnlyTheTwoMeasureOneHasAFigure) {
  ScoreBuilder b;
  StaffHandle staff = MakeTreble(b);
  const double spacing = (*staff)->lineSpacingOut;
  struct Sign {
    const char* name;
    void (*draw)(StaffHandle, int16_t, int16_t);
    Handle (*picture)();
    bool figure;
    int32_t inkDivisor;  // the square's least share of ink
  };
  const Sign signs[] = {{"one measure", DrawMeasureRepeatSign, MeasureRepeatPicture, false, 20},
                        {"two measures", DrawTwoMeasureRepeatSign, TwoMeasureRepeatPicture, true, 10}};
  struct Case {
    int16_t size, dy, countDy;
  };
  for (const Sign& sign : signs) {
    SCOPED_TRACE(sign.name);
    for (const Case& c : {Case{100, 0, 0}, Case{200, 4, 0}, Case{50, 0, -3}}) {
      ScoreFormatRecord& f = *CurrentScoreFormat();
      f.block4b[3] = c.size;
      f.block4b[0] = c.dy;
      f.block4b[1] = c.countDy;
      f.block4b[2] = 32;
      GraphicsPort* port = NewWhitePort(400, 160);
      ForeColor(33);
      sign.draw(staff, 200, 76);
      const int32_t side = ScaleToResolution(30) * c.size / 100;
      const int32_t top = 76 - side / 2 + ScaleToResolution(c.dy);
      // The sign's ink fills its square and stays inside it; its left and
      // right halves both hold ink (the bar between the dots).
      const Ink inside = InkIn(port, 200 - side / 2, top, 200 - side / 2 + side, top + side);
      EXPECT_GT(inside.count, side * side / sign.inkDivisor) << c.size;
      EXPECT_GT(InkIn(port, 200 - side / 2, top, 200, top + side).count, side * side / (4 * sign.inkDivisor)) << c.size;
      EXPECT_GT(InkIn(port, 200, top, 200 + side / 2, top + side).count, side * side / (4 * sign.inkDivisor)) << c.size;
      EXPECT_EQ(0, InkIn(port, 0, 0, 200 - side / 2, 160).count) << c.size;
      EXPECT_EQ(0, InkIn(port, 200 - side / 2 + side, 0, 400, 160).count) << c.size;
      EXPECT_EQ(0, InkIn(port, 0, top + side, 400, 160).count) << c.size;
      DisposeGWorld(port);
      // The figure "2", centred over the sign above the staff.
      const std::vector<RecordedGlyph> g = RecordedGlyphs(RecordDrawing(400, 160, [&] { sign.draw(staff, 200, 76); }));
      if (!sign.figure) {
        EXPECT_TRUE(g.empty()) << c.size;
        continue;
      }
      ASSERT_EQ(1u, g.size());
      EXPECT_EQ('2', g[0].code);
      EXPECT_NEAR(200, g[0].x + 4, 6);
      EXPECT_FLOAT_EQ(static_cast<float>(std::trunc(100 - 4 * spacing - ScaleToResolution(4) +
                                                    ScaleToResolution(c.countDy))),
                      g[0].y);
    }
    SetDefaultScoreFormat(CurrentScoreFormat());
    // Without a staff only the picture is made, once for the run.
    EXPECT_EQ((std::vector<int32_t>{}), Codes(RecordDrawing(100, 100, [&] { sign.draw(nullptr, 50, 50); })));
    GraphicsPort* port = NewWhitePort(100, 100);
    sign.draw(nullptr, 50, 50);
    EXPECT_EQ(0, InkIn(port, 0, 0, 100, 100).count);
    DisposeGWorld(port);
    ASSERT_NE(nullptr, sign.picture());
    EXPECT_EQ(sign.picture(), sign.picture());
  }
  EXPECT_NE(MeasureRepeatPicture(), TwoMeasureRepeatPicture());
  // One bar holds less ink than two.
  int32_t ink[2] = {};
  for (int i = 0; i < 2; ++i) {
    GraphicsPort* port = NewWhitePort(400, 160);
    ForeColor(33);
    signs[i].draw(staff, 200, 76);
    ink[i] = InkIn(port, 0, 0, 400, 76).count + InkIn(port, 0, 76, 400, 160).count;
    DisposeGWorld(port);
  }
  EXPECT_LT(ink[0] * 4, ink[1] * 3);
}

// Reviewed: a treble staff; at its left the range C#4 (with its sharp) to G5
// joined by a stroke; the two-measure repeat sign on the middle line with a
// "2" above the staff; below, two and a half quarters as note-value glyphs.
TEST_F(NoteGlyphsOnStaff, RangeRepeatSignAndDurationRowPicture) {
  ScoreBuilder b;
  StaffHandle staff = MakeTreble(b);
  b.Note(staff, 0, 61, 40320).Note(staff, 40320, 79, 40320).Refresh();
  (*staff)->geometry.showRange = 1;
  StaffDrawing d;
  d.width = 400;
  d.height = 180;
  GraphicsPort* port = DrawStaffThroughSlots(staff, d);
  ASSERT_NE(nullptr, port);
  SetGWorld(port);
  const PitchRangeView view{24, 0, 12};
  DrawPitchRange(&view, staff, 150);
  DrawTwoMeasureRepeatSign(staff, 260, static_cast<int16_t>(100 - 2 * (*staff)->lineSpacingOut));
  SetStaffMusicFont(staff, 72);
  DrawDurationPieces(staff, 0, 120, 160, 100800);
  EXPECT_TRUE(MatchesReference("range-repeat-sign-durations", port, 0.002, 48));
  DisposeGWorld(port);
}

// The picture head styles, drawn from the application's resource file.
class PictureHeads : public NoteGlyphsOnStaff {
 protected:
  void SetUp() override {
    NoteGlyphsOnStaff::SetUp();
    SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
    file_ = OpenResFile("Cavelo Player.rsr");
    SetApplicationFolderForTesting("");
  }
  void TearDown() override {
    if (file_ > 0) CloseResFile(file_);
    NoteGlyphsOnStaff::TearDown();
  }
  int16_t file_ = 0;
};

TEST_F(PictureHeads, EachStyleFillsItsHeadAndLeavesThePenAtTheHead) {
  ASSERT_GT(file_, 0);
  ScoreBuilder b;
  StaffHandle staff = MakeTreble(b);
  const int32_t w = static_cast<int32_t>((*staff)->headWidthOut - ScaleToResolution(1)), h = w / 2;
  struct Case {
    int16_t style;
    bool flag;
    int32_t dx;     // the picture's rectangle from x
    int32_t grow;   // on every side
  };
  const int32_t pt = ScaleToResolution(1);
  for (const Case& c : {Case{15, true, 0, 0}, Case{15, false, pt, 0}, Case{17, true, 0, 0}, Case{18, false, pt, 0},
                        Case{19, true, 0, 0}, Case{22, false, 0, pt}, Case{23, true, 0, pt}, Case{24, false, 0, pt}})
    for (int32_t value : {40320, 80640}) {
      GraphicsPort* port = NewWhitePort(100, 100);
      ForeColor(33);
      DrawNoteHead(staff, c.style, value, c.flag, 100, 40, 50);
      Point pen{};
      GetPen(&pen);
      EXPECT_EQ(40, pen.h) << c.style;
      EXPECT_EQ(50, pen.v) << c.style;
      const int32_t left = 40 + c.dx - c.grow, top = 50 - h - c.grow;
      const int32_t right = 40 + c.dx + w + c.grow, bottom = 50 + h + c.grow;
      const Ink inside = InkIn(port, left, top, right + 1, bottom + 1);
      EXPECT_GT(inside.count, w) << c.style << " " << value;
      EXPECT_EQ(InkOf(port).count, inside.count) << c.style << " " << value;
      DisposeGWorld(port);
    }
  // A filled head holds more ink than its open form.
  GraphicsPort* filled = NewWhitePort(100, 100);
  DrawNoteHead(staff, 15, 40320, true, 100, 40, 50);
  const int32_t filledInk = InkOf(filled).count;
  DisposeGWorld(filled);
  GraphicsPort* open = NewWhitePort(100, 100);
  DrawNoteHead(staff, 15, 80640, true, 100, 40, 50);
  EXPECT_LT(InkOf(open).count, filledInk);
  DisposeGWorld(open);
  // Without the resource file the picture is missing and nothing is drawn.
  CloseResFile(file_);
  file_ = 0;
  GraphicsPort* none = NewWhitePort(100, 100);
  DrawNoteHead(staff, 15, 40320, true, 100, 40, 50);
  EXPECT_EQ(0, InkOf(none).count);
  DisposeGWorld(none);
}

// Reviewed: left to right the picture styles 15 (diamond), 17 (triangle up),
// 18 (triangle down), 19 (slash), 22 (circled cross), 23 (cross), 24 (plus),
// 25 (arrow) on the middle line; the top row filled (quarters), the bottom
// row open (halves), the odd columns with the orientation flag.
TEST_F(PictureHeads, PictureStylesSheet) {
  ASSERT_GT(file_, 0);
  ScoreBuilder b;
  StaffHandle staff = MakeTreble(b);
  GraphicsPort* port = NewWhitePort(300, 100);
  ForeColor(33);
  const int16_t styles[] = {15, 17, 18, 19, 22, 23, 24, 25};
  for (int32_t i = 0; i < 8; ++i)
    for (int32_t row = 0; row < 2; ++row)
      DrawNoteHead(staff, styles[i], row == 0 ? 40320 : 80640, i % 2 == 1, 100, static_cast<int16_t>(20 + 34 * i),
                   static_cast<int16_t>(30 + 40 * row));
  EXPECT_TRUE(MatchesReference("picture-head-styles", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
