/*
 * Moves and draws with the float pen of the current port, with helpers for float rectangles,
 * colour and path building. Moves and lines end in SetPenLocation, which keeps the integer PnLoc
 * in step with the float position. LineToF first offers the line to RecordedFloat and, if it is
 * not taken there, draws it through the integer LineTo, a capped stroke or a swept polygon.
 * Polygons are built in the one scratch array gScratch, so a built path has to be drawn before the
 * next call that reserves the array.
 */
#include "graphics/float/float_drawing.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/float/path_render.h"
#include "graphics/drawing/polygons.h"
#include "graphics/pixels/screens.h"
#include "graphics/drawing/pen.h"
#include "graphics/regions/region_engine.h"

bool PortOpaqueUnder(GraphicsPort* port, const Rect* rect);

namespace {

PathScratchBuffer gScratch{nullptr, 0, 0};

bool NearInteger(double v) { return std::fabs(v - std::round(v)) < 0.0001; }

// The pen update at the end of every pen call.
void SetPenLocation(GraphicsPort* port, float x, float y) {
  // The float position keeps the fraction and the integer one is its rounded copy; LineTo starts
  // from the integer copy, the float roads from the float one.
  port->PnLocF[0] = x;
  port->PnLocF[1] = y;
  port->PnLoc.h = RoundToInt16(x);
  port->PnLoc.v = RoundToInt16(y);
  if (port->PictureSlot && port->IntegerCoordinatesFlag == 1) {
    // The move is recorded; MoveTo sets the float copy from the integers,
    // so the exact point is put back.
    MoveTo(port->PnLoc.h, port->PnLoc.v);
    port->PnLocF[0] = x;
    port->PnLocF[1] = y;
  }
}

// True means the caller must not draw. Polygon capture is tested first: it collects lines and
// swallows any other kind without storing it, so nothing drawn meanwhile reaches the picture
// recorder below.
bool RecordedFloat(const FloatDrawingCall& call) {
  GraphicsPort* port = GetQDThePort();
  if (CapturesFloatPolygon(port)) {
    if (call.kind == kFloatDrawLine) CollectFloatPolygonLine(call.v[0], call.v[1], call.v[2], call.v[3]);
    return true;
  }
  if (!port || !port->PictureSlot || port->IntegerCoordinatesFlag) return false;
  const GraphicsHostProcs& host = GraphicsHost();
  if (host.RecordFloatDrawing) host.RecordFloatDrawing(call);
  return true;  // recording: nothing is drawn, even without a picture layer
}

void Corner(CurvePoint* p, float x, float y) { *p = CurvePoint{x, y, x, y, x, y}; }

// The path renderer's cap codes for the line styles 1, 2, 3.
int32_t CapOfStyle(uint32_t style) { return style == kLineStyleRound ? kPathCapRound : style == kLineStyleSquare ? kPathCapSquare : kPathCapButt; }

// Whether the pixels a pen line covers are opaque.
bool PenLineOpaqueUnder(GraphicsPort* port, float px, float py, float x, float y) {
  // Rect lists top and left first, unlike FRect. The pen hangs right of and below its position, so
  // its size is added to the larger ends: (10, 5) to (20, 5) with a 1 by 1 pen gives top 5, left
  // 10, bottom 6, right 21.
  const Rect r{RoundToInt16(std::min(py, y)), RoundToInt16(std::min(px, x)),
               RoundToInt16(std::max(py, y) + port->PnSizeF[1]), RoundToInt16(std::max(px, x) + port->PnSizeF[0])};
  return PortOpaqueUnder(port, &r);
}

}  // namespace

