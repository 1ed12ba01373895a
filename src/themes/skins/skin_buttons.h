// Skin-drawn buttons and boxes: push, bevel and pop-up buttons as framed
// elements, check boxes and radio buttons as glyphs with their shade
// layers, edit-text and list-box frames, the focus ring and the pop-up
// arrow, and the geometry of buttons (label and content rectangles,
// margins, the arrow's strip). The appearance calls use these while the
// theme is not drawn by hand; what the theme lacks falls back to the
// built-in look and the layer's pictures. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "themes/appearance.h"

void OxelDrawThemeButton(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info,
                         const ThemeButtonDrawInfo* previousInfo, ThemeEraseProc eraseProc,
                         ThemeButtonDrawProc labelProc, void* userData);
void DrawSkinEditTextFrame(const Rect* rect, uint32_t state);
void DrawSkinListBoxFrame(const Rect* rect, uint32_t state);
// The focus ring around a rectangle (its shades, the element 1002).
void DrawSkinFocusRing(const Rect* rect);
// The orientation and size are not used: the glyph is scaled into `rect`.
void DrawSkinPopupArrow(const Rect* rect, int16_t orientation, int16_t size, uint32_t state, ThemeEraseProc eraseProc,
                        void* eraseData);
// The arrow's strip at the right of a pop-up button's rectangle.
void GetSkinPopupArrowRect(const Rect* buttonRect, uint32_t state, Rect* out);
// The label rectangle; the focus ring is drawn around it.
void GetSkinButtonLabelRect(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out);
// The bounds outset by the button's margins.
void GetSkinButtonContentRect(const Rect* bounds, int16_t kind, const ThemeButtonDrawInfo* info, Rect* out);
// How far a button reaches outside its bounds (a Rect-shaped record: top,
// left, bottom, right), the default button's ring included.
void GetSkinButtonMargins(int16_t kind, uint32_t state, uint16_t adornment, Rect* out);
// The check box and radio button glyph's width and height for a kind.
void GetSkinGlyphSize(int16_t kind, int16_t* width, int16_t* height);
// The text-effect kind and state a button's label takes ('ttxe' id
// kind << 8 | state).
int16_t GetSkinButtonEffectKind(int16_t kind);
int16_t GetSkinButtonEffectState(const ThemeButtonDrawInfo* info);
