// Sections: helpers; rectangles; ovals; rounded rectangles; arcs; ClipRect.
//
// A port in float mode hands every shape to its float twin (PaintRectF,
// FrameOvalF ...), which comes back here only with the port in integer mode.
#include "graphics/drawing/shapes.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/float/float_drawing.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/regions/region.h"

namespace {

GraphicsPort* Port() { return GetQDThePort(); }

// The shape code computes in 64 bits; coordinates are saturated only here, so a shape reaching
// past the 16-bit range is cut at its limit instead of wrapping to the other side.
void Run(int64_t a, int64_t y, int64_t b) {
  DrawHorizontalRun(SaturateToSymmetricInt16(a), SaturateToSymmetricInt16(y), SaturateToSymmetricInt16(b));
}
void Column(int64_t h, int64_t y1, int64_t y2) {
  DrawVerticalRun(SaturateToSymmetricInt16(h), SaturateToSymmetricInt16(y1), SaturateToSymmetricInt16(y2));
}
// A single pen mark is a run whose two ends are the same.
void Dot(int64_t h, int64_t v) { Run(h, v, h); }

// The float twin's rectangle when the port is in float mode (a region being
// captured keeps the integer outline).
bool FloatMode(const GraphicsPort* port, const Rect* rect, FRect* out) {
  // When this answers false `out` is left as it was, so callers use it only inside their float
  // branch.
  if (port->IntegerCoordinatesFlag != 0 || IsCapturingRegion(port)) return false;
  RectToFRect(rect, out);
  return true;
}

// The float layer's verb for the pen set-up's verb.
int32_t FloatVerb(int16_t verb) {
  switch (verb) {
    case kVerbErase: return kVerbEraseShape;
    case kVerbInvert: return kVerbInvertShape;
    case kVerbFill: return kVerbFillShape;
    default: return kVerbPaintShape;
  }
}

bool Capture(GraphicsPort* port, int16_t kind, const Rect* rect, int16_t ow = 0, int16_t oh = 0,
             int16_t start = 0, int16_t arc = 0) {
  // True means the shape is finished: its outline went to the region being built, and the caller
  // must neither draw nor record it. The callers pass kind 0 for rectangles, 1 for rounded
  // rectangles, 2 for arcs and 3 for ovals.
  if (!IsCapturingRegion(port)) return false;
  CollectShapeOutline(kind, rect->left, rect->top, rect->right, rect->bottom, ow, oh, start, arc);
  return true;
}

// Draws with the verb's pen, the port's pen and colours put back after.
template <typename Draw>
void WithVerb(int16_t verb, Draw draw) {
  GraphicsPort* port = Port();
  // Declared first and so ended last: the pen changes, the drawing and the restoring stay out of
  // the picture. Callers record the shape's own opcode after this function returns.
  RecordingPause pause;
  PenColorState state{};
  GetPenAndColorState(&state);
  ApplyShapeVerbPen(verb);
  if (port->PnVis >= 0) draw();
  SetPenAndColorState(&state);
}

void RecordFillPattern(GraphicsPort* port, const Pattern* pattern) {
  RecordPortOpcode(port, 0x0A, pattern, sizeof *pattern);
}

void RecordOvalSize(GraphicsPort* port, int16_t ow, int16_t oh) {
  // Point holds v before h, so the height comes first in the recorded data.
  const Point size{oh, ow};
  RecordPortOpcode(port, 0x0B, &size, sizeof size);
}

void RecordArc(GraphicsPort* port, uint16_t opcode, const Rect* rect, int16_t start, int16_t arc) {
  // 8 bytes of rectangle, then 2 each for the start angle and the sweep.
  uint8_t data[12];
  std::memcpy(data, rect, 8);
  std::memcpy(data + 8, &start, 2);
  std::memcpy(data + 10, &arc, 2);
  RecordPortOpcode(port, opcode, data, sizeof data);
}

// Takes over the region: the caller must not use it afterwards.
void PaintRegionAndFree(RegionHandle region) {
  PaintRgnRows(region);
  DisposeRgn(region);
}

}  // namespace

// ---- Rectangles ----

