#include <cmath>

#include <gtest/gtest.h>

#include "engraving/drawing/mirror.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/engraving_test_support.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/fonts/port_text.h"
#include "score/score_resolution.h"

namespace {

class StyledLines : public EngravingTest {};

TEST_F(StyledLines, RotateVectorTurnsCounterClockwiseOnTheScreen) {
  struct Case {
    int16_t angle;
    float x, y, ex, ey;
  };
  const Case cases[] = {{0, 10, 0, 10, 0},    {90, 10, 0, 0, -10},  {180, 10, 0, -10, 0},
                        {-90, 10, 0, 0, 10},  {90, 0, 10, 10, 0},   {45, 10, 0, 7.0711f, -7.0711f},
                        {360, 3, 4, 3, 4},    {30, 0, 0, 0, 0}};
  for (const Case& c : cases) {
    FPoint out{};
    RotateVector(c.angle, &out, c.x, c.y);
    EXPECT_NEAR(out.x, c.ex, 1e-3) << c.angle;
    EXPECT_NEAR(out.y, c.ey, 1e-3) << c.angle;
  }
  const FRect rect{0, 0, 20, 10};
  FPoint corner{20, 0};
  RotateShapeAboutRectCentre(90, &rect, &corner);
  EXPECT_NEAR(corner.x, 5, 1e-3);  // the right end turned up
  EXPECT_NEAR(corner.y, -5, 1e-3);
}

TEST_F(StyledLines, BezierFlatteningStopsOnItsRules) {
  FPoint out[512];
  int32_t n = 0;
  // A chord shorter than 2 units: one piece.
  SubdivideBezier({0, 0}, {0.5f, 1}, {1, 1}, {1.5f, 0}, 0, out, &n, 512);
  EXPECT_EQ(n, 3);
  n = 0;
  SubdivideBezier({0, 0}, {0, 300}, {300, 300}, {300, 0}, 0, out, &n, 512);
  EXPECT_GT(n, 3);
  EXPECT_LE(n, 3 * 128);  // at most seven levels
  EXPECT_EQ(n % 3, 0);
  EXPECT_FLOAT_EQ(PointLineDistance2({3, 7}, {0, 2}, {10, 2}), 25);
  EXPECT_FLOAT_EQ(PointLineDistance2({3, 7}, {1, 0}, {1, 9}), 4);
  EXPECT_NEAR(PointLineDistance2({0, 1}, {0, 0}, {1, 1}), 0.5f, 1e-5);
}

TEST_F(StyledLines, DashedCurvesHaveAnOddNumberOfSteps) {
  for (float length : {97.0f, 120.0f, 143.0f, 260.0f}) {
    GraphicsPort* port = NewWhitePort(300, 60);
    const BrushPoint points[2] = {{10, 30, 32}, {10 + length, 30, 32}};  // h = 4: a unit of 16
    DrawPatternedPolyline(6, 1, points, 2, 6);
    // Count the dashes along the middle row.
    int32_t dashes = 0;
    bool inside = false;
    for (int32_t x = 0; x < 300; ++x) {
      const bool ink = InkIn(port, x, 30, x + 1, 33).count > 0;
      if (ink && !inside) ++dashes;
      inside = ink;
    }
    const int32_t k = static_cast<int32_t>(length / 16 + 0.5) | 1;
    EXPECT_EQ(dashes, (k + 1) / 2) << length;
    // It starts and ends with a dash.
    EXPECT_LE(InkOf(port).left, 11);
    EXPECT_GE(InkOf(port).right, 10 + length - 2 * (length / (k + 0.01)) / 2 - 3);
    DisposeGWorld(port);
  }
}

TEST_F(StyledLines, ShortOrEmptyLinesDrawNothing) {
  GraphicsPort* port = NewWhitePort(100, 100);
  DrawDottedLine(10, 10, 13, 10, 4);  // shorter than one dot
  EXPECT_EQ(InkOf(port).count, 0);
  DrawDottedLine(10, 10, 17, 10, 4);  // one dot, at the start
  const Ink one = InkOf(port);
  EXPECT_GT(one.count, 0);
  EXPECT_LE(one.right, 12);
  DrawDottedLine(10, 30, 50, 30, 4);  // dots every other dot size
  EXPECT_EQ(InkIn(port, 0, 25, 100, 35).right, 43);  // the last centre at 42
  DrawDottedLine(10, 60, 46, 60, 4);  // nine dot sizes: no dot starts in the last
  EXPECT_EQ(InkIn(port, 0, 55, 100, 65).right, 35);  // the last centre at 34
  GraphicsPort* empty = NewWhitePort(100, 100);
  const Rect below{-40, 10, -1, 30};
  DrawLeftBrace(&below, 30, 10);  // a negative bottom
  const BrushPoint thin[2] = {{10, 10, 4}, {90, 10, 4}};
  DrawPatternedPolyline(4, 1, thin, 2, 6);  // widths below 8: no sampling unit
  EXPECT_EQ(InkOf(empty).count, 0);
  DisposeGWorld(port);
  DisposeGWorld(empty);
}

// The drawn trill line at 144 dpi: a wave of one period per size, its crests
// S(2) = 4 above and below the line, whatever way the line runs.
TEST_F(StyledLines, TrillLineWavesAboutItsLine) {
  SetResolution(144);
  const bool unicode = IsUnicodeTextMode();
  EnableUnicodeTextComments(0);  // the drawn wave, not the font's
  GraphicsPort* port = NewWhitePort(200, 200);
  DrawTrillLine(20, 50, 180, 50, 16);
  const Ink across = InkOf(port);
  EXPECT_EQ(across.left, 20);
  EXPECT_EQ(across.top, 45);
  EXPECT_EQ(across.bottom, 55);
  GraphicsPort* other = NewWhitePort(200, 200);
  DrawTrillLine(150, 20, 150, 180, 16);
  const Ink down = InkOf(other);
  EXPECT_EQ(down.top, 20);
  EXPECT_EQ(down.left, 144);  // columns: the pixel left of x 150 is 149
  EXPECT_EQ(down.right, 154);
  DisposeGWorld(port);
  DisposeGWorld(other);
  EnableUnicodeTextComments(unicode ? 1 : 0);
}

// The brace and bracket shapes, mirrored and not, at 144 dpi.
TEST_F(StyledLines, BracesAndBracketsMatchTheirReference) {
  SetResolution(144);
  GraphicsPort* port = NewWhitePort(560, 260);
  const Rect tall{20, 20, 240, 60};
  DrawLeftBrace(&tall, 90, 20);
  const Rect tallRight{20, 80, 240, 120};
  DrawRightBrace(&tallRight, 90, 20);
  const Rect bracket{40, 160, 220, 200};
  DrawLeftBracket(&bracket, true, true, 10, 6);
  DrawRightBracket(&bracket, true, false, 10, 6);
  const Rect square{40, 260, 220, 300};
  DrawSquareBracketLines(&square);
  const Ink plain = InkIn(port, 0, 0, 70, 260);
  SetMirrorAxis(560);  // the same opening brace mirrored about x = 280
  DrawLeftBrace(&tall, 90, 20);
  SetMirrorAxis(0);
  const Ink mirrored = InkIn(port, 490, 0, 560, 260);
  EXPECT_EQ(mirrored.left, 559 - plain.right);
  EXPECT_EQ(mirrored.right, 559 - plain.left);
  EXPECT_EQ(mirrored.top, plain.top);
  EXPECT_EQ(mirrored.bottom, plain.bottom);
  EXPECT_NEAR(mirrored.count, plain.count, plain.count / 50);
  const BrushPoint slur[4] = {{340, 60, 4}, {370, 30, 40}, {420, 30, 40}, {450, 60, 4}};
  DrawStyledLineRun(1, slur, 4, 0, 6.0f);
  const BrushPoint wave[3] = {{320, 120, 16}, {385, 100, 16}, {460, 120, 16}};
  DrawPatternedPolyline(8, 1, wave, 3, 6);
  const BrushPoint dots[3] = {{320, 160, 24}, {385, 140, 24}, {460, 160, 24}};
  DrawPatternedPolyline(4, 1, dots, 3, 6);
  DrawDashedLineF(320, 200, 460, 200, 12, 0.5f, 2);
  DrawTrillLine(320, 230, 460, 230, 16);

  // The opening brace's point is at the middle of its left edge, its tips at the right.
  const Ink left = InkIn(port, 0, 0, 70, 260);
  EXPECT_NEAR(left.left, 20, 3);
  EXPECT_NEAR(left.top, 20, 3);
  EXPECT_NEAR(left.bottom, 240, 3);
  const Ink middleRow = InkIn(port, 0, 128, 70, 132);
  EXPECT_LE(middleRow.left, 23);
  const Ink tipRow = InkIn(port, 0, 20, 70, 24);
  EXPECT_GE(tipRow.right, 55);
  // The left bracket's bar runs the rectangle's height, its hooks curl out past it.
  const Ink bracketInk = InkIn(port, 150, 0, 185, 260);
  EXPECT_LT(bracketInk.top, 40);
  EXPECT_GT(bracketInk.bottom, 220);
  EXPECT_TRUE(MatchesReference("braces-brackets", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace

namespace {

class LineEnds : public EngravingTest {};

TEST_F(LineEnds, LineWithWidthRoundsItsPenAndLeavesTheCapAsItWas) {
  GraphicsPort* port = NewWhitePort(60, 40);
  ASSERT_NE(nullptr, port);
  const struct {
    float width, pen;
  } cases[] = {{0, 0.1f}, {0.4f, 0.1f}, {0.6f, 1}, {2.5f, 3}, {-2.5f, 0.1f}};
  for (const auto& c : cases) {
    DrawLineWithWidth(5, 20, 50, 20, c.width);
    float w = 0, h = 0;
    GetPenSizeF(&w, &h);
    EXPECT_FLOAT_EQ(c.pen, w) << c.width;
    EXPECT_FLOAT_EQ(c.pen, h) << c.width;
    EXPECT_EQ(kLineStylePen, port->FloatLineStyle) << c.width;
  }
  DisposeGWorld(port);
}

// The ink of one end mark at (40, 30) with width 2 and size 10.
Ink EndInk(bool reversed, int32_t style, float dx, float dy, FPoint* point) {
  GraphicsPort* port = NewWhitePort(80, 60);
  *point = FPoint{40, 30};
  DrawLineEnd(reversed, style, point, 2, 10, dx, dy);
  const Ink ink = InkOf(port);
  DisposeGWorld(port);
  return ink;
}

TEST_F(LineEnds, EachStyleDrawsItsMarkOnItsSide) {
  struct Case {
    bool reversed;
    int32_t style;
    float dx, dy;
    int32_t left, top, right, bottom;  // the ink's bounds, within two pixels (a tip is thin)
    float x, y;                        // the point afterwards
  };
  const Case cases[] = {
      // A horizontal line going right: 1 up, 2 down, 3 across both ways.
      {false, 1, 5, 0, 39, 20, 41, 31, 40, 30},
      {false, 2, 5, 0, 39, 29, 41, 40, 40, 30},
      {false, 3, 5, 0, 39, 20, 41, 40, 40, 30},
      // No direction counts as going right.
      {false, 1, 0, 0, 39, 20, 41, 31, 40, 30},
      // A line going down: style 1 points right.
      {false, 1, 0, 7, 40, 29, 50, 31, 40, 30},
      // The arrowhead at a start points at the start, its base 8 into the line.
      {false, 4, 5, 0, 40, 26, 48, 34, 47, 30},
      // At the end (reversed) it points at the end, the base back along the line.
      {true, 4, 5, 0, 32, 26, 40, 34, 32, 30},
      // A line going up: the head at its start reaches up.
      {false, 4, 0, -5, 36, 22, 44, 30, 40, 22},
  };
  for (const Case& c : cases) {
    FPoint p;
    const Ink ink = EndInk(c.reversed, c.style, c.dx, c.dy, &p);
    const std::string at = "style " + std::to_string(c.style) + " reversed " + std::to_string(c.reversed) +
                           " direction " + std::to_string(c.dx) + "," + std::to_string(c.dy);
    ASSERT_GT(ink.count, 0) << at;
    EXPECT_NEAR(c.left, ink.left, 2) << at;
    EXPECT_NEAR(c.top, ink.top, 2) << at;
    EXPECT_NEAR(c.right, ink.right, 2) << at;
    EXPECT_NEAR(c.bottom, ink.bottom, 2) << at;
    EXPECT_FLOAT_EQ(c.x, p.x) << at;
    EXPECT_FLOAT_EQ(c.y, p.y) << at;
  }
  for (int32_t style : {0, 5, -1}) {
    FPoint p;
    EXPECT_EQ(0, EndInk(false, style, 5, 0, &p).count) << style;
  }
}

}  // namespace
