// The five dirty rectangles of a window port and their copy to the native
// windows after every native event.
#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_manager.h"

namespace {

constexpr int kDirtySlots = 5;

Rect& Slot(GraphicsPort& port, int i) { return i == 0 ? port.DirtyRect : port.DirtyRects[i - 1]; }

// The whole buffer of the port, in buffer units: the frame included.
Rect BufferRect(const GraphicsPort& port) {
  const int32_t s = port.PortBits.pixelScale > 0 ? port.PortBits.pixelScale : 1;
  return Rect{0, 0, SaturateToInt16(port.BufferHeight / s), SaturateToInt16(port.BufferWidth / s)};
}

}  // namespace

void InitWindowManager() {
  InstallScreenHost();
  SetLiveResizeHook(nullptr);  // the empty hook: it is always present
}

// The port itself says it is a window's (NewLayerWindow sets DirtySlots), so
// the graphics core's drawing applies the five-slot rule without asking here.
// A window's buffer made anew holds nothing the screen shows yet.
void EnableWindowTransparency(GraphicsPort* port) {
  if (!port || !port->DirtySlots) return;
  for (int i = 1; i < kDirtySlots; ++i) Slot(*port, i) = Rect{0, 0, 0, 0};
  port->DirtyRect = BufferRect(*port);
}

void AddWindowDirtyRect(WindowRecord* window, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  if (window) AddPortDirtySlotRect(&window->port, left, top, right, bottom);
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