bool PortOpaqueUnder(GraphicsPort* port, const Rect* rect) {
  if (!port || !rect) return false;
  if (port->PixelDepth == 8) return true;
  EnsurePortBuffer(port);
  if (!port->PixelBase) return true;  // nothing is drawn either way
  const int64_t s = GetPortPixelScale(port);
  // PixelBase may lie inside a larger buffer; its distance from BufferBase gives the rows and
  // 4-byte pixels in front of it. With 400 bytes a row, an offset of 840 is 2 rows and 10 pixels,
  // so x may run from -10 to BufferWidth - 10.
  const int64_t offset = port->PixelBase - port->BufferBase;
  const int64_t oy = offset / port->PortBits.rowBytes, ox = (offset % port->PortBits.rowBytes) / 4;
  // The rectangle is scaled to buffer pixels counted from PixelBase, then clipped to the buffer.
  // If nothing is left after clipping, the loops find no pixel to object to and the answer is
  // true.
  const int64_t x0 = std::max<int64_t>((rect->left - port->PortBits.bounds.left) * s, -ox);
  const int64_t y0 = std::max<int64_t>((rect->top - port->PortBits.bounds.top) * s, -oy);
  const int64_t x1 = std::min<int64_t>((rect->right - port->PortBits.bounds.left) * s, port->BufferWidth - ox);
  const int64_t y1 = std::min<int64_t>((rect->bottom - port->PortBits.bounds.top) * s, port->BufferHeight - oy);
  for (int64_t y = y0; y < y1; ++y) {
    const auto* row = reinterpret_cast<const uint32_t*>(port->PixelBase + y * port->PortBits.rowBytes);
    for (int64_t x = x0; x < x1; ++x)
      if ((row[x] >> 24) != 0xFF) return false;
  }
  return true;
}

void SetFPoint(FPoint* point, float x, float y) {
  if (point) *point = FPoint{x, y};
}

void SetFRect(FRect* rect, float left, float top, float right, float bottom) {
  if (rect) *rect = FRect{left, top, right, bottom};
}

bool EmptyFRect(const FRect* rect) { return !rect || !(rect->right > rect->left && rect->bottom > rect->top); }

void OffsetFRect(FRect* rect, float dx, float dy) {
  if (!rect) return;
  rect->left += dx;
  rect->right += dx;
  rect->top += dy;
  rect->bottom += dy;
}

void InsetFRect(FRect* rect, float dx, float dy) {
  if (!rect) return;
  rect->left += dx;
  rect->right -= dx;
  rect->top += dy;
  rect->bottom -= dy;
}

void FRectToRect(const FRect* rect, Rect* out) {
  if (!rect || !out) return;
  out->left = SaturateToPlaneInt16(rect->left);
  out->top = SaturateToPlaneInt16(rect->top);
  // Adding 0.99 before truncation moves a far edge up: 10.2 becomes 11, while a whole 10 stays 10.
  // The near edges are just truncated, so 10.7 becomes 10.
  out->right = SaturateToPlaneInt16(rect->right + 0.99f);
  out->bottom = SaturateToPlaneInt16(rect->bottom + 0.99f);
}

void RectToFRect(const Rect* rect, FRect* out) {
  if (rect && out)
    *out = FRect{static_cast<float>(rect->left), static_cast<float>(rect->top), static_cast<float>(rect->right),
                 static_cast<float>(rect->bottom)};
}

namespace {
// Values outside the source range extrapolate: with 0..10 mapped to 100..300, 5 gives 200 and 15
// gives 400. The equality test avoids a division by zero.
float MapCoordinate(float v, float s0, float s1, float d0, float d1) {
  if (s1 == s0) return d0;
  return (d1 - d0) * (v - s0) / (s1 - s0) + d0;
}
}  // namespace

void MapFPoint(FPoint* point, const FRect* source, const FRect* destination) {
  if (!point || !source || !destination) return;
  point->x = MapCoordinate(point->x, source->left, source->right, destination->left, destination->right);
  point->y = MapCoordinate(point->y, source->top, source->bottom, destination->top, destination->bottom);
}

void MapFRect(FRect* rect, const FRect* source, const FRect* destination) {
  if (!rect || !source || !destination) return;
  // Both corners are copied first and written back last, so rect may be the same object as source
  // or destination.
  FPoint a{rect->left, rect->top}, b{rect->right, rect->bottom};
  MapFPoint(&a, source, destination);
  MapFPoint(&b, source, destination);
  *rect = FRect{a.x, a.y, b.x, b.y};
}

