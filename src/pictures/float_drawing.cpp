/*
 * Draws lines, rectangles and curved paths given in floating-point coordinates into the current
 * port. Each drawing call goes one of two ways: while an FPCT picture is being recorded it is
 * stored as an opcode with its unscaled coordinates, and otherwise it is painted at once. To
 * paint, the port's scale, origin and clip are gathered, the shape is built as a path in device
 * pixels, and that path is stroked or filled. The pen's position and size live in the port, so
 * they carry over from one call to the next.
 */
#include "pictures/float_drawing.h"

#include <algorithm>
#include <vector>

#include "graphics/clip_cache.h"
#include "graphics/graphics_port.h"
#include "graphics/offscreen.h"
#include "graphics/screens.h"
#include "platform/platform_surface.h"

namespace {

struct Device {
  GraphicsPort* port;
  PlatformSurface* surface;
  // Port coordinates are shifted first and scaled after, so ox and oy are in port units. With
  // scale 2, a port whose left is 10 and a left inset of 3, ox is -7 and x = 15 lands on pixel 2 *
  // (15 - 7) = 16.
  double s, ox, oy;
  PlatformRectI clip;
  double X(double x) const { return s * (x + ox); }
  double Y(double y) const { return s * (y + oy); }
};

// Fills the device from the current port. False, with nothing to draw on, when there is no port,
// its PnVis is negative or it has no surface. The buffer is ensured before the surface is asked
// for.
bool DeviceOf(Device* d) {
  GraphicsPort* port = GetQDThePort();
  if (!port || port->PnVis < 0) return false;
  EnsurePortBuffer(port);
  PlatformSurface* surface = GetPortSurface(port);
  if (!surface) return false;
  const bool content = port->StructureMode == 0;
  d->port = port;
  d->surface = surface;
  d->s = GetPortPixelScale(port);
  // The insets count only while StructureMode is 0: element 1 moves x and element 0 moves y.
  d->ox = -port->PortRect.left + (content ? port->StructureInsets[1] : 0);
  d->oy = -port->PortRect.top + (content ? port->StructureInsets[0] : 0);
  const Rect c = GetClipCacheRect();
  d->clip = PlatformRectI{static_cast<int32_t>(d->X(c.left)), static_cast<int32_t>(d->Y(c.top)),
                          static_cast<int32_t>(d->X(c.right)), static_cast<int32_t>(d->Y(c.bottom))};
  return true;
}

PlatformRGBA Colour(const RGBColor& c, uint16_t alpha) {
  // Colour channels run to 65535 but alpha only to 255; a larger alpha is capped and gives 1.0.
  return PlatformRGBA{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, std::min<uint16_t>(alpha, 255) / 255.0};
}

void Record(int16_t opcode, const FPCTArguments& a) { RecordFPCTOpcode(opcode, a); }

struct PathBuilder {
  // Verbs and coordinates stay in step: a move or line adds one x, y pair, a curve three and a
  // close none.
  std::vector<PlatformPathVerb> verbs;
  std::vector<double> points;
  void Move(const Device& d, double x, double y) {
    verbs.push_back(PlatformPathVerb::kMove);
    points.push_back(d.X(x)), points.push_back(d.Y(y));
  }
  void Line(const Device& d, double x, double y) {
    verbs.push_back(PlatformPathVerb::kLine);
    points.push_back(d.X(x)), points.push_back(d.Y(y));
  }
  void Curve(const Device& d, double x1, double y1, double x2, double y2, double x, double y) {
    verbs.push_back(PlatformPathVerb::kCurve);
    for (double v : {d.X(x1), d.Y(y1), d.X(x2), d.Y(y2), d.X(x), d.Y(y)}) points.push_back(v);
  }
  void Close() { verbs.push_back(PlatformPathVerb::kClose); }
  // The result points into the two vectors, so it is good only while the builder lives and nothing
  // more is added to it.
  PlatformPath Path() const {
    return PlatformPath{verbs.data(), static_cast<int32_t>(verbs.size()), points.data(),
                        static_cast<int32_t>(points.size() / 2)};
  }
};

// The two frame verbs stroke in the foreground colour. The erase verb fills with the background
// colour, and every other verb fills with the foreground.
void Paint(const Device& d, const PathBuilder& b, int32_t verb, int32_t cap, int32_t join, double width,
           double miter) {
  const GraphicsPort* p = d.port;
  const PlatformClip clip{&d.clip, 1};
  if (verb == kVerbFrame || verb == kVerbClosedFrame) {
    // The points are already in device pixels, so the width is scaled here to match. It is held to
    // at least 0.1 port units first, which keeps a zero width from reaching the stroke.
    const PlatformStrokeStyle style{std::max(width, 0.1) * d.s,
                                    cap == 0 ? PlatformLineCap::kRound : cap == 1 ? PlatformLineCap::kSquare
                                                                                   : PlatformLineCap::kButt,
                                    join == 2 ? PlatformLineJoin::kRound : join == 1 ? PlatformLineJoin::kBevel
                                                                                      : PlatformLineJoin::kMiter,
                                    std::max(miter, 1.0)};
    PlatformStrokePath(d.surface, kPlatformIdentity, clip, b.Path(), style, Colour(p->RGBFgColor, p->FgAlpha), true);
  } else {
    const PlatformRGBA c = verb == kVerbEraseShape ? Colour(p->RGBBkColor, p->BkAlpha) : Colour(p->RGBFgColor, p->FgAlpha);
    PlatformFillPath(d.surface, kPlatformIdentity, clip, b.Path(), PlatformFillRule::kWinding, c, true);
  }
}

}  // namespace

