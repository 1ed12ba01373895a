// Icons ('ICON' one-bit icons and 'cicn' colour icons) and images decoded by
// the desktop's image library.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/pixels/offscreen.h"

Handle GetIconResource(int16_t id);
// The 32 x 32 one-bit icon scaled to the rectangle: set bits in the
// foreground colour, the rest left as it was. A null or short handle draws
// nothing.
void PlotIcon(const Rect* destination, Handle icon);
// Entry `index` (from 0) of a 'SICN' small icon list (32 bytes an entry,
// 16 x 16 one-bit) with its top left at `where`: set bits in the foreground
// colour, or at half its strength over the background when not enabled. An
// entry past the list's end draws nothing.
void PlotSmallIcon(Handle iconList, int16_t index, Point where, bool enabled);

// A colour icon built from a 'cicn' resource ('AwI1'): the header below,
// then the mask data inverted (0 bits show the icon), the one-bit icon data
// and the pixel data. Every size is checked against the resource.
struct ColorIconHeader {
  Rect pixelBounds;
  uint16_t pixelRowBytes;
  uint16_t pixelSize;      // 1, 2, 4 or 8
  Rect maskBounds;
  uint16_t maskRowBytes;
  Rect iconBounds;
  uint16_t iconRowBytes;
  Handle colorTable;  // 'Aci1': seed, flags, highest index, then entries (value, r, g, b), native order
  Handle sizes;       // 'Aci2': the three data sizes (mask, icon, pixels), 32-bit each
};
using ColorIconHandle = Handle;

ColorIconHandle GetColorIcon(int16_t id);
// The same from the bytes of a 'cicn' resource; null when they are damaged.
ColorIconHandle ColorIconFromData(const void* data, int32_t size);
void DisposeColorIcon(ColorIconHandle icon);
Rect ColorIconBounds(ColorIconHandle icon);
// The colour image through the mask, scaled to the rectangle.
void PlotColorIcon(const Rect* destination, ColorIconHandle icon, int16_t mode);
// The same in black on white, the port's colours put back afterwards.
void PlotCIcon(const Rect* destination, ColorIconHandle icon);

// The icon rendered on black and on white, with the alpha that the two give.
GWorldPtr RenderColorIconWithAlpha(int16_t id, const Rect* rect);

// Images of any format the desktop's decoder reads.
struct SystemImage {
  int32_t width;
  int32_t height;
  uint8_t* rgba;  // straight R, G, B, A
};
SystemImage* CGCreateImage(Handle image);
void ReleaseSystemImage(SystemImage* image);
// A new 32-bit world with alpha of the image, or null (with a line on
// standard output).
GWorldPtr QuartzConvertImageToOffscreen(Handle image);
GWorldPtr ImageHandleToGWorld(Handle image);
