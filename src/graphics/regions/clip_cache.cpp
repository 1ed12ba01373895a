/*
 * Keeps one clip region for the current port and clips pixel fills against it. Changes of clip
 * only mark the cache stale; the next query or fill calls Rebuild, which intersects the port's
 * regions in bitmap coordinates and reads the result into rows. FillBitmapRectClipped then asks
 * PlaceBand for the band holding each row and sends its spans to the fill procedure. The band
 * state in gCache carries over between fills, so whatever changes the region must reread the rows
 * and drop the band. With caching off, the region stays as it was last set.
 */
#include "graphics/regions/clip_cache.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/pixel_procs.h"
#include "graphics/drawing/polygons.h"

namespace {

struct ClipCache {
  bool stale = true;
  bool caching = true;
  GraphicsPort* port = nullptr;
  RegionHandle region = nullptr;
  RegionRows rows{};
  bool valid = false;  // rows read from region
  // The band: rows bandTop .. bandBottom - 1 share bandState.
  int32_t bandTop = 32766, bandBottom = 32766;
  const int16_t* next = nullptr;  // first row not applied
  std::vector<int16_t> bandState = std::vector<int16_t>(kWorkBufferValues, kRowEnd);
};
ClipCache gCache;

// A bandTop of 32766 means that no band is placed; PlaceBand then starts again from the first row.
void InvalidateBand() { gCache.bandTop = 32766; }

void ReadCacheRows() {
  gCache.valid = ReadRegionRows(gCache.region, &gCache.rows);
  if (gCache.valid && gCache.rows.isRect) gCache.rows.rows = gCache.rows.rectRows;
  InvalidateBand();
}

bool EnsureRegion() {
  if (!gCache.region) gCache.region = NewRgn();
  return gCache.region != nullptr;
}

void Rebuild(GraphicsPort* port) {
  gCache.stale = false;
  gCache.port = port;
  if (!EnsureRegion()) return;
  const int16_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  Rect limit{};
  if (port->StructureMode == 1) {
    CopyRgn(port->ClipRgn, gCache.region);
    // The port's regions are in local coordinates, so the bounds' corner is subtracted: with
    // bounds.left 100, a clip edge at 120 becomes bitmap column 20.
    OffsetRgn(gCache.region, static_cast<int16_t>(-bl), static_cast<int16_t>(-bt));
    limit = Rect{0, 0, static_cast<int16_t>(std::min<int32_t>(GetPortBufferHeight(port), 32766)),
                 static_cast<int16_t>(std::min<int32_t>(GetPortBufferWidth(port), 32766))};
  } else {
    // A failed intersection leaves an empty clip, so that nothing is drawn instead of drawing
    // through a half-built region.
    if (!SectRgn(port->VisRgn, port->ClipRgn, gCache.region)) SetEmptyRgn(gCache.region);
    OffsetRgn(gCache.region, static_cast<int16_t>(-bl), static_cast<int16_t>(-bt));
    limit = Rect{0, 0, static_cast<int16_t>(port->PortRect.bottom - port->PortRect.top),
                 static_cast<int16_t>(port->PortRect.right - port->PortRect.left)};
  }
  RegionHandle box = NewRgn();
  RectRgn(box, &limit);
  if (!SectRgn(gCache.region, box, gCache.region)) SetEmptyRgn(gCache.region);
  DisposeRgn(box);
  ReadCacheRows();
}

// Places the band so that it holds row `top`.
void PlaceBand(int32_t top) {
  const RegionRows& r = gCache.rows;
  if (top >= gCache.bandTop && top < gCache.bandBottom) return;
  if (r.isRect) {
    gCache.bandTop = r.bounds.top;
    gCache.bandBottom = r.bounds.bottom;
    const int16_t state[3] = {r.bounds.left, r.bounds.right, kRowEnd};
    std::memcpy(gCache.bandState.data(), state, sizeof state);
    gCache.next = nullptr;
    return;
  }
  bool failed = false;
  // Rows hold changes against the row above, so the state can only be carried downwards. Going up,
  // or having no next row after a failure, means replaying from the first row.
  if (gCache.bandTop == 32766 || top < gCache.bandTop || !gCache.next) {
    gCache.bandState[0] = kRowEnd;
    gCache.next = r.rows;
  }
  gCache.next = AdvanceRowState(gCache.bandState.data(), static_cast<int16_t>(top), gCache.next, &failed);
  if (failed) {
    gCache.bandState[0] = kRowEnd;
    gCache.next = nullptr;
  }
  gCache.bandTop = top;
  gCache.bandBottom = (gCache.next && *gCache.next != kRowEnd) ? *gCache.next : r.bounds.bottom;
  // At or past the bounds' bottom the band would have no height; one row keeps the loop in
  // FillBitmapRectClipped moving on.
  if (gCache.bandBottom <= top) gCache.bandBottom = top + 1;
}

}  // namespace

void InvalidateClipCache() {
  if (gCache.caching) gCache.stale = true;
}

bool IsClipCacheStale() { return gCache.stale; }

void UpdateNativeClip() {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  // BuildRegionFromEdges relies on this: the rectangle it set must outlast port and clip changes
  // while it draws with caching off.
  if (!gCache.caching) return;
  if (gCache.stale || gCache.port != port) Rebuild(port);
}

void UpdateClipCache() { UpdateNativeClip(); }

