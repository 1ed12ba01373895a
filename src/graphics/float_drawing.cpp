/*
 * Draws lines, rectangles, ovals, rounded rectangles and curve paths at fractional coordinates on
 * the current port. A drawing call is first offered to the picture recorder through Recorded, and
 * if that takes it, nothing is drawn. Otherwise PathBuilder collects the outline in port units,
 * and FillBuilt or StrokeBuilt maps it to device pixels and hands it to the platform in the port's
 * colour and alpha. Pen location and size live in the port as floats with rounded integer copies,
 * set together; LineToF starts from that location and moves it.
 */
#include "graphics/float_drawing.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "graphics/clip_cache.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/offscreen.h"
#include "graphics/screens.h"
#include "platform/platform_surface.h"

namespace {

constexpr double kKappa = 0.5522847498;  // cubic arm of a quarter circle

// Port units to device pixels, as text and the integer core map them.
struct DeviceMap {
  // A device coordinate is (port coordinate + origin) * scale, the origin being in port units: x
  // 10 with origin 5 and scale 2 is pixel 30.
  double originX = 0, originY = 0, scale = 1;
  PlatformRectI clip{0, 0, 0, 0};
};

// Returns false, without setting portOut, if there is no port, the pen is hidden or the port has
// no surface. EnsurePortBuffer has to run before the surface is asked for.
bool MapForCurrentPort(GraphicsPort** portOut, DeviceMap* map) {
  GraphicsPort* port = GetQDThePort();
  if (!port || port->PnVis < 0) return false;
  EnsurePortBuffer(port);
  if (!GetPortSurface(port)) return false;
  // Outside structure mode coordinates begin inside the structure, so the left and top insets are
  // added.
  const bool content = port->StructureMode == 0;
  const double L = content ? port->StructureInsets[1] : 0, T = content ? port->StructureInsets[0] : 0;
  map->scale = GetPortPixelScale(port);
  map->originX = -port->PortRect.left + L;
  map->originY = -port->PortRect.top + T;
  const Rect clip = GetClipCacheRect();
  map->clip = PlatformRectI{static_cast<int32_t>((clip.left + map->originX) * map->scale),
                            static_cast<int32_t>((clip.top + map->originY) * map->scale),
                            static_cast<int32_t>((clip.right + map->originX) * map->scale),
                            static_cast<int32_t>((clip.bottom + map->originY) * map->scale)};
  *portOut = port;
  return true;
}

PlatformRGBA ColorOf(const RGBColor& c, uint16_t alpha255) {
  return PlatformRGBA{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0,
                      std::min<uint16_t>(alpha255, 255) / 255.0};
}

// A path being built in port units.
class PathBuilder {
 public:
  void Move(double x, double y) { Add(PlatformPathVerb::kMove, {x, y}); }
  void Line(double x, double y) { Add(PlatformPathVerb::kLine, {x, y}); }
  void Curve(double x1, double y1, double x2, double y2, double x3, double y3) {
    // One verb for three points. Path divides the number of doubles by two, so each point must go
    // in as an x, y pair.
    verbs_.push_back(PlatformPathVerb::kCurve);
    points_.insert(points_.end(), {x1, y1, x2, y2, x3, y3});
  }
  void Close() { verbs_.push_back(PlatformPathVerb::kClose); }
  bool Empty() const { return verbs_.empty(); }

