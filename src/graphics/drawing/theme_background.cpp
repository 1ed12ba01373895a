#include "graphics/drawing/theme_background.h"

#include "graphics/colors/colors.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "platform/platform_surface.h"

// FIXME: the brushes come from the current theme's brush items once the
// theme engine exists (themes issue); until then they are the appearance's
// plain window backgrounds.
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
  const RGBColor c = ThemeBrushColor(brush, depth, colour);
  RGBBackColor(&c);
  BackPatWhite();
}

void SetDialogThemeBackground() {
  GraphicsPort* port = GetQDThePort();
  if (!port) return;
  SetThemeBackground(kThemeBrushDialogBackground, static_cast<int16_t>(port->PixelDepth), port->PixelDepth > 1);
}

int16_t GetAppearanceColorIndex() { return PlatformIsDarkAppearance() ? 33 : 30; }
