// Colour icon images for the native menus: a 'cicn' icon drawn into an
// offscreen image with per-pixel transparency. The pictures layer, above the
// foundation, builds icons and images and installs these procedures; with
// none installed there are no icon images and menus show none.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct ColorIconProcs {
  // The ColorIcon built from 'cicn' iconId (through GetResource), or null.
  void* (*GetColorIcon)(int16_t iconId);
  void (*DisposeColorIcon)(void* icon);
  Rect (*ColorIconBounds)(const void* icon);
  // Renders PlotIconByID of the icon, enabled, on white and on black and
  // returns the offscreen image with the alpha derived from both; the
  // current port is restored.
  void* (*RenderIconWithAlpha)(int16_t iconId, const Rect* rect);
};

void InstallColorIconProcs(const ColorIconProcs& procs);  // an empty table uninstalls
const ColorIconProcs& InstalledColorIconProcs();

// Null when no colour icon of that id can be built; otherwise the image of
// the rectangle, or of the icon's own size at 0,0 when rect is null (the
// 'cicn' data is then released).
void* MakeColorIconImage(int16_t iconId, const Rect* rect);