Handle RegionToFRectList(RegionHandle region, const FRect* source, const FRect* destination) {
  RegionRows rows{};
  if (!ReadRegionRows(region, &rows)) return nullptr;
  std::vector<FRect> list;
  RectToFRect(&rows.bounds, &list.emplace_back());
  if (!rows.isRect) {
    // The running state grows as the region needs; it is never cut at 200.
    std::vector<int16_t> state(kWorkBufferValues, kRowEnd);
    const int16_t* next = rows.rows;
    bool failed = false;
    while (*next != kRowEnd && !failed) {
      const int16_t y = *next;
      next = AdvanceRowState(state.data(), y, next, &failed);
      // The last row closes the region: no row below it gives a bottom edge, so it adds no
      // rectangles.
      if (failed || *next == kRowEnd) break;
      // The state holds left and right edges in pairs. With rows at 10 and 20 and a state of 0, 5,
      // 8, 12, this adds 0 to 5 and 8 to 12, both from 10 down to 20.
      for (const int16_t* s = state.data(); *s != kRowEnd; s += 2)
        list.push_back(FRect{static_cast<float>(s[0]), static_cast<float>(y), static_cast<float>(s[1]),
                             static_cast<float>(*next)});
    }
  }
  if (source && destination)
    for (FRect& r : list) MapFRect(&r, source, destination);
  Handle out = NewHandleTagged(static_cast<int32_t>(list.size() * sizeof(FRect)), MakeTag("Acp1"));
  if (!out) return nullptr;
  std::memcpy(*out, list.data(), list.size() * sizeof(FRect));
  return out;
}

void SetForeColorRGBA(uint16_t red, uint16_t green, uint16_t blue, uint8_t alpha) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  port->RGBFgColor = RGBColor{red, green, blue};
  port->FgAlpha = alpha;
}

void SetForeColorWithAlpha(const RGBColor* color, uint8_t alpha) {
  if (color) SetForeColorRGBA(color->red, color->green, color->blue, alpha);
}

void PenSizeF(float width, float height) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  // A thin pen must not vanish in the integer copy: 0.3 rounds to 0 and is raised to 1, while 2.6
  // gives 3 and -1 gives 0.
  auto whole = [](float v) {
    int16_t w = RoundToInt16(v);
    if (w < 0) return int16_t{0};
    if (w == 0 && v > 0) return int16_t{1};
    return w;
  };
  const int16_t w = whole(width), h = whole(height);
  port->PnSizeF[0] = width > 0 ? width : 0;
  port->PnSizeF[1] = height > 0 ? height : 0;
  // In integer mode a fractional size does not survive, since PenSize overwrites the float copies
  // just stored.
  if (port->IntegerCoordinatesFlag == 1) {
    PenSize(w, h);  // records, and sets the float copies from the integers
  } else {
    port->PnSize.h = w;
    port->PnSize.v = h;
  }
}

void GetPenSizeF(float* width, float* height) {
  GraphicsPort* port = GetQDThePort();
  if (width) *width = port ? port->PnSizeF[0] : 0;
  if (height) *height = port ? port->PnSizeF[1] : 0;
}

void SetFloatLineStyle(uint32_t style) {
  if (GraphicsPort* port = GetQDThePort()) port->FloatLineStyle = style;
}

void SetLineCap(int32_t cap) { SetFloatLineStyle(cap >= 1 && cap <= 3 ? static_cast<uint32_t>(cap) : kLineStylePen); }

void MoveToF(float x, float y) {
  if (GraphicsPort* port = GetQDThePort()) SetPenLocation(port, x, y);
}

void MoveF(float dx, float dy) {
  if (GraphicsPort* port = GetQDThePort()) SetPenLocation(port, port->PnLocF[0] + dx, port->PnLocF[1] + dy);
}

void GetPenF(FPoint* out) {
  GraphicsPort* port = GetQDThePort();
  if (out) *out = port ? FPoint{port->PnLocF[0], port->PnLocF[1]} : FPoint{0, 0};
}

