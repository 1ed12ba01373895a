/*
 * Builds a menu image through the installed procedures: the icon is made first, to prove that it
 * exists and to measure it, and the renderer then works from the id alone.
 */
#include "foundation/resources/color_icon_image.h"

#include "foundation/resources/resource_file.h"

InstalledTable<ColorIconProcs>& ColorIconTable() {
  static InstalledTable<ColorIconProcs> table;
  return table;
}

void* MakeColorIconImage(int16_t iconId, const Rect* rect) {
  const ColorIconProcs& procs = InstalledColorIconProcs();
  if (!procs.GetColorIcon || !procs.RenderIconWithAlpha) return nullptr;
  void* icon = procs.GetColorIcon(iconId);
  if (!icon) return nullptr;
  Rect bounds{};
  if (rect) {
    bounds = *rect;
  } else if (procs.ColorIconBounds) {
    const Rect own = procs.ColorIconBounds(icon);
    bounds = Rect{0, 0, static_cast<int16_t>(own.bottom - own.top), static_cast<int16_t>(own.right - own.left)};
  }
  if (procs.DisposeColorIcon) procs.DisposeColorIcon(icon);
  void* image = procs.RenderIconWithAlpha(iconId, &bounds);
  if (!rect) {
    // Release the icon's resource data without loading it just for that.
    const bool load = GetResLoad();
    // With loading off, GetResource gives the handle already loaded or an empty one; either is
    // released, after the caller's switch is back.
    SetResLoad(false);
    Handle data = GetResource(MakeTag("cicn"), iconId);
    SetResLoad(load);
    if (data) ReleaseResource(data);
  }
  return image;
}
