// Update regions of windows: the least of the window layer's window record
// (its port first, then the content and update regions in global
// coordinates) and the calls that limit drawing to what needs updating.
// Only a port registered as a window is ever taken for one.
#pragma once
#include "graphics/graphics_port.h"

struct WindowRecord {
  GraphicsPort port;
  RegionHandle contentRgn;
  RegionHandle updateRgn;
};

// The window layer registers each window it makes, and forgets it before
// disposing of it.
void RegisterWindowRecord(WindowRecord* window);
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
