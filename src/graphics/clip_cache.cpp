/*
 * Keeps the current port's clip rectangle and recomputes it in UpdateClipCache only when it was
 * marked stale or the current port has changed.
 */
#include "graphics/clip_cache.h"

#include "graphics/geometry.h"
#include "graphics/graphics_port.h"

namespace {
bool gStale = true;
Rect gRect{-32000, -32000, 32000, 32000};
GraphicsPort* gFor = nullptr;
}  // namespace

void InvalidateClipCache() { gStale = true; }
bool IsClipCacheStale() { return gStale; }

void UpdateClipCache() {
  GraphicsPort* port = GetQDThePort();
  if (!gStale && gFor == port) return;
  gFor = port;
  gStale = false;
  // Emptied first, so that without a port the clip is empty.
  gRect = Rect{0, 0, 0, 0};
  if (!port) return;
  Rect vis{-32767, -32767, 32767, 32767}, clip = vis;
  CopyRegionBounds(port->VisRgn, &vis);
  CopyRegionBounds(port->ClipRgn, &clip);
  SectRect(&vis, &clip, &gRect);
}

Rect GetClipCacheRect() {
  UpdateClipCache();
  return gRect;
}
