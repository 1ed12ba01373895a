// Start-up of the picture layer: it fills the graphics core's picture and
// image slots and the colour icon procedures of the foundation.
#pragma once
#include "graphics/graphics_host.h"

// The graphics core's upward slots that this layer fills; the theme layer
// adds its own before the table is installed.
GraphicsHostProcs PicturesGraphicsHostProcs();
// Installs the colour icon procedures, and the graphics slots when nobody
// has installed that table yet. Idempotent.
void InitPicturesLayer();