void PaintRect(const Rect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return PaintRectF(&f);
  if (Capture(port, 0, rect)) return;
  // The pixel pattern is used only while bit 1 of the pen mode is clear: mode 8 takes it, mode 10
  // goes through the ordinary pen.
  if (port->PnPixPat && !(port->PnMode & 2)) {
    if (port->PnVis >= 0) FillRectWithPixPat(rect, port->PnPixPat);
  } else {
    WithVerb(kVerbPaint, [&] { PaintRectCore(rect->left, rect->top, rect->right, rect->bottom); });
  }
  // Recorded even when the pen is hidden, since PnVis holds back only the pixels.
  RecordPortOpcode(port, 0x31, rect, sizeof *rect);
}

void EraseRect(const Rect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return EraseRectF(&f);
  if (Capture(port, 0, rect)) return;
  // Erasing needs no verb pen: the background's pixel pattern is used if the port has one,
  // otherwise the plain erase.
  if (port->PnVis >= 0) {
    if (port->BkPixPat)
      FillRectWithPixPat(rect, port->BkPixPat);
    else
      EraseRectCore(rect->left, rect->top, rect->right, rect->bottom);
  }
  RecordPortOpcode(port, 0x32, rect, sizeof *rect);
}

void InvertRect(const Rect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return InvertRectF(&f);
  if (Capture(port, 0, rect)) return;
  WithVerb(kVerbInvert, [&] { PaintRectCore(rect->left, rect->top, rect->right, rect->bottom); });
  RecordPortOpcode(port, 0x33, rect, sizeof *rect);
}

void FillRect(const Rect* rect, const Pattern* pattern) {
  GraphicsPort* port = Port();
  if (!port || !rect || !pattern) return;
  // Stored before the float and capture branches, and left in the port afterwards; the verb set-up
  // has no pattern argument and reads it from there.
  port->FillPat = *pattern;
  if (FRect f{}; FloatMode(port, rect, &f)) return FillRectF(&f, pattern);
  if (Capture(port, 0, rect)) return;
  WithVerb(kVerbFill, [&] { PaintRectCore(rect->left, rect->top, rect->right, rect->bottom); });
  // The pattern must precede the rectangle in the picture, because the shape opcode carries only
  // the rectangle.
  RecordFillPattern(port, pattern);
  RecordPortOpcode(port, 0x34, rect, sizeof *rect);
}

// ---- Ovals ----

