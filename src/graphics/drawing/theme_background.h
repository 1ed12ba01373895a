// The theme backgrounds the drawing code asks for: the theme layer's brushes
// once it is installed (GraphicsHostProcs::SetThemeBrush), else the plain
// window backgrounds of the light and dark appearance.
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
// Makes the brush the current port's background: the theme's brush (a
// pixel pattern or colour; -1 black, -2 white), or without a theme layer the
// brush's colour with a white back pattern. The depth and colour flag count
// only without a theme layer.
void SetThemeBackground(int16_t brush, int16_t depth, bool colour);
// Brush 1 for the current port's depth and colour.
void SetDialogThemeBackground();

// The classic colour constant of the window background in the current
// appearance: 33 (black) in the dark appearance, else 30 (white).
int16_t GetAppearanceColorIndex();
