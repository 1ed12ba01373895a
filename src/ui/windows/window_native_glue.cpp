// The native window steps that need the window manager: a window's native
// window, minimising, and showing and hiding.
#include <cstdio>

#include "graphics/pixels/offscreen.h"
#include "ui/windows/native_window.h"
#include "ui/windows/window_manager.h"

namespace {

void RedrawFrame(WindowRecord* window) {
  if (window->windowDefProc) window->windowDefProc(window->procID, window, wDraw, 0);
}

// InvalWindowRect takes no window, so this window's port has to be current while it runs; the
// scoped port gives the caller's port back on return.
void InvalidateAll(WindowRecord* window) {
  ScopedPort saved(&window->port);
  InvalWindowRect(&window->port.PortRect);
}

}  // namespace

// The frame is built outward from the global content rectangle. The insets are read in the order
// top, left, bottom, right: a content top of 100 with a top inset of 20 gives a structure top of
// 80, while bottom and right insets are added.
void CreateNativeWindowForWindow(WindowRecord* window, const Rect* content, WindowRecord* behind, int16_t) {
  if (!window || !content) return;
  const int16_t* in = window->port.StructureInsets;
  const Rect structure{static_cast<int16_t>(content->top - in[0]), static_cast<int16_t>(content->left - in[1]),
                       static_cast<int16_t>(content->bottom + in[2]), static_cast<int16_t>(content->right + in[3])};
  window->nativeWindow = CreateNativeWindow(structure.left, structure.top, structure.right, structure.bottom, window);
  if (!window->nativeWindow) return;  // the layer keeps working without screen output
  SystemDependantSetWindowClass(window, window->windowClass);
  SetNativeWindowTransparency(window->nativeWindow, window->transparency);
  Rect global = *content;
  // forceMove is set, while notification and the placing of drawers are both off.
  SetWindowBounds(window, nullptr, &global, false, false, true, false);
  SetNativeWindowTitle(window->nativeWindow, window->title);
  UpdateNativeWindowShadow(window);
  if (behind && behind != kFrontmost) BringNativeWindowToFront(window->nativeWindow, 0);
  // Ordering front comes last, once class, transparency, bounds, title and shadow are set, so the
  // window does not appear half prepared.
  if (window->visible) OrderNativeWindowFront(window->nativeWindow, window);
}

void SetWindowMinimized(WindowRecord* window, bool minimized) {
  if (!window) return;
  if (minimized) {
    // The attribute tells a minimised window from one hidden on purpose;
    // OxelCheckCoherenceMiniaturise relies on it. The visible byte is cleared before FrontWindow
    // is asked, so that this window no longer counts as shown when the next one to activate is
    // picked.
    window->attributes |= kWindowMinimized;
    window->visible = 0;
    if (WindowRecord* next = FrontWindow()) ActivateWindow(next);
  } else {
    window->attributes &= ~kWindowMinimized;
    window->visible = 1;
    ActivateWindow(window);
    InvalidateAll(window);
    RedrawFrame(window);
  }
}

// Only windows that the layer marked minimised are checked: a window hidden
// on purpose has no native window to restore.
void OxelCheckCoherenceMiniaturise() {
  std::fprintf(stderr, "OxelCheckCoherenceMiniaturise\n");
  for (WindowRecord* w = WindowList; w; w = w->nextWindow) {
    // A window is restored only when the record says minimised and hidden but its native window
    // says otherwise; the steps below are then those of SetWindowMinimized with false.
    if (w->visible || !(w->attributes & kWindowMinimized) || !w->nativeWindow) continue;
    if (IsNativeWindowMinimized(w->nativeWindow)) continue;
    std::fprintf(stderr, "OxelCheckCoherenceMiniaturise : incoherence trouvee\n");
    w->attributes &= ~kWindowMinimized;
    w->visible = 1;
    ActivateWindow(w);
    InvalidateAll(w);
    RedrawFrame(w);
  }
}

void MyWindowDelegate::windowDidMiniaturize(OxelCocoaWindow* native) {
  if (native && native->OxelWindowOwner) SetWindowMinimized(native->OxelWindowOwner, true);
}

void MyWindowDelegate::windowDidDeminiaturize(OxelCocoaWindow* native) {
  if (native && native->OxelWindowOwner) SetWindowMinimized(native->OxelWindowOwner, false);
  // The window just restored is visible again and the check passes over it; this call catches
  // other windows whose record still says minimised.
  OxelCheckCoherenceMiniaturise();
}

void MyWindowDelegate::windowDidChangeScreen(OxelCocoaWindow*) {}

// A window without a native window (none could be made) is marked directly.
void NativeWindowMinimizeChanged(WindowRecord* window, bool minimized) {
  if (!window) return;
  OxelCocoaWindow* native = window->nativeWindow;
  if (!native) {
    SetWindowMinimized(window, minimized);
    return;
  }
  // Going through the delegate gives a request from the layer the same path as a native
  // notification, including the check of the other windows after a restore.
  if (minimized) native->delegate.windowDidMiniaturize(native);
  else native->delegate.windowDidDeminiaturize(native);
}

// Animations are not run on this platform (kind 0 for every class).
void AnimateShowHide(WindowRecord* window, bool show) {
  if (!window) return;
  window->animating = 0;
  // The port needs its pixel buffer before the frame is drawn into it, and the frame is drawn
  // before the native window is ordered front.
  EnsurePortBuffer(&window->port);
  RedrawFrame(window);
  if (show) OrderNativeWindowFront(window->nativeWindow, window);
  else OrderNativeWindowOut(window->nativeWindow);
}

void ShowGrowOutline(WindowRecord*, const Rect*) {}
