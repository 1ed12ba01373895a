// Drawing a straight RGBA image into the current port, scaled, through its
// clip: the least of the bit transfers this layer needs of the port.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "pictures/gworld_raster.h"

enum class BlitMode {
  kCopy,         // opaque copy: the image's alpha is not used
  kTransparent,  // pixels equal to the port's background colour are left out
  kBlend,        // composited over the port by the image's alpha
  kAlphaKey,     // pixels of alpha 0 left out, the others copied, unfiltered
};

// sourceLeft..sourceBottom in image pixels; the destination in port units.
// Nothing is drawn into a port without 32-bit pixels.
void DrawImageInCurrentPort(const Image& image, int32_t sourceLeft, int32_t sourceTop,
                            int32_t sourceRight, int32_t sourceBottom, const Rect& destination,
                            BlitMode mode);