  void Rectangle(double l, double t, double r, double b) {
    Move(l, t);
    Line(r, t);
    Line(r, b);
    Line(l, b);
    Close();
  }
  void Oval(double l, double t, double r, double b) {
    // Starts at the right and goes clockwise on screen, as y grows downward, in four quarter
    // curves whose controls lie kKappa of the radius from the axis points: 5.52 for a radius of
    // 10.
    const double cx = (l + r) / 2, cy = (t + b) / 2, rx = (r - l) / 2, ry = (b - t) / 2;
    const double kx = rx * kKappa, ky = ry * kKappa;
    Move(cx + rx, cy);
    Curve(cx + rx, cy + ky, cx + kx, cy + ry, cx, cy + ry);
    Curve(cx - kx, cy + ry, cx - rx, cy + ky, cx - rx, cy);
    Curve(cx - rx, cy - ky, cx - kx, cy - ry, cx, cy - ry);
    Curve(cx + kx, cy - ry, cx + rx, cy - ky, cx + rx, cy);
    Close();
  }
  void RoundRect(double l, double t, double r, double b, double ow, double oh) {
    // The oval sizes are diameters, so they are halved, then held to half the side: an oval width
    // of 30 on a side of 20 gives rx 10. A zero radius falls back to a rectangle.
    const double rx = std::min(std::fabs(ow) / 2, (r - l) / 2), ry = std::min(std::fabs(oh) / 2, (b - t) / 2);
    if (rx <= 0 || ry <= 0) return Rectangle(l, t, r, b);
    const double kx = rx * (1 - kKappa), ky = ry * (1 - kKappa);
    Move(l + rx, t);
    Line(r - rx, t);
    Curve(r - kx, t, r, t + ky, r, t + ry);
    Line(r, b - ry);
    Curve(r, b - ky, r - kx, b, r - rx, b);
    Line(l + rx, b);
    Curve(l + kx, b, l, b - ky, l, b - ry);
    Line(l, t + ry);
    Curve(l, t + ky, l + kx, t, l + rx, t);
    Close();
  }

  // The result points into this builder's vectors, so it is valid only while the builder lives and
  // nothing more is added.
  PlatformPath Path() const {
    return PlatformPath{verbs_.data(), static_cast<int32_t>(verbs_.size()), points_.data(),
                        static_cast<int32_t>(points_.size() / 2)};
  }

 private:
  void Add(PlatformPathVerb verb, std::initializer_list<double> xy) {
    verbs_.push_back(verb);
    points_.insert(points_.end(), xy);
  }
  std::vector<PlatformPathVerb> verbs_;
  std::vector<double> points_;
};

PlatformTransform TransformOf(const DeviceMap& map) {
  return PlatformTransform{map.scale, 0, 0, map.scale, map.originX * map.scale, map.originY * map.scale};
}

// Erasing fills with the background colour and its alpha, the rest with the foreground. An empty
// path returns before the port is looked up.
void FillBuilt(const PathBuilder& path, PlatformFillRule rule, bool erase) {
  GraphicsPort* port = nullptr;
  DeviceMap map;
  if (path.Empty() || !MapForCurrentPort(&port, &map)) return;
  const PlatformRGBA color = erase ? ColorOf(port->RGBBkColor, port->BkAlpha) : ColorOf(port->RGBFgColor, port->FgAlpha);
  PlatformFillPath(GetPortSurface(port), TransformOf(map), PlatformClip{&map.clip, 1}, path.Path(), rule,
                   color, true);
}

void StrokeBuilt(const PathBuilder& path, double width, PlatformLineCap cap, PlatformLineJoin join,
                 double miter) {
  GraphicsPort* port = nullptr;
  DeviceMap map;
  if (path.Empty() || width <= 0 || !MapForCurrentPort(&port, &map)) return;
  PlatformStrokePath(GetPortSurface(port), TransformOf(map), PlatformClip{&map.clip, 1}, path.Path(),
                     PlatformStrokeStyle{width, cap, join, miter}, ColorOf(port->RGBFgColor, port->FgAlpha),
                     true);
}

// Keeps the float location and its integer copy in step. Halves round up (2.5 to 3, -2.5 to -2),
// and the clamp comes before the cast because an int16_t holds no more.
void SetPenLocation(GraphicsPort* port, float x, float y) {
  port->PnLocF[0] = x;
  port->PnLocF[1] = y;
  auto to16 = [](float v) {
    const float r = std::floor(v + 0.5f);
    return static_cast<int16_t>(std::clamp(r, -32767.0f, 32767.0f));
  };
  port->PnLoc.h = to16(x);
  port->PnLoc.v = to16(y);
}

// Zero means the three points are in line; the sign tells which way the path o, a, b turns.
double Cross(const FPoint& o, const FPoint& a, const FPoint& b) {
  return (static_cast<double>(a.x) - o.x) * (static_cast<double>(b.y) - o.y) -
         (static_cast<double>(a.y) - o.y) * (static_cast<double>(b.x) - o.x);
}

// The convex hull of the pen rectangle at both ends of a line (the area the
// pen sweeps).
std::vector<FPoint> PenSweep(float x1, float y1, float x2, float y2, float w, float h) {
  // The pen hangs right and below its location. A 2 by 2 pen going from 0, 0 to 10, 0 sweeps the
  // rectangle from 0, 0 to 12, 2; a line of no length leaves the pen's four corners.
  std::vector<FPoint> p{{x1, y1}, {x1 + w, y1}, {x1 + w, y1 + h}, {x1, y1 + h},
                        {x2, y2}, {x2 + w, y2}, {x2 + w, y2 + h}, {x2, y2 + h}};
  std::sort(p.begin(), p.end(), [](const FPoint& a, const FPoint& b) { return a.x < b.x || (a.x == b.x && a.y < b.y); });
  std::vector<FPoint> hull(2 * p.size());
  size_t k = 0;
  // Monotone chain: with the points sorted by x, this pass builds one side of the hull and the
  // next the other. The test for <= 0 also drops points in line and duplicates.
  for (size_t i = 0; i < p.size(); ++i) {
    while (k >= 2 && Cross(hull[k - 2], hull[k - 1], p[i]) <= 0) --k;
    hull[k++] = p[i];
  }
  for (size_t i = p.size() - 1, t = k + 1; i > 0; --i) {
    while (k >= t && Cross(hull[k - 2], hull[k - 1], p[i - 1]) <= 0) --k;
    hull[k++] = p[i - 1];
  }
  // The second pass ends on the starting point again, so the repeat is cut off.
  hull.resize(k > 1 ? k - 1 : k);
  return hull;
}

// Hands a call to the picture layer when the current port records a text
// picture; true when it was recorded (and is then not drawn).
bool Recorded(const FloatDrawingCall& call) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !port->PictureSlot) return false;
  const GraphicsHostProcs& host = GraphicsHost();
  return host.RecordFloatDrawing && host.RecordFloatDrawing(call);
}

