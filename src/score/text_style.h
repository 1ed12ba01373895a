// The score model's text style is the layer's (font, face, size, colour).
#pragma once
#include "foundation/text/text_style.h"
