/*
 * Limits drawing to the stale part of a window during its update, and adds or removes stale area.
 * A registry ties each window to its port: Begin and End find the entry by window, the Valid and
 * Inval calls by the current port. VisRgn is local and the window's regions are global, so local
 * regions are shifted to global before they are combined. Begin keeps the old VisRgn in one
 * process-wide copy, which End puts back.
 */
#include "graphics/regions/window_update.h"

#include <algorithm>
#include <vector>

#include "graphics/regions/clip_cache.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"

namespace {

struct Registered {
  WindowRecord* window;
  WindowUpdateRegions regions;
};
std::vector<Registered> gWindows;
RegionHandle gSavedVisRgn = nullptr;  // SavedVisRgn
WindowRecord* gUpdating = nullptr;

// Local to global for the window's port.
int16_t ToGlobalH(const GraphicsPort* p) { return static_cast<int16_t>(p->ScreenPosition.h - p->PortBits.bounds.left); }
// With ScreenPosition.v 100 and bounds.top 20 the offset is 80: local 20, the bitmap's top,
// becomes global 100.
int16_t ToGlobalV(const GraphicsPort* p) { return static_cast<int16_t>(p->ScreenPosition.v - p->PortBits.bounds.top); }

// The answer points into gWindows, so it holds only until the next register or forget.
const Registered* Find(const WindowRecord* window) {
  for (const Registered& r : gWindows)
    if (r.window == window) return &r;
  return nullptr;
}

const Registered* CurrentWindow() {
  GraphicsPort* port = GetQDThePort();
  for (const Registered& r : gWindows)
    if (r.regions.port == port) return &r;
  return nullptr;
}

}  // namespace

void RegisterWindowRecord(WindowRecord* window, const WindowUpdateRegions& regions) {
  if (!window || !regions.port || !regions.contentRgn || !regions.updateRgn || Find(window)) return;
  gWindows.push_back(Registered{window, regions});
}

void ForgetWindowRecord(WindowRecord* window) {
  gWindows.erase(std::remove_if(gWindows.begin(), gWindows.end(), [window](const Registered& r) { return r.window == window; }),
                 gWindows.end());
  // The saved copy is dropped without being put back. If gUpdating stayed set, every later Begin
  // would return early.
  if (gUpdating == window) {
    DisposeRgn(gSavedVisRgn);
    gSavedVisRgn = nullptr;
    gUpdating = nullptr;
  }
}

WindowRecord* WindowOfPort(GraphicsPort* port) {
  for (const Registered& r : gWindows)
    if (r.regions.port == port) return r.window;
  return nullptr;
}

void BeginWindowUpdate(WindowRecord* window) {
  const Registered* w = Find(window);
  if (!w || gUpdating) return;
  GraphicsPort* p = w->regions.port;
  RegionHandle updateRgn = *w->regions.updateRgn;
  gSavedVisRgn = NewRgn();
  // gUpdating is still null here and the update region untouched, so the matching End does
  // nothing.
  if (!gSavedVisRgn) return;
  CopyRgn(p->VisRgn, gSavedVisRgn);
  gUpdating = window;
  const int16_t dh = ToGlobalH(p), dv = ToGlobalV(p);
  OffsetRgn(p->VisRgn, dh, dv);
  // With dh 80, a visible span 0 to 100 is now 80 to 180; an update span 150 to 200 leaves 150 to
  // 180, which the shift back makes 70 to 100.
  if (!SectRgn(p->VisRgn, updateRgn, p->VisRgn)) SetEmptyRgn(p->VisRgn);
  // Emptied only after the intersection has used it; what is invalidated while drawing then counts
  // for the next update.
  SetEmptyRgn(updateRgn);
  OffsetRgn(p->VisRgn, static_cast<int16_t>(-dh), static_cast<int16_t>(-dv));
  InvalidateClipCache();
}

void EndWindowUpdate(WindowRecord* window) {
  const Registered* w = Find(window);
  if (!w || window != gUpdating) return;
  ScopedPort previous(w->regions.port);
  CopyRgn(gSavedVisRgn, w->regions.port->VisRgn);
  DisposeRgn(gSavedVisRgn);
  gSavedVisRgn = nullptr;
  gUpdating = nullptr;
  InvalidateClipCache();
}

void ValidPortRgn(RegionHandle region) {
  const Registered* w = CurrentWindow();
  if (!w || !region) return;
  RegionHandle global = NewRgn();
  if (!global) return;
  CopyRgn(region, global);
  OffsetRgn(global, ToGlobalH(w->regions.port), ToGlobalV(w->regions.port));
  DiffRgn(*w->regions.updateRgn, global, *w->regions.updateRgn);
  DisposeRgn(global);
}

void ValidPortRect(const Rect* rect) {
  if (!rect) return;
  RegionHandle r = NewRgn();
  if (!r) return;
  RectRgn(r, rect);
  ValidPortRgn(r);
  DisposeRgn(r);
}

void InvalPortRgn(RegionHandle region) {
  const Registered* w = CurrentWindow();
  if (!w || !region) return;
  GraphicsPort* p = w->regions.port;
  RegionHandle added = NewRgn(), visible = NewRgn();
  if (!added || !visible) {
    DisposeRgn(added);
    DisposeRgn(visible);
    return;
  }
  CopyRgn(region, added);
  OffsetRgn(added, ToGlobalH(p), ToGlobalV(p));
  SectRgn(added, *w->regions.contentRgn, added);
  // The visible region is shifted as a copy, so the port's own VisRgn stays local.
  CopyRgn(p->VisRgn, visible);
  OffsetRgn(visible, ToGlobalH(p), ToGlobalV(p));
  SectRgn(added, visible, added);
  UnionRgn(*w->regions.updateRgn, added, *w->regions.updateRgn);
  DisposeRgn(added);
  DisposeRgn(visible);
}

void InvalPortRect(const Rect* rect) {
  if (!rect || !CurrentWindow()) return;
  RegionHandle r = NewRgn();
  if (!r) return;
  RectRgn(r, rect);
  InvalPortRgn(r);
  DisposeRgn(r);
}
