// The built-in look: what the skin calls draw while the current theme has
// no pieces (an empty theme collection): bevelled frames and buttons in
// greys, the layer's 'PICT' glyphs where it has them. Arguments as the
// appearance calls take them.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "themes/appearance.h"

// The layer's check box or radio button picture for the value (mixed shows
// the unticked one), or a drawn stand-in; a pressed button framed. Nothing
// for an inactive one.
void BuiltInDrawGlyph(int16_t kind, uint16_t value, uint32_t state, const Rect* glyph);
void BuiltInDrawPopupArrow(const Rect* bounds, uint32_t state);
// A framed element around a content rectangle (content coordinates).
void BuiltInDrawElement(const Rect* rect, int16_t element, uint32_t state, uint16_t adornment);
void BuiltInDrawFocusRect(const Rect* rect, bool hasFocus);
