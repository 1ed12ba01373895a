/*
 * Builds polygon records from lines drawn while a polygon is open, and frames or fills finished
 * ones. Opening fills the shared gOpen and takes the port's picture recording away; line notices,
 * float lines and packed points then go through AppendPoint, and closing computes the bounds and
 * gives the recording back. Drawing reads a record through CheckedPolygonPointCount, so a damaged
 * size word yields no points. In float mode the drawing calls hand over to the float twins and
 * return; otherwise they draw with a borrowed pen state, put it back and then record the polygon's
 * opcode.
 */
#include "graphics/drawing/polygons.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/float/path_comments.h"
#include "graphics/float/path_render.h"
#include "graphics/drawing/pen.h"
#include "graphics/regions/region.h"

namespace {

constexpr FourCharTag kPolygonTag = MakeTag("Aqd1");

// A null polygon means nothing is open. The port is kept because another one may be current when
// the polygon is closed, and the two saved fields must go back to the port they came from.
struct OpenPolygon {
  PolygonHandle polygon = nullptr;
  GraphicsPort* port = nullptr;
  Handle savedPicture = nullptr;
  PictureRecorderState savedRecorder{};
  bool penMoved = true;
};
OpenPolygon gOpen;

uint16_t SizeOf(PolygonHandle polygon) {
  uint16_t size = 0;
  std::memcpy(&size, *polygon, 2);
  return size;
}

// Grows the record by one 4-byte point. With the 10-byte header and the 32767 limit, point 8189 is
// the last that fits (10 + 4 * 8189 = 32766). The size word is written last, so a handle that
// fails to grow keeps its old, readable record.
void AppendPoint(int16_t h, int16_t v) {
  PolygonHandle polygon = gOpen.polygon;
  if (!polygon || !*polygon) return;
  const uint16_t size = SizeOf(polygon);
  if (size + 4 > kMaxPolygonBytes || size > GetHandleSize(polygon)) return;
  SetHandleSize(polygon, size + 4);
  if (GetHandleSize(polygon) != size + 4) return;
  const Point p{v, h};
  std::memcpy(*polygon + size, &p, 4);
  const uint16_t grown = static_cast<uint16_t>(size + 4);
  std::memcpy(*polygon, &grown, 2);
}

// Hands out a copy, so the drawing code holds no pointer into the handle while other calls may
// move its block.
std::vector<Point> Points(PolygonHandle polygon) {
  const int32_t n = CheckedPolygonPointCount(polygon);
  std::vector<Point> points(static_cast<size_t>(n));
  if (n > 0) std::memcpy(points.data(), *polygon + kPolygonHeaderSize, static_cast<size_t>(n) * 4);
  return points;
}

// A float-mode port draws polygons through the float layer's twins, which
// come back here only with the port in integer mode.
bool FloatMode(const GraphicsPort* port) { return port->IntegerCoordinatesFlag == 0 && !IsCapturingRegion(port); }

void RecordPolygon(GraphicsPort* port, uint16_t opcode, PolygonHandle polygon) {
  if (!PortRecordsPicture(port) || !polygon || !*polygon) return;
  const int32_t n = CheckedPolygonPointCount(polygon);
  // A count of 0 stands for a damaged record as well as a properly empty one; only the latter,
  // whose size word is exactly 10, is recorded.
  if (n == 0 && (GetHandleSize(polygon) < kPolygonHeaderSize || SizeOf(polygon) != kPolygonHeaderSize))
    return;
  RecordPortOpcode(port, opcode, *polygon, kPolygonHeaderSize + n * 4);
}

int16_t RoundToInt16(float v) {
  if (!std::isfinite(v)) return 0;
  return SaturateToSymmetricInt16(std::round(v));
}

// The fill goes through the float path renderer with the pen the verb set
// up; the shape's own opcode follows, so the path is not recorded too.
// Indexed ports have no antialiasing surface and fill the outline's region.
void FillPolygonWithCurrentPen(PolygonHandle polygon) {
  GraphicsPort* port = GetQDThePort();
  const std::vector<Point> points = Points(polygon);
  if (!port || points.size() < 2) return;
  if (port->PixelDepth == 8) {
    RegionHandle region = NewPolylineRegion(points.data(), static_cast<int32_t>(points.size()));
    PaintRgnRows(region);
    DisposeRgn(region);
    return;
  }
  Handle curve = PolygonToCurvePoints(polygon);
  if (!curve) return;
  const auto n = static_cast<int32_t>(GetHandleSize(curve) / static_cast<int32_t>(sizeof(CurvePoint)));
  RecordingPause pause;
  DrawFloatPath(reinterpret_cast<const CurvePoint*>(*curve), n, kVerbPaintShape, 0, 0, 0, 1.414f);
  DisposeHandle(curve);
}

void PolygonWithVerb(PolygonHandle polygon, int16_t verb, uint16_t opcode) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !polygon) return;
  if (FloatMode(port)) {
    switch (verb) {
      case kVerbErase: return ErasePolyF(polygon);
      case kVerbInvert: return InvertPolyF(polygon);
      default: return DrawPolyVerbF(kVerbFillShape, polygon);  // FillPat is already set
    }
  }
  {
    // The pause ends with this block, after the pen state is back, so neither the pen changes nor
    // the fill enter the picture, while the opcode recorded below does.
    RecordingPause pause;
    PenColorState state{};
    GetPenAndColorState(&state);
    ApplyShapeVerbPen(verb);
    if (port->PnVis >= 0 && !IsCapturingRegion(port)) FillPolygonWithCurrentPen(polygon);
    SetPenAndColorState(&state);
  }
  RecordPolygon(port, opcode, polygon);
}

}  // namespace

