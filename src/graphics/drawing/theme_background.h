// The theme backgrounds the drawing code asks for. The theme engine comes
// later; until then the brushes are the plain window backgrounds of the
// light and dark appearance.
#pragma once
#include <cstdint>

// Theme brushes the callers use.
enum ThemeBrush : int16_t {
  kThemeBrushDialogBackground = 1,
  kThemeBrushAlertBackground = 3,
  kThemeBrushModelessDialogBackground = 5,
};

// The back colour of `brush` at `depth` (white for monochrome depths, for a
// port without colour and for an unknown brush).
struct RGBColor;
RGBColor ThemeBrushColor(int16_t brush, int16_t depth, bool colour);
// Sets the current port's back colour (and a white back pattern) from the
// brush.
void SetThemeBackground(int16_t brush, int16_t depth, bool colour);
// Brush 1 for the current port's depth and colour.
void SetDialogThemeBackground();

// The classic colour constant of the window background in the current
// appearance: 33 (black) in the dark appearance, else 30 (white).
int16_t GetAppearanceColorIndex();
