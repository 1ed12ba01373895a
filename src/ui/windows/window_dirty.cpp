// The five dirty rectangles of a window port and their copy to the native
// windows after every native event.
#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_manager.h"

namespace {

constexpr int kDirtySlots = 5;

Rect& Slot(GraphicsPort& port, int i) { return i == 0 ? port.DirtyRect : port.DirtyRects[i - 1]; }

int64_t Area(const Rect& r) {
  if (r.right <= r.left || r.bottom <= r.top) return 0;
  return int64_t{r.right - r.left} * (r.bottom - r.top);
}

bool IsWindowPort(const GraphicsPort* port) {
  for (WindowRecord* list : {WindowList, MenuWindowList})
    for (WindowRecord* w = list; w; w = w->nextWindow)
      if (&w->port == port) return true;
  return false;
}

// The drawing calls of the graphics core mark window ports through here.
bool MarkWindowPortDirty(GraphicsPort* port, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!IsWindowPort(port)) return false;
  AddWindowDirtyRect(GetWindowFromPort(port), left, top, right, bottom);
  return true;
}

// The whole buffer of the port, in buffer units: the frame included.
Rect BufferRect(const GraphicsPort& port) {
  const int32_t s = port.PortBits.pixelScale > 0 ? port.PortBits.pixelScale : 1;
  return Rect{0, 0, SaturateToInt16(port.BufferHeight / s), SaturateToInt16(port.BufferWidth / s)};
}

}  // namespace

void InstallWindowPortDirtyHook() { SetPortDirtyRectHook(MarkWindowPortDirty); }

void InitWindowManager() {
  InstallWindowPortDirtyHook();
  SetLiveResizeHook(nullptr);  // the empty hook: it is always present
}

void AddWindowDirtyRect(WindowRecord* window, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (!window || (left == 0 && top == 0 && right == 0 && bottom == 0)) return;
  GraphicsPort& port = window->port;
  Rect r{top, left, SaturateToInt16(int32_t{bottom} + 1), SaturateToInt16(int32_t{right} + 1)};
  // In the structure mode the port's coordinates already start at the frame.
  if (port.StructureMode == 0) OffsetRect(&r, port.StructureInsets[1], port.StructureInsets[0]);
  const int16_t* in = port.StructureInsets;
  const int32_t contentW = port.PortRect.right - port.PortRect.left - (port.StructureMode ? in[1] + in[3] : 0);
  const int32_t contentH = port.PortRect.bottom - port.PortRect.top - (port.StructureMode ? in[0] + in[2] : 0);
  const Rect area{0, 0, SaturateToInt16(contentH + in[0] + in[2]), SaturateToInt16(contentW + in[1] + in[3])};
  if (!SectRect(&r, &area, &r)) return;

  for (int i = 0; i < kDirtySlots; ++i) {
    Rect& slot = Slot(port, i);
    Rect meet{}, joined{};
    const bool empty = EmptyRect(&slot);
    UnionRect(&slot, &r, &joined);
    if (empty || SectRect(&slot, &r, &meet) || Area(joined) - Area(slot) - Area(r) < 100) {
      slot = empty ? r : joined;
      return;
    }
  }
  int best = 0;
  int64_t bestWaste = 0;
  for (int i = 0; i < kDirtySlots; ++i) {
    Rect joined{};
    UnionRect(&Slot(port, i), &r, &joined);
    int64_t waste = Area(joined) - Area(Slot(port, i)) - Area(r);
    if (i == 0 && waste > 999999) waste = 999999;
    if (i == 0 || waste < bestWaste) {
      best = i;
      bestWaste = waste;
    }
  }
  Rect& slot = Slot(port, best);
  UnionRect(&slot, &r, &slot);
}

bool FlushPortDirtyRects(GraphicsPort* port, OxelCocoaWindow* native) {
  if (!port) return false;
  bool any = false;
  const Rect whole = BufferRect(*port);
  for (int i = 0; i < kDirtySlots; ++i) {
    Rect& slot = Slot(*port, i);
    if (EmptyRect(&slot)) continue;
    any = true;
    Rect part{};
    if (native && SectRect(&slot, &whole, &part)) CopyPortRectToNativeWindow(native, port, &part);
    slot = Rect{0, 0, 0, 0};
  }
  if (any && native) FlushNativeWindow(native);
  return any;
}

void FlushWindowContents() {
  // Copying never makes new dirt; the bound only guards against a window
  // whose drawing hook marks itself again.
  for (int pass = 0; pass < 4; ++pass) {
    bool found = false;
    for (WindowRecord* w = MenuWindowList; w; w = w->nextWindow)
      if (w->port.BufferBase && !EmptyRect(&w->port.DirtyRect))
        found = FlushPortDirtyRects(&w->port, w->nativeWindow) || found;
    // The window furthest back first, so the front one is shown last.
    WindowRecord* order[512];
    int n = 0;
    for (WindowRecord* w = WindowList; w && n < 512; w = w->nextWindow)
      if (w->visible && w->port.BufferBase && !EmptyRect(&w->port.DirtyRect)) order[n++] = w;
    for (int i = n - 1; i >= 0; --i) found = FlushPortDirtyRects(&order[i]->port, order[i]->nativeWindow) || found;
    if (!found) return;
  }
}

void CopyAllWindowsToScreen() {
  for (WindowRecord* w = WindowList; w; w = w->nextWindow) {
    if (!w->nativeWindow || !w->port.BufferBase) continue;
    const Rect whole = BufferRect(w->port);
    CopyPortRectToNativeWindow(w->nativeWindow, &w->port, &whole);
    FlushNativeWindow(w->nativeWindow);
  }
}
