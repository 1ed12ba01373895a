// Path comments and curve geometry. The exact text of a float path goes
// into a PICT as picture comment 5479 ("START" header, six numbers a point,
// at most 100 points a comment; the raster approximation follows and a
// "STOP" comment ends it), so that a reader of this system can redraw the
// path at full precision. The geometry calls compute the bisector normals of
// a polyline and the controls of a smooth closed curve for outlines.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct CurvePoint;

constexpr int32_t kMaxPathCommentPoints = 100;

// A new handle ('Abz1') with the comment text; null when memory fails.
Handle BuildPathComment(const CurvePoint* points, int32_t count, int32_t verb, int32_t fixedValue, int32_t cap,
                        int32_t join, float miterLimit);
// One number ("%.3f" without trailing zeros or point) and a blank.
void AppendPathNumber(Handle handle, float value);
// The verb a reader draws a comment kind with: 0 paint, 1 frame, any other
// closed frame.
int32_t PathCommentKindToVerb(int32_t kind);
// One corner a polygon point; null for a null or empty handle, an empty
// handle for fewer than one point.
Handle PolygonToCurvePoints(Handle polygon);

void BisectorNormalPlus(float* outX, float* outY, float x0, float y0, float x1, float y1, float x2, float y2);
void BisectorNormalMinus(float* outX, float* outY, float x0, float y0, float x1, float y1, float x2, float y2);
// Sets the controls of a closed path through its anchors; with endCaps the
// two ends of a stroke outline (points 0 and n-1, n/2 and n/2-1) are rounded.
void SmoothClosedCurve(CurvePoint* points, int32_t count, bool endCaps, float tension);
