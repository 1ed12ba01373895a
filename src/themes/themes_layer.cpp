// The themes layer's start-up: its answers in the graphics core's theme
// slots, beside the picture layer's.
#include <cstdint>

#include "graphics/graphics_host.h"
#include "pictures/pictures_init.h"
#include "themes/appearance.h"
#include "themes/skins/skin_pieces.h"
#include "themes/theme_manager.h"

namespace {

int16_t GetThemeFontSlot(int16_t kind, char* name, int32_t nameSize, int16_t* size, uint8_t* style) {
  return GetThemeFont(kind, 0, name, nameSize, size, style);
}

int16_t GetThemeValueSlot(int16_t id, int32_t* value) { return GetThemeValue(id, value); }

}  // namespace

void InitThemesLayer() {
  if (GraphicsHostTable().IsInstalled()) return;
  GraphicsHostProcs procs = PicturesGraphicsHostProcs();
  procs.GetThemeFont = GetThemeFontSlot;
  procs.GetThemeValue = GetThemeValueSlot;
  procs.IsThemeDrawnByHand = IsThemeDrawnByHand;
  procs.SetThemeBrush = SetThemeBrush;
  InstallGraphicsHostProcs(procs);
}