// The handle still belongs to the cache: callers must not dispose of it, and the next rebuild
// changes its contents.
RegionHandle GetClipCacheRegion() {
  GraphicsPort* port = GetQDThePort();
  if (!port) return nullptr;
  UpdateNativeClip();
  return gCache.region;
}

Rect GetClipCacheRect() {
  GraphicsPort* port = GetQDThePort();
  RegionHandle region = GetClipCacheRegion();
  Rect r{0, 0, 0, 0};
  if (!port || !region || !gCache.valid) return r;
  r = gCache.rows.bounds;
  if (EmptyRect(&r)) return Rect{0, 0, 0, 0};
  const int32_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  return Rect{SaturateToSymmetricInt16(r.top + bt), SaturateToSymmetricInt16(r.left + bl),
              SaturateToSymmetricInt16(r.bottom + bt), SaturateToSymmetricInt16(r.right + bl)};
}

std::vector<Rect> GetClipCacheLocalRects() {
  std::vector<Rect> out;
  GraphicsPort* port = GetQDThePort();
  RegionHandle region = GetClipCacheRegion();
  RegionRows rows{};
  if (!port || !region || !ReadRegionRows(region, &rows)) return out;
  const int32_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  auto add = [&](int32_t l, int32_t t, int32_t r, int32_t b) {
    if (r > l && b > t)
      out.push_back(Rect{SaturateToSymmetricInt16(t + bt), SaturateToSymmetricInt16(l + bl),
                         SaturateToSymmetricInt16(b + bt), SaturateToSymmetricInt16(r + bl)});
  };
  if (rows.isRect) {
    add(rows.bounds.left, rows.bounds.top, rows.bounds.right, rows.bounds.bottom);
    return out;
  }
  // The walk has a row state of its own, so the band kept for fills is not disturbed.
  std::vector<int16_t> state(kWorkBufferValues, kRowEnd);
  const int16_t* next = rows.rows;
  bool failed = false;
  while (*next != kRowEnd && !failed) {
    const int16_t y = *next;
    next = AdvanceRowState(state.data(), y, next, &failed);
    // A row's spans reach down to the next row value, so the closing row yields no rectangle. Rows
    // 10 and 30 with a span 5 to 15 give one rectangle from top 10 to bottom 30.
    if (failed || *next == kRowEnd) break;
    for (const int16_t* s = state.data(); *s != kRowEnd; s += 2) add(s[0], y, s[1], *next);
  }
  return out;
}

// The rectangle is taken as bitmap coordinates and is not limited to the port's area. Recording
// the current port and clearing the stale flag keeps the next update from rebuilding over it.
void SetClipCacheToRect(const Rect* rect) {
  if (!rect || !EnsureRegion()) return;
  RectRgn(gCache.region, rect);
  gCache.stale = false;
  gCache.port = GetQDThePort();
  ReadCacheRows();
}

void EnableClipCaching(bool on) {
  gCache.caching = on;
  if (on) gCache.stale = true;
}

void FillBitmapRectClipped(int32_t left, int32_t top, int32_t right, int32_t bottom) {
  GraphicsPort* port = GetQDThePort();
  if (port && gCache.caching && (gCache.stale || gCache.port != port)) Rebuild(port);
  if (!gCache.region || !gCache.valid) return;
  const FillPixelRectProc fill = GetPixelProcTable().fillRect;
  if (!fill) return;
  // A port that captures a region or records a polygon draws nothing.
  if (IsCapturingRegion(port) || IsRecordingPolygonOn(port)) return;
  const Rect b = gCache.rows.bounds;
  if (b.right <= left || b.left > right || b.bottom <= top || b.top > bottom) return;
  if (EmptyRect(&b)) return;
  left = std::max<int32_t>(left, b.left);
  top = std::max<int32_t>(top, b.top);
  // The arguments are inclusive while the region's bounds are half-open: with bounds 10 to 20, a
  // request for columns 5 to 30 becomes 10 to 19.
  right = std::min<int32_t>(right, b.right - 1);
  bottom = std::min<int32_t>(bottom, b.bottom - 1);
  if (right < left || bottom < top) return;
  const int16_t boundsTop = port ? port->PortBits.bounds.top : 0;
  const int16_t boundsLeft = port ? port->PortBits.bounds.left : 0;
  auto call = [&](int32_t l, int32_t t, int32_t r, int32_t bo) {
    fill(static_cast<int16_t>(l), static_cast<int16_t>(t), static_cast<int16_t>(r),
         static_cast<int16_t>(bo), static_cast<int16_t>(t + boundsTop), boundsLeft);
  };
  BeginPixelAccess(static_cast<int16_t>(left), static_cast<int16_t>(top), static_cast<int16_t>(right),
                   static_cast<int16_t>(bottom));
  while (top <= bottom) {
    PlaceBand(top);
    const int32_t bandEnd = std::min<int32_t>(bottom, gCache.bandBottom - 1);
    const int16_t* s = gCache.bandState.data();
    // The common case of one span holding the whole width needs a single call and no clipping.
    if (s[0] != kRowEnd && s[0] <= left && right < s[1]) {
      call(left, top, right, bandEnd);
    } else {
      for (; *s != kRowEnd; s += 2) {
        // Spans run from left to right, so the first one starting past the right edge ends the
        // search.
        if (s[0] > right) break;
        if (s[1] <= left) continue;
        call(std::max<int32_t>(s[0], left), top, std::min<int32_t>(s[1] - 1, right), bandEnd);
        if (s[1] - 1 >= right) break;
      }
    }
    top = bandEnd + 1;
  }
  EndPixelAccess();
}