// Records a shape as a path with square cap, round join and miter 1, in the codes DrawFloatPath
// reads. The points are the caller's local array, so a recorder must copy them before it returns.
bool RecordedPath(const FloatPathPoint* points, int32_t count, int32_t verb) {
  FloatDrawingCall call;
  call.kind = kFloatDrawPath;
  call.points = points;
  call.count = count;
  call.verb = verb;
  call.cap = 1;
  call.join = 2;
  call.miter = 1;
  return Recorded(call);
}

void Corner(FloatPathPoint* p, float x, float y, float inX, float inY, float outX, float outY) {
  *p = FloatPathPoint{x, y, inX, inY, outX, outY};
}

bool IsFrameVerb(int32_t verb) { return verb == kVerbFrame || verb == kVerbClosedFrame; }

}  // namespace

void SetFRect(FRect* rect, float left, float top, float right, float bottom) {
  if (rect) *rect = FRect{left, top, right, bottom};
}

void RectToFRect(const Rect* rect, FRect* out) {
  if (rect && out) *out = FRect{static_cast<float>(rect->left), static_cast<float>(rect->top),
                                static_cast<float>(rect->right), static_cast<float>(rect->bottom)};
}

bool EmptyFRect(const FRect* rect) { return !rect || rect->right <= rect->left || rect->bottom <= rect->top; }

void OffsetFRect(FRect* rect, float dx, float dy) {
  if (!rect) return;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
}

void SetForeColorWithAlpha(const RGBColor* color, uint8_t alpha) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !color) return;
  port->RGBFgColor = *color;
  port->FgAlpha = alpha;
}

// Negative and NaN sizes become 0. The integer copy never rounds a positive size down to nothing:
// 0.3 gives 1, 2.5 gives 3.
void PenSizeF(float width, float height) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  width = width > 0 ? width : 0;
  height = height > 0 ? height : 0;
  port->PnSizeF[0] = width;
  port->PnSizeF[1] = height;
  auto whole = [](float v) {
    if (v <= 0) return int16_t{0};
    return static_cast<int16_t>(std::clamp(std::floor(v + 0.5f), 1.0f, 32767.0f));
  };
  port->PnSize.h = whole(width);
  port->PnSize.v = whole(height);
}

