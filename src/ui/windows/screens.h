// The layer's view of the screens, main screen first, in layer units
// (native pixels x 100 / U, U the UI scale percent), and the questions
// window placement asks of them. The list itself is the graphics core's
// (ScreenDeviceList in graphics/pixels/screens.h, built from the
// platform's displays); the layer keeps none of its own. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct OxelCocoaWindow;
struct ScreenDevice;

// A screen of the list; it lasts until the list is rebuilt.
using ScreenHandle = const ScreenDevice*;
// The layer's record of one screen: its place in the list (0-based) and its
// bounds in layer units (the device's pixels x 100 / UI scale percent).
struct ScreenRecord {
  int16_t index;
  Rect bounds;  // top, left, bottom, right
};
// Index -1 and empty bounds for a screen that is not in the list.
ScreenRecord GetScreenRecord(ScreenHandle screen);
// 0-based position in the list, -1 for none.
int16_t ScreenIndex(ScreenHandle screen);
// In layer units; all zero for none.
Rect ScreenBounds(ScreenHandle screen);

// Builds the list when forced or when there is none; true when a list exists.
bool SystemDependantInitScreens(bool force);
void RebuildScreenList();
// True when the desktop's screens differ from the list (count or bounds).
bool ScreensChanged();

ScreenHandle GetDeviceList();
ScreenHandle GetMainDevice();
ScreenHandle GetNextDevice(ScreenHandle device);
// The first screen whose bounds meet the rectangle, or null.
ScreenHandle FindScreenForRect(const Rect* rect);

// bottom - top of the first screen containing the point (meeting the
// rectangle); 0 when none.
int16_t GetScreenHeightAtPoint(int16_t h, int16_t v);
int16_t GetScreenHeightForRect(const Rect* rect);
// Of the native window's screen, or of the main screen for none; 0 without screens.
int16_t GetScreenHeightForWindow(OxelCocoaWindow* native);

// The main screen's usable area; all zero without a main screen.
void GetMainScreenVisibleRect(Rect* out);
// Keeps the rectangle inside the screens' union and the visible area of its
// screen (the main screen when it meets none); answers that area's bottom.
int16_t ConstrainRectToScreen(Rect* rect);
// The visible area of the screen ConstrainRectToScreen takes for rect.
void GetVisibleRectOfScreenForRect(const Rect* rect, Rect* out);
// Moves the rectangle onto the visible area of its screen (the main screen
// when it meets none), shrinking it to that area but never below minimum on
// either side.
void FitRectToScreens(Rect* rect, int16_t minimum);
// The QuickDraw screen bounds become the main screen's visible area; answers 1.
int16_t SetScreenBitsFromMainScreen(int16_t mode);
// The layer's own menu bar: empty (0, 0, 22, 0), the menu bar is drawn elsewhere.
void GetMenuBarRect(Rect* out);
// The union of the screens' bounds (empty without screens).
void GetScreensUnion(Rect* out);

// Empties the list (tests, and the layer's end); the next query builds it again.
void DisposeScreenList();
