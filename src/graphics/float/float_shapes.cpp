/*
 * Draws rectangles, ovals, arcs, rounded rectangles, polygons and regions, with thin entry points
 * that pass a verb to one routine per shape. In integer mode the shape, arcs apart, goes to the
 * classic calls through IntegerVerb. Otherwise its outline is written as curve points into the
 * shared scratch array and drawn at once by DrawPoints. The rectangle has extra roads for
 * recording and crisp edges, and regions run in integer mode whatever the port's own mode is. Fill
 * entry points store the pattern in FillPat before drawing, because IntegerVerb reads it there.
 */
#include "graphics/float/float_shapes.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "foundation/saturate.h"
#include "graphics/float/float_drawing.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/float/path_render.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/regions/region.h"
#include "graphics/drawing/shapes.h"

namespace {

constexpr float kOvalArm = 0.22388577f;   // of the width, from the box's corner
constexpr float kCornerArm = 0.44777155f;  // of the radius, from the corner

GraphicsPort* Port() { return GetQDThePort(); }

bool RecordingText(const GraphicsPort* port) { return port->PictureSlot && port->IntegerCoordinatesFlag == 0; }

// Runs an integer call with the port in integer mode.
template <typename F>
void InIntegerMode(GraphicsPort* port, F f) {
  const uint8_t saved = port->IntegerCoordinatesFlag;
  port->IntegerCoordinatesFlag = 1;
  f();
  port->IntegerCoordinatesFlag = saved;
}

bool NearInteger(double v) { return std::fabs(v - std::round(v)) < 0.0001; }

void Corner(CurvePoint* p, float x, float y) { *p = CurvePoint{x, y, x, y, x, y}; }
void Point3(CurvePoint* p, float x, float y, float inX, float inY, float outX, float outY) {
  *p = CurvePoint{x, y, inX, inY, outX, outY};
}

void DrawPoints(int32_t verb, const CurvePoint* points, int32_t n) {
  DrawFloatPath(points, n, verb, kPathCapSquare, kPathJoinRound, 0, 1.0f);
}

// The integer road of the rectangle, oval, rounded rectangle and polygon.
template <typename Frame, typename Paint, typename Erase, typename Invert, typename Fill>
void IntegerVerb(int32_t verb, Frame frame, Paint paint, Erase erase, Invert invert, Fill fill) {
  GraphicsPort* port = Port();
  InIntegerMode(port, [&] {
    // Both frame verbs, and any unknown verb, end in the default. The callers have already checked
    // that there is a port.
    switch (verb) {
      case kVerbPaintShape: paint(); break;
      case kVerbEraseShape: erase(); break;
      case kVerbInvertShape: invert(); break;
      case kVerbFillShape: fill(&port->FillPat); break;
      default: frame(); break;
    }
  });
}

Pattern CopyPattern(const Pattern* p) {
  // Returning a copy lets the caller pass the port's own FillPat; a null pattern gives all zero
  // bytes.
  Pattern out{};
  if (p) std::memcpy(out.pat, p->pat, 8);
  return out;
}

}  // namespace

// ---- Rectangles ----

void DrawRectVerbF(int32_t verb, const FRect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (CapturesFloatPolygon(port)) return;  // a polygon keeps only lines
  if (RecordingText(port)) {
    FloatDrawingCall call;
    call.kind = kFloatDrawRect;
    call.verb = verb;
    call.v[0] = rect->left, call.v[1] = rect->top, call.v[2] = rect->right, call.v[3] = rect->bottom;
    const GraphicsHostProcs& host = GraphicsHost();
    if (host.RecordFloatDrawing) host.RecordFloatDrawing(call);
    return;
  }
  Rect r;
  FRectToRect(rect, &r);
  auto integer = [&] {
    IntegerVerb(
        verb, [&] { FrameRect(&r); }, [&] { PaintRect(&r); }, [&] { EraseRect(&r); }, [&] { InvertRect(&r); },
        [&](const Pattern* p) { FillRect(&r, p); });
  };
  if (port->IntegerCoordinatesFlag == 1) return integer();
  const bool aligned = NearInteger(rect->left) && NearInteger(rect->top) && NearInteger(rect->right) &&
                       NearInteger(rect->bottom);
  const bool frame = verb == kVerbFrame || verb == kVerbClosedFrame;
  // Erasing with a background that is not opaque skips both short cuts below and is drawn as a
  // path.
  if (!(verb == kVerbEraseShape && port->BkAlpha != 255)) {
    if (port->FgAlpha == 255 && aligned && PortOpaqueUnder(port, &r)) return integer();  // crisp
    // Four translucent lines would overlap and blend twice at the corners, so a frame with any
    // other alpha is left to the single path below.
    if (frame && port->FgAlpha == 255) {
      // Four pen lines, which hang right of and below the right and bottom edges.
      const float savedX = port->PnLocF[0], savedY = port->PnLocF[1];
      // Float and integer pen are both set, since the crisp road of LineToF starts from PnLoc.
      // Each line then starts where the one before it ended, and the caller's pen is put back
      // afterwards.
      port->PnLocF[0] = rect->left;
      port->PnLocF[1] = rect->top;
      port->PnLoc.h = RoundToInt16(rect->left);
      port->PnLoc.v = RoundToInt16(rect->top);
      LineToF(rect->right, rect->top);
      LineToF(rect->right, rect->bottom);
      LineToF(rect->left, rect->bottom);
      LineToF(rect->left, rect->top);
      port->PnLocF[0] = savedX;
      port->PnLocF[1] = savedY;
      port->PnLoc.h = RoundToInt16(savedX);
      port->PnLoc.v = RoundToInt16(savedY);
      if (port->PictureSlot && port->IntegerCoordinatesFlag == 1) MoveTo(port->PnLoc.h, port->PnLoc.v);
      return;
    }
  }
  CurvePoint* p = ReservePathScratch(4);
  if (!p) return;
  Corner(&p[0], rect->left, rect->top);
  Corner(&p[1], rect->right, rect->top);
  Corner(&p[2], rect->right, rect->bottom);
  Corner(&p[3], rect->left, rect->bottom);
  DrawPoints(verb, p, 4);
}

