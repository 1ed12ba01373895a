// Regions: a handle tagged 'Arm2' holding a 16-bit size and the bounds,
// followed by rows when the region is not a plain rectangle.
//
// FIXME: only the rectangular form (size 10) exists until the region engine
// is built; set operations here work on bounds, which is exact for the
// rectangles that ports and clips use so far.
#pragma once
#include <cstdint>

#include "foundation/types.h"

using RegionHandle = Handle;

constexpr int16_t kRectRegionSize = 10;

RegionHandle NewRgn();
void DisposeRgn(RegionHandle region);
void SetRectRgn(RegionHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom);
void RectRgn(RegionHandle region, const Rect* rect);
void SetEmptyRgn(RegionHandle region);
void CopyRgn(RegionHandle source, RegionHandle destination);
void SectRgn(RegionHandle a, RegionHandle b, RegionHandle destination);
bool EmptyRgn(RegionHandle region);
// The region's bounds; a null handle leaves the output unchanged.
void CopyRegionBounds(RegionHandle region, Rect* out);
