// Update regions of windows and the calls that limit drawing to what needs
// updating. The window record itself is the window layer's
// (ui/windows/window_record.h); it registers each window with its port and
// the places of its content and update regions (global coordinates). Only a
// port registered as a window is ever taken for one.
#pragma once
#include "graphics/graphics_port.h"

struct WindowRecord;

struct WindowUpdateRegions {
  GraphicsPort* port;
  RegionHandle* contentRgn;
  RegionHandle* updateRgn;
};

// The window layer registers each window it makes, and forgets it before
// disposing of it. A port's global position is its ScreenPosition less the
// top left of its bitmap bounds.
void RegisterWindowRecord(WindowRecord* window, const WindowUpdateRegions& regions);
void ForgetWindowRecord(WindowRecord* window);
// The window whose port this is, or null.
WindowRecord* WindowOfPort(GraphicsPort* port);

// One bracket at a time for the whole process: a second Begin before the
// End is ignored.
void BeginWindowUpdate(WindowRecord* window);
void EndWindowUpdate(WindowRecord* window);
// The current port's window: the region or rectangle (local coordinates)
// leaves, or joins, its update region.
void ValidPortRgn(RegionHandle region);
void ValidPortRect(const Rect* rect);
void InvalPortRect(const Rect* rect);
void InvalPortRgn(RegionHandle region);