void FrameRectF(const FRect* rect) { DrawRectVerbF(kVerbClosedFrame, rect); }
void PaintRectF(const FRect* rect) { DrawRectVerbF(kVerbPaintShape, rect); }
void EraseRectF(const FRect* rect) { DrawRectVerbF(kVerbEraseShape, rect); }
void InvertRectF(const FRect* rect) { DrawRectVerbF(kVerbInvertShape, rect); }
void FillRectF(const FRect* rect, const Pattern* pattern) {
  if (GraphicsPort* port = Port()) port->FillPat = CopyPattern(pattern);
  DrawRectVerbF(kVerbFillShape, rect);
}

// ---- Ovals ----

void BuildOvalPath(const FRect* rect, CurvePoint out[4]) {
  // Four points clockwise from the top centre, with their controls on the box's edges. For a box
  // of 100 by 50 at (0, 0), the top point is (50, 0) with controls at x 22.39 and 77.61, and the
  // next is (100, 25).
  const float l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  const float w = r - l, h = b - t, cx = l + w / 2, cy = t + h / 2, kx = kOvalArm * w, ky = kOvalArm * h;
  Point3(&out[0], cx, t, l + kx, t, r - kx, t);
  Point3(&out[1], r, cy, r, t + ky, r, b - ky);
  Point3(&out[2], cx, b, r - kx, b, l + kx, b);
  Point3(&out[3], l, cy, l, b - ky, l, t + ky);
}

void DrawOvalVerbF(int32_t verb, const FRect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (port->IntegerCoordinatesFlag == 1) {
    Rect r;
    FRectToRect(rect, &r);
    IntegerVerb(
        verb, [&] { FrameOval(&r); }, [&] { PaintOval(&r); }, [&] { EraseOval(&r); }, [&] { InvertOval(&r); },
        [&](const Pattern* p) { FillOval(&r, p); });
    return;
  }
  CurvePoint* p = ReservePathScratch(4);
  if (!p) return;
  BuildOvalPath(rect, p);
  DrawPoints(verb, p, 4);
}

void FrameOvalF(const FRect* rect) { DrawOvalVerbF(kVerbClosedFrame, rect); }
void PaintOvalF(const FRect* rect) { DrawOvalVerbF(kVerbPaintShape, rect); }
void EraseOvalF(const FRect* rect) { DrawOvalVerbF(kVerbEraseShape, rect); }
void InvertOvalF(const FRect* rect) { DrawOvalVerbF(kVerbInvertShape, rect); }
void FillOvalF(const FRect* rect, const Pattern* pattern) {
  if (GraphicsPort* port = Port()) port->FillPat = CopyPattern(pattern);
  DrawOvalVerbF(kVerbFillShape, rect);
}

// ---- Arcs ----