void LineToF(float x, float y) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  const float px = port->PnLocF[0], py = port->PnLocF[1];
  const float pw = port->PnSizeF[0], ph = port->PnSizeF[1];
  const uint32_t style = port->FloatLineStyle;
  FloatDrawingCall call;
  call.kind = kFloatDrawLine;
  call.v[0] = px, call.v[1] = py, call.v[2] = x, call.v[3] = y;
  // A recorded or captured line still moves the pen, so the next line starts at its end.
  if (RecordedFloat(call)) return SetPenLocation(port, x, y);
  if (port->IntegerCoordinatesFlag == 1) {
    if (style == kLineStylePen) {
      LineTo(RoundToInt16(x), RoundToInt16(y));
    } else if ((px - x) * (px - x) + (py - y) * (py - y) != 0 && std::max(pw, ph) * 0.5f != 0) {
      // The swept pen polygon, built before it is drawn (and recorded).
      const int32_t n = BuildPenLinePolygon(px, py, x, y, pw, ph);
      if (n > 0) DrawFloatPath(GetPathScratchBuffer().points, n, kVerbPaintShape, kPathCapSquare, kPathJoinRound, 0, 1);
    }
    return SetPenLocation(port, x, y);
  }
  if (style != kLineStylePen) {
    DrawCappedLineF(CapOfStyle(style), 1, px, py, x, y, pw);
    return SetPenLocation(port, x, y);
  }
  const bool axis = std::fabs(x - px) < 0.0001f || std::fabs(y - py) < 0.0001f;
  if (port->FgAlpha == 255 && axis && NearInteger(px) && NearInteger(py) && NearInteger(x) && NearInteger(y)) {
    // Opaque pixel-aligned lines are drawn crisp by the integer core.
    if (!PenLineOpaqueUnder(port, px, py, x, y)) {
      const int32_t n = BuildPenLinePolygon(px, py, x, y, pw, ph);
      if (n > 0) DrawFloatPath(GetPathScratchBuffer().points, n, kVerbPaintShape, kPathCapSquare, kPathJoinRound, 0, 1);
      return SetPenLocation(port, x, y);
    }
    // The flag is on just for LineTo. It is cleared before SetPenLocation runs, which would
    // otherwise take the port to be in integer mode and could record a move.
    port->IntegerCoordinatesFlag = 1;
    LineTo(RoundToInt16(x), RoundToInt16(y));
    port->IntegerCoordinatesFlag = 0;
  } else if (px != x && py != y) {
    const int32_t n = BuildPenLinePolygon(px, py, x, y, pw, ph);
    if (n > 0) DrawFloatPath(GetPathScratchBuffer().points, n, kVerbPaintShape, kPathCapSquare, kPathJoinRound, 0, 1);
  } else if (px == x) {
    // The stroke covers the rectangle the classic pen paints.
    const float y0 = py < y ? py : py + ph, y1 = py < y ? y + ph : y;
    // From (10, 5) down to (10, 20) with a pen 2 wide and 3 high, the stroke runs along x = 11
    // from 5 to 23 and covers 10 to 12 across. Drawn upward, the start is shifted by the pen
    // height instead, which covers the same area.
    DrawCappedLineF(kPathCapButt, 1, px + pw / 2, y0, px + pw / 2, y1, pw);
  } else {
    const float x0 = px < x ? px : px + pw, x1 = px < x ? x + pw : x;
    DrawCappedLineF(kPathCapButt, 1, x0, py + ph / 2, x1, py + ph / 2, ph);
  }
  SetPenLocation(port, x, y);
}

void LineF(float dx, float dy) {
  GraphicsPort* port = GetQDThePort();
  if (port) LineToF(port->PnLocF[0] + dx, port->PnLocF[1] + dy);
}

