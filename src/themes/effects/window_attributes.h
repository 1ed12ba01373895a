// Window attributes of the current theme by window class: the opening and
// closing effects with their durations, the transparency and fade level
// ('ttra'), the shadow ('tsha'), and the menu flash count. The window
// manager applies them (ui/windows/window_attributes.h). Main thread only.
#pragma once
#include <cstdint>

#include "themes/loading/theme_setup.h"

// Window effects.
enum : int32_t {
  kWindowEffectNone = 0,
  kWindowEffectFromTop = 1,
  kWindowEffectFromLeft = 2,
  kWindowEffectFromBottom = 4,
  kWindowEffectFromRight = 5,
  kWindowEffectFromBottomRight = 6,
  kWindowEffectFade = 7,
};

// The class's item, else the theme's item -1, else the built-in values of
// the class. An item of another size than the record's counts as absent.
void GetWindowClassEffects(int32_t windowClass, WindowClassEffects* out);
// The same order of items; 16 zero bytes when the theme has neither (class
// 1 is the menu bar).
void GetWindowClassShadow(int32_t windowClass, WindowClassShadow* out);
// How many times a chosen menu item flashes: 'tval' 7 (NBFLASHESMENU), 0
// without it.
int32_t GetThemeMenuFlashCount();
