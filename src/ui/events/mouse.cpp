/*
 * Keeps the layer's mouse point and the state of a cursor hidden until the mouse moves. Position
 * reads go through a replaceable hook, and the default hook is also where an obscured cursor comes
 * back. Button reads pump native events first, so polling loops see fresh input.
 */
#include "ui/events/mouse.h"

#include "graphics/graphics_port.h"
#include "platform/platform_cursors.h"
#include "platform/platform_input.h"
#include "ui/events/cursors.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"

namespace {

Point gMouse{0, 0};
MousePositionHook gHook = nullptr;
bool gObscured = false;
Point gObscuredAt{0, 0};
uint16_t gHideCount = 0;  // nothing in this program raises it

bool SamePoint(Point a, Point b) { return a.h == b.h && a.v == b.v; }

}  // namespace

void DefaultMousePositionHook(Point* where) {
  if (where) *where = gMouse;
  // The cursor returns on the first read that finds the point changed, not at the movement itself.
  // A replacement hook has to call this one to keep that behaviour.
  if (gObscured && !SamePoint(gMouse, gObscuredAt)) {
    if (gHideCount == 0) PlatformShowNativeCursor(true);
    gObscured = false;
  }
}

void SetMousePositionHook(MousePositionHook hook) { gHook = hook; }

MousePositionHook GetMousePositionHook() { return gHook ? gHook : DefaultMousePositionHook; }

Point GetLayerMousePoint() { return gMouse; }

void SetLayerMousePoint(Point where) {
  gMouse = where;
  // The foundation's own readers (the clock's button waits) see the same point.
  PlatformSetMouseState(PlatformMouseButton(), where.h, where.v);
}

void SetMousePosition(Point where, bool moveRealPointer) {
  SetLayerMousePoint(where);
  if (moveRealPointer) MoveRealPointer(where);
}

void MoveRealPointer(Point) {}

int16_t LayerButton() {
  PumpNativeEvents();
  return static_cast<int16_t>(GetMouseButtonState() & 3);
}

bool StillDown() {
  if (LayerButton() == 0) return false;
  EventRecord event{};
  // Mask 0x0004 selects mouse-up events. EventAvail leaves a found one queued, so a release
  // followed by a new press still answers false.
  return !EventAvail(0x0004, &event);
}

void LayerGetMouse(Point* where) {
  if (!where) return;
  GetMousePositionHook()(where);
  GlobalToLocal(where);
}

void ObscureCursor() {
  // A repeated call keeps the first recorded point, against which movement is measured.
  if (gObscured) return;
  gObscuredAt = gMouse;
  if (gHideCount == 0) PlatformShowNativeCursor(false);
  gObscured = true;
}

void ShowCursor() {
  if (gHideCount == 0) return;
  if (--gHideCount == 0) {
    PlatformShowNativeCursor(true);
    ReapplyLastCursor();
  }
}

bool IsCursorObscured() { return gObscured; }

void SystemEventHook(EventRecord*) {}

int16_t ShortcutModifiersAllowed(MenuRecord*) { return 1; }

void ResetMouseForTesting() {
  gMouse = Point{0, 0};
  gHook = nullptr;
  gObscured = false;
  gObscuredAt = Point{0, 0};
  gHideCount = 0;
  PlatformShowNativeCursor(true);
}