// Growing drops the old contents and makes earlier pointers into the array stale; a failure leaves
// the array and its count as they were.
CurvePoint* ReservePathScratch(int32_t count) {
  if (count < 0) return nullptr;
  if (count > gScratch.capacity) {
    // The byte size has to fit the int32_t used below: at 24 bytes a point the limit is 89478485
    // points. The product is formed in 64 bits so that the test itself cannot overflow.
    if (static_cast<int64_t>(count) * static_cast<int64_t>(sizeof(CurvePoint)) > 0x7FFFFFFF) return nullptr;
    Ptr block = NewPtrTagged(count * static_cast<int32_t>(sizeof(CurvePoint)), MakeTag("bzsh"));
    if (!block) return nullptr;  // the old array stays
    DisposePtr(gScratch.points);
    gScratch.points = reinterpret_cast<CurvePoint*>(block);
    gScratch.capacity = count;
  }
  gScratch.count = count;
  return gScratch.points;
}

const PathScratchBuffer& GetPathScratchBuffer() { return gScratch; }

void SetCurvePoint(CurvePoint* point, float inX, float inY, float x, float y, float outX, float outY) {
  if (point) *point = CurvePoint{x, y, inX, inY, outX, outY};
}

void DrawPolyPathF(int32_t verb, const CurvePoint* points, int32_t count) {
  DrawFloatPath(points, count, verb, kPathCapSquare, kPathJoinRound, 0, 1.0f);
}

// The ends are first ordered left to right, so the drawing direction does not change the shape.
// From (0, 10) to (20, 0) with a 2 by 2 pen, the rising branch gives (0, 10), (20, 0), (22, 0),
// (22, 2), (2, 12), (0, 12): the two pen squares joined along their outer corners.
int32_t BuildPenLinePolygon(float x0, float y0, float x1, float y1, float w, float h) {
  CurvePoint* p = ReservePathScratch(6);
  if (!p) return 0;
  const bool swap = x0 > x1;
  const float xl = swap ? x1 : x0, yl = swap ? y1 : y0, xr = swap ? x0 : x1, yr = swap ? y0 : y1;
  const bool hw = w != 0, hh = h != 0;
  int32_t n = 0;
  if (yl != yr && xl != xr) {
    if (yl > yr) {
      Corner(&p[n++], xl, yl);
      Corner(&p[n++], xr, yr);
      if (hw) Corner(&p[n++], xr + w, yr);
      if (hh) Corner(&p[n++], xr + w, yr + h);
      Corner(&p[n++], xl + w, yl + h);
      if (hw) Corner(&p[n++], xl, yl + h);
    } else {
      Corner(&p[n++], xl, yl);
      if (hw) Corner(&p[n++], xl + w, yl);
      Corner(&p[n++], xr + w, yr);
      if (hh) Corner(&p[n++], xr + w, yr + h);
      if (hw) Corner(&p[n++], xr, yr + h);
      Corner(&p[n++], xl, yl + h);
    }
  } else {
    // A level or upright line sweeps a plain rectangle; min and max are needed because the swap
    // above orders x alone.
    const float top = std::min(yl, yr), bottom = std::max(yl, yr);
    Corner(&p[n++], xl, top);
    Corner(&p[n++], xr + w, top);
    Corner(&p[n++], xr + w, bottom + h);
    Corner(&p[n++], xl, bottom + h);
  }
  gScratch.count = n;
  return n;
}

void SmoothFloatPath(CurvePoint* points, int32_t count, bool closed, float tension) {
  if (!points || count <= 0) return;
  // The negated comparison also replaces a NaN tension, and the floor keeps the divisor away from
  // zero.
  if (!(tension > 0.01f)) tension = 0.01f;
  for (int32_t i = 0; i < count; ++i) {
    CurvePoint& p = points[i];
    const bool first = i == 0, last = i == count - 1;
    const CurvePoint& prev = first ? (closed ? points[count - 1] : p) : points[i - 1];
    const CurvePoint& next = last ? (closed ? points[0] : p) : points[i + 1];
    // The tangent runs from the previous point to the next one.
    const float tx = (next.x - prev.x) / tension, ty = (next.y - prev.y) / tension;
    // Tangents read anchors and just the controls are written, so points already done do not
    // disturb later ones. With neighbours at x 0 and 12, tension 6 and the point at 5, the arms
    // end at 3 and 7.
    p.inX = p.x - tx;
    p.inY = p.y - ty;
    p.outX = p.x + tx;
    p.outY = p.y + ty;
  }
}
