// Images decoded by the desktop's image library (gdk-pixbuf): whatever
// formats it reads (PNG, JPEG, GIF, TIFF, BMP, ...). Outside bytes: the size
// is checked before the pixels are decoded.
#pragma once
#include <cstddef>
#include <cstdint>

// The first image of the bytes as a new block of width x height straight
// (not premultiplied) R, G, B, A bytes, freed with PlatformFreePixels; null
// when no decoder knows the bytes, or the image is larger than maxSide on a
// side or maxPixels in all.
uint8_t* PlatformDecodeImage(const uint8_t* bytes, size_t size, int32_t maxSide, int64_t maxPixels,
                             int32_t* width, int32_t* height);

// The desktop's icon file for the alert kinds: 0 stop, 1 note, 2 caution
// (the icon theme's dialog icons); null for any other kind or a missing file.
const char* PlatformAlertIconPath(int32_t kind);
