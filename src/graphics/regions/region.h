// Regions: a handle tagged 'Arm2' holding a 16-bit size (at most 32767), the
// bounds, and, when the size is above 10, inversion rows (region_engine.h).
// Size 10 is a plain rectangle; an empty rectangle is the empty region.
// Every region read is checked first: a damaged one reads as empty and is
// never written through. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region_engine.h"

constexpr int16_t kRectRegionSize = 10;

// Creation and copying; null handles are ignored.
RegionHandle NewRgn();
void DisposeRgn(RegionHandle region);
void SetRectRgn(RegionHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(RegionHandle region, const Rect* rect);
void SetEmptyRgn(RegionHandle region);
void CopyRgn(RegionHandle source, RegionHandle destination);
// Moves bounds and rows; refused (nothing moves) when a row would leave the
// 16-bit plane.
void OffsetRgn(RegionHandle region, int16_t dh, int16_t dv);
bool EmptyRgn(RegionHandle region);
bool EqualRgn(RegionHandle a, RegionHandle b);
// The region's bounds; a null handle leaves the output unchanged.
void CopyRegionBounds(RegionHandle region, Rect* out);
// After the scan rows were changed in place: the bounds become the smallest
// rectangle holding the rows; rows of one rectangle fold to the plain 10-byte
// form, and rows holding nothing to the empty one.
void RecomputeRegionBounds(RegionHandle region);

// Set operations; the destination may be a source. A result that would pass
// 32767 bytes is refused: the destination keeps its old contents and the
// call answers false.
bool SectRgn(RegionHandle a, RegionHandle b, RegionHandle destination);
bool UnionRgn(RegionHandle a, RegionHandle b, RegionHandle destination);
bool DiffRgn(RegionHandle a, RegionHandle b, RegionHandle destination);
bool XorRgn(RegionHandle a, RegionHandle b, RegionHandle destination);

// Hit tests. The point is (v, h).
bool PtInRgn(Point point, RegionHandle region);
bool RectInRgn(const Rect* rect, RegionHandle region);
bool RectInRgnExact(const Rect* rect, RegionHandle region);

// Drawing on the current port.
void PaintRgnRows(RegionHandle region);
void FrameRgn(RegionHandle region);
void PaintRgn(RegionHandle region);
void EraseRgn(RegionHandle region);
void InvertRgn(RegionHandle region);

// The clip region of the current port.
void SetClip(RegionHandle region);
void GetClip(RegionHandle region);

// A new region of the pixels whose first byte is non-zero, in coordinates
// from the bitmap's first pixel; closed at the bitmap's bottom.
RegionHandle BitMapToRegion(struct GraphicsPort* port);

// Region capture: lines and shape outlines drawn on the current port between
// the two calls build the region; nothing reaches the pixels meanwhile.
void OpenRgn();
void CloseRgn(RegionHandle region);
// Whether the port is capturing a region; the drawing calls ask this first.
bool IsCapturingRegion(const struct GraphicsPort* port);
// The capture's inputs: a line in port units, and a shape outline (kind 0
// rectangle, 1 rounded rectangle, 2 arc, 3 oval; 5 accepted and ignored).
void CollectRegionEdge(float x1, float y1, float x2, float y2);
int16_t CollectShapeOutline(int16_t kind, float left, float top, float right, float bottom,
                            float ovalWidth, float ovalHeight, int16_t startAngle, int16_t arcAngle);

// A new region of a shape's outline (the kinds of CollectShapeOutline, the
// rectangle in port units), or of the closed polyline through the points.
RegionHandle NewShapeOutlineRegion(int16_t kind, const Rect* rect, int16_t ovalWidth, int16_t ovalHeight,
                                   int16_t startAngle, int16_t arcAngle);
RegionHandle NewPolylineRegion(const Point* points, int32_t count);

// Pixels of the current port moved within a mask region (bitmap coordinates).
void MoveRectPixels(const Rect* rect, Point destinationTopLeft, RegionHandle mask);
// Scrolls the rectangle's pixels; the exposed part is erased and copied into
// updateRgn when given.
void ScrollRect(const Rect* rect, int16_t dh, int16_t dv, RegionHandle updateRgn);
