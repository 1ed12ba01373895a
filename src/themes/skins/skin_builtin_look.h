// The built-in look of a framed element whose pieces the theme lacks: bevels,
// frames and title bands in greys, drawn on the frame rectangle in the
// current drawing state.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "themes/skins/skin_elements.h"

void DrawBuiltInElementFrame(const Rect& frame, int16_t element, uint32_t state, uint16_t adornment,
                             const SkinFrameMargins& margins);