int32_t BuildArcPath(int32_t verb, const FRect* rect, int16_t startAngle, int16_t arcAngle, CurvePoint* out) {
  // -32768 has no 16-bit magnitude: it is taken as a full turn.
  const int32_t a = arcAngle == -32768 ? 32768 : std::abs(static_cast<int32_t>(arcAngle));
  // A full turn or more is the whole oval without a centre point, for the paint verbs too.
  if (a >= 360) {
    BuildOvalPath(rect, out);
    return 4;
  }
  // The multiply and shift divide by 90: 89 gives 0, 90 gives 1 and 359 gives 3. With one more
  // segment than that, each spans less than 90 degrees, which keeps the cubic curves close to the
  // ellipse.
  const int32_t n = (a * 11651) >> 20;
  const int32_t s = n + 1;
  const float d = static_cast<float>(a) / static_cast<float>(s);
  // The control arm for a segment of angle d is 4/3 of the tangent of d / 4, times the radius. For
  // an arc of 90, s is 2, d is 45, t is about 0.1989 and k about 0.2652.
  const float t = std::tan(3.1415927f * static_cast<float>(a) / (720.0f * static_cast<float>(s)));
  const float k = 1.3333334f * t;
  const float rx = (rect->right - rect->left) / 2, ry = (rect->bottom - rect->top) / 2;
  const float cx = rect->left + rx, cy = rect->top + ry;
  // Angles come in clockwise from the top and are turned into counter-clockwise ones from the
  // right. A negative arc is drawn from its far end: start 0 with arc -90 gives b = 180, the left
  // side, and the loop runs through 135 to 90, the top.
  const auto b = static_cast<int16_t>(90 - static_cast<int16_t>(startAngle + (arcAngle < 0 ? arcAngle : 0)));
  for (int32_t i = 0; i <= s; ++i) {
    const float phi = (static_cast<float>(b) - static_cast<float>(i) * d) * 0.017453292f;
    const float ax = cx + rx * std::cos(phi), ay = cy - ry * std::sin(phi);
    // The tangent in the direction of travel, as phi falls and y grows downward; hence plus for
    // the outgoing control and minus for the incoming one.
    const float tx = k * rx * std::sin(phi), ty = k * ry * std::cos(phi);
    CurvePoint& p = out[i];
    p.x = ax, p.y = ay;
    // The outer controls of the first and last points stay on their anchors, which makes the sides
    // to the centre straight.
    p.inX = i > 0 ? ax - tx : ax;
    p.inY = i > 0 ? ay - ty : ay;
    p.outX = i < s ? ax + tx : ax;
    p.outY = i < s ? ay + ty : ay;
  }
  int32_t count = s + 1;
  // Every verb but the open frame gets the centre, which turns the arc into a wedge. That makes at
  // most 6 points, within the 8 that DrawArcVerbF reserves.
  if (verb != kVerbFrame) Corner(&out[count++], cx, cy);
  return count;
}

void DrawArcVerbF(int32_t verb, const FRect* rect, int16_t startAngle, int16_t arcAngle) {
  if (!Port() || !rect) return;
  CurvePoint* p = ReservePathScratch(8);
  if (!p) return;
  const int32_t n = BuildArcPath(verb, rect, startAngle, arcAngle, p);
  DrawPoints(verb, p, n);
}

void FrameArcF(const FRect* rect, int16_t start, int16_t arc) { DrawArcVerbF(kVerbFrame, rect, start, arc); }
void PaintArcF(const FRect* rect, int16_t start, int16_t arc) { DrawArcVerbF(kVerbPaintShape, rect, start, arc); }
void EraseArcF(const FRect* rect, int16_t start, int16_t arc) { DrawArcVerbF(kVerbEraseShape, rect, start, arc); }
void InvertArcF(const FRect* rect, int16_t start, int16_t arc) { DrawArcVerbF(kVerbInvertShape, rect, start, arc); }
void FillArcF(const FRect* rect, int16_t start, int16_t arc, const Pattern* pattern) {
  if (GraphicsPort* port = Port()) port->FillPat = CopyPattern(pattern);
  DrawArcVerbF(kVerbFillShape, rect, start, arc);
}

// ---- Rounded rectangles ----

