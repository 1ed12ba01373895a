// The float drawing layer: float rectangles and points with their integer
// conversions, the float pen of the current port (location, size, line
// cap), colours with opacity, the float lines, and the process-wide scratch
// array of curve points through which lines and shapes reach the path
// renderer (path_render.h). Shapes by verb are in float_shapes.h.
//
// Every drawing call takes one of three roads from the current port:
//   - a text picture is recorded (PictureSlot set, IntegerCoordinatesFlag
//     0): the call becomes a line of the picture and nothing is drawn;
//   - integer mode (flag 1): the call is converted to integers and handed to
//     the integer core, which draws and records PICT opcodes;
//   - float mode: a path of curve points is drawn antialiased, or a crisp
//     integer short cut is taken for opaque pixel-aligned lines.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"

struct FRect {
  float left, top, right, bottom;  // note: not the order of Rect
};
struct FPoint {
  float x, y;
};

// A point of a float path: the anchor and the two control points around it
// (incoming, then outgoing). The segment from a point to the next is the
// cubic curve through the first's outgoing and the second's incoming
// control; a corner has all three equal.
struct CurvePoint {
  float x, y;
  float inX, inY;
  float outX, outY;
};
static_assert(sizeof(CurvePoint) == 24);
using FloatPathPoint = CurvePoint;

// Drawing verbs of the float shape calls and text pictures (the integer
// pen set-up numbers its own verbs differently, see pen.h). Frame is an open
// outline, closed frame a closed one.
enum ShapeVerb : int32_t {
  kVerbFrame = 0,
  kVerbPaintShape = 1,
  kVerbEraseShape = 2,
  kVerbInvertShape = 3,
  kVerbFillShape = 4,
  kVerbClosedFrame = 5,
};

// Float line styles (FloatLineStyle): 0 the classic pen (the area the pen
// rectangle sweeps), then strokes of the pen's width with a round, butt or
// square cap.
enum FloatLineStyleValue : uint32_t { kLineStylePen = 0, kLineStyleRound = 1, kLineStyleButt = 2, kLineStyleSquare = 3 };

// Rectangles and points.
void SetFPoint(FPoint* point, float x, float y);
void SetFRect(FRect* rect, float left, float top, float right, float bottom);
// 1 unless right > left and bottom > top (so a NaN side is empty).
bool EmptyFRect(const FRect* rect);
void OffsetFRect(FRect* rect, float dx, float dy);
void InsetFRect(FRect* rect, float dx, float dy);
// Each side clamped to +-32000 and truncated, right and bottom after adding
// 0.99 (a rectangle covers every pixel it touches).
void FRectToRect(const FRect* rect, Rect* out);
void RectToFRect(const Rect* rect, FRect* out);
// Maps linearly from `source` to `destination`; a zero-sized source maps
// every coordinate to the destination's left or top.
void MapFRect(FRect* rect, const FRect* source, const FRect* destination);
void MapFPoint(FPoint* point, const FRect* source, const FRect* destination);
// A new handle ('Acp1') of FRect: the region's bounds, then one rectangle
// per span of each band; mapped when both rectangles are given. Null for a
// damaged region or when memory fails.
Handle RegionToFRectList(RegionHandle region, const FRect* source, const FRect* destination);

// The foreground colour and its opacity (0..255), set directly: nothing is
// recorded.
void SetForeColorRGBA(uint16_t red, uint16_t green, uint16_t blue, uint8_t alpha);
void SetForeColorWithAlpha(const RGBColor* color, uint8_t alpha);

// The float pen. A negative size is taken as 0; the integer pen size
// follows (rounded, at least 1 for a positive size), through PenSize in
// integer mode.
void PenSizeF(float width, float height);
void GetPenSizeF(float* width, float* height);
void SetFloatLineStyle(uint32_t style);
// The same by its cap name: 0 the QuickDraw pen, 1 round, 2 butt, 3 square
// (other values are taken as 0).
void SetLineCap(int32_t cap);
void MoveToF(float x, float y);
void MoveF(float dx, float dy);
// A line from the pen to the point (see the roads above); the pen ends at
// the point, PnLoc at its rounded position.
void LineToF(float x, float y);
void LineF(float dx, float dy);
void GetPenF(FPoint* out);

// The scratch array of curve points shared by the line and shape calls.
// Valid until the next call that fills it; it never shrinks.
struct PathScratchBuffer {
  CurvePoint* points;
  int32_t capacity;
  int32_t count;
};
// Room for `count` points, or null when memory fails (nothing is drawn then).
CurvePoint* ReservePathScratch(int32_t count);
const PathScratchBuffer& GetPathScratchBuffer();

// Whether every pixel of the rectangle is opaque: the integer core writes
// no alpha, so the crisp short cuts are taken only over opaque pixels (a
// transparent world is drawn through paths).
struct GraphicsPort;
bool PortOpaqueUnder(GraphicsPort* port, const Rect* rect);

// Note the argument order: incoming control, anchor, outgoing control.
void SetCurvePoint(CurvePoint* point, float inX, float inY, float x, float y, float outX, float outY);
// DrawFloatPath with cap square, join round, the pen's width, miter limit 1.
void DrawPolyPathF(int32_t verb, const CurvePoint* points, int32_t count);
// The polygon the pen rectangle sweeps from (x0, y0) to (x1, y1), as
// corners in the scratch array; answers its point count (0 when memory fails).
int32_t BuildPenLinePolygon(float x0, float y0, float x1, float y1, float penWidth, float penHeight);

// Fills in the control points of each point so that the points form a smooth
// cubic spline; tension: a larger value gives shorter control arms (1/tension
// of the neighbours' distance on each side). The engraving outlines use it.
void SmoothFloatPath(CurvePoint* points, int32_t count, bool closed, float tension);

#include "graphics/float/float_shapes.h"
#include "graphics/float/path_render.h"
