// The float drawing layer, as far as score drawing needs it: the float pen
// (location and size), lines, rectangles and ovals by verb, and cubic float
// paths with their smoothing. Everything is drawn antialiased through the
// platform's paths into the current port, in the port's foreground colour
// and clipped to its clip.
//
// FIXME: picture recording of these calls (the text-picture opcodes), the
// pen's patterns and modes and the integer mode's hand-off to the integer
// core come with the complete float layer (graphics issue 23).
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
// (incoming, then outgoing), as SmoothFloatPath fills them.
struct FloatPathPoint {
  float x, y;
  float inX, inY;
  float outX, outY;
};

// Drawing verbs of the shape calls.
enum : int16_t {
  kVerbFrame = 0,
  kVerbPaint = 1,
  kVerbErase = 2,
  kVerbInvert = 3,
  kVerbFill = 4,
};

void SetFRect(FRect* rect, float left, float top, float right, float bottom);
void RectToFRect(const Rect* rect, FRect* out);
bool EmptyFRect(const FRect* rect);
void OffsetFRect(FRect* rect, float dx, float dy);

// The foreground colour and its opacity (0..255), set directly: nothing is recorded.
void SetForeColorWithAlpha(const RGBColor* color, uint8_t alpha);

// The float pen. A negative size is taken as 0; the integer pen size follows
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

// Shapes by verb (frame draws the outline inside the rectangle, pen-size thick).
void DrawRectVerbF(int16_t verb, const FRect* rect);
void DrawOvalVerbF(int16_t verb, const FRect* rect);
void DrawRoundRectVerbF(int16_t verb, const FRect* rect, float ovalWidth, float ovalHeight);
void PaintRectF(const FRect* rect);
void PaintOvalF(const FRect* rect);
void FrameOvalF(const FRect* rect);

// Fills (verb paint or fill) or strokes (frame) the path of cubic pieces from
// each point to the next through the first's outgoing and the second's
// incoming control point; a closed path (closed != 0) joins the last to the first.
// lineCap: 0 and 2 butt, 1 round, 3 square; lineJoin: 0 miter, 1 round, 2 bevel.
void DrawFloatPath(const FloatPathPoint* points, int32_t count, int16_t verb, int32_t lineCap,
                   int32_t lineJoin, float lineWidth, float miterLimit, bool closed = true);
// Fills in the control points of each point so that the points form a smooth
// cubic spline; tension: a larger value gives shorter control arms (1/tension
// of the neighbours' distance on each side).
void SmoothFloatPath(FloatPathPoint* points, int32_t count, bool closed, float tension);
