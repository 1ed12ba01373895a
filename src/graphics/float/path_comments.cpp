/*
 * Writes curve paths as picture comment text and computes control points for smooth closed
 * outlines. BuildPathComment puts down a header and then six numbers a point through
 * AppendPathNumber, all growing one handle by way of AppendText. The geometry rests on Bisector,
 * the mean direction through a point: turned a quarter it is a normal, unturned it is the tangent
 * on which SmoothClosedCurve lays its controls. Nothing is kept between calls, and returned
 * handles belong to the caller.
 */
#include "graphics/float/path_comments.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/float/float_drawing.h"
#include "graphics/drawing/polygons.h"

namespace {

// A failed growth shows only in the size read back. The block is dereferenced after the resize,
// which may have moved it.
bool AppendText(Handle h, const char* text, size_t n) {
  const int32_t size = GetHandleSize(h);
  SetHandleSize(h, size + static_cast<int32_t>(n));
  if (GetHandleSize(h) != size + static_cast<int32_t>(n)) return false;
  std::memcpy(*h + size, text, n);
  return true;
}

struct Vec {
  float x, y;
};

// A zero length gives the zero vector, so repeated points add no direction.
Vec Unit(float x, float y) {
  const float len = std::sqrt(x * x + y * y);
  return len != 0 ? Vec{x / len, y / len} : Vec{0, 0};
}

// The normalised sum of the unit directions into and out of p1.
Vec Bisector(float x0, float y0, float x1, float y1, float x2, float y2) {
  const Vec u1 = Unit(x1 - x0, y1 - y0), u2 = Unit(x2 - x1, y2 - y1);
  Vec b{u1.x + u2.x, u1.y + u2.y};
  // Opposite directions cancel: a path that doubles back, (1,0) then (-1,0), keeps its incoming
  // direction (1,0).
  if (b.x == 0 && b.y == 0) b = u1;
  return Unit(b.x, b.y);
}

float Distance(const CurvePoint& a, const CurvePoint& b) { return std::hypot(b.x - a.x, b.y - a.y); }

}  // namespace

void AppendPathNumber(Handle handle, float value) {
  if (!handle) return;
  char text[64];
  int n = std::snprintf(text, sizeof text, "%.3f", static_cast<double>(value));
  if (n <= 0 || n >= static_cast<int>(sizeof text)) return;
  // Zeros are trimmed only back to the decimal point, so 12.500 becomes "12.5" and 100.000 becomes
  // "100".
  if (std::strchr(text, '.')) {
    while (n > 0 && text[n - 1] == '0') --n;
    if (n > 0 && text[n - 1] == '.') --n;
  }
  // The blank takes the terminator's place at most, as n is 63 or less here; the length is passed
  // on, so none is needed.
  text[n++] = ' ';
  AppendText(handle, text, static_cast<size_t>(n));
}

Handle BuildPathComment(const CurvePoint* points, int32_t count, int32_t verb, int32_t fixedValue, int32_t cap,
                        int32_t join, float miterLimit) {
  if (!points || count < 0) return nullptr;
  Handle h = NewHandleTagged(0, MakeTag("Abz1"));
  if (!h) return nullptr;
  // Paint, erase, fill and invert all become kind 0, which PathCommentKindToVerb turns back into
  // paint.
  const int32_t kind = verb == kVerbClosedFrame ? 2 : verb == kVerbFrame ? 1 : 0;
  char header[128];
  const int n = std::snprintf(header, sizeof header, "START %d %d %d %d %d %.04f %d ", 256, kind, fixedValue, cap, join,
                              static_cast<double>(miterLimit), count);
  if (n <= 0 || n >= static_cast<int>(sizeof header) || !AppendText(h, header, static_cast<size_t>(n))) {
    DisposeHandle(h);
    return nullptr;
  }
  for (int32_t i = 0; i < count; ++i) {
    const CurvePoint& p = points[i];
    for (float v : {p.inX, p.inY, p.x, p.y, p.outX, p.outY}) AppendPathNumber(h, v);
  }
  return h;
}

int32_t PathCommentKindToVerb(int32_t kind) {
  switch (static_cast<uint32_t>(kind)) {
    case 0: return kVerbPaintShape;
    case 1: return kVerbFrame;
    default: return kVerbClosedFrame;
  }
}