bool IsRecordingFPCT() {
  GraphicsPort* p = GetQDThePort();
  return p && p->PictureSlot && !IsNotFPCT(p->PictureSlot);
}

void MoveToF(float x, float y) {
  GraphicsPort* p = GetQDThePort();
  if (!p) return;
  p->PnLocF[0] = x;
  p->PnLocF[1] = y;
}

void PenSizeF(float width, float height) {
  GraphicsPort* p = GetQDThePort();
  if (!p) return;
  p->PnSizeF[0] = std::max(width, 0.0f);
  p->PnSizeF[1] = std::max(height, 0.0f);
}

void LineToF(float x, float y) {
  GraphicsPort* p = GetQDThePort();
  if (!p) return;
  const float x0 = p->PnLocF[0], y0 = p->PnLocF[1];
  // The pen moves before the line is recorded or painted, so the next line starts here even if
  // there is no surface to draw on.
  p->PnLocF[0] = x;
  p->PnLocF[1] = y;
  if (IsRecordingFPCT()) {
    FPCTArguments a;
    a.v[0] = x0, a.v[1] = y0, a.v[2] = x, a.v[3] = y;
    Record(kFpctLine, a);
    return;
  }
  Device d;
  if (!DeviceOf(&d)) return;
  PathBuilder b;
  b.Move(d, x0, y0);
  b.Line(d, x, y);
  // The stroke has one width, the larger of the pen's two sizes; a pen of 0 by 0 draws 1 unit
  // wide.
  const double width = std::max(p->PnSizeF[0], p->PnSizeF[1]);
  Paint(d, b, kVerbFrame, p->FloatLineStyle == kCapRound ? 0 : p->FloatLineStyle == kCapSquare ? 1 : 2, 0,
        width > 0 ? width : 1.0, 1.0);
}

void DrawRectVerbF(int32_t verb, const FRect* rect) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !rect) return;
  if (IsRecordingFPCT()) {
    FPCTArguments a;
    a.verb = verb;
    a.v[0] = rect->left, a.v[1] = rect->top, a.v[2] = rect->right, a.v[3] = rect->bottom;
    Record(kFpctRect, a);
    return;
  }
  Device d;
  if (!DeviceOf(&d)) return;
  PathBuilder b;
  const bool frame = verb == kVerbFrame || verb == kVerbClosedFrame;
  // A frame's stroke lies inside the rectangle.
  const double w = frame ? std::max<double>(1.0, std::max(p->PnSizeF[0], p->PnSizeF[1])) : 0, h = w / 2;
  // Half the pen width is taken off each side. A frame from 0 to 10 with a pen of 2 runs from 1 to
  // 9, and its stroke covers 0 to 10. For fills h is 0 and the full rectangle is used.
  b.Move(d, rect->left + h, rect->top + h);
  b.Line(d, rect->right - h, rect->top + h);
  b.Line(d, rect->right - h, rect->bottom - h);
  b.Line(d, rect->left + h, rect->bottom - h);
  b.Close();
  Paint(d, b, frame ? kVerbClosedFrame : verb, 2, 0, w, 1.5);
}

void DrawFloatPath(const FloatPathPoint* points, int32_t count, int32_t verb, int32_t cap, int32_t join,
                   float width, float miterLimit) {
  GraphicsPort* p = GetQDThePort();
  if (!p || !points || count < 1) return;
  if (IsRecordingFPCT()) {
    FPCTArguments a;
    a.points = points;
    a.pointCount = count;
    a.verb = verb;
    a.join = join;
    a.width = width;
    a.miter = miterLimit;
    Record(kFpctShape, a);
    return;
  }
  Device d;
  if (!DeviceOf(&d)) return;
  PathBuilder b;
  b.Move(d, points[0].x, points[0].y);
  for (int32_t i = 1; i < count; ++i) {
    const FloatPathPoint& a = points[i - 1];
    const FloatPathPoint& c = points[i];
    // A segment is straight when neither end's handle on that side leaves its point; otherwise the
    // outgoing handle of the first point and the incoming handle of the second shape the curve.
    if (a.outX == a.x && a.outY == a.y && c.inX == c.x && c.inY == c.y)
      b.Line(d, c.x, c.y);
    else
      b.Curve(d, a.outX, a.outY, c.inX, c.inY, c.x, c.y);
  }
  // Only the plain frame stays open. The closing edge is added without looking at the handles, so
  // a curved last side needs the first point repeated at the end.
  if (verb != kVerbFrame) b.Close();
  Paint(d, b, verb, cap, join, width, miterLimit);
}
