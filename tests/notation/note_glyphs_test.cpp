/*
 * Checks note heads, tuplet numbers and a staff's pitch range by their visible results. Character
 * heads and tuplet numbers are recorded as drawing operations and read back as glyph codes and
 * positions, while shape heads are painted into a real port and judged by their ink and the final
 * pen position. The pitch range test draws nothing: it builds staves, edits one note behind the
 * cached range and queries again.
 */
#include <gtest/gtest.h>

#include "engraving/engraving_test_support.h"
#include "engraving/music_font.h"
#include "graphics/offscreen.h"
#include "graphics/pen.h"
#include "notation/note_glyphs.h"
#include "score/score_resolution.h"
#include "staff_drawing_harness.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

class NoteGlyphs : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    // At 144 dpi a point is two device units, so an advance of 10 points moves the pen 20.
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
  // Comparing whole code lists also checks the count: an empty list means that style must draw no
  // character at all.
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
    // A new port for each case keeps the ink of one head out of the next head's count and centre.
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
    // The right and bottom bounds are exclusive, so this is a 3 by 3 block and 9 means every pixel
    // in it is inked.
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
  // The glyph starts four tenths of its width left of the given x: a width of 10 would put it at
  // 46.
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
  // The -1 is a rest; if it counted as a pitch, the low would be -1 instead of 48.
  b.Note(lower, 0, 48, 40320).Note(lower, 40320, -1, 40320);
  // Only the upper staff is joined to its next, so the run ends at the lower one and this 30 must
  // stay out.
  b.Note(other, 0, 30, 40320).Refresh();
  int16_t low = 0, high = 0;
  FindStaffPitchRange(upper, &low, &high);
  EXPECT_EQ(48, low);
  EXPECT_EQ(79, high);
  // Writing the pitch directly leaves rangeKnown set, so the next call still answers 79.
  GetStaffSymbol(upper, 0)->pitch = 90;
  FindStaffPitchRange(upper, &low, &high);
  EXPECT_EQ(79, high);  // kept until the flag is cleared
  (*upper)->geometry.rangeKnown = 0;
  FindStaffPitchRange(upper, &low, &high);
  EXPECT_EQ(90, high);
  StaffHandle empty = b.AddStaff();
  FindStaffPitchRange(empty, &low, &high);
  // With no notes the low ends above the high, which callers can tell from a real range.
  EXPECT_EQ(9999, low);
  EXPECT_EQ(-1, high);
}

}  // namespace
