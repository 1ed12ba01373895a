// Curves through a few points whose stroke swells and tapers (slurs, ties,
// braces), drawn solid or as dots, dashes or a wave; brace and bracket
// builders; dashed, dotted and trill lines; and the rotation of points under
// every rotated drawing. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/float/float_drawing.h"

// A curve point; width is in tenths of the coordinate unit (the stroke runs
// width/20 to each side of the centre line).
struct BrushPoint {
  float x, y, width;
};

constexpr int32_t kMaxBrushPoints = 16;
constexpr int16_t kBrushCurveEnd = -32768;

// Line kinds of DrawStyledPolyline.
enum : int32_t { kLineKindSolid = 0, kLineKindDots = 2, kLineKindDashes = 3, kLineKindWave = 4 };
void SetStyledLineKind(int32_t kind);
int32_t GetStyledLineKind();

// floatMode 0: pen moves and lines at truncated coordinates; else float.
void DrawStyledPolyline(const BrushPoint* points, int32_t count, uint8_t floatMode, float tension);
void DrawStyledLineRun(uint8_t floatMode, const BrushPoint* points, int32_t count, int32_t unused, float tension);
// Line style 4 dots, 6 dashes, any other a wave.
void DrawPatternedPolyline(int16_t lineStyle, uint8_t floatMode, const BrushPoint* points, int32_t count,
                           int32_t tension);
// Triples x, y, width (ints) ended by x = kBrushCurveEnd; at most 16 points,
// x mirrored, a solid swelling stroke with tension 6.
void DrawBrushCurve(uint8_t floatMode, int32_t unused, ...);
void DrawBrushCurvePoints(uint8_t floatMode, const BrushPoint* points, int32_t count);
// A line with butt ends and a pen of that width rounded to a whole number
// (0.1 when that is not above 0.1); the port's cap is the pen's afterwards.
void DrawLineWithWidth(float x1, float y1, float x2, float y2, float width);
// One end mark of a line going in the direction (dx, dy) ((1, 0) when both
// are 0) at the point: 1 and 2 a stroke of `size` at right angles to either
// side, 3 a bar across, 4 a filled arrowhead 4 x width long whose tip is the
// point (pointing back along the line with `reversed`, for a line's end),
// after which the point moves 0.97 of the arrow into the head so that the
// line ends under it. Other styles draw nothing.
void DrawLineEnd(bool reversed, int32_t style, FPoint* point, float width, float size, float dx, float dy);
// The name notation's object drawing asks it by.
inline void DrawLineCap(bool reversed, int32_t style, FPoint* point, float width, float size, float dx, float dy) {
  DrawLineEnd(reversed, style, point, width, size, dx, dy);
}
void DrawLineSegment(uint8_t floatMode, float x1, float y1, float x2, float y2, float penWidth, float penHeight);

void RotateVector(int16_t angle, FPoint* out, float x, float y);
void RotateShapeAboutRectCentre(int16_t angle, const FRect* rect, FPoint* point);

// The flattened points of a cubic (de Casteljau halving, at most 7 levels).
void SubdivideBezier(const FPoint& p0, const FPoint& p1, const FPoint& p2, const FPoint& p3, int32_t depth,
                     FPoint* out, int32_t* count, int32_t capacity);
float PointLineDistance2(const FPoint& p, const FPoint& a, const FPoint& b);

// Braces: thickness t and curl c in tenths; nothing for a negative bottom.
void DrawLeftBrace(const Rect* rect, int16_t thickness, int16_t curl);
void DrawRightBrace(const Rect* rect, int16_t thickness, int16_t curl);
// Brackets of size s (percent-like stroke factor) with hooks of length h (points).
void DrawLeftBracket(const Rect* rect, bool topHook, bool bottomHook, int16_t size, int16_t hookLength);
void DrawRightBracket(const Rect* rect, bool topHook, bool bottomHook, int16_t size, int16_t hookLength);
void DrawSquareBracketLines(const Rect* rect);

// width < 0: the larger of the pen's width and height.
void DrawDashedLineF(float x1, float y1, float x2, float y2, float period, float fraction, float width);
void DrawDottedLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t dotSize);
void DrawTrillLine(int16_t x1, int16_t y1, int16_t x2, int16_t y2, int16_t size);
