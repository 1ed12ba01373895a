/*
 * Draws a part of a world into the current port: the part is cut out at the source's pixel
 * resolution, and the port blit scales it to the destination rectangle.
 */
#include <algorithm>

#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/screens.h"
#include "pictures/gworld_image.h"
#include "pictures/gworld_raster.h"
#include "pictures/port_blit.h"

void CopyGWorldScaled(GWorldPtr source, const Rect* sourceRect, const Rect* destinationRect,
                      bool blend) {
  GraphicsPort* port = GetQDThePort();
  if (!source || !sourceRect || !destinationRect || !port) return;
  Rect meet;
  // Both meetings are only tests for nothing to draw; meet is not used again.
  if (!SectRect(destinationRect, &port->PortRect, &meet) || !SectRect(sourceRect, &source->PortRect, &meet))
    return;
  // The part of the source inside the rectangle, in source pixels; what lies
  // outside the source is transparent black.
  const int32_t s = GetPortPixelScale(source);
  const Image whole = ReadImage(source);
  Image cut = MakeImage((sourceRect->right - sourceRect->left) * s, (sourceRect->bottom - sourceRect->top) * s, true);
  cut.Fill(Rgba{0, 0, 0, 0});
  // Mode 1 copies colour and alpha; a left of 10 at scale 2 shifts the source by -20.
  BlendImages(whole, &cut, -sourceRect->left * s, -sourceRect->top * s, 1);
  const bool composite = blend && GWorldHasAlpha(source) && port->GWorldAlphaFlag != 0;
  DrawImageInCurrentPort(cut, 0, 0, cut.width, cut.height, *destinationRect,
                         composite ? BlitMode::kBlend : BlitMode::kCopy);
}
