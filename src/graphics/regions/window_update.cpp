#include "graphics/regions/window_update.h"

#include <algorithm>
#include <vector>

#include "graphics/regions/clip_cache.h"
#include "graphics/geometry.h"
#include "graphics/regions/region.h"

namespace {

std::vector<WindowRecord*> gWindows;
RegionHandle gSavedVisRgn = nullptr;  // SavedVisRgn
WindowRecord* gUpdating = nullptr;

// Local to global for the window's port.
int16_t ToGlobalH(const GraphicsPort* p) { return static_cast<int16_t>(p->PortRect.left - p->PortBits.bounds.left); }
int16_t ToGlobalV(const GraphicsPort* p) { return static_cast<int16_t>(p->PortRect.top - p->PortBits.bounds.top); }

WindowRecord* CurrentWindow() { return WindowOfPort(GetQDThePort()); }

}  // namespace

void RegisterWindowRecord(WindowRecord* window) {
  if (window && !WindowOfPort(&window->port)) gWindows.push_back(window);
}

void ForgetWindowRecord(WindowRecord* window) {
  gWindows.erase(std::remove(gWindows.begin(), gWindows.end(), window), gWindows.end());
  if (gUpdating == window) {
    DisposeRgn(gSavedVisRgn);
    gSavedVisRgn = nullptr;
    gUpdating = nullptr;
  }
}

WindowRecord* WindowOfPort(GraphicsPort* port) {
  for (WindowRecord* w : gWindows)
    if (&w->port == port) return w;
  return nullptr;
}

void BeginWindowUpdate(WindowRecord* window) {
  if (!window || gUpdating || !WindowOfPort(&window->port)) return;
  GraphicsPort* p = &window->port;
  gSavedVisRgn = NewRgn();
  if (!gSavedVisRgn) return;
  CopyRgn(p->VisRgn, gSavedVisRgn);
  gUpdating = window;
  const int16_t dh = ToGlobalH(p), dv = ToGlobalV(p);
  OffsetRgn(p->VisRgn, dh, dv);
  if (!SectRgn(p->VisRgn, window->updateRgn, p->VisRgn)) SetEmptyRgn(p->VisRgn);
  SetEmptyRgn(window->updateRgn);
  OffsetRgn(p->VisRgn, static_cast<int16_t>(-dh), static_cast<int16_t>(-dv));
  InvalidateClipCache();
}

void EndWindowUpdate(WindowRecord* window) {
  if (!window || window != gUpdating) return;
  GraphicsPort* previous = GetQDThePort();
  SetPort(&window->port);
  CopyRgn(gSavedVisRgn, window->port.VisRgn);
  DisposeRgn(gSavedVisRgn);
  gSavedVisRgn = nullptr;
  gUpdating = nullptr;
  InvalidateClipCache();
  SetPort(previous);
}

void ValidPortRgn(RegionHandle region) {
  WindowRecord* w = CurrentWindow();
  if (!w || !region) return;
  RegionHandle global = NewRgn();
  CopyRgn(region, global);
  OffsetRgn(global, static_cast<int16_t>(-w->port.PortBits.bounds.left),
            static_cast<int16_t>(-w->port.PortBits.bounds.top));
  DiffRgn(w->updateRgn, global, w->updateRgn);
  DisposeRgn(global);
}

void ValidPortRect(const Rect* rect) {
  if (!rect) return;
  RegionHandle r = NewRgn();
  RectRgn(r, rect);
  ValidPortRgn(r);
  DisposeRgn(r);
}

void InvalPortRect(const Rect* rect) {
  WindowRecord* w = CurrentWindow();
  if (!w || !rect) return;
  GraphicsPort* p = &w->port;
  Rect g = *rect;
  OffsetRect(&g, static_cast<int16_t>(-p->PortBits.bounds.left), static_cast<int16_t>(-p->PortBits.bounds.top));
  RegionHandle added = NewRgn(), visible = NewRgn();
  RectRgn(added, &g);
  SectRgn(added, w->contentRgn, added);
  CopyRgn(p->VisRgn, visible);
  OffsetRgn(visible, ToGlobalH(p), ToGlobalV(p));
  SectRgn(added, visible, added);
  UnionRgn(w->updateRgn, added, w->updateRgn);
  DisposeRgn(added);
  DisposeRgn(visible);
}
