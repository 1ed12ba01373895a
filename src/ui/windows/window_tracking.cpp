// Hit testing and the loops that follow the mouse: FindWindow, TrackBox,
// window drags, DragGrayRgn and the mouse-down dispatch.
#include <cstdlib>

#include "foundation/host/window_services.h"
#include "foundation/time/time_services.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/geometry.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_events.h"
#include "platform/platform_windows.h"
#include "ui/events/event_host.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/dialogs/dialog_manager.h"
#include "ui/windows/native_window.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

// One tick. The wait only sleeps: the loops take the native events one at
// a time themselves, so a move and the release are never read together.
void WaitOneTick() { PlatformWaitForEvent(16667); }

// A loop that moves a window under the pointer asks the display where the
// pointer is: the events' points are relative to windows that move.
Point GlobalMouse() {
  Point where{0, 0};
  int32_t x = 0, y = 0;
  if (PlatformGetGlobalPointer(&x, &y)) {
    const int32_t u = UiScale();
    where.h = static_cast<int16_t>(x * 100 / u);
    where.v = static_cast<int16_t>(y * 100 / u);
    return where;
  }
  if (auto hook = EventHost().MousePosition) hook(&where);
  else GetMouse(&where);  // the platform's pointer: global coordinates
  return where;
}

// The tracking loops pump native events themselves: nothing else runs
// while they wait for the release.
bool ButtonStillDown() {
  PumpNativeEvents();
  return Button() != 0;
}

int32_t HitPart(WindowRecord* window, Point where) {
  if (!window || !window->windowDefProc) return wNoHit;
  const int32_t packed = static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(where.v)) << 16) |
                                              static_cast<uint16_t>(where.h));
  return window->windowDefProc(window->procID, window, wHit, packed);
}

int32_t Pack(int16_t v, int16_t h) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(v)) << 16) | static_cast<uint16_t>(h));
}

}  // namespace

int16_t FindWindow(Point where, WindowRecord** window) {
  if (window) *window = nullptr;
  Rect bar{};
  GetMenuBarRect(&bar);
  if (PtInRectHV(where.h, where.v, &bar)) return inMenuBar;
  for (WindowRecord* w = WindowList; w; w = w->nextWindow) {
    if (!w->visible) continue;
    const int32_t hit = HitPart(w, where);
    if (hit >= wInContent && hit <= wInProxyIcon) {
      if (window) *window = w;
      return static_cast<int16_t>(hit + 2);
    }
  }
  return inDesk;
}

bool TrackBox(WindowRecord* window, Point, int16_t part) {
  if (!window) return false;
  if (window->frameFlags & kFrameSkipNextTrack) {
    window->frameFlags &= static_cast<uint8_t>(~kFrameSkipNextTrack);
    return true;
  }
  ScopedPort saved(&window->port);
  const int32_t pressedDrawing = part >= inGoAway && part <= 10 ? part - 2 : 0;
  if (!ButtonStillDown()) {
    window->frameFlags &= static_cast<uint8_t>(~kFramePartPressed);
    return false;
  }
  bool inside = false;
  do {
    WindowRecord* under = nullptr;
    const int16_t found = FindWindow(GlobalMouse(), &under);
    const bool now = under == window && found == part;
    if (now != inside) {
      inside = now;
      window->frameFlags ^= kFramePartPressed;
      window->windowDefProc(window->procID, window, wDraw, (window->frameFlags & kFramePartPressed) ? pressedDrawing : 0);
    }
    WaitOneTick();
  } while (ButtonStillDown());
  // The release may have moved the mouse: the last position decides.
  WindowRecord* under = nullptr;
  inside = FindWindow(GlobalMouse(), &under) == part && under == window;
  if (window->frameFlags & kFramePartPressed) {
    window->frameFlags &= static_cast<uint8_t>(~kFramePartPressed);
    window->windowDefProc(window->procID, window, wDraw, 0);
  }
  return inside;
}

bool TrackGoAway(WindowRecord* window, Point where) { return TrackBox(window, where, inGoAway); }

