/*
 * Draws curved strokes of varying width, braces, brackets, line ends, and dashed, dotted and trill
 * lines into the current port. Brush strokes meet in DrawStyledPolyline, which offsets the points
 * to both sides and then either paints the closed outline or hands one side to DrawPatternKinds
 * for dashes, dots or waves. Which of these happens depends on gLineKind, a value shared by the
 * whole file that the wrappers set before drawing and do not restore, so a direct caller of
 * DrawStyledPolyline must set the kind first. Brush widths are tenths of a drawing unit. The
 * simpler line routines set the pen size and leave it changed.
 */
#include "engraving/drawing/styled_lines.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <vector>

#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "foundation/saturate.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/fonts/port_text.h"
#include "score/native/score_format.h"
#include "score/score_resolution.h"

namespace {

constexpr double kPi = 3.14159265358979;
// Bounds both the flattened curve and the samples taken along it, so a very long or finely divided
// line cannot grow the buffers without limit.
constexpr int32_t kMaxFlatPoints = 4096;

// Stays at whatever the last drawing call chose: DrawPatternedPolyline leaves its pattern here,
// while the brush-curve routines and DrawStyledLineRun put it back to solid.
int32_t gLineKind = kLineKindSolid;

int32_t S(int32_t value) { return ScaleToResolution(value); }

// A zero-length vector comes back as (0, 0) instead of dividing by zero; DrawStyledPolyline tests
// for that result to pick a substitute direction.
FPoint Unit(float dx, float dy) {
  const float length = std::hypot(dx, dy);
  if (length == 0) return FPoint{0, 0};
  return FPoint{dx / length, dy / length};
}

void PenTo(uint8_t floatMode, float x, float y) {
  if (floatMode)
    MoveToF(x, y);
  else
    MoveToF(std::trunc(x), std::trunc(y));
}

void LineToMode(uint8_t floatMode, float x, float y) {
  if (floatMode)
    LineToF(x, y);
  else
    LineToF(std::trunc(x), std::trunc(y));
}

// Samples every `step` along the polyline, from its first point while the
// distance is below its length.
std::vector<FPoint> SampleAlong(const std::vector<FPoint>& line, double length, double step) {
  std::vector<FPoint> samples;
  if (line.empty() || !(step > 0)) return samples;
  size_t segment = 0;
  double segmentStart = 0;
  for (double at = 0; at < length && samples.size() < static_cast<size_t>(kMaxFlatPoints); at += step) {
    while (segment + 1 < line.size()) {
      const double piece = std::hypot(line[segment + 1].x - line[segment].x, line[segment + 1].y - line[segment].y);
      if (segmentStart + piece >= at) {
        // A piece of zero length, from two equal points, takes its first point rather than
        // dividing by zero.
        const double t = piece > 0 ? (at - segmentStart) / piece : 0;
        samples.push_back(FPoint{static_cast<float>(line[segment].x + t * (line[segment + 1].x - line[segment].x)),
                                 static_cast<float>(line[segment].y + t * (line[segment + 1].y - line[segment].y))});
        break;
      }
      segmentStart += piece;
      ++segment;
    }
    if (segment + 1 >= line.size()) break;
  }
  return samples;
}

// Flattens one smoothed side of the stroke, measures it, and spaces samples evenly so that the
// pattern fits the length. The pattern follows that side, not the centre line, and has one size
// throughout, taken from the widest point.
void DrawPatternKinds(const std::vector<BrushPoint>& side, const BrushPoint* points, int32_t count, uint8_t floatMode,
                      float tension) {
  std::vector<FloatPathPoint> spline(side.size());
  for (size_t i = 0; i < side.size(); ++i) spline[i] = FloatPathPoint{side[i].x, side[i].y, 0, 0, 0, 0};
  SmoothFloatPath(spline.data(), static_cast<int32_t>(spline.size()), false, tension);
  std::vector<FPoint> flat(kMaxFlatPoints);
  int32_t n = 0;
  // Each call leaves out the end point of its piece, because the next piece begins with it. The
  // capacity is one short of the buffer, so the very last point can always be appended below.
  for (size_t i = 0; i + 1 < spline.size(); ++i)
    SubdivideBezier(FPoint{spline[i].x, spline[i].y}, FPoint{spline[i].outX, spline[i].outY},
                    FPoint{spline[i + 1].inX, spline[i + 1].inY}, FPoint{spline[i + 1].x, spline[i + 1].y}, 0,
                    flat.data(), &n, kMaxFlatPoints - 1);
  flat[n++] = FPoint{spline.back().x, spline.back().y};
  flat.resize(static_cast<size_t>(n));
  double length = 0;
  for (int32_t i = 1; i < n; ++i) length += std::hypot(flat[i].x - flat[i - 1].x, flat[i].y - flat[i - 1].y);

  float widest = 0;
  for (int32_t i = 0; i < count; ++i) widest = std::max(widest, points[i].width);
  const double h = std::trunc(widest) / 8.0;
  // A dash, a gap or the distance between dot centres is 4h, and a full wave 8h. With a widest
  // value of 16, h is 2, so dashes are about 8 long and waves about 16.
  const double unit = gLineKind == kLineKindWave ? 8 * h : 4 * h;
  // A unit of 0 (every width below 8) would sample without end: nothing is drawn.
  if (!(unit > 0) || !(length > 0)) return;
  int32_t k = static_cast<int32_t>(std::min(length / unit + 0.5, 1.0e6));
  // An odd number of steps makes the line both begin and end with a dash, because the samples are
  // then taken in complete pairs.
  if (gLineKind == kLineKindDashes && k % 2 == 0) ++k;
  // The extra 0.01 keeps the last sample just inside the length, where SampleAlong still accepts
  // it. For dashes with length 100 and unit 8, k is 13 and the step about 7.686; the last sample
  // falls at 99.92, giving 14 samples and 7 dashes.
  const double step = length / (k + 0.01);
  const std::vector<FPoint> samples = SampleAlong(flat, length, step);

  if (gLineKind == kLineKindDots) {
    for (const FPoint& p : samples) {
      const FRect dot{static_cast<float>(p.x - h), static_cast<float>(p.y - h), static_cast<float>(p.x + h),
                      static_cast<float>(p.y + h)};
      PaintOvalF(&dot);
    }
    return;
  }
  PenSizeF(static_cast<float>(h), static_cast<float>(h));
  if (gLineKind == kLineKindDashes) {
    // Advancing by two draws from sample 0 to 1, 2 to 3 and so on; the stretches between the pairs
    // are the gaps.
    for (size_t i = 0; i + 1 < samples.size(); i += 2) {
      PenTo(floatMode, samples[i].x, samples[i].y);
      LineToMode(floatMode, samples[i + 1].x, samples[i + 1].y);
    }
    return;
  }
  // Each pair of neighbouring samples carries one sine period, moved sideways from the straight
  // line between them by up to 2h. The angle step gives 33 points per period, the last at 6.28,
  // just short of the next sample.
  for (size_t i = 0; i + 1 < samples.size(); ++i) {
    const float sx = std::trunc(samples[i].x), sy = std::trunc(samples[i].y);
    const double dx = samples[i + 1].x - sx, dy = samples[i + 1].y - sy;
    const double d = std::hypot(dx, dy);
    if (d == 0) continue;
    PenTo(floatMode, sx, sy);
    for (double a = 0; a < 6.283185; a += 0.19625) {
      const double f = a / (2 * kPi), amplitude = 2 * h * std::sin(a);
      LineToMode(floatMode, static_cast<float>(sx + f * dx - dy / d * amplitude),
                 static_cast<float>(sy + f * dy + dx / d * amplitude));
    }
  }
}

// Builds half a brace as one brush stroke of six points, from the outer end to the tip in the
// middle. The lower half counts its heights up from B, which makes it the upper half turned over.
// The closing form reflects the x values between L and R. Widths swell from t/8 to t and thin to
// t/4 at the tip.
void BraceHalf(int32_t T, int32_t B, int32_t L, int32_t R, int32_t t, int32_t c, bool upper, bool opening) {
  const int32_t W = R - L, H = B - T;
  int32_t xs[6];
  if (opening) {
    const int32_t C = L + W / 2;
    // The curl c pushes the two inner points apart, which deepens the S shape. With L = 0, R = 16
    // and c = 8 the x values are 16, 7, 4, 12, 8, 0; with c = 0 they are 16, 8, 6, 10, 8, 0.
    const int32_t v[6] = {R, C - c / 8, L - c / 4 + 3 * W / 8, L + c / 4 + 5 * W / 8, C, L};
    std::copy(v, v + 6, xs);
  } else {
    const int32_t C = R - W / 2;
    const int32_t v[6] = {L, C + c / 8, R + c / 4 - 3 * W / 8, R - c / 4 - 5 * W / 8, C, R};
    std::copy(v, v + 6, xs);
  }
  const int32_t widths[6] = {t / 8, t / 2, t, 7 * t / 8, t / 2, t / 4};
  const int32_t down[6] = {0, H / 8, 5 * H / 16, 11 * H / 16, 7 * H / 8, H};
  BrushPoint points[6];
  for (int i = 0; i < 6; ++i) {
    const int32_t y = upper ? T + down[i] : B - down[i];
    points[i] = BrushPoint{static_cast<float>(xs[i]), static_cast<float>(y), static_cast<float>(widths[i])};
  }
  DrawBrushCurvePoints(1, points, 6);
}

// Both halves use the same middle y, so their tips meet there. A rectangle that ends above y = 0
// is not drawn.
void DrawBrace(const Rect* rect, int16_t thickness, int16_t curl, bool opening) {
  if (!rect || rect->bottom < 0) return;
  const int32_t m = (rect->top + rect->bottom) / 2;
  BraceHalf(rect->top, m, rect->left, rect->right, thickness, curl, true, opening);
  BraceHalf(m, rect->bottom, rect->left, rect->right, thickness, curl, false, opening);
}

BrushPoint P(int32_t x, int32_t y, int32_t w) {
  return BrushPoint{static_cast<float>(x), static_cast<float>(y), static_cast<float>(w)};
}

}  // namespace