void DrawRoundRectVerbF(int32_t verb, const FRect* rect, float ovalWidth, float ovalHeight) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (port->IntegerCoordinatesFlag == 1) {
    Rect r;
    FRectToRect(rect, &r);
    const auto ow = static_cast<int16_t>(static_cast<int32_t>(std::roundf(ovalWidth)));
    const auto oh = static_cast<int16_t>(static_cast<int32_t>(std::roundf(ovalHeight)));
    IntegerVerb(
        verb, [&] { FrameRoundRect(&r, ow, oh); }, [&] { PaintRoundRect(&r, ow, oh); },
        [&] { EraseRoundRect(&r, ow, oh); }, [&] { InvertRoundRect(&r, ow, oh); },
        [&](const Pattern* p) { FillRoundRect(&r, ow, oh, p); });
    return;
  }
  const float l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  const float w = r - l, h = b - t;
  // The oval sizes serve as corner radii here, capped at half the side so that opposite corners do
  // not cross: with a width of 30 and 20 asked for, rx is 15 and the top edge shrinks to a point.
  const float rx = w < 2 * ovalWidth ? w / 2 : ovalWidth, ry = h < 2 * ovalHeight ? h / 2 : ovalHeight;
  const float ex = kCornerArm * rx, ey = kCornerArm * ry;
  CurvePoint* p = ReservePathScratch(8);
  if (!p) return;
  // Two points per corner, clockwise from the left end of the top edge. A control left on its
  // anchor keeps the edge straight, the others lie ex or ey from the box's corner, and the last
  // point curves back into the first.
  Point3(&p[0], l + rx, t, l + ex, t, l + rx, t);
  Point3(&p[1], r - rx, t, r - rx, t, r - ex, t);
  Point3(&p[2], r, t + ry, r, t + ey, r, t + ry);
  Point3(&p[3], r, b - ry, r, b - ry, r, b - ey);
  Point3(&p[4], r - rx, b, r - ex, b, r - rx, b);
  Point3(&p[5], l + rx, b, l + rx, b, l + ex, b);
  Point3(&p[6], l, b - ry, l, b - ey, l, b - ry);
  Point3(&p[7], l, t + ry, l, t + ry, l, t + ey);
  DrawPoints(verb, p, 8);
}

void FrameRoundRectF(const FRect* r, float ow, float oh) { DrawRoundRectVerbF(kVerbClosedFrame, r, ow, oh); }
void PaintRoundRectF(const FRect* r, float ow, float oh) { DrawRoundRectVerbF(kVerbPaintShape, r, ow, oh); }
void EraseRoundRectF(const FRect* r, float ow, float oh) { DrawRoundRectVerbF(kVerbEraseShape, r, ow, oh); }
void InvertRoundRectF(const FRect* r, float ow, float oh) { DrawRoundRectVerbF(kVerbInvertShape, r, ow, oh); }
void FillRoundRectF(const FRect* r, float ow, float oh, const Pattern* pattern) {
  if (GraphicsPort* port = Port()) port->FillPat = CopyPattern(pattern);
  DrawRoundRectVerbF(kVerbFillShape, r, ow, oh);
}

// ---- Polygons ----

void DrawPolyVerbF(int32_t verb, Handle polygon) {
  GraphicsPort* port = Port();
  if (!port || !polygon) return;
  if (port->IntegerCoordinatesFlag == 1) {
    IntegerVerb(
        verb, [&] { FramePoly(polygon); }, [&] { PaintPoly(polygon); }, [&] { ErasePoly(polygon); },
        [&] { InvertPoly(polygon); }, [&](const Pattern* p) { FillPoly(polygon, p); });
    return;
  }
  const int32_t n = CheckedPolygonPointCount(polygon);
  if (n < 1) return;
  CurvePoint* p = ReservePathScratch(n);
  if (!p) return;
  for (int32_t i = 0; i < n; ++i) {
    // A point is two 16-bit values, vertical first. The handle is dereferenced on each pass, after
    // the scratch reservation, so no pointer into its block is held across an allocation.
    int16_t vh[2];
    std::memcpy(vh, *polygon + kPolygonHeaderSize + 4 * i, 4);
    Corner(&p[i], vh[1], vh[0]);
  }
  DrawPoints(verb, p, n);
}

// The open frame verb is used, so the last point is not joined back to the first, unlike the
// frames of rectangles and ovals.
void FramePolyF(Handle polygon) { DrawPolyVerbF(kVerbFrame, polygon); }
void PaintPolyF(Handle polygon) { DrawPolyVerbF(kVerbPaintShape, polygon); }
void ErasePolyF(Handle polygon) { DrawPolyVerbF(kVerbEraseShape, polygon); }
void InvertPolyF(Handle polygon) { DrawPolyVerbF(kVerbInvertShape, polygon); }
void FillPolyF(Handle polygon, const Pattern* pattern) {
  if (GraphicsPort* port = Port()) port->FillPat = CopyPattern(pattern);
  DrawPolyVerbF(kVerbFillShape, polygon);
}

// ---- Regions: always the integer core ----

void FrameRgnF(RegionHandle region) {
  // The region is passed on as it is, with no conversion to curve points; without a current port
  // nothing is drawn.
  if (GraphicsPort* port = Port()) InIntegerMode(port, [&] { FrameRgn(region); });
}
void PaintRgnF(RegionHandle region) {
  if (GraphicsPort* port = Port()) InIntegerMode(port, [&] { PaintRgn(region); });
}
void EraseRgnF(RegionHandle region) {
  if (GraphicsPort* port = Port()) InIntegerMode(port, [&] { EraseRgn(region); });
}
void InvertRgnF(RegionHandle region) {
  if (GraphicsPort* port = Port()) InIntegerMode(port, [&] { InvertRgn(region); });
}