int16_t TrackWindowDrag(WindowRecord* window, Point start, const Rect* limit) {
  if (!window) return 0;
  Rect bounds{};
  if (limit) bounds = *limit;
  else GetScreensUnion(&bounds);
  // The layer has no menu bar of its own on this platform (height 0).
  if (bounds.top == 0) bounds.top = static_cast<int16_t>(bounds.top + window->port.StructureInsets[0]);
  SetWindowDragFlag();
  Rect content{};
  GetWindowContentRect(window, &content);
  Point last = start;
  bool movedAtAll = false;
  while (ButtonStillDown()) {
    const Point now = GlobalMouse();

    if (now.h != last.h || now.v != last.v) {
      OffsetRect(&content, static_cast<int16_t>(now.h - last.h), static_cast<int16_t>(now.v - last.v));
      if (content.top < bounds.top) OffsetRect(&content, 0, static_cast<int16_t>(bounds.top - content.top));
      last = now;
      movedAtAll = true;
      SetWindowBounds(window, nullptr, &content, false, false, false, false);
    }
    WaitOneTick();
  }
  // Where the button was released counts too.
  const Point released = GlobalMouse();
  if (released.h != last.h || released.v != last.v) {
    OffsetRect(&content, static_cast<int16_t>(released.h - last.h), static_cast<int16_t>(released.v - last.v));
    if (content.top < bounds.top) OffsetRect(&content, 0, static_cast<int16_t>(bounds.top - content.top));
    movedAtAll = true;
    SetWindowBounds(window, nullptr, &content, false, false, false, false);
  }
  // The release may come before a throttled move reached the native
  // window: the last position is set once more, unthrottled.
  ClearWindowDragFlag();
  if (window->nativeWindow) {
    const int16_t* in = window->port.StructureInsets;
    SetNativeWindowFrame(window, window->nativeWindow, static_cast<int16_t>(content.left - in[1]),
                         static_cast<int16_t>(content.top - in[0]),
                         static_cast<int16_t>(content.right - content.left + in[1] + in[3]),
                         static_cast<int16_t>(content.bottom - content.top + in[0] + in[2]), nullptr, true, false,
                         false, nullptr);
  }
  UpdateWindowPositionFromNative(window);
  if (movedAtAll && (window->attributes & kWindowZoomed)) {
    window->attributes &= ~kWindowZoomed;
    if (window->windowDefProc) window->windowDefProc(window->procID, window, wDraw, 0);
  }
  return 1;
}

void DragWindow(WindowRecord* window, Point start, const Rect* limit) { TrackWindowDrag(window, start, limit); }

int32_t DragGrayRgn(RegionHandle region, Point start, const Rect* limit, const Rect* slop, int16_t axis,
                    void (*action)()) {
  if (!region) return static_cast<int32_t>(0x80008000u);
  Rect outline{};
  CopyRegionBounds(region, &outline);
  PenState savedPen{};
  GetPenState(&savedPen);
  PenNormal();
  PenMode(10);  // XOR of a pattern
  PenPatGray();
  ForeColor(33);
  bool drawn = false;
  Rect shown = outline;
  auto toggle = [&](const Rect& r) { FrameRect(&r); };
  Point p = start;
  uint32_t lastAction = TickCount();
  bool inside = true;
  while (ButtonStillDown()) {
    Point now = GlobalMouse();
    if (axis == 1) now.v = start.v;
    if (axis == 2) now.h = start.h;
    inside = !slop || PtInRectHV(now.h, now.v, slop);
    if (!inside) {
      if (drawn) toggle(shown);
      drawn = false;
    } else {
      if (limit) {
        if (now.h < limit->left) now.h = limit->left;
        if (now.h >= limit->right) now.h = static_cast<int16_t>(limit->right - 1);
        if (now.v < limit->top) now.v = limit->top;
        if (now.v >= limit->bottom) now.v = static_cast<int16_t>(limit->bottom - 1);
      }
      if (!drawn || now.h != p.h || now.v != p.v) {
        if (drawn) toggle(shown);
        shown = outline;
        OffsetRect(&shown, static_cast<int16_t>(now.h - start.h), static_cast<int16_t>(now.v - start.v));
        toggle(shown);
        drawn = true;
        p = now;
      } else if (action && TickCount() - lastAction >= 5) {
        action();
        lastAction = TickCount();
      }
    }
    WaitOneTick();
  }
  if (drawn) toggle(shown);
  SetPenState(&savedPen);
  if (!inside) return static_cast<int32_t>(0x80008000u);
  return Pack(static_cast<int16_t>(p.v - start.v), static_cast<int16_t>(p.h - start.h));
}

void HandleWindowMouseDown(const EventRecord* event, WindowRecord* window) {
  if (!event || !window) return;
  switch (HitPart(window, event->where)) {
    case wInGoAway:
      TrackGoAway(window, event->where);
      (void)GetWRefCon(window);
      break;
    case wInDrag:
      DragWindow(window, event->where, nullptr);
      break;
    case wInContent:
      if (FrontWindow() != window) ActivateWindow(window);
      oxel_gere_dialogue(event, window);
      break;
    default:
      break;
  }
}

// Content clicks in windows of the dialog kind go to DialogSelect (and to
// the application's hooks when it set them); other windows are simply not
// dialogs, and no alert is raised for them.
int16_t oxel_gere_dialogue(const EventRecord* event, WindowRecord* window) {
  DialogRecord* dialog = AsDialog(window);
  if (!event || !dialog) return 0;
  const bool marked = dialog->applicationMark == kApplicationDialogMark;
  if (marked && dialog->eventHook && dialog->eventHook(dialog, event, 0)) return 1;
  DialogRecord* hit = nullptr;
  int16_t item = 0;
  if (DialogSelect(event, &hit, &item) && item > 0 && marked && dialog->itemHitHook) dialog->itemHitHook(dialog, item);
  return 1;
}