void FrameOval(const Rect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return FrameOvalF(&f);
  if (Capture(port, 3, rect)) return;
  const int64_t L = rect->left, T = rect->top;
  // The pen extends right and down from its position, so the path it follows is kept smaller than
  // the rectangle by the pen's size.
  const int64_t rr = rect->right - port->PnSize.h, bb0 = rect->bottom - port->PnSize.v;
  const int64_t w = rr - L, h = bb0 - T;
  if (port->PnVis >= 0 && w >= 2 && h >= 2) {
    const Point savedLoc = port->PnLoc;
    // The left and right halves are mirrored around cx and xr, and adj lifts the lower half, so
    // that even sizes close up. Rectangle 0,0,11,11 with a 1 by 1 pen gives rr 10, cx 5, aa 5, xr
    // 4 and adj 1: the widest rows run from 0 to 9.
    const int64_t cx = (L + rr) / 2, cy = (T + bb0) / 2, a = w / 2, b = h / 2;
    const int64_t bb = cy - b > T ? b + 1 : b;
    const int64_t aa = cx - a > L ? a + 1 : a;
    const int64_t xr = cx + aa >= rr ? cx - 1 : cx;
    const int64_t adj = cy + bb >= bb0 ? 1 : 0;
    const int64_t A2 = aa * aa, B2 = bb * bb;
    // Midpoint ellipse stepping in whole numbers. Throughout the first loop s equals 2 * B2 * x
    // and t equals 2 * A2 * y, so s < t holds while the outline is flatter than 45 degrees and x
    // is the coordinate to step.
    int64_t d = A2 / 4 + B2 - A2 * bb, t = 2 * A2 * bb, y = bb, x = 0, s = 0, px = 0;
    if (t > 0) {
      int64_t beforeAdd = d;
      while (s < t) {
        const int64_t remembered = d;
        // A row is drawn only when y is about to step down, so each row becomes one run instead of
        // single dots. The first row joins both halves; later ones are two pieces starting at px,
        // the x where the row above ended. In the 11 by 11 example row 0 is 3 to 6 and row 1 is
        // the dots 2 and 7.
        if (d > 0) {
          const int64_t ty = cy - y, by = cy - adj + y;
          if (px == 0) {
            Run(cx - x, ty, xr + x);
            Run(cx - x, by, xr + x);
          } else {
            Run(cx - x, ty, cx - px);
            Run(xr + px, ty, xr + x);
            Run(cx - x, by, cx - px);
            Run(xr + px, by, xr + x);
          }
          x += 1;
          t -= 2 * A2;
          d = remembered - t;
          px = x;
          y -= 1;
        } else {
          x += 1;
        }
        beforeAdd = d;
        d += 3 * B2 + s;
        s += 2 * B2;
      }
      // Takes back the last pass's increment and puts B2 + s in its place, as the error from which
      // the steep part starts.
      d = beforeAdd + B2 + s;
    }
    // px is still 0 if y never stepped, which means the loop has drawn nothing of a very flat
    // oval: its top and bottom rows are made here.
    if (px == 0) {
      Run(cx + 1 - x, cy - y, cx + x - 1);
      Run(cx + 1 - x, cy + y, cx + x - 1);
    }
    if (y >= 0) {
      // The steep part steps the row k towards the centre, while y remembers the first row at the
      // present x. The rows between them are not drawn until x changes.
      int64_t d2 = ((A2 - B2) * 3 / 2 - (s + t)) / 2 + d, e = 3 * A2 - t, k = y;
      while (k >= 0) {
        if (d2 < 0) {
          Dot(cx - x, cy - y);
          Dot(xr + x, cy - y);
          Dot(cx - x, cy + y - adj);
          Dot(xr + x, cy + y - adj);
          // Rows y - 1 down to k share this x and go out as one column per side; the dots above
          // have already covered row y.
          if (k != y) {
            Column(cx - x, cy - y + 1, cy - k);
            Column(xr + x, cy - y + 1, cy - k);
            Column(cx - x, cy + y - 1 - adj, cy + k - adj);
            Column(xr + x, cy + y - 1 - adj, cy + k - adj);
          }
          s += 2 * B2;
          k -= 1;
          y = k;
          x += 1;
          d2 += s;
        } else {
          k -= 1;
        }
        d2 += e;
        e += 2 * A2;
      }
      // The rows still pending at the widest x are drawn down to the centre line. y is -1 if the
      // last step already ended on row 0.
      if (y != -1) {
        Dot(cx - x, cy - y);
        Dot(xr + x, cy - y);
        Dot(cx - x, cy + y - adj);
        Dot(xr + x, cy + y - adj);
        Column(cx - x, cy - y + 1, cy + 1);
        Column(xr + x, cy - y + 1, cy + 1);
        Column(cx - x, cy + y - 1 - adj, cy - adj - 1);
        Column(xr + x, cy + y - 1 - adj, cy - adj - 1);
      }
    }
    // The runs may move the pen, and framing an oval must leave it where it was.
    port->PnLoc = savedLoc;
  }
  RecordPortOpcode(port, 0x50, rect, sizeof *rect);
}