// The handle may be larger than the size word says, but not smaller, so callers can copy the
// counted points without reading past the block. A size of 22 gives (22 - 10) / 4 = 3 points;
// leftover bytes are ignored.
int32_t CheckedPolygonPointCount(PolygonHandle polygon) {
  if (!polygon || !*polygon) return 0;
  const int32_t handleSize = GetHandleSize(polygon);
  if (handleSize < kPolygonHeaderSize) return 0;
  const uint16_t size = SizeOf(polygon);
  if (size < kPolygonHeaderSize || size > handleSize || size > kMaxPolygonBytes) return 0;
  return (size - kPolygonHeaderSize) / 4;
}

PolygonHandle OpenPoly() {
  GraphicsPort* port = GetQDThePort();
  if (!port || gOpen.polygon) return nullptr;
  PolygonHandle polygon = NewHandleClearTagged(kPolygonHeaderSize, kPolygonTag);
  if (!polygon) return nullptr;
  const uint16_t size = kPolygonHeaderSize;
  std::memcpy(*polygon, &size, 2);
  gOpen = OpenPolygon{};
  gOpen.polygon = polygon;
  gOpen.port = port;
  // Recording is taken off the port so that lines drawn meanwhile go into the polygon and not into
  // the picture as well.
  gOpen.savedPicture = port->PictureSlot;
  gOpen.savedRecorder = port->pictureRecorder;
  port->PictureSlot = nullptr;
  port->pictureRecorder = PictureRecorderState{};
  return polygon;
}

void ClosePoly() {
  PolygonHandle polygon = gOpen.polygon;
  if (!polygon) return;
  if (*polygon) {
    const std::vector<Point> points = Points(polygon);
    // A polygon without points keeps these inverted bounds.
    Rect b{32000, 32000, -32000, -32000};
    if (!points.empty()) {
      b = Rect{std::min<int16_t>(points[0].v, 32000), std::min<int16_t>(points[0].h, 32000),
               static_cast<int16_t>(std::max(points[0].v + 1, -32000)),
               static_cast<int16_t>(std::max(points[0].h + 1, -32000))};
      // Right and bottom lie one past the largest coordinate: points (h 10, v 5) and (h 30, v 20)
      // give top 5, left 10, bottom 21, right 31. The first point is visited again here with its +
      // 1 saturated, so a coordinate of 32767 gives an edge of 32767.
      for (const Point& p : points) {
        b.top = std::min(b.top, p.v);
        b.left = std::min(b.left, p.h);
        b.bottom = static_cast<int16_t>(std::max<int32_t>(b.bottom, SaturateToInt16(p.v + 1)));
        b.right = static_cast<int16_t>(std::max<int32_t>(b.right, SaturateToInt16(p.h + 1)));
      }
    }
    std::memcpy(*polygon + 2, &b, sizeof b);
  }
  if (gOpen.port) {
    gOpen.port->PictureSlot = gOpen.savedPicture;
    gOpen.port->pictureRecorder = gOpen.savedRecorder;
  }
  gOpen = OpenPolygon{};
}

void KillPoly(PolygonHandle polygon) {
  // Killing the open polygon closes it first; otherwise gOpen would keep a disposed handle and the
  // port would never get its picture recording back.
  if (polygon && polygon == gOpen.polygon) ClosePoly();
  DisposeHandle(polygon);
}

