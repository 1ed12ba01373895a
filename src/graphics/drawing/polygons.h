// Polygons: a handle tagged 'Aqd1' holding a 16-bit size (bytes of the
// whole record), the bounds, then the points (v, h). Between OpenPoly and
// ClosePoly the lines drawn on the current port become its points and reach
// no pixels. Main thread only; one polygon open at a time.
#pragma once
#include <cstdint>

#include "foundation/types.h"

using PolygonHandle = Handle;

constexpr int32_t kPolygonHeaderSize = 10;
constexpr int32_t kMaxPolygonBytes = 32767;

PolygonHandle OpenPoly();
void ClosePoly();
void KillPoly(PolygonHandle polygon);
void OffsetPoly(PolygonHandle polygon, int16_t dh, int16_t dv);
// Appends a point (packed h << 16 | v) to the polygon being recorded; a
// polygon that would pass 32767 bytes takes no more points.
void AddPolyPoint(int32_t packedPoint);
// The float line procedure of picture playback: the first line also gives
// the start point. Answers 1 (go on).
int16_t CollectPolyPoint(PolygonHandle polygon, float x1, float y1, float x2, float y2);

// Whether a polygon is open on the current port, and the line and move
// notices of the pen.
bool IsRecordingPolygon();
bool IsRecordingPolygonOn(const struct GraphicsPort* port);
// In float mode the open polygon takes the float lines drawn on its port
// (CollectPolyPoint); nothing else drawn there meanwhile is shown or kept.
bool CapturesFloatPolygon(const struct GraphicsPort* port);
void CollectFloatPolygonLine(float x1, float y1, float x2, float y2);
void NotePolygonPenMoved();
void NotePolygonLine(int16_t h1, int16_t v1, int16_t h2, int16_t v2);

// The point count a polygon's data can hold, checked against its handle: 0
// for a null, short or damaged polygon.
int32_t CheckedPolygonPointCount(PolygonHandle polygon);

void FramePoly(PolygonHandle polygon);
void PaintPoly(PolygonHandle polygon);
void ErasePoly(PolygonHandle polygon);
void InvertPoly(PolygonHandle polygon);
void FillPoly(PolygonHandle polygon, const Pattern* pattern);
