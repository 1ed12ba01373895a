// Colour icon images for the native menus: a 'cicn' icon drawn into an
// offscreen image with per-pixel transparency. The pictures layer, above the
// foundation, builds icons and images and installs these procedures; with
// none installed there are no icon images and menus show none.
#pragma once
#include <cstdint>

#include "foundation/installed_table.h"
#include "foundation/types.h"

// Filled by the pictures layer (InitPicturesLayer).
struct ColorIconProcs {
  // The ColorIcon built from 'cicn' iconId (through GetResource), or null.
  void* (*GetColorIcon)(int16_t iconId) = nullptr;
  void (*DisposeColorIcon)(void* icon) = nullptr;
  Rect (*ColorIconBounds)(const void* icon) = nullptr;
  // Renders PlotIconByID of the icon, enabled, on white and on black and
  // returns the offscreen image with the alpha derived from both; the
  // current port is restored.
  void* (*RenderIconWithAlpha)(int16_t iconId, const Rect* rect) = nullptr;
};

InstalledTable<ColorIconProcs>& ColorIconTable();
inline void InstallColorIconProcs(const ColorIconProcs& procs) { ColorIconTable().Install(procs); }
inline void UninstallColorIconProcs() { ColorIconTable().Uninstall(); }
inline const ColorIconProcs& InstalledColorIconProcs() { return ColorIconTable().Get(); }

// Tests put in a fake and put the old table back afterwards.
class ScopedColorIconProcs : public InstalledTable<ColorIconProcs>::Scoped {
 public:
  explicit ScopedColorIconProcs(const ColorIconProcs& fake) : Scoped(ColorIconTable(), fake) {}
};

// Null when no colour icon of that id can be built; otherwise the image of
// the rectangle, or of the icon's own size at 0,0 when rect is null (the
// 'cicn' data is then released).
void* MakeColorIconImage(int16_t iconId, const Rect* rect);