void GetPenSizeF(float* width, float* height) {
  GraphicsPort* port = GetQDThePort();
  if (width) *width = port ? port->PnSizeF[0] : 0;
  if (height) *height = port ? port->PnSizeF[1] : 0;
}

void MoveToF(float x, float y) {
  if (GraphicsPort* port = GetQDThePort()) SetPenLocation(port, x, y);
}

// Adds to the float location, so small steps do not get lost in rounding: after 0, two moves of
// 0.25 give 0.5, with an integer copy of 1.
void MoveF(float dx, float dy) {
  if (GraphicsPort* port = GetQDThePort()) SetPenLocation(port, port->PnLocF[0] + dx, port->PnLocF[1] + dy);
}

void GetPenF(FPoint* out) {
  GraphicsPort* port = GetQDThePort();
  if (out) *out = port ? FPoint{port->PnLocF[0], port->PnLocF[1]} : FPoint{0, 0};
}

// The pen moves to the end point whether the line was recorded, drawn or skipped for a pen without
// size.
void LineToF(float x, float y) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  const float x1 = port->PnLocF[0], y1 = port->PnLocF[1];
  const float w = port->PnSizeF[0], h = port->PnSizeF[1];
  FloatDrawingCall call;
  call.kind = kFloatDrawLine;
  call.v[0] = x1, call.v[1] = y1, call.v[2] = x, call.v[3] = y;
  if (Recorded(call)) return SetPenLocation(port, x, y);
  if (port->FloatLineStyle != 0) {
    // Capped lines: 1 round, 2 butt, 3 square, a pen's width wide.
    PathBuilder path;
    path.Move(x1, y1);
    path.Line(x, y);
    const PlatformLineCap cap = port->FloatLineStyle == 1   ? PlatformLineCap::kRound
                                : port->FloatLineStyle == 3 ? PlatformLineCap::kSquare
                                                            : PlatformLineCap::kButt;
    StrokeBuilt(path, w, cap, PlatformLineJoin::kMiter, 1);
  } else if (w > 0 && h > 0) {
    // Without a line style the pen is a rectangle, so the thickness varies with the direction; a
    // side of 0 draws nothing.
    const std::vector<FPoint> hull = PenSweep(x1, y1, x, y, w, h);
    PathBuilder path;
    for (size_t i = 0; i < hull.size(); ++i) {
      if (i == 0)
        path.Move(hull[i].x, hull[i].y);
      else
        path.Line(hull[i].x, hull[i].y);
    }
    path.Close();
    FillBuilt(path, PlatformFillRule::kWinding, false);
  }
  SetPenLocation(port, x, y);
}

void LineF(float dx, float dy) {
  GraphicsPort* port = GetQDThePort();
  if (port) LineToF(port->PnLocF[0] + dx, port->PnLocF[1] + dy);
}

void DrawRectVerbF(int32_t verb, const FRect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return;
  FloatDrawingCall call;
  call.kind = kFloatDrawRect;
  call.verb = verb;
  call.v[0] = rect->left, call.v[1] = rect->top, call.v[2] = rect->right, call.v[3] = rect->bottom;
  // The recorder gets the rectangle before the empty test, so empty ones can be recorded too,
  // unlike in the oval calls.
  if (Recorded(call) || EmptyFRect(rect)) return;
  PathBuilder path;
  if (IsFrameVerb(verb)) {
    // Frames lie inside the rectangle: even-odd filling of an outer and an inner one leaves the
    // ring. The pen is held to half the side, so 8 in a width of 10 becomes 5 and the ring closes.
    const float w = std::min(port->PnSizeF[0], (rect->right - rect->left) / 2);
    const float h = std::min(port->PnSizeF[1], (rect->bottom - rect->top) / 2);
    if (w <= 0 || h <= 0) return;
    path.Rectangle(rect->left, rect->top, rect->right, rect->bottom);
    path.Rectangle(rect->left + w, rect->top + h, rect->right - w, rect->bottom - h);
    FillBuilt(path, PlatformFillRule::kEvenOdd, false);
    return;
  }
  path.Rectangle(rect->left, rect->top, rect->right, rect->bottom);
  FillBuilt(path, PlatformFillRule::kWinding, verb == kVerbEraseShape);
}

