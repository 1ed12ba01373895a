// Regions as lists of rectangles, for pictures' clip lines and callbacks.
#pragma once
#include <vector>

#include "foundation/types.h"
#include "graphics/region.h"
#include "pictures/fpct_writer.h"

// One rectangle for each span between a scan row and the next; a plain
// rectangle region gives itself. Empty for a damaged region.
std::vector<Rect> RegionRectangles(RegionHandle region);
Rect RegionBounds(RegionHandle region);
// A handle ('Acp1') of FRect: the bounds, then (for a region with rows) its
// rectangles, each mapped from source to destination when both are given.
Handle RegionToFRectList(RegionHandle region, const FRect* source, const FRect* destination);
void MapFRect(FRect* rect, const FRect& source, const FRect& destination);
void MapFPoint(FPoint* point, const FRect& source, const FRect& destination);
// Each side clamped to -32000..32000; right and bottom get 0.99 before
// they are truncated.
void FRectToRect(const FRect* rect, Rect* out);
