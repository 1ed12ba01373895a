/*
 * Checks the calls that reflect drawing about a vertical axis, judging them by pen positions and
 * by the bounds of the painted pixels. A positive axis turns mirroring on and sends x to axis - x,
 * while zero or a negative axis leaves coordinates alone. The axis stays in force after the call
 * that sets it, so each test sets it before the drawing it should affect.
 */
#include <gtest/gtest.h>

#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/engraving_test_support.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/pixels/offscreen.h"
#include "score/score_resolution.h"
#include "support/score_builder.h"

namespace {

class Mirror : public EngravingTest {};

TEST_F(Mirror, AxisCases) {
  GraphicsPort* port = NewWhitePort(700, 100);
  ASSERT_NE(port, nullptr);
  struct Case {
    int16_t axis;
    int16_t penWidth;
    int16_t x;           // MirrorMoveTo / MirrorX argument
    float expectedPenX;  // after MirrorMoveTo (x, 50)
    int16_t expectedX;   // MirrorX
    int16_t direction;
  };
  const Case cases[] = {
      {600, 2, 100, 498, 500, -1},  // axis - x - pen width
      {600, 1, 100, 499, 500, -1},  {0, 2, 100, 100, 100, 1},  // no axis: the plain calls
      {-5, 2, 100, 100, 100, 1},    {600, 2, 600, -2, 0, -1},
  };
  for (const Case& c : cases) {
    SetMirrorAxis(c.axis);
    // The pen width must be set before the move, which takes it off. The pen hangs to the right of
    // its position, so a pen 2 wide at 498 ends at the mirrored 500.
    PenSizeF(c.penWidth, 1);
    MirrorMoveTo(c.x, 50);
    EXPECT_FLOAT_EQ(port->PnLocF[0], c.expectedPenX) << c.axis << " " << c.penWidth;
    EXPECT_FLOAT_EQ(port->PnLocF[1], 50);
    EXPECT_EQ(MirrorX(c.x), c.expectedX);
    EXPECT_EQ(MirrorDirection(), c.direction);
    EXPECT_EQ(IsMirrorDrawing(), c.direction < 0);
  }
  SetMirrorAxis(600);
  Rect r{0, 10, 20, 30};
  // The edges trade places so that left stays below right: 600 - 30 = 570 and 600 - 10 = 590.
  MirrorRect(&r);
  EXPECT_EQ(r.left, 570);
  EXPECT_EQ(r.right, 590);
  EXPECT_EQ(r.top, 0);
  MirrorRect(nullptr);
  SetMirrorAxis(0);
  Rect plain{0, 10, 20, 30};
  MirrorRect(&plain);
  EXPECT_EQ(plain.left, 10);
  DisposeGWorld(port);
}

TEST_F(Mirror, RelativeCallsNegateDxAndOnlyMirrorMoveDraws) {
  GraphicsPort* port = NewWhitePort(200, 60);
  ASSERT_NE(port, nullptr);
  SetMirrorAxis(150);
  PenSizeF(2, 2);
  MoveToF(100, 20);
  MirrorLine(30, 5);  // a move, despite the name
  EXPECT_FLOAT_EQ(port->PnLocF[0], 70);
  EXPECT_FLOAT_EQ(port->PnLocF[1], 25);
  EXPECT_EQ(InkOf(port).count, 0);
  MirrorMove(-40, 0);  // a line, despite the name
  EXPECT_FLOAT_EQ(port->PnLocF[0], 110);
  const Ink ink = InkOf(port);
  EXPECT_GT(ink.count, 0);
  // The line runs from 70 to 110, and the pen adds 2 columns from there, so 111 is the last inked
  // one.
  EXPECT_EQ(ink.left, 70);
  EXPECT_EQ(ink.right, 111);
  Point pen{};
  GetMirroredPen(&pen);
  // 150 - 110 = 40; the pen width is not taken off here.
  EXPECT_EQ(pen.h, 40);
  DisposeGWorld(port);
}

// A rectangle painted mirrored covers exactly the mirrored pixels; a glyph
// ends where it would otherwise begin.
TEST_F(Mirror, ShapesAndGlyphsCoverTheMirroredSpan) {
  GraphicsPort* port = NewWhitePort(300, 120);
  ASSERT_NE(port, nullptr);
  SetMirrorAxis(300);
  const Rect r{10, 20, 30, 50};
  MirrorPaintRect(&r);
  Ink ink = InkOf(port);
  EXPECT_EQ(ink.left, 250);
  // 300 - 20 = 280 is the open right edge, so the last inked column is 279.
  EXPECT_EQ(ink.right, 279);
  EXPECT_EQ(ink.top, 10);
  EXPECT_EQ(ink.bottom, 29);

  GraphicsPort* plain = NewWhitePort(300, 120);
  SetResolution(72);
  SetStaffMusicFont(nullptr, 72);
  MoveToF(40, 80);
  DrawMusicGlyph(207);
  const Ink head = InkOf(plain);
  SetGWorld(port);
  const FRect clear{0, 0, 300, 120};
  // White paint removes the rectangle, whose ink would otherwise widen the bounds measured for the
  // glyph.
  ForeColorRGB(65535, 65535, 65535);
  PaintRectF(&clear);
  ForeColorRGB(0, 0, 0);
  SetStaffMusicFont(nullptr, 72);
  MirrorMoveToF(40, 80);
  MirrorDrawGlyph(207);
  const Ink mirrored = InkOf(port);
  ASSERT_GT(head.count, 0);
  const int32_t width = static_cast<int32_t>(MusicCharWidthF(207) + 0.5f);
  // The plain head starts at 40; the mirrored one ends near 300 - 40 - 1.
  EXPECT_NEAR(mirrored.left, 300 - 40 - 1 - width + (head.left - 40), 2);
  EXPECT_EQ(mirrored.top, head.top);
  DisposeGWorld(plain);
  DisposeGWorld(port);
}

TEST_F(Mirror, ScoresMirrorOnlyOutsideTheScrollingView) {
  ScoreBuilder builder;
  ScoreHandle score = builder.score();
  const Rect frame{0, 100, 800, 700};
  (*score)->mirrored = 1;
  (*score)->scoreViewMode = 0;
  EXPECT_FALSE(IsScoreMirrored(score));
  EXPECT_EQ(SetMirrorAxisForPage(score, &frame), 0);
  EXPECT_EQ(GetMirrorAxis(), 0);
  (*score)->scoreViewMode = 2;
  EXPECT_TRUE(IsScoreMirrored(score));
  // An axis of 800 sends the frame's left 100 to its right 700.
  SetMirrorAxisForPage(score, &frame);
  EXPECT_EQ(GetMirrorAxis(), 800);
  // The return value is the axis before the call; a null score turns mirroring off.
  EXPECT_EQ(SetMirrorAxisForPage(nullptr, &frame), 800);
  EXPECT_EQ(GetMirrorAxis(), 0);
}

}  // namespace
