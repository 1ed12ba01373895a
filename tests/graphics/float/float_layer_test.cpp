/*
 * Checks the drawing calls that take fractional coordinates, from their geometry helpers up to
 * complete scenes. Most tests build a temporary offscreen port, draw through the current port and
 * read pixels back. New ports start in float mode, where integer calls are expected to match their
 * float twins; tests that need integer mode set the flag themselves. Recording tests attach a
 * tagged picture handle and gather calls, comments or line ends through host hooks into static
 * lists, since the hooks cannot capture. Those lists outlive a test and must be cleared before
 * use.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/fonts.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/float/path_comments.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/fonts/port_text.h"
#include "graphics/regions/region.h"
#include "graphics/drawing/shapes.h"
#include "graphics/float/smooth_shapes.h"
#include "graphics/graphics_test_support.h"

namespace {

class FloatLayer : public GraphicsTest {};

// Makes a new port current for a scope and then puts the earlier one back. The destructor switches
// ports before disposing, so the current port is never the one being released.
struct World {
  World(int16_t w, int16_t h, uint16_t scale = 1) {
    GetPort(&saved);
    port = NewOffscreenPort(w, h, 32, scale);
    SetPort(port);
  }
  ~World() {
    SetPort(saved);
    DisposeGWorld(port);
  }
  // Takes buffer pixels, so at scale 2 the coordinates are doubled. The alpha byte is masked off:
  // white is 0xFFFFFF and black is 0.
  uint32_t At(int32_t x, int32_t y) const {
    uint32_t w;
    std::memcpy(&w, port->PixelBase + static_cast<size_t>(y) * port->PortBits.rowBytes + 4 * x, 4);
    return w & 0xFFFFFF;
  }
  GraphicsPort* port = nullptr;
  GraphicsPort* saved = nullptr;
};

// Takes left, top, right, bottom, the order FRect uses, and reorders them for Rect, which stores
// top first.
Rect R(int16_t l, int16_t t, int16_t r, int16_t b) { return Rect{t, l, b, r}; }

TEST_F(FloatLayer, FloatRectanglesBecomeIntegerOnesCoveringEveryPixelTouched) {
  struct Case {
    FRect in;
    Rect out;
  };
  // Left 0.2 and -0.5 both become 0, while right 10.01 grows to 11. Values beyond the integer
  // range stop at 32000 or -32000 and do not wrap.
  const Case cases[] = {
      {{0.2f, 0.2f, 10.0f, 10.0f}, R(0, 0, 10, 10)},  {{0, 0, 10.01f, 10}, R(0, 0, 11, 10)},
      {{-0.5f, 0, 1, 1}, R(0, 0, 1, 1)},             {{0, 0, 50000, 1}, R(0, 0, 32000, 1)},
      {{-50000, 0, 1, 1}, R(-32000, 0, 1, 1)},
  };
  for (const Case& c : cases) {
    Rect r{};
    FRectToRect(&c.in, &r);
    EXPECT_EQ(r.left, c.out.left);
    EXPECT_EQ(r.top, c.out.top);
    EXPECT_EQ(r.right, c.out.right);
    EXPECT_EQ(r.bottom, c.out.bottom);
  }
  const FRect flat{0, 0, 0, 5}, unit{0, 0, 1, 1}, nan{0, 0, std::nanf(""), 1};
  EXPECT_TRUE(EmptyFRect(&flat));
  EXPECT_FALSE(EmptyFRect(&unit));
  // Comparisons with NaN are false, so a plain "right <= left" test would call this rectangle
  // full. It must count as empty.
  EXPECT_TRUE(EmptyFRect(&nan));
  FRect m{0, 0, 10, 10};
  const FRect src{0, 0, 10, 10}, dst{100, 100, 120, 110};
  // The width doubles and the height stays: 100 + 10 * 2 = 120 across and 100 + 10 = 110 down.
  MapFRect(&m, &src, &dst);
  EXPECT_FLOAT_EQ(m.right, 120);
  EXPECT_FLOAT_EQ(m.bottom, 110);
}

// Each setter keeps the float value and an integer copy for the integer calls. A pen of 0.3 would
// round to nothing, so its copy is 1; only a zero or negative size gives 0.
TEST_F(FloatLayer, PenSizesAndLocationsKeepTheirIntegerCopies) {
  World w(4, 4);
  PenSizeF(0.3f, 0);
  EXPECT_FLOAT_EQ(w.port->PnSizeF[0], 0.3f);
  EXPECT_EQ(w.port->PnSize.h, 1);
  EXPECT_EQ(w.port->PnSize.v, 0);
  PenSizeF(-2, 2.5f);
  EXPECT_FLOAT_EQ(w.port->PnSizeF[0], 0);
  EXPECT_FLOAT_EQ(w.port->PnSizeF[1], 2.5f);
  EXPECT_EQ(w.port->PnSize.h, 0);
  EXPECT_EQ(w.port->PnSize.v, 3);  // halves round away from zero
  MoveToF(3.5f, 2.5f);
  EXPECT_EQ(w.port->PnLoc.h, 4);
  EXPECT_EQ(w.port->PnLoc.v, 3);
}

TEST_F(FloatLayer, ThePenSweepsAPolygon) {
  struct Case {
    float w, h;
    std::vector<FPoint> points;
  };
  const Case cases[] = {
      {1, 1, {{0, 0}, {1, 0}, {11, 5}, {11, 6}, {10, 6}, {0, 1}}},
      {0, 0, {{0, 0}, {10, 5}, {0, 0}}},
  };
  for (const Case& c : cases) {
    // The result is the outline of the pen rectangle dragged along the line. A 1 x 1 pen from (0,
    // 0) to (10, 5) gives six corners, while a pen without size folds to the line there and back.
    // The points lie in a shared scratch buffer, so they must be read before the next path is
    // built.
    const int32_t n = BuildPenLinePolygon(0, 0, 10, 5, c.w, c.h);
    ASSERT_EQ(n, static_cast<int32_t>(c.points.size()));
    const CurvePoint* p = GetPathScratchBuffer().points;
    for (int32_t i = 0; i < n; ++i) {
      EXPECT_FLOAT_EQ(p[i].x, c.points[i].x) << i;
      EXPECT_FLOAT_EQ(p[i].y, c.points[i].y) << i;
      // The control points sit on their anchors, which makes the segments straight.
      EXPECT_FLOAT_EQ(p[i].inX, p[i].x);
    }
  }
  // Vertical: the rectangle from the smaller to the larger end, pen included.
  ASSERT_EQ(BuildPenLinePolygon(5, 8, 5, 2, 2, 1), 4);
  const CurvePoint* p = GetPathScratchBuffer().points;
  EXPECT_FLOAT_EQ(p[2].x, 7);
  EXPECT_FLOAT_EQ(p[2].y, 9);
}

TEST_F(FloatLayer, OpaqueAlignedLinesAreCrispAndTranslucentOnesStrokeThePenRectangle) {
  World w(32, 16);
  PenSizeF(1, 2);
  MoveToF(10, 10);
  LineToF(20, 10);  // through the integer LineTo
  EXPECT_EQ(w.At(10, 10), 0u);
  EXPECT_EQ(w.At(20, 11), 0u);  // the pen hangs right and below
  EXPECT_EQ(w.At(21, 10), 0xFFFFFFu);
  EXPECT_EQ(w.At(10, 12), 0xFFFFFFu);
  EXPECT_FLOAT_EQ(w.port->PnLocF[0], 20);
  // Black at alpha 128 over white leaves about 255 - 128 = 127, in the middle of the accepted
  // range. An even value up to x = 8 shows that no pixel was blended twice.
  w.port->FgAlpha = 128;
  MoveToF(2, 2);
  LineToF(8, 2);  // a butt stroke over the same rectangle, half opaque
  const uint32_t half = w.At(5, 3);
  EXPECT_GT(half & 0xFF, 0x60u);
  EXPECT_LT(half & 0xFF, 0xA0u);
  EXPECT_EQ(w.At(8, 2), half);  // to 8 + the pen width
  EXPECT_EQ(w.At(9, 2), 0xFFFFFFu);
  EXPECT_EQ(w.At(5, 4), 0xFFFFFFu);
  // A zero-length fractional line paints a pen-sized square.
  w.port->FgAlpha = 255;
  MoveToF(25.5f, 5.5f);
  LineToF(25.5f, 5.5f);
  // The pen square spans 25.5 to 26.5 across and 5.5 to 7.5 down, so this pixel is only partly
  // covered.
  EXPECT_NE(w.At(25, 6), 0xFFFFFFu);
}

std::vector<FloatDrawingCall>& Calls() {
  static std::vector<FloatDrawingCall> calls;
  return calls;
}

// While the slot holds a handle tagged "FPCT", float calls go to the hook and leave no ink, but
// the pen still moves. The move itself is not reported, so four drawing-related steps after it
// give three calls: a line, a rectangle and the oval as a path of four curve points.
TEST_F(FloatLayer, RecordingATextPictureDrawsNothingAndMovesThePen) {
  World w(8, 8);
  Calls().clear();
  ScopedGraphicsHost host({.RecordFloatDrawing = [](const FloatDrawingCall& c) {
    Calls().push_back(c);
    return true;
  }});
  Handle slot = NewHandleTagged(0, MakeTag("FPCT"));
  w.port->PictureSlot = slot;
  MoveToF(1, 1);
  LineToF(6, 6);
  const FRect r{1, 1, 5, 5};
  PaintRectF(&r);
  PaintOvalF(&r);
  w.port->PictureSlot = nullptr;
  DisposeHandle(slot);
  ASSERT_EQ(Calls().size(), 3u);
  EXPECT_EQ(Calls()[0].kind, kFloatDrawLine);
  EXPECT_FLOAT_EQ(Calls()[0].v[2], 6);
  EXPECT_EQ(Calls()[1].kind, kFloatDrawRect);
  EXPECT_EQ(Calls()[2].kind, kFloatDrawPath);
  EXPECT_EQ(Calls()[2].count, 4);
  EXPECT_EQ(w.At(3, 3), 0xFFFFFFu);
  EXPECT_FLOAT_EQ(w.port->PnLocF[0], 6);
}

TEST_F(FloatLayer, RectangularRegionsListOnlyTheirBounds) {
  RegionHandle rgn = NewRgn();
  SetRectRgn(rgn, 1, 2, 3, 4);
  Handle list = RegionToFRectList(rgn, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(GetHandleSize(list), static_cast<int32_t>(sizeof(FRect)));
  DisposeHandle(list);
  RegionHandle other = NewRgn();
  SetRectRgn(other, 5, 2, 7, 4);
  UnionRgn(rgn, other, rgn);
  // A region that is not a rectangle lists its bounds first and its parts after them. Two separate
  // squares therefore give three entries: f[0] spans both, and f[2] is the right-hand square.
  list = RegionToFRectList(rgn, nullptr, nullptr);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(GetHandleSize(list), static_cast<int32_t>(3 * sizeof(FRect)));
  const auto* f = reinterpret_cast<const FRect*>(*list);
  EXPECT_FLOAT_EQ(f[0].right, 7);
  EXPECT_FLOAT_EQ(f[2].left, 5);
  DisposeHandle(list);
  DisposeRgn(rgn);
  DisposeRgn(other);
}

// The length comes from the handle, as its text has no terminator.
std::string Text(Handle h) { return std::string(*h, static_cast<size_t>(GetHandleSize(h))); }

TEST_F(FloatLayer, PathCommentsHoldTheExactPath) {
  const CurvePoint two[2] = {{0, 0, 0, 0, 0, 0}, {10, 0, 10, 0, 10, 0}};
  Handle h = BuildPathComment(two, 2, kVerbFrame, 1, 1, 2, 1.0f);
  ASSERT_NE(h, nullptr);
  // The 2 after 1.0000 is the point count. Six numbers follow for each point, and each number ends
  // with a space, the last one included.
  EXPECT_EQ(Text(h), "START 256 1 1 1 2 1.0000 2 0 0 0 0 0 0 10 0 10 0 10 0 ");
  DisposeHandle(h);
  struct Case {
    float v;
    const char* text;
  };
  // Trailing zeros and a bare decimal point are dropped. A tiny negative value rounds to zero but
  // keeps its sign, giving "-0 ".
  for (const Case& c : {Case{2.5f, "2.5 "}, Case{3.0f, "3 "}, Case{-0.0001f, "-0 "}, Case{12.5f, "12.5 "},
                        Case{-0.25f, "-0.25 "}, Case{100.0f, "100 "}}) {
    Handle n = NewHandleTagged(0, MakeTag("test"));
    AppendPathNumber(n, c.v);
    EXPECT_EQ(Text(n), c.text);
    DisposeHandle(n);
  }
  EXPECT_EQ(PathCommentKindToVerb(0), kVerbPaintShape);
  EXPECT_EQ(PathCommentKindToVerb(1), kVerbFrame);
  EXPECT_EQ(PathCommentKindToVerb(3), kVerbClosedFrame);
  EXPECT_EQ(PathCommentKindToVerb(-1), kVerbClosedFrame);
  // Ten zero bytes are a polygon header without points. That gives an empty handle, whereas a null
  // polygon gives null, so callers can tell the two apart.
  Handle poly = NewHandleClearTagged(10, MakeTag("test"));
  Handle points = PolygonToCurvePoints(poly);
  ASSERT_NE(points, nullptr);
  EXPECT_EQ(GetHandleSize(points), 0);
  DisposeHandle(points);
  DisposeHandle(poly);
  EXPECT_EQ(PolygonToCurvePoints(nullptr), nullptr);
}

TEST_F(FloatLayer, BisectorNormalsAndSmoothCurves) {
  float x, y;
  // A direction (dx, dy) gives the normal (-dy, dx), so a line to the right has (0, 1), and the
  // minus form is its opposite. On a spike the two directions cancel out and have no bisector. The
  // first one, (0, 1), is used and gives (-1, 0).
  BisectorNormalPlus(&x, &y, 0, 0, 1, 0, 2, 0);
  EXPECT_FLOAT_EQ(x, 0);
  EXPECT_FLOAT_EQ(y, 1);
  BisectorNormalMinus(&x, &y, 0, 0, 1, 0, 2, 0);
  EXPECT_FLOAT_EQ(y, -1);
  BisectorNormalPlus(&x, &y, 0, 0, 0, 3, 0, 0);  // a spike: the first direction
  EXPECT_FLOAT_EQ(x, -1);
  EXPECT_FLOAT_EQ(y, 0);
  CurvePoint square[4] = {{0, 0, 0, 0, 0, 0}, {10, 0, 0, 0, 0, 0}, {10, 10, 0, 0, 0, 0}, {0, 10, 0, 0, 0, 0}};
  // Anchor 0 lies between (0, 10) and (10, 0), so its tangent runs along (10, -10). The unit
  // vector (0.7071, -0.7071) at length 10 gives the outgoing control, and the incoming one mirrors
  // it.
  SmoothClosedCurve(square, 4, false, 22);
  EXPECT_NEAR(square[0].outX, 7.0711f, 1e-3);
  EXPECT_NEAR(square[0].outY, -7.0711f, 1e-3);
  EXPECT_NEAR(square[0].inX, -7.0711f, 1e-3);
  EXPECT_NEAR(square[0].inY, 7.0711f, 1e-3);
  // Repeated anchors keep their controls on the anchors, never NaN.
  CurvePoint same[3] = {{1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}, {1, 1, 0, 0, 0, 0}};
  SmoothClosedCurve(same, 3, true, 22);
  for (const CurvePoint& p : same) {
    EXPECT_FLOAT_EQ(p.outX, 1);
    EXPECT_FLOAT_EQ(p.inY, 1);
  }
}

TEST_F(FloatLayer, SolidColoursOfPatternsAndModes) {
  World w(4, 4);
  RGBAColor c{};
  w.port->PnMode = 1;
  // A pattern has a solid colour only when all its pixels would be alike. In mode 1 black gives
  // opaque ink and white gives alpha 0, that is, nothing to draw. Grey mixes both, and inverting
  // or mode 10 depends on what lies beneath, so those cases report false.
  EXPECT_TRUE(GetPatternSolidColor(w.port, kVerbPaintShape, &c));
  EXPECT_EQ(c.alpha, 255);
  EXPECT_EQ(c.color.red, 0);
  w.port->PnPat = QDGlobals().white;
  EXPECT_TRUE(GetPatternSolidColor(w.port, kVerbPaintShape, &c));
  EXPECT_EQ(c.alpha, 0);
  w.port->PnPat = QDGlobals().gray;
  EXPECT_FALSE(GetPatternSolidColor(w.port, kVerbPaintShape, &c));
  w.port->PnPat = QDGlobals().black;
  EXPECT_FALSE(GetPatternSolidColor(w.port, kVerbInvertShape, &c));
  w.port->PnMode = 10;
  EXPECT_FALSE(GetPatternSolidColor(w.port, kVerbPaintShape, &c));

  const RGBColor fore{0x1000, 0x2000, 0x3000}, back{0xF000, 0xE000, 0xD000};
  RGBColor out{};
  const Pattern halves{{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}};
  // Half of the 64 bits are set, so red is (0x1000 + 0xF000) / 2 = 0x8000. The sparse pattern
  // below sets 8 of 64 and weighs the colours 8 to 56, which gives 0xD400. Without a pattern the
  // foreground is returned unchanged.
  MixPatternColor(&halves, &fore, &back, &out);
  EXPECT_EQ(out.red, 0x8000);
  // Every row inked is still a mean by set bits.
  MixPatternColor(&QDGlobals().gray, &fore, &back, &out);
  EXPECT_EQ(out.green, 0x8000);
  const Pattern sparse{{1, 1, 1, 1, 1, 1, 1, 1}};
  MixPatternColor(&sparse, &fore, &back, &out);
  EXPECT_EQ(out.red, static_cast<uint16_t>((0x1000 * 8 + 0xF000 * 56) / 64));
  MixPatternColor(nullptr, &fore, &back, &out);
  EXPECT_EQ(out.blue, 0x3000);

  const CurvePoint point{3.5f, 4.5f, 3.5f, 4.5f, 3.5f, 4.5f};
  Rect b{};
  // Even a single point gets a box one pixel wide and high: 3.5 gives 3 to 4.
  GetFloatPathBounds(&point, 1, &b, 0);
  EXPECT_EQ(b.left, 3);
  EXPECT_EQ(b.top, 4);
  EXPECT_EQ(b.right, 4);
  EXPECT_EQ(b.bottom, 5);
}

// Keeps only comments of the path kind. Their text is cut by the size passed in, since it has no
// terminator.
struct CommentLog {
  static std::vector<std::string>& all() {
    static std::vector<std::string> a;
    return a;
  }
  static void Record(int16_t kind, int32_t size, Handle data) {
    if (kind == kPathCommentKind) all().push_back(std::string(*data, static_cast<size_t>(size)));
  }
};

TEST_F(FloatLayer, PictRecordingWritesPathCommentsAroundTheRaster) {
  World w(64, 64);
  std::vector<uint16_t> opcodes;
  static std::vector<uint16_t>* gOps = nullptr;
  // The lambda cannot capture, but it may use a static, so the static points at this run's vector.
  // The vector is declared before the host and outlives it.
  gOps = &opcodes;
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void*, int32_t) { gOps->push_back(op); },
                           .PicComment = CommentLog::Record});
  Handle slot = NewHandleTagged(0, MakeTag("PICT"));
  w.port->PictureSlot = slot;
  w.port->IntegerCoordinatesFlag = 1;
  // Ten points fit into one START comment, while 250 are spread over three. In both cases a single
  // STOP closes the series and ordinary line opcodes carry the picture for readers that ignore
  // comments.
  for (int32_t n : {10, 250}) {
    CommentLog::all().clear();
    opcodes.clear();
    std::vector<CurvePoint> points;
    for (int32_t i = 0; i < n; ++i) {
      const float x = 5 + 50.0f * static_cast<float>(i % 2), y = 5 + 50.0f * static_cast<float>(i) / static_cast<float>(n);
      points.push_back(CurvePoint{x, y, x, y, x, y});
    }
    DrawFloatPath(points.data(), n, kVerbPaintShape, 1, 2, 0, 1);
    int starts = 0;
    for (const std::string& c : CommentLog::all()) starts += c.rfind("START ", 0) == 0;
    EXPECT_EQ(starts, n == 10 ? 1 : 3);
    ASSERT_FALSE(CommentLog::all().empty());
    EXPECT_EQ(CommentLog::all().back(), "STOP");
    EXPECT_NE(std::count(opcodes.begin(), opcodes.end(), 0x21), 0) << "raster lines";
  }
  // A hidden pen draws nothing but still writes the comments.
  CommentLog::all().clear();
  HidePen();
  const CurvePoint tri[3] = {{40, 40, 40, 40, 40, 40}, {60, 40, 60, 40, 60, 40}, {50, 60, 50, 60, 50, 60}};
  DrawFloatPath(tri, 3, kVerbPaintShape, 1, 2, 0, 1);
  ShowPen();
  // One START and the closing STOP.
  EXPECT_EQ(CommentLog::all().size(), 2u);
  w.port->PictureSlot = nullptr;
  DisposeHandle(slot);
}

TEST_F(FloatLayer, ArcsAreBuiltFromSegmentsOfAtMostNinetyDegrees) {
  const FRect r{0, 0, 100, 100};
  CurvePoint p[8];
  struct Case {
    int32_t verb;
    int16_t start, arc;
    int32_t count;
  };
  // A frame has arc / 90 + 1 segments and one point more than that: 89 gives 2 points, but 90
  // already gives 3. Painting adds the centre, so 359 gives 4 segments, 5 points and the centre, 6
  // in all. A full circle closes on itself and needs 4. The angle -32768 has no positive int16
  // counterpart and is treated as a full circle.
  const Case cases[] = {{kVerbPaintShape, 0, 45, 3}, {kVerbFrame, 0, 45, 2},  {kVerbFrame, 0, 90, 3},
                        {kVerbFrame, 0, 89, 2},      {kVerbFrame, 0, 360, 4}, {kVerbFrame, 10, -32768, 4},
                        {kVerbPaintShape, 0, 359, 6}};
  for (const Case& c : cases) EXPECT_EQ(BuildArcPath(c.verb, &r, c.start, c.arc, p), c.count) << c.arc;
  // Start 0 and angle -90 is the quarter from nine to twelve o'clock.
  CurvePoint a[8], b[8];
  ASSERT_EQ(BuildArcPath(kVerbFrame, &r, 0, -90, a), 3);
  ASSERT_EQ(BuildArcPath(kVerbFrame, &r, -90, 90, b), 3);
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(a[i].x, b[i].x, 1e-3);
    EXPECT_NEAR(a[i].y, b[i].y, 1e-3);
  }
  EXPECT_NEAR(a[0].x, 0, 1e-3);
  EXPECT_NEAR(a[0].y, 50, 1e-3);
  EXPECT_NEAR(a[2].x, 50, 1e-3);
  EXPECT_NEAR(a[2].y, 0, 1e-3);
}

TEST_F(FloatLayer, AlignedOpaqueRectanglesAreExactAndOthersAntialiased) {
  World w(32, 32);
  // Whole-number edges give solid pixels, with right and bottom left out. The left edge at 2.5
  // covers half of column 2, hence a middle grey there.
  const FRect crisp{10, 10, 20, 20}, soft{2.5f, 2, 6, 6};
  PaintRectF(&crisp);
  EXPECT_EQ(w.At(10, 10), 0u);
  EXPECT_EQ(w.At(19, 19), 0u);
  EXPECT_EQ(w.At(20, 20), 0xFFFFFFu);
  EXPECT_EQ(w.At(9, 10), 0xFFFFFFu);
  PaintRectF(&soft);
  const uint32_t edge = w.At(2, 3) & 0xFF;
  EXPECT_GT(edge, 0x40u);
  EXPECT_LT(edge, 0xC0u);
  EXPECT_EQ(w.At(3, 3), 0u);
  // Erasing with a translucent background always takes the path.
  w.port->BkAlpha = 128;
  const FRect erase{10, 10, 12, 12};
  EraseRectF(&erase);
  // White at alpha 128 over the black square painted earlier gives 0x80.
  EXPECT_EQ(w.At(10, 10) & 0xFF, 0x80u);
}

TEST_F(FloatLayer, PatternsAndInversionGoThroughTheCoverageComposite) {
  World w(16, 16);
  w.port->PnPat = QDGlobals().gray;
  // The fractional left edge keeps this rectangle off the crisp path, so pattern and coverage are
  // combined.
  const FRect r{2.25f, 2, 14, 14};
  PaintRectF(&r);
  EXPECT_NE(w.At(4, 4), w.At(5, 4));  // the pattern's checkerboard
  EXPECT_EQ(w.At(15, 15), 0xFFFFFFu);
  w.port->PnPat = QDGlobals().black;
  const FRect inv{0, 0, 1.5f, 1};
  InvertRectF(&inv);
  // White inverts to black where the coverage is full.
  EXPECT_EQ(w.At(0, 0), 0u);
}

int gLogLines = 0;

TEST_F(FloatLayer, SmoothShapesRefuseBadKindsAndEmptyRectangles) {
  World w(16, 16);
  const SmoothShape shape{1, 1, 10, 10, 2};
  SmoothShapeStyle style{1, 0, 1, 0, {{0, 0, 0}, {}, {}, {}}};
  // Kind 2 is refused; the same shape and style draw once the kind is kSmoothRoundRect, so the
  // refusal depends on the kind alone.
  CreatePathFromShape(2, &shape, 1, &style);
  EXPECT_EQ(w.At(5, 5), 0xFFFFFFu);
  const Rect empty = R(4, 4, 4, 10);
  FillSmoothOval(&empty, 0);
  EXPECT_EQ(w.At(4, 5), 0xFFFFFFu);
  CreatePathFromShape(kSmoothRoundRect, &shape, 1, &style);
  EXPECT_EQ(w.At(5, 5), 0u);
  (void)gLogLines;
}

TEST_F(FloatLayer, ASceneOfFloatShapesMatchesItsReferences) {
  for (uint16_t scale : {1, 2}) {
    SCOPED_TRACE(scale);
    World w(200, 150, scale);
    TextFont(GetFontIdByName("DejaVu Sans"));
    TextSize(12);
    // Capped lines.
    const uint32_t styles[3] = {kLineStyleRound, kLineStyleButt, kLineStyleSquare};
    for (int i = 0; i < 3; ++i) {
      ForeColorRGB24(0x204080);
      PenSizeF(5, 5);
      SetFloatLineStyle(styles[i]);
      MoveToF(10, 10.5f + 10 * i);
      LineToF(60, 14.5f + 10 * i);
    }
    // Line styles stay on the port, so the plain pen style is restored before the frames below use
    // it.
    SetFloatLineStyle(kLineStylePen);
    PenSizeF(1, 1);
    // Ovals, arcs, rounded rectangles.
    ForeColorRGB24(0xC03020);
    const FRect oval{70.5f, 5.5f, 110.5f, 35.5f};
    PaintOvalF(&oval);
    ForeColorRGB24(0x000000);
    PenSizeF(1.5f, 1.5f);
    const FRect ring{115.25f, 5.25f, 145.25f, 35.25f};
    FrameOvalF(&ring);
    const FRect arc{150, 50, 190, 90};
    FrameArcF(&arc, 200, 120);
    const FRect wedge{150, 5, 190, 45};
    ForeColorRGB24(0x30A040);
    PaintArcF(&wedge, 30, 100);
    const FRect rr{10.5f, 45.5f, 60.5f, 75.5f};
    ForeColorRGB24(0x8040C0);
    FrameRoundRectF(&rr, 8, 8);
    // A smooth curve.
    CurvePoint blob[5] = {{70, 50, 0, 0, 0, 0}, {100, 45, 0, 0, 0, 0}, {120, 60, 0, 0, 0, 0}, {95, 80, 0, 0, 0, 0},
                          {72, 72, 0, 0, 0, 0}};
    SmoothClosedCurve(blob, 5, false, 8);
    ForeColorRGB24(0x2090B0);
    DrawPolyPathF(kVerbPaintShape, blob, 5);
    // The three gradients.
    const Rect g2 = R(130, 95, 190, 110), g3 = R(130, 115, 190, 135), g4 = R(10, 85, 60, 110);
    FillSmoothGreyRectGradient(1, &g2, 0.1f, 0.9f);
    FillSmoothRoundRectGradient(0, &g3, 0xFF0000, 0x00FF00, 0x0000FF, 6);
    FillSmoothGreyRoundRectGradient(0, &g4, -1, 0.0f, 0.3f, 0.6f, 1.0f);
    // Text at 0, 45 and 90 degrees.
    ForeColorRGB24(0x000000);
    // Each angle also moves the start, to x = 80, 125 and 170, so the three texts do not share an
    // origin.
    for (int16_t angle : {0, 45, 90}) {
      w.port->PnLocF[0] = 80.0f + angle;
      w.port->PnLocF[1] = 140;
      DrawPortText(w.port, "Ag", 0, 2, angle);
    }
    // Crisp aligned rectangles, checked exactly.
    ForeColorRGB24(0x000000);
    const FRect crisp{65, 100, 75, 110};
    PaintRectF(&crisp);
    PenSizeF(1, 1);
    const FRect framed{0, 0, 200, 150};
    FrameRectF(&framed);
    int32_t width = 0, height = 0;
    const std::string pixels = PortPixelsAsArgb(w.port, &width, &height);
    EXPECT_TRUE(MatchesReference("float-scene-scale" + std::to_string(scale), pixels, width, height, 0.002, 24));
    // Drawing uses port units and reading uses buffer pixels, so the bounds are multiplied by the
    // scale. ASSERT stops at the first bad pixel and avoids a flood of messages.
    for (int32_t y = 100 * scale; y < 110 * scale; ++y)
      for (int32_t x = 65 * scale; x < 75 * scale; ++x) ASSERT_EQ(w.At(x, y), 0u) << x << "," << y;
    // The last buffer pixel before the rectangle: 64 at scale 1 and 129 at scale 2. Ink here would
    // mean that the edge bled outwards.
    EXPECT_EQ(w.At(64 * scale + scale - 1, 105 * scale), 0xFFFFFFu);
    EXPECT_EQ(w.At(0, 0), 0u);
    EXPECT_EQ(w.At(200 * scale - 1, 150 * scale - 1), 0u);
  }
}

}  // namespace

namespace {

TEST_F(FloatLayer, ClipListsBracketNativeDrawingAndHolesStayUndrawn) {
  World w(20, 20);
  // A clip region with a hole: paths keep out of it (not only of its bounds).
  RegionHandle outer = NewRgn(), hole = NewRgn();
  SetRectRgn(outer, 0, 0, 20, 20);
  SetRectRgn(hole, 5, 5, 15, 15);
  DiffRgn(outer, hole, outer);
  SetClip(outer);
  const FRect all{0.5f, 0.5f, 19.5f, 19.5f};
  PaintOvalF(&all);
  EXPECT_EQ(w.At(10, 10), 0xFFFFFFu);
  EXPECT_EQ(w.At(10, 2), 0u);
  SetClip(nullptr);
  RegionHandle wide = NewRgn();
  SetRectRgn(wide, -100, -100, 100, 100);
  SetClip(wide);
  // A native clip narrows every path until it is restored.
  Handle list = RegionToClipRectList(hole);
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(ClipRectListRects(list).size(), 1u);
  // The state is saved before the clip narrows and restored afterwards; the restore is what
  // removes the clip, so the two calls must stay paired around it.
  SavePortContextState(w.port);
  ClipPortContextToRects(w.port, list);
  // The fractional bottom edge sends the rectangle through the path renderer, which is the one
  // under test here.
  const FRect centre{0, 0, 20, 20.5f};
  PaintRectF(&centre);
  EXPECT_EQ(w.At(10, 10), 0u);
  EXPECT_EQ(w.At(2, 10), 0u);  // drawn before, outside the hole
  EXPECT_EQ(w.At(1, 1), 0xFFFFFFu);  // outside the oval and the native clip
  RestorePortContextState(w.port);
  // A line of width 1 centred on y = 0.5 fills row 0, which lies outside the native clip set
  // above.
  DrawCappedLineF(kPathCapButt, 1, 0, 0.5f, 20, 0.5f, 1);
  EXPECT_EQ(w.At(1, 0), 0u);  // restored: the native clip is gone
  DisposeClipRectList(list);
  DisposeRgn(outer);
  DisposeRgn(hole);
  DisposeRgn(wide);
}

}  // namespace

namespace {

std::vector<Point>& LineEnds() {
  static std::vector<Point> ends;
  return ends;
}

TEST_F(FloatLayer, LargePathsAreRasterisedAtAReducedScale) {
  World w(16, 16);
  // Keeps just the end point of each recorded line. A reduced raster shows in their v values, as
  // each raster row is drawn at a multiple of the reduction.
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t op, const void* data, int32_t n) {
                             if (op == 0x21 && n == 4) {
                               Point p;
                               std::memcpy(&p, data, 4);
                               LineEnds().push_back(p);
                             }
                           },
                           .PicComment = [](int16_t, int32_t, Handle) {}});
  Handle slot = NewHandleTagged(0, MakeTag("PICT"));
  w.port->PictureSlot = slot;
  w.port->IntegerCoordinatesFlag = 1;
  LineEnds().clear();
  // Bounds 3000 x 2000 (the +1 of the bounds included): reduction 3.
  const CurvePoint box[4] = {{0, 0, 0, 0, 0, 0}, {2999, 0, 2999, 0, 2999, 0}, {2999, 1999, 2999, 1999, 2999, 1999},
                             {0, 1999, 0, 1999, 0, 1999}};
  DrawFloatPath(box, 4, kVerbPaintShape, 1, 2, 0, 1);
  ASSERT_GT(LineEnds().size(), 600u);
  for (const Point& p : LineEnds()) EXPECT_EQ(p.v % 3, 0) << p.v;
  // 2000 / 3 = 666 complete rows, and the box gives a single run in each.
  EXPECT_EQ(LineEnds().size(), 666u);  // one run a raster row
  w.port->PictureSlot = nullptr;
  DisposeHandle(slot);
}

}  // namespace

namespace {

TEST_F(FloatLayer, AnOpenOvalOutlineLeavesItsLastQuarterOut) {
  World w(40, 40);
  PenSizeF(2, 2);
  const FRect r{5, 5, 35, 35};
  DrawOvalVerbF(kVerbFrame, &r);
  // The path runs clockwise from the top; the open outline stops at nine
  // o'clock, so the quarter from nine to twelve is missing.
  auto ink = [&](int x, int y) { return (w.At(x, y) & 0xFF) < 0x80; };
  EXPECT_TRUE(ink(29, 9));   // the first quarter, near one thirty
  EXPECT_TRUE(ink(10, 30));  // the third, near seven thirty
  EXPECT_FALSE(ink(9, 9) || ink(10, 10) || ink(11, 9));
  DrawOvalVerbF(kVerbClosedFrame, &r);
  // Any one of the neighbouring pixels will do, as the exact spread of the antialiased rim does
  // not matter.
  EXPECT_TRUE(ink(9, 10) || ink(10, 9) || ink(10, 10));
}

// An integer call and its float twin, drawn into two fresh float-mode ports.
struct HandOff {
  const char* name;
  void (*integer)();
  void (*twin)();
};

// The same rectangle in both types, at namespace scope because the capture-free lambdas below need
// to reach it.
const Rect kBox = R(4, 5, 27, 19);
const FRect kFBox{4, 5, 27, 19};

// The caller disposes of the region. Points are written v first, so {20, 30} is 30 across and 20
// down.
RegionHandle WedgeRgn() {
  const Point pts[3] = {{4, 4}, {20, 30}, {18, 10}};
  return NewPolylineRegion(pts, 3);
}

// Needs a current port, as the polygon is collected from its pen calls. The last line returns to
// the start, which closes the outline when it is framed. The caller kills the polygon.
PolygonHandle Triangle() {
  PolygonHandle p = OpenPoly();
  MoveTo(5, 4);
  LineTo(28, 12);
  LineTo(9, 19);
  LineTo(5, 4);
  ClosePoly();
  return p;
}

TEST_F(FloatLayer, IntegerCallsInFloatModeDrawWhatTheirFloatTwinsDraw) {
  const HandOff cases[] = {
      {"FrameRect", [] { FrameRect(&kBox); }, [] { FrameRectF(&kFBox); }},
      {"FrameRect translucent",
       [] {
         GetQDThePort()->FgAlpha = 128;
         FrameRect(&kBox);
       },
       [] {
         GetQDThePort()->FgAlpha = 128;
         FrameRectF(&kFBox);
       }},
      {"PaintRect", [] { PaintRect(&kBox); }, [] { PaintRectF(&kFBox); }},
      {"InvertRect", [] { InvertRect(&kBox); }, [] { InvertRectF(&kFBox); }},
      {"FillRect", [] { FillRect(&kBox, &QDGlobals().gray); }, [] { FillRectF(&kFBox, &QDGlobals().gray); }},
      {"FrameOval", [] { FrameOval(&kBox); }, [] { FrameOvalF(&kFBox); }},
      {"PaintOval", [] { PaintOval(&kBox); }, [] { PaintOvalF(&kFBox); }},
      {"FillOval", [] { FillOval(&kBox, &QDGlobals().ltGray); }, [] { FillOvalF(&kFBox, &QDGlobals().ltGray); }},
      {"InvertOval", [] { InvertOval(&kBox); }, [] { InvertOvalF(&kFBox); }},
      {"FrameRoundRect", [] { FrameRoundRect(&kBox, 6, 4); }, [] { FrameRoundRectF(&kFBox, 6, 4); }},
      {"PaintRoundRect", [] { PaintRoundRect(&kBox, 6, 4); }, [] { PaintRoundRectF(&kFBox, 6, 4); }},
      {"FrameArc", [] { FrameArc(&kBox, 30, 200); }, [] { FrameArcF(&kFBox, 30, 200); }},
      {"PaintArc", [] { PaintArc(&kBox, -20, -100); }, [] { PaintArcF(&kFBox, -20, -100); }},
      {"LineTo",
       [] {
         PenSize(2, 1);
         MoveTo(3, 2);
         LineTo(29, 17);
       },
       [] {
         PenSizeF(2, 1);
         MoveToF(3, 2);
         LineToF(29, 17);
       }},
      {"Line",
       [] {
         MoveTo(30, 3);
         Line(-20, 14);
       },
       [] {
         MoveToF(30, 3);
         LineF(-20, 14);
       }},
      {"PaintRgn",
       [] {
         RegionHandle r = WedgeRgn();
         PaintRgn(r);
         DisposeRgn(r);
       },
       [] {
         RegionHandle r = WedgeRgn();
         PaintRgnF(r);
         DisposeRgn(r);
       }},
      {"FramePoly",
       [] {
         PolygonHandle p = Triangle();
         FramePoly(p);
         KillPoly(p);
       },
       [] {
         PolygonHandle p = Triangle();
         FramePolyF(p);
         KillPoly(p);
       }},
      {"PaintPoly",
       [] {
         PolygonHandle p = Triangle();
         PaintPoly(p);
         KillPoly(p);
       },
       [] {
         PolygonHandle p = Triangle();
         PaintPolyF(p);
         KillPoly(p);
       }},
  };
  for (const HandOff& c : cases) {
    SCOPED_TRACE(c.name);
    std::string pixels[2];
    for (int i = 0; i < 2; ++i) {
      // A new port for each half keeps changes such as FgAlpha = 128 from reaching the twin or the
      // next case.
      World w(34, 24);
      ASSERT_EQ(w.port->IntegerCoordinatesFlag, 0);  // new ports draw in float mode
      (i == 0 ? c.integer : c.twin)();
      EXPECT_EQ(w.port->IntegerCoordinatesFlag, 0);  // the short cuts put the mode back
      int32_t width = 0, height = 0;
      pixels[i] = PortPixelsAsArgb(w.port, &width, &height);
    }
    // Comparing inside EXPECT_TRUE keeps the raw pixel strings out of the failure message.
    EXPECT_TRUE(pixels[0] == pixels[1]);
    // Without this check two blank ports would count as a match.
    EXPECT_NE(pixels[0], std::string(pixels[0].size(), '\xFF')) << "something is drawn";
  }
}

TEST_F(FloatLayer, IntegerShapesInFloatModeAreAntialiasedAndCrispInIntegerMode) {
  // Partly covered pixels on the rim show the path renderer; integer mode
  // has only black and white.
  for (uint8_t flag : {0, 1}) {
    World w(34, 24);
    w.port->IntegerCoordinatesFlag = flag;
    PaintOval(&kBox);
    int32_t width = 0, height = 0;
    const std::string argb = PortPixelsAsArgb(w.port, &width, &height);
    int grey = 0;
    // Reads the first byte of each four-byte pixel; a value between 0 and 255 can only come from
    // partial coverage.
    for (size_t i = 0; i + 4 <= argb.size(); i += 4) {
      const auto b = static_cast<uint8_t>(argb[i]);
      grey += b != 0 && b != 0xFF;
    }
    if (flag == 0)
      EXPECT_GT(grey, 8);
    else
      EXPECT_EQ(grey, 0);
  }
}

TEST_F(FloatLayer, IntegerCallsRecordFloatLinesWhileATextPictureIsOpen) {
  World w(8, 8);
  Calls().clear();
  // This hook must stay silent: with an "FPCT" handle, integer calls in float mode go to the float
  // recorder and not to PICT opcodes.
  ScopedGraphicsHost host({.PutPicOpcode = [](uint16_t, const void*, int32_t) { ADD_FAILURE() << "a PICT opcode"; },
                           .RecordFloatDrawing = [](const FloatDrawingCall& c) {
                             Calls().push_back(c);
                             return true;
                           }});
  Handle slot = NewHandleTagged(0, MakeTag("FPCT"));
  w.port->PictureSlot = slot;
  MoveTo(1, 2);
  LineTo(6, 7);
  Line(-3, 0);
  const Rect r = R(1, 1, 5, 5);
  FrameRect(&r);
  PaintOval(&r);
  FillRoundRect(&r, 2, 2, &QDGlobals().gray);
  w.port->PictureSlot = nullptr;
  DisposeHandle(slot);
  // The move is not reported, so six calls give five records. Line(-3, 0) starts at (6, 7), hence
  // the end x of 3, which is also where the pen is left.
  ASSERT_EQ(Calls().size(), 5u);
  EXPECT_EQ(Calls()[0].kind, kFloatDrawLine);
  EXPECT_FLOAT_EQ(Calls()[0].v[0], 1);
  EXPECT_FLOAT_EQ(Calls()[0].v[1], 2);
  EXPECT_FLOAT_EQ(Calls()[0].v[2], 6);
  EXPECT_FLOAT_EQ(Calls()[0].v[3], 7);
  EXPECT_EQ(Calls()[1].kind, kFloatDrawLine);
  EXPECT_FLOAT_EQ(Calls()[1].v[2], 3);
  EXPECT_EQ(Calls()[2].kind, kFloatDrawRect);
  EXPECT_EQ(Calls()[2].verb, kVerbClosedFrame);
  EXPECT_EQ(Calls()[3].kind, kFloatDrawPath);
  EXPECT_EQ(Calls()[3].verb, kVerbPaintShape);
  EXPECT_EQ(Calls()[4].kind, kFloatDrawPath);
  EXPECT_EQ(Calls()[4].verb, kVerbFillShape);
  EXPECT_EQ(w.At(3, 3), 0xFFFFFFu);  // nothing drawn
  EXPECT_EQ(w.port->PnLoc.h, 3);
}

// A polygon open on a float-mode port takes its float lines, rounded, as its
// points: the first line gives its start too, later moves add nothing, and
// shapes drawn meanwhile leave neither ink nor points. Integer mode adds a
// line's start after every move.
TEST_F(FloatLayer, APolygonOpenInFloatModeCollectsItsFloatLines) {
  // Copies the points out of the handle, four bytes each after the header. The count comes from
  // the checked function, so a polygon with a bad size reads as empty.
  auto points = [](PolygonHandle p) {
    std::vector<std::pair<int16_t, int16_t>> out;  // (h, v)
    for (int32_t i = 0; i < CheckedPolygonPointCount(p); ++i) {
      Point pt{};
      std::memcpy(&pt, *p + kPolygonHeaderSize + 4 * i, 4);
      out.emplace_back(pt.h, pt.v);
    }
    return out;
  };
  using Points = std::vector<std::pair<int16_t, int16_t>>;
  for (int16_t integer : {0, 1}) {
    SCOPED_TRACE(integer);
    World w(40, 40);
    w.port->IntegerCoordinatesFlag = integer;
    PolygonHandle p = OpenPoly();
    ASSERT_NE(p, nullptr);
    MoveToF(2.4f, 3.6f);
    LineToF(20.5f, 3.2f);
    if (integer == 0) {
      PaintRectF(&kFBox);
      FrameOvalF(&kFBox);
    }
    MoveTo(30, 30);
    LineToF(10.2f, 25.7f);
    LineTo(2, 4);
    ClosePoly();
    int32_t width = 0, height = 0;
    const std::string pixels = PortPixelsAsArgb(w.port, &width, &height);
    EXPECT_EQ(pixels, std::string(pixels.size(), '\xFF')) << "nothing drawn while it was open";
    // Opening and closing a polygon must leave the port in the mode it had before.
    EXPECT_EQ(w.port->IntegerCoordinatesFlag, integer);
    if (integer == 0) {
      // The rounding is to nearest: (2.4, 3.6) becomes (2, 4) and (20.5, 3.2) becomes (21, 3). The
      // move to (30, 30) shows up only in the integer list.
      EXPECT_EQ(points(p), (Points{{2, 4}, {21, 3}, {10, 26}, {2, 4}}));
    } else {
      EXPECT_EQ(points(p), (Points{{2, 4}, {21, 3}, {30, 30}, {10, 26}, {2, 4}}));
    }
    KillPoly(p);
  }
}

}  // namespace