void DrawOvalVerbF(int32_t verb, const FRect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || EmptyFRect(rect)) return;
  if (port->PictureSlot) {
    // Four points clockwise from the top, each control on a side of the box.
    const float l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    // 0.22388577 of the whole side is the arm seen from the corner: 22.4 for a width of 100, so
    // 27.6 from the middle, about 0.5523 of the radius.
    const float cx = (l + r) / 2, cy = (t + b) / 2, kx = 0.22388577f * (r - l), ky = 0.22388577f * (b - t);
    FloatPathPoint p[4];
    Corner(&p[0], cx, t, l + kx, t, r - kx, t);
    Corner(&p[1], r, cy, r, t + ky, r, b - ky);
    Corner(&p[2], cx, b, r - kx, b, l + kx, b);
    Corner(&p[3], l, cy, l, b - ky, l, t + ky);
    if (RecordedPath(p, 4, verb)) return;
  }
  PathBuilder path;
  if (IsFrameVerb(verb)) {
    const float w = std::min(port->PnSizeF[0], (rect->right - rect->left) / 2);
    const float h = std::min(port->PnSizeF[1], (rect->bottom - rect->top) / 2);
    if (w <= 0 || h <= 0) return;
    path.Oval(rect->left, rect->top, rect->right, rect->bottom);
    path.Oval(rect->left + w, rect->top + h, rect->right - w, rect->bottom - h);
    FillBuilt(path, PlatformFillRule::kEvenOdd, false);
    return;
  }
  path.Oval(rect->left, rect->top, rect->right, rect->bottom);
  FillBuilt(path, PlatformFillRule::kWinding, verb == kVerbEraseShape);
}

void DrawRoundRectVerbF(int32_t verb, const FRect* rect, float ovalWidth, float ovalHeight) {
  GraphicsPort* port = GetQDThePort();
  if (!port || EmptyFRect(rect)) return;
  if (port->PictureSlot) {
    // Eight points; the straight sides come from points whose controls are
    // their anchors. The corner radii are those drawn below.
    const float l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
    const float rx = std::min(std::fabs(ovalWidth) / 2, (r - l) / 2), ry = std::min(std::fabs(ovalHeight) / 2, (b - t) / 2);
    const float ex = 0.44777155f * rx, ey = 0.44777155f * ry;
    FloatPathPoint p[8];
    Corner(&p[0], l + rx, t, l + ex, t, l + rx, t);
    Corner(&p[1], r - rx, t, r - rx, t, r - ex, t);
    Corner(&p[2], r, t + ry, r, t + ey, r, t + ry);
    Corner(&p[3], r, b - ry, r, b - ry, r, b - ey);
    Corner(&p[4], r - rx, b, r - ex, b, r - rx, b);
    Corner(&p[5], l + rx, b, l + rx, b, l + ex, b);
    Corner(&p[6], l, b - ry, l, b - ey, l, b - ry);
    Corner(&p[7], l, t + ry, l, t + ry, l, t + ey);
    if (RecordedPath(p, 8, verb)) return;
  }
  PathBuilder path;
  path.RoundRect(rect->left, rect->top, rect->right, rect->bottom, ovalWidth, ovalHeight);
  if (IsFrameVerb(verb)) {
    const float w = std::min(port->PnSizeF[0], (rect->right - rect->left) / 2);
    const float h = std::min(port->PnSizeF[1], (rect->bottom - rect->top) / 2);
    if (w <= 0 || h <= 0) return;
    // The inner oval sizes shrink by twice the pen so that the ring keeps its width round the
    // corners: an oval of 20 and a pen of 3 give 14. At 0 the inner corners are square.
    path.RoundRect(rect->left + w, rect->top + h, rect->right - w, rect->bottom - h,
                   std::max(0.0f, ovalWidth - 2 * w), std::max(0.0f, ovalHeight - 2 * h));
    FillBuilt(path, PlatformFillRule::kEvenOdd, false);
    return;
  }
  FillBuilt(path, PlatformFillRule::kWinding, verb == kVerbEraseShape);
}