void OffsetPoly(PolygonHandle polygon, int16_t dh, int16_t dv) {
  if (dh == 0 && dv == 0) return;
  const int32_t n = CheckedPolygonPointCount(polygon);
  // Tests the header and not the count, because a polygon without points still has its bounds
  // moved.
  if (!polygon || !*polygon || GetHandleSize(polygon) < kPolygonHeaderSize) return;
  Rect b{};
  std::memcpy(&b, *polygon + 2, sizeof b);
  OffsetRect(&b, dh, dv);
  std::memcpy(*polygon + 2, &b, sizeof b);
  for (int32_t i = 0; i < n; ++i) {
    Point p{};
    std::memcpy(&p, *polygon + kPolygonHeaderSize + 4 * i, 4);
    p.h = static_cast<int16_t>(p.h + dh);
    p.v = static_cast<int16_t>(p.v + dv);
    std::memcpy(*polygon + kPolygonHeaderSize + 4 * i, &p, 4);
  }
}

void AddPolyPoint(int32_t packedPoint) {
  // The high half is h and the low half a signed v: 0x0014FFFE is h 20, v -2.
  AppendPoint(static_cast<int16_t>(packedPoint >> 16), static_cast<int16_t>(packedPoint & 0xFFFF));
}

int16_t CollectPolyPoint(PolygonHandle polygon, float x1, float y1, float x2, float y2) {
  if (!polygon || polygon != gOpen.polygon) return 1;
  // Later lines add only their end point, so they are taken to start where the previous one ended:
  // (0,0)-(10,0) and then (10,0)-(10,10) store three points.
  if (CheckedPolygonPointCount(polygon) == 0) AppendPoint(RoundToInt16(x1), RoundToInt16(y1));
  AppendPoint(RoundToInt16(x2), RoundToInt16(y2));
  return 1;
}

bool IsRecordingPolygon() { return gOpen.polygon != nullptr; }
bool IsRecordingPolygonOn(const GraphicsPort* port) { return port && gOpen.polygon && gOpen.port == port; }

bool CapturesFloatPolygon(const GraphicsPort* port) {
  return port && port->IntegerCoordinatesFlag == 0 && IsRecordingPolygonOn(port);
}

void CollectFloatPolygonLine(float x1, float y1, float x2, float y2) {
  CollectPolyPoint(gOpen.polygon, x1, y1, x2, y2);
}

void NotePolygonPenMoved() { gOpen.penMoved = true; }

void NotePolygonLine(int16_t h1, int16_t v1, int16_t h2, int16_t v2) {
  if (!gOpen.polygon) return;
  // The start point is stored only for the first line or after a move. A move in the middle
  // therefore adds a new start point, and the gap becomes an edge of the polygon.
  if (gOpen.penMoved) AppendPoint(h1, v1);
  gOpen.penMoved = false;
  AppendPoint(h2, v2);
}

void FramePoly(PolygonHandle polygon) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  if (FloatMode(port)) return FramePolyF(polygon);
  const std::vector<Point> points = Points(polygon);
  if (points.size() >= 2 && port->PnVis >= 0) {
    PenColorState state{};
    GetPenAndColorState(&state);
    MoveTo(points[0].h, points[0].v);
    for (size_t i = 1; i < points.size(); ++i) LineTo(points[i].h, points[i].v);
    // An outline whose last point differs from its first gets a closing edge; one that is already
    // closed does not have it drawn twice.
    if (points.back().h != points[0].h || points.back().v != points[0].v) LineTo(points[0].h, points[0].v);
    SetPenAndColorState(&state);
  }
  RecordPolygon(port, 0x70, polygon);
}

void PaintPoly(PolygonHandle polygon) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  if (FloatMode(port)) return PaintPolyF(polygon);
  PenColorState state{};
  GetPenAndColorState(&state);
  // Only the pen size is changed; pattern and mode stay the port's own, so no shape verb is
  // applied.
  PenSize(1, 1);
  if (port->PnVis >= 0 && !IsCapturingRegion(port)) FillPolygonWithCurrentPen(polygon);
  SetPenAndColorState(&state);
  RecordPolygon(port, 0x71, polygon);
}

void ErasePoly(PolygonHandle polygon) { PolygonWithVerb(polygon, kVerbErase, 0x72); }
void InvertPoly(PolygonHandle polygon) { PolygonWithVerb(polygon, kVerbInvert, 0x73); }

void FillPoly(PolygonHandle polygon, const Pattern* pattern) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !pattern) return;
  // Set before either branch, because the fill verb takes its pattern from the port and not from
  // an argument.
  port->FillPat = *pattern;
  if (FloatMode(port)) return FillPolyF(polygon, pattern);
  RecordPortOpcode(port, 0x0A, pattern, sizeof *pattern);
  PolygonWithVerb(polygon, kVerbFill, 0x74);
}