void PaintOvalSpans(const Rect* rect) {
  if (!rect) return;
  const int64_t L = rect->left, T = rect->top, R = rect->right, B = rect->bottom;
  const int64_t w = R - L, h = B - T;
  // The stepping needs both sides to be at least 2. A 1 by 1 rectangle becomes one dot; a thinner
  // or empty one draws nothing.
  if (w < 2 || h < 2) {
    if (w >= 1 && h >= 1 && w < 2 && h < 2) Dot(L, T);
    return;
  }
  const int64_t cx = (L + R) / 2, cy = (T + B) / 2, a = w / 2, b = h / 2;
  const int64_t bb = cy - b > T ? b + 1 : b;
  const int64_t aa = cx - a > L ? a + 1 : a;
  const int64_t xr = cx + aa >= R ? cx - 1 : cx;
  const int64_t adj = cy + bb >= B ? 1 : 0;
  int64_t x = 0;
  // Captures x by reference, so each call uses the half width reached so far.
  auto run = [&](int64_t row) { Run(cx - x, row, xr + x); };
  const int64_t A2 = aa * aa, B2 = bb * bb;
  // The same stepping as in FrameOval, but on the full rectangle and with whole rows. For
  // 0,0,10,10 the rows from the top are 3 to 6, 2 to 7, 1 to 8 and then 0 to 9, mirrored below.
  int64_t y = bb, d = A2 / 4 + B2 - A2 * bb, t = 2 * A2 * y, s = 0;
  if (t > 0) {
    int64_t remembered = d;
    while (s < t) {
      if (d > 0) {
        run(cy - y);
        run(cy + y - adj);
        t -= 2 * A2;
        y -= 1;
        d -= t;
      }
      x += 1;
      remembered = d;
      d += 3 * B2 + s;
      s += 2 * B2;
    }
    d = remembered + B2 + s;
  }
  // The flat part has already reached the centre, so only the middle row is left.
  if (y < 1) {
    run(cy);
    return;
  }
  int64_t d2 = ((A2 - B2) * 3 / 2 - (t + s)) / 2 + d, e = 3 * A2 - t;
  // One row from above and one from below per pass, closing in on the centre; x grows after a pair
  // is drawn, so it applies from the next pair on.
  int64_t top = cy - y, bottom = cy + y - adj;
  for (int64_t i = 0; i < y; ++i) {
    run(top);
    run(bottom);
    if (d2 < 0) {
      d2 += s + 2 * B2;
      s += 2 * B2;
      x += 1;
    }
    top += 1;
    bottom -= 1;
    d2 += e;
    e += 2 * A2;
  }
  run(cy);
}

namespace {

void OvalWithVerb(const Rect* rect, int16_t verb, uint16_t opcode, const Pattern* pattern) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  // Only the fill passes a pattern; the other verbs pass null and leave the port's FillPat alone.
  if (pattern) port->FillPat = *pattern;
  if (FRect f{}; FloatMode(port, rect, &f)) return DrawOvalVerbF(FloatVerb(verb), &f);
  if (Capture(port, 3, rect)) return;
  WithVerb(verb, [&] { PaintOvalSpans(rect); });
  if (pattern) RecordFillPattern(port, pattern);
  RecordPortOpcode(port, opcode, rect, sizeof *rect);
}

}  // namespace

void PaintOval(const Rect* rect) { OvalWithVerb(rect, kVerbPaint, 0x51, nullptr); }
void EraseOval(const Rect* rect) { OvalWithVerb(rect, kVerbErase, 0x52, nullptr); }
void FillOval(const Rect* rect, const Pattern* pattern) {
  if (pattern) OvalWithVerb(rect, kVerbFill, 0x54, pattern);
}

void InvertOval(const Rect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return InvertOvalF(&f);
  if (Capture(port, 3, rect)) return;
  // Goes through a region and not the row filler, because a pixel inverted twice would return to
  // its old colour.
  RegionHandle region = NewShapeOutlineRegion(3, rect, 0, 0, 0, 0);
  InvertRgn(region);
  DisposeRgn(region);
}

// ---- Rounded rectangles ----

