// The float drawing layer, as far as score drawing and text pictures need it:
// the float pen (location and size), lines, rectangles and ovals by verb, and
// cubic float paths with their smoothing. While the current port records a
// text picture, lines, rectangles and paths are handed to the picture layer
// (GraphicsHostProcs::RecordFloatDrawing) and nothing is drawn; otherwise
// they are drawn antialiased through the platform's paths into the current
// port, in the port's foreground colour and clipped to its clip.
//
// FIXME: the pen's patterns and modes, PICT recording of float paths and the
// integer mode's hand-off to the integer core come with the complete float
// layer (graphics issue 23).
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct FRect {
  float left, top, right, bottom;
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

// Drawing verbs of the float shape calls (the integer pen set-up numbers its
// own verbs differently, see pen.h). Frame is an open outline, closed frame a
// closed one.
enum ShapeVerb : int32_t {
  kVerbFrame = 0,
  kVerbPaintShape = 1,
  kVerbEraseShape = 2,
  kVerbInvertShape = 3,
  kVerbFillShape = 4,
  kVerbClosedFrame = 5,
};

void SetFRect(FRect* rect, float left, float top, float right, float bottom);
void RectToFRect(const Rect* rect, FRect* out);
bool EmptyFRect(const FRect* rect);
void OffsetFRect(FRect* rect, float dx, float dy);

// The foreground colour and its opacity (0..255), set directly: nothing is recorded.
void SetForeColorWithAlpha(const RGBColor* color, uint8_t alpha);

// The float pen. A line's cap follows the port's FloatLineStyle: 0 (the
// classic pen) sweeps the pen rectangle, 1 round, 2 butt and 3 square stroke
// a line of the pen's width. A negative size is taken as 0; the integer pen size follows
// (rounded, at least 1 for a positive size).
void PenSizeF(float width, float height);
void GetPenSizeF(float* width, float* height);
void MoveToF(float x, float y);
void MoveF(float dx, float dy);
// A line from the pen to the point with the pen rectangle, which hangs to the
// right of and below the pen; the pen ends at the point.
void LineToF(float x, float y);
void LineF(float dx, float dy);
void GetPenF(FPoint* out);

// Shapes by verb (both frames draw the outline inside the rectangle, pen-size
// thick). While a text picture is recorded a rectangle is one RECT line and
// ovals and rounded rectangles are recorded as their paths.
void DrawRectVerbF(int32_t verb, const FRect* rect);
void DrawOvalVerbF(int32_t verb, const FRect* rect);
void DrawRoundRectVerbF(int32_t verb, const FRect* rect, float ovalWidth, float ovalHeight);
void PaintRectF(const FRect* rect);
void PaintOvalF(const FRect* rect);
void FrameOvalF(const FRect* rect);

// Fills (paint, fill, erase) or strokes (the frames) the path of cubic pieces
// from each point to the next through the first's outgoing and the second's
// incoming control point; every verb but frame joins the last point to the
// first. lineCap: 0 round, 1 square, any other butt; lineJoin: 0 miter,
// 1 bevel, any other round; a line width of 0 is the pen's larger side.
void DrawFloatPath(const FloatPathPoint* points, int32_t count, int32_t verb, int32_t lineCap,
                   int32_t lineJoin, float lineWidth, float miterLimit);
// Fills in the control points of each point so that the points form a smooth
// cubic spline; tension: a larger value gives shorter control arms (1/tension
// of the neighbours' distance on each side).
void SmoothFloatPath(FloatPathPoint* points, int32_t count, bool closed, float tension);
