// The mouse as the classic calls see it: the layer mouse point, the button,
// the mouse-position hook, cursor hiding, and two hooks other managers call.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct EventRecord;
struct MenuRecord;

// Writes the global mouse point.
using MousePositionHook = void (*)(Point* where);
void DefaultMousePositionHook(Point* where);
void SetMousePositionHook(MousePositionHook hook);  // null: the default
MousePositionHook GetMousePositionHook();

// The layer mouse point in global coordinates; the pump writes it.
Point GetLayerMousePoint();
// What the pump writes after every native event.
void SetLayerMousePoint(Point where);
// Sets the layer mouse point; moveRealPointer asks MoveRealPointer too.
void SetMousePosition(Point where, bool moveRealPointer);
// The platform hook that would move the real pointer: nothing on this platform.
void MoveRealPointer(Point where);

// Button of the layer: pumps one native event, then answers the button state
// (0 up, 1 primary, 2 secondary, 3 both). StillDown: a button is down and no
// mouse-up is queued. GetMouse: the mouse point in the current port's local
// coordinates. The foundation's Button and GetMouse answer these once the
// layer has installed them.
int16_t LayerButton();
bool StillDown();
void LayerGetMouse(Point* where);

// Hides the cursor until the mouse moves.
void ObscureCursor();
void ShowCursor();
bool IsCursorObscured();

// Hooks that do nothing here.
void SystemEventHook(EventRecord* event);
int16_t ShortcutModifiersAllowed(MenuRecord* menu);

// Tests: the mouse point, the hook and the obscured state back to their start.
void ResetMouseForTesting();