void SetStyledLineKind(int32_t kind) { gLineKind = kind; }
int32_t GetStyledLineKind() { return gLineKind; }

// At each point the normal is taken from the average of the directions before and after it, and
// the outline is set off by width / 20 to either side: a width of 30 gives a stroke 3 units wide.
// Fewer than two points draw nothing, and points beyond 1024 are dropped.
void DrawStyledPolyline(const BrushPoint* points, int32_t count, uint8_t floatMode, float tension) {
  if (!points || count < 2) return;
  const int32_t n = std::min(count, 1024);
  std::vector<FPoint> normals(static_cast<size_t>(n));
  const FPoint whole = Unit(points[n - 1].x - points[0].x, points[n - 1].y - points[0].y);
  for (int32_t k = 0; k < n; ++k) {
    FPoint d;
    if (k == 0) {
      d = Unit(points[1].x - points[0].x, points[1].y - points[0].y);
    } else if (k == n - 1) {
      d = Unit(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
    } else {
      const FPoint a = Unit(points[k].x - points[k - 1].x, points[k].y - points[k - 1].y);
      const FPoint b = Unit(points[k + 1].x - points[k].x, points[k + 1].y - points[k].y);
      d = Unit(a.x + b.x, a.y + b.y);
      // When the line turns straight back on itself the two directions cancel, so the incoming one
      // is used.
      if (d.x == 0 && d.y == 0) d = a;
    }
    // Repeated points have no direction of their own and borrow that of the chord from first to
    // last point. If those coincide too, the normal is zero and the stroke has no width there.
    if (d.x == 0 && d.y == 0) d = whole;
    normals[static_cast<size_t>(k)] = FPoint{-d.y, d.x};
  }
  std::vector<BrushPoint> first(static_cast<size_t>(n)), second(static_cast<size_t>(n));
  for (int32_t k = 0; k < n; ++k) {
    const float h = points[k].width / 20;
    first[static_cast<size_t>(k)] = BrushPoint{points[k].x + normals[k].x * h, points[k].y + normals[k].y * h, 0};
    // The second side is stored backwards, so appending it to the first gives one outline that
    // runs out along one side and back along the other.
    second[static_cast<size_t>(n - 1 - k)] =
        BrushPoint{points[k].x - normals[k].x * h, points[k].y - normals[k].y * h, 0};
  }
  if (gLineKind == kLineKindSolid) {
    std::vector<FloatPathPoint> outline;
    outline.reserve(2 * static_cast<size_t>(n));
    for (const BrushPoint& p : first) outline.push_back(FloatPathPoint{p.x, p.y, 0, 0, 0, 0});
    for (const BrushPoint& p : second) outline.push_back(FloatPathPoint{p.x, p.y, 0, 0, 0, 0});
    SmoothFloatPath(outline.data(), static_cast<int32_t>(outline.size()), true, tension);
    DrawFloatPath(outline.data(), static_cast<int32_t>(outline.size()), kVerbPaintShape, 0, 0, 0, 0);
    return;
  }
  DrawPatternKinds(first, points, n, floatMode, tension);
}

// Forces the solid kind, whatever pattern was set before. The unnamed fourth argument has no
// effect.
void DrawStyledLineRun(uint8_t floatMode, const BrushPoint* points, int32_t count, int32_t, float tension) {
  SetStyledLineKind(kLineKindSolid);
  DrawStyledPolyline(points, count, floatMode, tension);
}

// Style 4 gives dots and 6 dashes; any other value gives waves. The chosen kind stays set after
// the call.
void DrawPatternedPolyline(int16_t lineStyle, uint8_t floatMode, const BrushPoint* points, int32_t count,
                           int32_t tension) {
  SetStyledLineKind(lineStyle == 4 ? kLineKindDots : lineStyle == 6 ? kLineKindDashes : kLineKindWave);
  DrawStyledPolyline(points, count, floatMode, static_cast<float>(tension));
}

// Works on a copy, so the caller's points keep their unmirrored x. Each x is cut to a whole 16-bit
// value before mirroring, while y keeps its fraction. Points beyond kMaxBrushPoints are ignored.
void DrawBrushCurvePoints(uint8_t floatMode, const BrushPoint* points, int32_t count) {
  BrushPoint mirrored[kMaxBrushPoints];
  const int32_t n = std::min(count, kMaxBrushPoints);
  for (int32_t i = 0; i < n; ++i) {
    mirrored[i] = points[i];
    mirrored[i].x = MirrorX(static_cast<int16_t>(points[i].x));
  }
  SetStyledLineKind(kLineKindSolid);
  DrawStyledPolyline(mirrored, n, floatMode, 6.0f);
}

// Takes x, y, width triples as plain ints, ended by kBrushCurveEnd in the place of an x. A
// floating-point argument would be passed as a double and must be converted to int by the caller.
// Reading also stops once kMaxBrushPoints triples are in.
void DrawBrushCurve(uint8_t floatMode, int32_t unused, ...) {
  BrushPoint points[kMaxBrushPoints];
  int32_t n = 0;
  va_list args;
  va_start(args, unused);
  while (n < kMaxBrushPoints) {
    const int x = va_arg(args, int);
    if (x == kBrushCurveEnd) break;
    const int y = va_arg(args, int);
    const int w = va_arg(args, int);
    points[n++] = P(x, y, w);
  }
  va_end(args);
  DrawBrushCurvePoints(floatMode, points, n);
}

void DrawLineWithWidth(float x1, float y1, float x2, float y2, float width) {
  // Butt ends: a line ends where it is told to, so end marks and dashes meet it exactly.
  SetLineCap(kLineStyleButt);
  const float rounded = std::round(width);
  // A width that rounds to 0, such as 0.4, becomes a hairline of 0.1 instead of an empty pen.
  const float w = rounded > 0.1f ? rounded : 0.1f;
  PenSizeF(w, w);
  MoveToF(x1, y1);
  LineToF(x2, y2);
  // Sets the pen cap rather than the cap found on entry, so a caller using another cap must set it
  // again.
  SetLineCap(kLineStylePen);
}

// Styles 1 and 2 draw a tick to one side, 3 a tick to both sides, 4 a filled arrowhead; other
// values draw nothing. For a direction pointing right, 1 goes up the screen and 2 down. A zero
// direction counts as pointing right, and `reversed` matters for the arrowhead alone.
void DrawLineEnd(bool reversed, int32_t style, FPoint* point, float width, float size, float dx, float dy) {
  if (!point || style < 1 || style > 4) return;
  const float length = std::hypot(dx, dy);
  const float ux = length > 0 ? dx / length : 1, uy = length > 0 ? dy / length : 0;
  const float h = point->x, v = point->y;
  switch (style) {
    case 1:
      // The tick starts half a line width beyond the point on the far side, so it covers the full
      // thickness of the line it ends.
      DrawLineWithWidth(h - uy * width / 2, v + ux * width / 2, h + uy * size, v - ux * size, width);
      return;
    case 2:
      DrawLineWithWidth(h + uy * width / 2, v - ux * width / 2, h - uy * size, v + ux * size, width);
      return;
    case 3:
      DrawLineWithWidth(h + uy * size, v - ux * size, h - uy * size, v + ux * size, width);
      return;
    default:
      break;
  }
  // The arrowhead: tip at the point, a base as wide as the arrow is long.
  const float arrow = 4 * width;
  // The direction leads from the tip to the base. With width 2, direction right and the tip at
  // (100, 50), the base stands at x = 108 from y = 54 to 46.
  float ah = ux * arrow, av = uy * arrow;
  if (reversed) ah = -ah, av = -av;
  MoveTo(SaturateToPlaneInt16(h), SaturateToPlaneInt16(v));
  PolygonHandle polygon = OpenPoly();
  Line(SaturateToPlaneInt16(std::trunc(ah - av / 2)), SaturateToPlaneInt16(std::trunc(av + ah / 2)));
  Line(SaturateToPlaneInt16(std::trunc(av)), SaturateToPlaneInt16(std::trunc(-ah)));
  ClosePoly();
  if (polygon) {
    const Pattern black = GetBlackPattern();
    FillPoly(polygon, &black);
    KillPoly(polygon);
  }
  // Moves the caller's point to just inside the base, so a line drawn from it afterwards does not
  // show past the tip. In the example above, x becomes 107. The tick styles leave the point alone.
  point->x = std::trunc(h + 0.97f * ah);
  point->y = std::trunc(v + 0.97f * av);
}

void DrawLineSegment(uint8_t floatMode, float x1, float y1, float x2, float y2, float penWidth, float penHeight) {
  if (floatMode) {
    PenSizeF(penWidth, penHeight);
    MoveToF(x1, y1);
    LineToF(x2, y2);
    return;
  }
  // Without float mode the pen is cut to whole units but never below 1, so a thin line stays
  // visible.
  PenSizeF(std::max(1.0f, std::trunc(penWidth)), std::max(1.0f, std::trunc(penHeight)));
  MoveToF(std::trunc(x1), std::trunc(y1));
  LineToF(std::trunc(x2), std::trunc(y2));
}

// The angle is in degrees, counterclockwise as seen on the screen. As y grows downwards, it is
// negated on the way in and out: turning (1, 0) by 90 gives (0, -1), which points up.
void RotateVector(int16_t angle, FPoint* out, float x, float y) {
  if (!out) return;
  const double r = std::sqrt(static_cast<double>(x) * x + static_cast<double>(y) * y);
  const double a = angle * kPi / 180 + std::atan2(-static_cast<double>(y), static_cast<double>(x));
  *out = FPoint{static_cast<float>(r * std::cos(a)), static_cast<float>(-r * std::sin(a))};
}

// Turns a single point in place; a shape is rotated by calling this for each of its points with
// the same rectangle.
void RotateShapeAboutRectCentre(int16_t angle, const FRect* rect, FPoint* point) {
  if (!rect || !point) return;
  const float cx = (rect->left + rect->right) / 2, cy = (rect->top + rect->bottom) / 2;
  FPoint turned{};
  RotateVector(angle, &turned, point->x - cx, point->y - cy);
  *point = FPoint{cx + turned.x, cy + turned.y};
}

// Gives the squared distance to the endless line through a and b, not to the segment. The two
// early returns also keep the divisor from being zero. For equal a and b just the y difference
// counts; SubdivideBezier tests for a short chord first and so never asks for that case.
float PointLineDistance2(const FPoint& p, const FPoint& a, const FPoint& b) {
  if (a.y == b.y) return (p.y - a.y) * (p.y - a.y);
  if (a.x == b.x) return (p.x - a.x) * (p.x - a.x);
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double cross = dx * (p.y - a.y) - dy * (p.x - a.x);
  return static_cast<float>(cross * cross / (dx * dx + dy * dy));
}

// Halves the curve until a piece is flat, its chord is shorter than 2 units, or depth 7 is
// reached. A finished piece adds its start and both control points but not its end, which the
// caller must append. One curve therefore gives at most 128 pieces, or 384 points; those beyond
// the capacity are dropped.
void SubdivideBezier(const FPoint& p0, const FPoint& p1, const FPoint& p2, const FPoint& p3, int32_t depth,
                     FPoint* out, int32_t* count, int32_t capacity) {
  if (!out || !count) return;
  const float chord = (p0.x - p3.x) * (p0.x - p3.x) + (p0.y - p3.y) * (p0.y - p3.y);
  if (depth >= 7 || chord < 4 || (PointLineDistance2(p1, p0, p3) < 4 && PointLineDistance2(p2, p0, p3) < 0.05f)) {
    for (const FPoint* p : {&p0, &p1, &p2})
      if (*count < capacity) out[(*count)++] = *p;
    return;
  }
  const FPoint a{(p0.x + p1.x) / 2, (p0.y + p1.y) / 2}, b{(p1.x + p2.x) / 2, (p1.y + p2.y) / 2},
      c{(p2.x + p3.x) / 2, (p2.y + p3.y) / 2};
  const FPoint d{(a.x + b.x) / 2, (a.y + b.y) / 2}, e{(b.x + c.x) / 2, (b.y + c.y) / 2};
  const FPoint m{(d.x + e.x) / 2, (d.y + e.y) / 2};
  // The first half must go before the second, since the points are appended in order along the
  // curve.
  SubdivideBezier(p0, a, d, m, depth + 1, out, count, capacity);
  SubdivideBezier(m, e, c, p3, depth + 1, out, count, capacity);
}

void DrawLeftBrace(const Rect* rect, int16_t thickness, int16_t curl) { DrawBrace(rect, thickness, curl, true); }
void DrawRightBrace(const Rect* rect, int16_t thickness, int16_t curl) { DrawBrace(rect, thickness, curl, false); }

// Each hook is a brush stroke that thickens towards the bar, and the bar is a painted rectangle. K
// is the bar's brush width in tenths, U a small extension past both ends. An end without a hook is
// pulled in by S(3).
void DrawLeftBracket(const Rect* rect, bool topHook, bool bottomHook, int16_t size, int16_t hookLength) {
  if (!rect) return;
  const int32_t s = size, h = hookLength;
  const int32_t K = S(25 * s) / 10, U = S(25) / 10, inset = S(25 * s) / 200;
  int32_t left = rect->left + S(2), top = rect->top, bottom = rect->bottom;
  if (topHook) {
    const BrushPoint hook[3] = {P(left + S(h + 4), top - U - S(4), S(6 * s) / 10),
                                P(left + S(h + 2), top - U - S(2), S(17 * s) / 10),
                                P(left + inset - K / 20, top + K / 20 - U, K)};
    DrawBrushCurvePoints(1, hook, 3);
  } else {
    top += S(3);
  }
  if (!bottomHook) bottom -= S(3);
  // Puts the bar's left edge where the hook stroke's left edge ends: the hook's last point is
  // centred K / 20 further right and is K / 10 wide. If S left values unchanged, size 8 would give
  // K = 20 and inset 1, so the bar would run from left - 1 to left + 2.
  const int32_t barLeft = left - K / 10 + inset;
  const int32_t barRight = left + inset + 1 - K / 10 + (K >= 10 ? K / 10 : 1);
  // Rect fields go top, left, bottom, right. The top matches the y of the upper hook's last point;
  // the bottom is one more than the lower hook's, because a rectangle leaves out its bottom edge.
  const Rect bar{SaturateToSymmetricInt16(top + K / 20 - U), SaturateToSymmetricInt16(barLeft),
                 SaturateToSymmetricInt16(bottom + U + 1 - K / 20), SaturateToSymmetricInt16(barRight)};
  MirrorPaintRect(&bar);
  if (bottomHook) {
    const BrushPoint hook[3] = {P(left + S(h + 4), bottom + U + S(4), S(6 * s) / 10),
                                P(left + S(h + 2), bottom + U + S(2), S(17 * s) / 10),
                                P(left + inset - K / 20, bottom + U - K / 20, K)};
    DrawBrushCurvePoints(1, hook, 3);
  }
}

void DrawRightBracket(const Rect* rect, bool topHook, bool bottomHook, int16_t size, int16_t hookLength) {
  if (!rect) return;
  const int32_t s = size, h = hookLength;
  const int32_t K = S(25 * s) / 10, U = S(25) / 10;
  const int32_t right = rect->right - S(2);
  int32_t top = rect->top, bottom = rect->bottom;
  if (topHook) {
    const BrushPoint hook[3] = {P(right - S(h + 4), top - U - S(4), S(6 * s) / 10),
                                P(right - S(h + 2), top - U - S(2), S(17 * s) / 10), P(right, top - U, K)};
    DrawBrushCurvePoints(1, hook, 3);
  } else {
    top += S(3);
  }
  if (bottomHook) {
    const BrushPoint hook[3] = {P(right - S(h + 4), bottom + U + S(4), S(6 * s) / 10),
                                P(right - S(h + 2), bottom + U + S(2), S(17 * s) / 10), P(right, bottom + U, K)};
    DrawBrushCurvePoints(1, hook, 3);
  } else {
    bottom -= S(3);
  }
  // Here the bar is itself a two-point brush stroke, centred on the same x and of the same width K
  // as the hooks' last points, so no inset is needed. It comes after both ends have been adjusted.
  const BrushPoint bar[2] = {P(right, top - U, K), P(right, bottom + U, K)};
  DrawBrushCurvePoints(1, bar, 2);
}

// The score format's group-line width (quarter points; the last value of block
// 4b, 3 by default).
static float GroupLineWidthQuarterPoints() {
  const int16_t width = CurrentScoreFormat()->block4bValue;
  return width > 0 ? width : 3.0f;
}

void DrawSquareBracketLines(const Rect* rect) {
  if (!rect) return;
  // Quarter points become device units through 288, which is 4 times 72. The default 3 at a
  // resolution of 300 gives 3.125, rounded to 3.
  const float p = std::round(GroupLineWidthQuarterPoints() * GetResolution() / 288.0f);
  PenSizeF(p, p);
  MirrorMoveToF(rect->right, rect->top - p / 2);
  MirrorLineToF(rect->left, rect->top - p / 2);
  MirrorLineToF(rect->left, rect->bottom - p / 2);
  MirrorLineToF(rect->right, rect->bottom - p / 2);
}

// Each period starts with a dash covering `fraction` of it. A negative width means the larger side
// of the current pen, read once before the dashes change the pen.
void DrawDashedLineF(float x1, float y1, float x2, float y2, float period, float fraction, float width) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !(period > 0)) return;
  if (width < 0) width = std::max(port->PnSizeF[0], port->PnSizeF[1]);
  const double dx = x2 - x1, dy = y2 - y1, length = std::hypot(dx, dy);
  if (!(length > 0)) return;
  const double ux = dx / length, uy = dy / length;
  const int32_t n = static_cast<int32_t>(std::min(length / period, 1.0e5));
  auto segment = [&](double start, double size) {
    if (!(size > 0)) return;
    DrawLineWithWidth(static_cast<float>(x1 + ux * start), static_cast<float>(y1 + uy * start),
                      static_cast<float>(x1 + ux * (start + size)), static_cast<float>(y1 + uy * (start + size)), width);
  };
  for (int32_t k = 0; k < n; ++k) segment(k * static_cast<double>(period), period * fraction);
  // The last, incomplete period is cut at the line's end. With length 25, period 10 and fraction
  // 0.6, dashes run 0 to 6, 10 to 16 and 20 to 25. When the length is an exact multiple, this dash
  // has size 0 and is skipped.
  segment(n * static_cast<double>(period), period * std::min<double>(fraction, (length - n * period) / period));
}

void DrawDottedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dotSize) {
  if (dotSize <= 0) return;
  const double dx = x2 - x1, dy = y2 - y1, length = std::hypot(dx, dy);
  const double n = length / dotSize;
  if (!(n > 1)) return;
  const double ux = dx / length, uy = dy / length, r = dotSize / 2.0;
  // Dots sit two diameters apart, leaving a gap of one dot, and the first is centred on the start
  // point. With length 50 and size 10, n is 5 and dots are centred at 0 and 20. A line no longer
  // than one dot draws nothing.
  for (int32_t j = 0; j < n - 1; j += 2) {
    const double cx = x1 + ux * j * dotSize, cy = y1 + uy * j * dotSize;
    const FRect dot{static_cast<float>(cx - r), static_cast<float>(cy - r), static_cast<float>(cx + r),
                    static_cast<float>(cy + r)};
    PaintOvalF(&dot);
  }
}

// Outside Unicode text mode the waves are brush strokes; otherwise the music font's '~' is
// repeated along the line at the line's angle. The brush waves are not mirrored here.
void DrawTrillLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t size) {
  if (size <= 0) return;
  const double dx = x2 - x1, dy = y2 - y1, length = std::hypot(dx, dy);
  if (!(length > 0)) return;
  const double ux = dx / length, uy = dy / length;
  if (!IsUnicodeTextMode()) {
    // Whole waves are drawn, so the last may run past the end: length 25 with size 10 gives 3
    // waves, reaching 30.
    const int32_t waves = static_cast<int32_t>(std::min(std::round((length + size - 1) / size), 1.0e5));
    const float raise[5] = {0, static_cast<float>(S(2)), 0, static_cast<float>(-S(2)), 0};
    const float widths[5] = {static_cast<float>(S(3)), static_cast<float>(S(10)), static_cast<float>(S(15)),
                             static_cast<float>(S(20)), static_cast<float>(S(3))};
    for (int32_t w = 0; w < waves; ++w) {
      BrushPoint points[5];
      for (int i = 0; i < 5; ++i) {
        // The five points lie a quarter wave apart, and the last falls on the next wave's first
        // with the same width, so the strokes join up.
        const double along = (w + i / 4.0) * size;
        // Raised: towards the side that is up the screen for a line drawn to the right.
        points[i] = BrushPoint{static_cast<float>(x1 + ux * along + uy * raise[i]),
                               static_cast<float>(y1 + uy * along - ux * raise[i]), widths[i]};
      }
      DrawStyledLineRun(1, points, 5, 0, 8.0f);
    }
    return;
  }
  const float f = static_cast<float>(size) / static_cast<float>(S(16));
  SetMusicFontAtSize(SaturateToInt16Between(72.0f * f, 1, INT16_MAX));
  // Neighbouring characters overlap by an amount that grows with the size, which closes the gaps
  // between them. If nothing is left of the advance, the trill is not drawn.
  const float advance = MusicCharWidthF('~') - static_cast<float>(S(static_cast<int32_t>(std::trunc(3 * f))));
  if (!(advance > 0)) return;
  const int32_t n = std::max<int32_t>(1, static_cast<int32_t>(std::min(std::round(length / advance), 1.0e5)));
  const int16_t angle = static_cast<int16_t>(std::trunc(std::atan2(-dy, dx) * 180 / kPi));
  for (int32_t i = 0; i < n; ++i) {
    // Every position is worked out from the start of the line, so rounding to whole units does not
    // add up over a long trill.
    MoveToF(static_cast<float>(std::round(x1 + ux * advance * i)), static_cast<float>(std::round(y1 + uy * advance * i)));
    DrawMusicChar('~', angle);
  }
}