namespace {

// A quarter circle of radius r around (cx, cy), towards (sx, sy): the
// octant near the horizontal as rows, the other as columns, so it has no
// gaps and no pixel twice.
void FrameCornerArc(int64_t cx, int64_t cy, int64_t r, int sx, int sy) {
  std::vector<std::pair<int64_t, int64_t>> points;  // (x, y), x <= y
  // Steps one octant from (0, r) to the diagonal. For r = 4 the points are (0,4), (1,4) and (2,3):
  // rows at y 4 and 3, and the mirrored columns at x 4 over y 0 to 1 and at x 3 over y 2.
  int64_t x = 0, y = r, error = r / 4;
  while (x <= y) {
    points.emplace_back(x, y);
    error += 2 * x + 1;
    x += 1;
    if (error >= y) {
      error += 1 - 2 * y;
      y -= 1;
    }
  }
  for (size_t i = 0; i < points.size();) {
    size_t j = i;
    while (j + 1 < points.size() && points[j + 1].second == points[i].second) ++j;
    // Points with the same y become one run. For a left-hand corner (sx -1) its ends come in
    // descending order.
    Run(cx + sx * points[i].first, cy + sy * points[i].second, cx + sx * points[j].first);
    // The mirrored octant: the same points as a column at x = y.
    const int64_t first = points[i].first, last = points[j].first;
    const int64_t col = points[i].second;
    int64_t lo = first, hi = last;
    // For r = 0 the single point lies on the diagonal: hi drops to -1 and no column is drawn.
    if (hi >= col) hi = col - 1;  // the diagonal pixel is drawn once
    if (lo <= hi) Column(cx + sx * col, cy + sy * lo, cy + sy * hi);
    i = j + 1;
  }
}

void PaintRoundRectRegion(const Rect* rect, int16_t ow, int16_t oh, int16_t verb, uint16_t opcode,
                       const Pattern* pattern) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (pattern) port->FillPat = *pattern;
  if (FRect f{}; FloatMode(port, rect, &f)) return DrawRoundRectVerbF(FloatVerb(verb), &f, ow, oh);
  if (Capture(port, 1, rect, ow, oh)) return;
  // The region is built inside the draw step, so a hidden pen costs no region.
  WithVerb(verb, [&] { PaintRegionAndFree(NewShapeOutlineRegion(1, rect, ow, oh, 0, 0)); });
  // The shape opcode carries only the rectangle, so the corner size, and for a fill the pattern,
  // have to come before it.
  RecordOvalSize(port, ow, oh);
  if (pattern) RecordFillPattern(port, pattern);
  RecordPortOpcode(port, opcode, rect, sizeof *rect);
}

}  // namespace

void FrameRoundRect(const Rect* rect, int16_t ow, int16_t oh) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return FrameRoundRectF(&f, ow, oh);
  if (Capture(port, 1, rect, ow, oh)) return;
  if (port->PnVis >= 0 && !EmptyRect(rect)) {
    const Point savedLoc = port->PnLoc;
    // The frame has circular corners, with one radius taken from the mean of both diameters: 16
    // and 12 give 28 / 4 = 7.
    const int64_t r = (int64_t{ow} + oh) / 4;
    const int64_t L = rect->left, T = rect->top;
    const int64_t xr = rect->right - port->PnSize.h, yb = rect->bottom - port->PnSize.v;
    // The straight edges leave out the rows and columns the corner arcs cover: with T 0, yb 20 and
    // r 7 the sides run from 8 to 12. If the corners meet there is no straight part, and the test
    // keeps the run from being drawn backwards over them.
    if (T + r + 1 <= yb - r - 1) {
      Column(L, T + r + 1, yb - r - 1);
      Column(xr, T + r + 1, yb - r - 1);
    }
    if (L + r + 1 <= xr - r - 1) {
      Run(L + r + 1, T, xr - r - 1);
      Run(L + r + 1, yb, xr - r - 1);
    }
    if (r >= 0) {
      FrameCornerArc(L + r, T + r, r, -1, -1);
      FrameCornerArc(xr - r, T + r, r, 1, -1);
      FrameCornerArc(L + r, yb - r, r, -1, 1);
      FrameCornerArc(xr - r, yb - r, r, 1, 1);
    }
    port->PnLoc = savedLoc;
  }
  RecordOvalSize(port, ow, oh);
  RecordPortOpcode(port, 0x40, rect, sizeof *rect);
}

void PaintRoundRect(const Rect* r, int16_t ow, int16_t oh) { PaintRoundRectRegion(r, ow, oh, kVerbPaint, 0x41, nullptr); }
void EraseRoundRect(const Rect* r, int16_t ow, int16_t oh) { PaintRoundRectRegion(r, ow, oh, kVerbErase, 0x42, nullptr); }
void InvertRoundRect(const Rect* r, int16_t ow, int16_t oh) {
  PaintRoundRectRegion(r, ow, oh, kVerbInvert, 0x43, nullptr);
}
void FillRoundRect(const Rect* r, int16_t ow, int16_t oh, const Pattern* pattern) {
  if (pattern) PaintRoundRectRegion(r, ow, oh, kVerbFill, 0x44, pattern);
}

