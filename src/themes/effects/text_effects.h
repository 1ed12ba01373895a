// Theme text effects: a caption drawn once per layer of a 'ttxe' item, each
// copy in the layer's colour, moved by its offset and clipped to the moved
// rectangle, so that a theme can give captions shadows or an embossed look.
// Main thread only.
#pragma once
#include <cstdint>

#include "themes/appearance.h"
#include "themes/loading/theme_setup.h"

// What the caption is; each kind has its own drawing procedure and extra
// arguments.
enum : int16_t {
  kEffectVectorTabTitle = 1000,     // ThemeTabTitleDrawProc: a (style), b (direction), user data
  kEffectVectorButtonLabel = 1001,  // ThemeButtonDrawProc: button kind, draw info, user data
  kEffectVectorWindowTitle = 1002,  // WindowTitleDrawingProc: user data
  kEffectVectorMenuTitle = 1003,    // MenuTitleDrawingProc: user data
  kEffectVectorMenuItem = 1004,     // MenuItemDrawingProc: user data
  kEffectVectorStaticText = 1005,   // StaticTextEffectDrawProc: justification, user data
};

// Effect elements of the 'ttxe' ids (element << 8 | state).
enum : int32_t {
  kTextEffectPushButton = 0,
  kTextEffectCheckBox = 1,
  kTextEffectRadioButton = 2,
  kTextEffectPopupButton = 5,
  kTextEffectStaticText = 127,
  kTextEffectTab = 1000,
  kTextEffectWindowTitle = 1002,
  kTextEffectMenuTitle = 1003,
  kTextEffectMenuItem = 1004,
};

using StaticTextEffectDrawProc = void (*)(const Rect* bounds, int16_t justification, int16_t depth,
                                          bool colorDevice, void* userData);

// One overload per drawing procedure; the vector kind must be one the
// procedure draws (1002 to 1004 share theirs). Draws nothing without an
// effect, a procedure or a rectangle (-50); an unknown or mismatched kind
// is reported once (-50). Layers draw in their stored order, the last on
// top; the current port's clip region is restored afterwards, the fore
// colour is the last layer's.
int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, ThemeTabTitleDrawProc proc,
                           const Rect* rect, int32_t a, int32_t b, void* userData);
int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, ThemeButtonDrawProc proc,
                           const Rect* rect, int32_t buttonKind, const ThemeButtonDrawInfo* info,
                           void* userData);
int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, WindowTitleDrawingProc proc,
                           const Rect* rect, void* userData);
int16_t OxelDrawEffectText(const ThemeTextEffect* effect, int16_t kind, StaticTextEffectDrawProc proc,
                           const Rect* rect, int16_t justification, void* userData);

// UTF-8 text wrapped in `bounds` (justification 0 left, 1 centred, other
// values right) through the effect: a static text's caption (kind 1005).
void DrawStaticTextEffectBox(const ThemeTextEffect* effect, const char* utf8, const Rect* bounds,
                             int16_t justification);

// The current theme's 'ttxe' item (element << 8 | state): true when it has
// one, its layer count then bounded to 0..5.
bool GetThemeTextEffect(int32_t element, int32_t state, ThemeTextEffect* out);
