// The least of the float drawing calls that text pictures record and replay:
// the float pen, lines, rectangles and float paths, antialiased. While the
// current port records a text picture they write its lines instead of
// drawing. FIXME: the float drawing layer (issue 23) takes these over.
#pragma once
#include <cstdint>

#include "pictures/fpct_writer.h"

void MoveToF(float x, float y);
void LineToF(float x, float y);
// A negative size counts as 0.
void PenSizeF(float width, float height);
void DrawRectVerbF(int32_t verb, const FRect* rect);
// Points: cubic segments between consecutive points (anchor, incoming and
// outgoing control). Caps: 0 round, 1 square, 2 butt; joins as the keywords.
void DrawFloatPath(const FloatPathPoint* points, int32_t count, int32_t verb, int32_t cap, int32_t join,
                   float width, float miterLimit);
// Whether the current port records a text picture.
bool IsRecordingFPCT();