Handle PolygonToCurvePoints(Handle polygon) {
  if (!polygon || !*polygon) return nullptr;
  const int32_t size = GetHandleSize(polygon);
  if (size <= 0) return nullptr;
  // The count follows the handle, never a size word that claims more.
  int32_t count = CheckedPolygonPointCount(polygon);
  if (count < 0) count = 0;
  Handle out = NewHandleTagged(count * static_cast<int32_t>(sizeof(CurvePoint)), MakeTag("bphp"));
  if (!out) return nullptr;
  auto* to = reinterpret_cast<CurvePoint*>(*out);
  for (int32_t i = 0; i < count; ++i) {
    int16_t vh[2];
    // Polygon points are stored vertical first. Both controls go on the anchor, which keeps the
    // sides straight.
    std::memcpy(vh, *polygon + kPolygonHeaderSize + 4 * i, 4);
    to[i] = CurvePoint{float(vh[1]), float(vh[0]), float(vh[1]), float(vh[0]), float(vh[1]), float(vh[0])};
  }
  return out;
}

// The bisector turned a quarter: for a path running along (1,0) this gives (0,1), and
// BisectorNormalMinus gives (0,-1).
void BisectorNormalPlus(float* outX, float* outY, float x0, float y0, float x1, float y1, float x2, float y2) {
  const Vec b = Bisector(x0, y0, x1, y1, x2, y2);
  if (outX) *outX = -b.y;
  if (outY) *outY = b.x;
}

void BisectorNormalMinus(float* outX, float* outY, float x0, float y0, float x1, float y1, float x2, float y2) {
  const Vec b = Bisector(x0, y0, x1, y1, x2, y2);
  if (outX) *outX = b.y;
  if (outY) *outY = -b.x;
}

void SmoothClosedCurve(CurvePoint* p, int32_t n, bool endCaps, float tension) {
  if (!p || n < 2) return;
  // Indexes wrap both ways, so at(-1) is the last point and at(n) the first.
  auto at = [&](int32_t i) -> CurvePoint& { return p[((i % n) + n) % n]; };
  std::vector<Vec> tangent(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) {
    const CurvePoint &a = at(i - 1), &b = at(i), &c = at(i + 1);
    tangent[static_cast<size_t>(i)] = Bisector(a.x, a.y, b.x, b.y, c.x, c.y);
  }
  for (int32_t i = 0; i < n; ++i) {
    CurvePoint& cur = at(i);
    CurvePoint& next = at(i + 1);
    const float lPrev = Distance(at(i - 1), cur), lNext = Distance(cur, next), lNext2 = Distance(next, at(i + 2));
    const float denominator = (lNext2 + lPrev) * 11.0f;
    // Repeated anchors give no length: the controls stay on their anchors.
    const float q = denominator != 0 ? 1.0f / denominator : 0.0f;
    const Vec to = tangent[static_cast<size_t>(i)], tn = tangent[static_cast<size_t>((i + 1) % n)];
    // Each control length grows with its two neighbouring segments. With three segments of 10 and
    // tension 11, q is 1/220 and both lengths are 10 * 11 * 10 / 220 = 5.
    const float outLen = lPrev * tension * lNext * q, inLen = lNext * tension * lNext2 * q;
    cur.outX = cur.x + to.x * outLen;
    cur.outY = cur.y + to.y * outLen;
    next.inX = next.x - tn.x * inLen;
    next.inY = next.y - tn.y * inLen;
  }
  if (!endCaps) return;
  auto roundEnds = [&](int32_t a, int32_t b) {  // b follows a
    CurvePoint &pa = at(a), &pb = at(b);
    const float dx = pb.x - pa.x, dy = pb.y - pa.y;
    // Replaces the smoothed controls with a near half circle: ends 10 apart get controls 6.75 out,
    // and the curve between them peaks at 3/4 of that, about 5.
    const float mx = 0.675f * -dy, my = 0.675f * dx;
    pb.inX = pb.x + mx, pb.inY = pb.y + my;
    pb.outX = pb.x - mx, pb.outY = pb.y - my;
    pa.outX = pa.x + mx, pa.outY = pa.y + my;
    pa.inX = pa.x - mx, pa.inY = pa.y - my;
  };
  roundEnds(n - 1, 0);
  const int32_t c = n / 2;
  if (c >= 1) roundEnds(c - 1, c);
}
