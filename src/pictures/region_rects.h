// Regions as lists of rectangles, for pictures' clip lines and callbacks.
#pragma once
#include <vector>

#include "foundation/types.h"
#include "graphics/regions/region.h"
#include "pictures/fpct_writer.h"

// One rectangle for each span between a scan row and the next; a plain
// rectangle region gives itself. Empty for a damaged region.
std::vector<Rect> RegionRectangles(RegionHandle region);
Rect RegionBounds(RegionHandle region);
// RegionToFRectList and FRectToRect are the float layer's (graphics/float/float_drawing.h).
void MapFRect(FRect* rect, const FRect& source, const FRect& destination);
void MapFPoint(FPoint* point, const FRect& source, const FRect& destination);
