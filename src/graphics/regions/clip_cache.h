// The clip cache: one process-wide region holding the current port's visible
// region intersected with its clip region, in bitmap coordinates (local minus
// the bounds' top-left) and limited to the port's area, rebuilt lazily after
// any change. Fills walk it band by band; the band and its row state survive
// between calls, so runs drawn row by row do not walk the region again.
#pragma once
#include <cstdint>
#include <vector>

#include "foundation/types.h"
#include "graphics/regions/region.h"

void InvalidateClipCache();
bool IsClipCacheStale();
// Brings the cache up to date for the current port.
void UpdateNativeClip();
void UpdateClipCache();
// The cache's bounds in local coordinates of the current port (brought up
// to date first); empty without a current port.
Rect GetClipCacheRect();
// The cached region itself (bitmap coordinates), up to date; null without a
// current port.
RegionHandle GetClipCacheRegion();
// The cache as rectangles in local coordinates of the current port, one per
// span per band, top to bottom (empty without a port or for an empty clip).
std::vector<Rect> GetClipCacheLocalRects();
// Used while a region is built: the cache becomes the rectangle, fresh.
void SetClipCacheToRect(const Rect* rect);
// Switching caching off makes InvalidateClipCache do nothing; switching it
// on marks the cache stale.
void EnableClipCaching(bool on);

// Fills an inclusive rectangle of bitmap coordinates clipped to the cache,
// through slot 1 of the pixel procedures, once per span per band.
void FillBitmapRectClipped(int32_t left, int32_t top, int32_t right, int32_t bottom);