// ---- Arcs ----

namespace {

// The arc's points, one a degree, on the oval inside `rect` whose right and
// bottom are `right` and `bottom`.
std::vector<Point> ArcPoints(double left, double top, double right, double bottom, int32_t start, int32_t arc) {
  std::vector<Point> points;
  // More than a full turn would only trace the same points again.
  arc = std::clamp(arc, -360, 360);
  const double cx = (left + right) / 2, cy = (top + bottom) / 2, w = right - left, h = bottom - top;
  const int32_t step = arc >= 0 ? 1 : -1;
  for (int32_t a = start;; a += step) {
    // Angle 0 points up and angles grow clockwise: in a box from 0 to 100, angle 0 is h 50, v 0
    // and angle 90 is h 100, v 50. A negative sweep goes the other way.
    const double theta = (90.0 - a) * 0.017453274;
    const Point p{SaturateToSymmetricInt16(std::lround(cy - std::sin(theta) * h / 2)),
                  SaturateToSymmetricInt16(std::lround(cx + std::cos(theta) * w / 2))};
    // On a small oval neighbouring degrees round to the same pixel; dropping repeats avoids
    // drawing that pixel again.
    if (points.empty() || points.back().h != p.h || points.back().v != p.v) points.push_back(p);
    // Tested after the point is stored, so both end angles are included and even a sweep of 0
    // returns one point.
    if (a == start + arc) break;
  }
  return points;
}

RegionHandle WedgeRegion(const Rect* rect, int16_t start, int16_t arc) {
  // A full turn is the plain oval; a wedge would add a cut from the centre to the rim.
  if (arc >= 360 || arc <= -360) return NewShapeOutlineRegion(3, rect, 0, 0, 0, 0);
  std::vector<Point> points = ArcPoints(rect->left, rect->top, rect->right - 1, rect->bottom, start, arc);
  const Point centre{SaturateToSymmetricInt16((int32_t{rect->top} + rect->bottom) / 2),
                     SaturateToSymmetricInt16((int32_t{rect->left} + rect->right - 1) / 2)};
  // With the centre as first point the outline encloses a pie slice and not just the segment cut
  // off by the chord.
  points.insert(points.begin(), centre);
  return NewPolylineRegion(points.data(), static_cast<int32_t>(points.size()));
}

// Indexed ports have no antialiasing surface, so the path would leave no
// ink there: they keep the pixel rasteriser.
void DrawIndexedArc(GraphicsPort* port, const Rect* rect, int16_t start, int16_t arc, bool frame, int16_t verb) {
  if (arc == 0 || EmptyRect(rect)) return;
  if (!frame) {
    WithVerb(verb, [&] { PaintRegionAndFree(WedgeRegion(rect, start, arc)); });
    return;
  }
  PenColorState state{};
  // Frames use the port's own pen; the state is saved because MoveTo and LineTo move it.
  GetPenAndColorState(&state);
  RecordingPause pause;
  const std::vector<Point> points =
      ArcPoints(rect->left, rect->top, rect->right - port->PnSize.h, rect->bottom - port->PnSize.v, start, arc);
  MoveTo(points[0].h, points[0].v);
  // An arc too small to leave its first pixel has one point, so the loop below draws nothing; the
  // zero-length line leaves a pen mark there.
  if (points.size() == 1) Line(0, 0);
  for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].h, points[i].v);
  SetPenAndColorState(&state);
}

// Arcs have no integer rasteriser of their own: both modes draw the float
// layer's arc path. The integer call records only its own opcode, so a
// recorded picture holds the arc once (an inverted arc drawn twice on
// playback would vanish).
// `verb` is the pen set-up's verb; it is unused for a frame.
void DrawArcPath(GraphicsPort* port, const Rect* rect, int16_t start, int16_t arc, bool frame, int16_t verb) {
  // Only the drawing is skipped for a hidden pen: the callers record the arc after this returns.
  if (port->PnVis < 0) return;
  if (port->PixelDepth == 8) return DrawIndexedArc(port, rect, start, arc, frame, verb);
  FRect f{};
  RectToFRect(rect, &f);
  RecordingPause pause;
  DrawArcVerbF(frame ? kVerbFrame : FloatVerb(verb), &f, start, arc);
}

