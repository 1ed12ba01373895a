#include "pictures/pictures_init.h"

#include "foundation/resources/color_icon_image.h"
#include "pictures/icons.h"

namespace {

void* GetColorIconSlot(int16_t id) { return GetColorIcon(id); }
void DisposeColorIconSlot(void* icon) { DisposeColorIcon(static_cast<ColorIconHandle>(icon)); }
Rect ColorIconBoundsSlot(const void* icon) {
  return ColorIconBounds(static_cast<ColorIconHandle>(const_cast<void*>(icon)));
}
void* RenderIconSlot(int16_t id, const Rect* rect) { return RenderColorIconWithAlpha(id, rect); }

}  // namespace

GraphicsHostProcs PicturesGraphicsHostProcs() {
  GraphicsHostProcs procs;
  procs.ImageHandleToGWorld = ImageHandleToGWorld;
  return procs;
}

void InitPicturesLayer() {
  if (!ColorIconTable().IsInstalled())
    InstallColorIconProcs({.GetColorIcon = GetColorIconSlot,
                           .DisposeColorIcon = DisposeColorIconSlot,
                           .ColorIconBounds = ColorIconBoundsSlot,
                           .RenderIconWithAlpha = RenderIconSlot});
  if (!GraphicsHostTable().IsInstalled()) InstallGraphicsHostProcs(PicturesGraphicsHostProcs());
}
