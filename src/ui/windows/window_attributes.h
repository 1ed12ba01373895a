// A window's theme attributes: transparency, fade level, the theme's
// opening and closing effects and its shadow, as its class and the current
// theme give them (themes/effects/window_attributes.h). Main thread only.
#pragma once
#include <cstdint>

struct WindowRecord;

// Transparency in thousandths (0 opaque .. 1000 invisible, clamped): the
// native window's alpha becomes (1000 - transparency) / 1000; a port of
// fewer than 24 bits keeps 0 in the record. The whole buffer is copied to
// the native window again.
void SetWindowAlpha(WindowRecord* window, int32_t transparency);
void SetWindowFadeLevel(WindowRecord* window, int16_t level);
// Off: the window opens and closes with the native animation, not the
// theme's effects.
void SetWindowUsesThemeEffects(WindowRecord* window, bool flag);

// The class's attributes from the current theme: transparency, fade level
// and shadow; with `effects`, the opening and closing effects and their
// durations and the class's background brush too (what SetWindowClass
// applies; a theme change applies the rest).
void ApplyWindowClassAttributes(WindowRecord* window, bool effects);
