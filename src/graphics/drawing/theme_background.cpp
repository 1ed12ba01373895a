/*
 * Sets the current port's background for a theme brush. An installed SetThemeBrush hook takes over
 * entirely; otherwise ThemeBrushColor picks a plain colour from the brush, the depth and the dark
 * mode state, and it becomes the back colour.
 */
#include "graphics/drawing/theme_background.h"

#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "platform/platform_surface.h"

// The appearance's plain window backgrounds, for the colour of a brush and
// for ports drawn while no theme layer is installed.
RGBColor ThemeBrushColor(int16_t brush, int16_t depth, bool colour) {
  constexpr RGBColor kWhite{0xFFFF, 0xFFFF, 0xFFFF};
  if (!colour || depth <= 2) return kWhite;
  switch (brush) {
    case kThemeBrushDialogBackground:
    case kThemeBrushAlertBackground:
    case kThemeBrushModelessDialogBackground:
      return IsDarkModeActive() ? RGBColor{0x3232, 0x3232, 0x3232} : RGBColor{0xECEC, 0xECEC, 0xECEC};
    default:
      return kWhite;
  }
}

void SetThemeBackground(int16_t brush, int16_t depth, bool colour) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  if (auto set = GraphicsHost().SetThemeBrush) {
    set(brush);
    return;
  }
  const RGBColor c = ThemeBrushColor(brush, depth, colour);
  RGBBackColor(&c);
  // A leftover back pattern would show in later erases; white leaves just the back colour.
  BackPatWhite();
}

void SetDialogThemeBackground() {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  // A depth of 2 counts as colour here, but ThemeBrushColor still answers white for it.
  SetThemeBackground(kThemeBrushDialogBackground, static_cast<int16_t>(port->PixelDepth), port->PixelDepth > 1);
}

int16_t GetAppearanceColorIndex() { return PlatformIsDarkAppearance() ? 33 : 30; }
