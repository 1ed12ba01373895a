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

struct PlatformSurface;

// A native image: premultiplied pixels of its own with a drawing surface
// over them, released with PlatformImageRelease.
struct PlatformImage;
PlatformSurface* PlatformImageSurface(const PlatformImage* image);
void PlatformImageRelease(PlatformImage* image);

// The image of the file at `path` (any format the image library reads, at
// most 64 MiB, 4096 pixels a side); null, with a line on standard error,
// when the file cannot be read or decoded.
PlatformImage* OxelLoadImage(const char* path);
// A copy of the context's pixels as an image; null for a null context or
// when memory fails.
PlatformImage* CGBitmapContextCreateImage(const PlatformSurface* context);
