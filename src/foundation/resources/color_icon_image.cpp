#include "foundation/resources/color_icon_image.h"

#include "foundation/resources/resource_file.h"

namespace {
ColorIconProcs gProcs{};
}

void InstallColorIconProcs(const ColorIconProcs& procs) { gProcs = procs; }
const ColorIconProcs& InstalledColorIconProcs() { return gProcs; }

void* MakeColorIconImage(int16_t iconId, const Rect* rect) {
  if (!gProcs.GetColorIcon || !gProcs.RenderIconWithAlpha) return nullptr;
  void* icon = gProcs.GetColorIcon(iconId);
  if (!icon) return nullptr;
  Rect bounds{};
  if (rect) {
    bounds = *rect;
  } else if (gProcs.ColorIconBounds) {
    const Rect own = gProcs.ColorIconBounds(icon);
    bounds = Rect{0, 0, static_cast<int16_t>(own.bottom - own.top), static_cast<int16_t>(own.right - own.left)};
  }
  if (gProcs.DisposeColorIcon) gProcs.DisposeColorIcon(icon);
  void* image = gProcs.RenderIconWithAlpha(iconId, &bounds);
  if (!rect) {
    const bool load = GetResLoad();
    // Release the icon's resource data without loading it just for that.
    SetResLoad(false);
    Handle data = GetResource(MakeTag("cicn"), iconId);
    SetResLoad(load);
    if (data) ReleaseResource(data);
  }
  return image;
}
