// The image cache: the small images drawn by number (marker icons, mode
// marks, button faces), read from folders of numbered PNG, BMP and PICT
// files ("Common" of the icons folder and the two image-set folders) and,
// for a number no file gave, from the colour icon resource of that number
// on its first draw. Each image is kept flattened with its pixel scale, so
// that "<n>x2" files serve double-resolution ports. Also: the soft shadows
// of the player's panels, indexed images, and one port copied shrunk into
// another. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "pictures/icons.h"

struct ImageCacheEntry {
  int16_t id;     // above 0
  int16_t scale;  // 1, or 2 for double resolution
  Rect bounds;    // logical units: pixels / scale
  int32_t kind;   // 0 colour icon resource, 1 PICT or FPCT, 2 BMP, 3 PNG
  Handle image;   // FlattenedGWorld, owned
};
using ImageCache = ImageCacheEntry**;

enum : int32_t { kCachedColorIcon = 0, kCachedPict = 1, kCachedBmp = 2, kCachedPng = 3 };

// "FPCT" files whole, PICT files past their 512-byte header, else the first
// 'PICT' resource of the path opened as a resource file; null for none.
Handle ReadPictFile(const char* path);

int32_t FindCachedImage(ImageCache cache, int16_t id, int16_t scale);
ImageCache SetImageCache(ImageCache cache);  // the previous one, not freed
ImageCache GetImageCache();
void FreeImageCache();
// Reads the folder's numbered images into the cache (a new one, tagged
// 'extr', when null is given and an image was read). loadOthers: numbers
// other than 129..132; load129: those four.
ImageCache LoadCommonImages(const char* folder, ImageCache cache, bool loadOthers, bool load129);
// "Common" of the icons folder, then the first set (which replaces Common's
// images), then the second set (for 129..132); never null.
ImageCache LoadImageSets(const char* first, const char* second);

// The application's two image-set folders (absolute, ending with "/"; empty
// for none), "Standard/" and "Contrast/" of the icons folder unless set.
struct ImageSetFolderPaths {
  char first[512];
  char second[512];
};
ImageSetFolderPaths& ImageSetFolders();
void ReloadImages();
// The start-up's step: the images drawn by number, read once.
void InitIconTables();

// fit 0: the image at its own size at the rectangle's top-left; else scaled
// into the rectangle. A number with no image paints the rectangle.
void DrawIcon(const Rect* rect, int16_t id, uint8_t fit, int16_t opacity, int16_t saturation);
void DrawIconFullSize(const Rect* rect, int16_t id, uint8_t fit);
void DrawIconEnabled(const Rect* rect, int16_t id, int16_t unused, uint8_t enabled);
void DrawIconAtOwnSize(int16_t id, int16_t h, int16_t v);
void DrawIcon32(int16_t id, int16_t h, int16_t v);

// width x height palette indexes (pixelBytes of them given) drawn into the
// destination; a palette colour of 254 or more in every channel is
// transparent. Nothing when the pixels are fewer than width x height.
void DrawIndexedImage(int16_t width, int16_t height, const uint8_t* palette, const uint8_t* pixels,
                      const Rect* destination, int32_t pixelBytes);
void DrawIndexedImageWithOpacity(int16_t width, int16_t height, const uint8_t* palette, const uint8_t* pixels,
                                 const Rect* destination, int16_t opacity, int32_t pixelBytes);
// A blurred black shadow of the 8-bit mask (maskBytes of it given) with its
// top-left at (left, top); nothing for a mask smaller than width x height.
void DrawMaskShadow(const uint8_t* mask, int16_t width, int16_t height, int16_t left, int16_t top, int16_t blur,
                    int16_t opacity, int32_t maskBytes);
void BuildIconMask(const Rect* rect, int16_t dx, int16_t dy, int16_t blur, int16_t opacity);
void DrawIconShadow(ColorIconHandle icon, int16_t left, int16_t top, int16_t blur, int16_t opacity, int16_t dx,
                    int16_t dy);
// The source's image into the rectangle, shrunk to fit and centred between
// grey bars (no bars with a clip); a source of no width or height draws
// nothing.
void DrawPortScaledIntoRect(GraphicsPort* source, const Rect* clip, GraphicsPort* destination, const Rect* rect);