void PaintRectF(const FRect* rect) { DrawRectVerbF(kVerbPaintShape, rect); }
void PaintOvalF(const FRect* rect) { DrawOvalVerbF(kVerbPaintShape, rect); }
void FrameOvalF(const FRect* rect) { DrawOvalVerbF(kVerbClosedFrame, rect); }

void DrawFloatPath(const FloatPathPoint* points, int32_t count, int32_t verb, int32_t lineCap,
                   int32_t lineJoin, float lineWidth, float miterLimit) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !points || count < 1) return;
  FloatDrawingCall call;
  call.kind = kFloatDrawPath;
  call.points = points;
  call.count = count;
  call.verb = verb;
  call.cap = lineCap;
  call.join = lineJoin;
  call.width = lineWidth;
  call.miter = miterLimit;
  if (Recorded(call) || count < 2) return;
  const bool closed = verb != kVerbFrame;
  PathBuilder path;
  path.Move(points[0].x, points[0].y);
  // Four points make four curves when closed, the last going back to point 0 by the modulo, and
  // three when open. Each curve leaves by a's out control and arrives by b's in control.
  const int32_t pieces = closed ? count : count - 1;
  for (int32_t i = 0; i < pieces; ++i) {
    const FloatPathPoint& a = points[i];
    const FloatPathPoint& b = points[(i + 1) % count];
    path.Curve(a.outX, a.outY, b.inX, b.inY, b.x, b.y);
  }
  if (closed) path.Close();
  if (IsFrameVerb(verb)) {
    const PlatformLineCap cap = lineCap == 0   ? PlatformLineCap::kRound
                                : lineCap == 1 ? PlatformLineCap::kSquare
                                               : PlatformLineCap::kButt;
    const PlatformLineJoin join = lineJoin == 0   ? PlatformLineJoin::kMiter
                                  : lineJoin == 1 ? PlatformLineJoin::kBevel
                                                  : PlatformLineJoin::kRound;
    // The call offered to the recorder carries the width as passed; only drawing replaces a 0 by
    // the pen's larger side. A miter limit of 0 or less becomes 10.
    const double width = lineWidth > 0 ? lineWidth : std::max(port->PnSizeF[0], port->PnSizeF[1]);
    StrokeBuilt(path, width, cap, join, miterLimit > 0 ? miterLimit : 10);
    return;
  }
  FillBuilt(path, PlatformFillRule::kWinding, verb == kVerbEraseShape);
}

// Sets the controls and leaves the anchors alone, so points already done do not affect their
// neighbours. Each arm is (next - previous) / tension: neighbours at x 0 and 60 with tension 6
// give 10, so a point at 30 has controls at 20 and 40.
void SmoothFloatPath(FloatPathPoint* points, int32_t count, bool closed, float tension) {
  if (!points || count <= 0) return;
  // Written as a negated test so that NaN is caught as well as 0 and negative values.
  if (!(tension > 0.01f)) tension = 0.01f;
  for (int32_t i = 0; i < count; ++i) {
    FloatPathPoint& p = points[i];
    const bool first = i == 0, last = i == count - 1;
    // At the ends of an open path the point stands in for the missing neighbour, so its tangent
    // follows the one it has; a lone point gets arms of length 0.
    const FloatPathPoint& prev = first ? (closed ? points[count - 1] : p) : points[i - 1];
    const FloatPathPoint& next = last ? (closed ? points[0] : p) : points[i + 1];
    // The tangent runs from the previous point to the next one.
    const float tx = (next.x - prev.x) / tension, ty = (next.y - prev.y) / tension;
    p.inX = p.x - tx;
    p.inY = p.y - ty;
    p.outX = p.x + tx;
    p.outY = p.y + ty;
  }
}