void ArcWithVerb(const Rect* rect, int16_t start, int16_t arc, int16_t verb, uint16_t opcode,
                 const Pattern* pattern) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (pattern) port->FillPat = *pattern;
  if (FRect f{}; FloatMode(port, rect, &f)) return DrawArcVerbF(FloatVerb(verb), &f, start, arc);
  if (Capture(port, 2, rect, 0, 0, start, arc)) return;
  DrawArcPath(port, rect, start, arc, false, verb);
  if (pattern) RecordFillPattern(port, pattern);
  RecordArc(port, opcode, rect, start, arc);
}

}  // namespace

void FrameArc(const Rect* rect, int16_t start, int16_t arc) {
  GraphicsPort* port = Port();
  if (!port || !rect) return;
  if (FRect f{}; FloatMode(port, rect, &f)) return FrameArcF(&f, start, arc);
  if (Capture(port, 2, rect, 0, 0, start, arc)) return;
  DrawArcPath(port, rect, start, arc, true, 0);
  RecordArc(port, 0x60, rect, start, arc);
}

void PaintArc(const Rect* rect, int16_t start, int16_t arc) { ArcWithVerb(rect, start, arc, kVerbPaint, 0x61, nullptr); }
void EraseArc(const Rect* rect, int16_t start, int16_t arc) { ArcWithVerb(rect, start, arc, kVerbErase, 0x62, nullptr); }
void InvertArc(const Rect* rect, int16_t start, int16_t arc) {
  ArcWithVerb(rect, start, arc, kVerbInvert, 0x63, nullptr);
}
// The fill pattern is recorded before the arc, as for the other fills.
void FillArc(const Rect* rect, int16_t start, int16_t arc, const Pattern* pattern) {
  if (pattern) ArcWithVerb(rect, start, arc, kVerbFill, 0x64, pattern);
}

// ---- ClipRect ----

void ClipRect(const Rect* rect) {
  GraphicsPort* port = Port();
  if (!port || !rect || !port->ClipRgn) return;
  // Setting the rectangle that is already the clip does nothing, which spares an opcode in the
  // picture and a rebuild of the clip cache. The size word is compared too, since only a region of
  // exactly that size is a plain rectangle.
  if (IsRegionWellFormed(port->ClipRgn) && GetHandleSize(port->ClipRgn) == kRectRegionSize) {
    Rect current{};
    CopyRegionBounds(port->ClipRgn, &current);
    uint16_t size = 0;
    std::memcpy(&size, *port->ClipRgn, 2);
    if (size == kRectRegionSize && EqualRect(&current, rect)) return;
  }
  RectRgn(port->ClipRgn, rect);
  if (PortRecordsPicture(port)) RecordPortOpcode(port, 0x01, *port->ClipRgn, kRectRegionSize);
  // Must follow the change of the region: runs are clipped through the cache, which would
  // otherwise still hold the old clip.
  InvalidateClipCache();
}

ScopedClip::ScopedClip(const Rect& rect, Mode mode) : saved_(NewRgn()) {
  // Without a saved copy the clip could not be put back, so it is left unchanged and the
  // destructor does nothing.
  if (!saved_) return;
  GetClip(saved_);
  // Replacing may widen the clip beyond the old one; the other mode only narrows it, to the part
  // shared with the saved clip.
  if (mode == kReplacing) {
    ClipRect(&rect);
    return;
  }
  RegionHandle clip = NewRgn();
  if (!clip) return;
  RectRgn(clip, &rect);
  SectRgn(clip, saved_, clip);
  SetClip(clip);
  DisposeRgn(clip);
}

ScopedClip::~ScopedClip() {
  // The object owns saved_ and frees it here after the clip is back. The port that was current at
  // construction must be current again, or another port would get this clip.
  if (!saved_) return;
  SetClip(saved_);
  DisposeRgn(saved_);
}
