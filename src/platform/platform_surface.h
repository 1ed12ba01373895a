// Image surfaces and 2D drawing over pixel blocks that the caller owns.
//
// Pixels are 32-bit premultiplied ARGB in native byte order (0xAARRGGBB as a
// 32-bit word: B, G, R, A in memory on little-endian machines). Code that
// addresses channels by byte uses kPixelByteA..kPixelByteB. Coordinates are
// device pixels, y down, origin at the top left; nothing here flips axes.
#pragma once
#include <cstddef>
#include <cstdint>

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
constexpr int kPixelByteB = 0, kPixelByteG = 1, kPixelByteR = 2, kPixelByteA = 3;
#else
constexpr int kPixelByteA = 0, kPixelByteR = 1, kPixelByteG = 2, kPixelByteB = 3;
#endif

// The largest surface side the drawing library accepts.
constexpr int32_t kPlatformMaxSurfaceSide = 32767;

struct PlatformSurface;

// A surface over `pixels` (rowBytes >= 4 x width, a multiple of 4); the block
// stays the caller's and must outlive the surface. Null when the sizes are
// out of range or the library refuses.
PlatformSurface* PlatformSurfaceCreate(uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t rowBytes);
void PlatformSurfaceRelease(PlatformSurface* surface);
uint8_t* PlatformSurfaceData(const PlatformSurface* surface);
int32_t PlatformSurfaceWidth(const PlatformSurface* surface);
int32_t PlatformSurfaceHeight(const PlatformSurface* surface);
int32_t PlatformSurfaceRowBytes(const PlatformSurface* surface);

// Direct pixel writes are bracketed so the library's caches stay right.
void PlatformSurfaceBeginDirect(PlatformSurface* surface);
void PlatformSurfaceEndDirect(PlatformSurface* surface);

struct PlatformRectI {  // device pixels, right and bottom exclusive
  int32_t left, top, right, bottom;
};
struct PlatformRectF {
  double left, top, right, bottom;
};

// A clip: the union of rectangles. rectCount < 0 means "no clip".
struct PlatformClip {
  const PlatformRectI* rects;
  int32_t rectCount;
};
constexpr PlatformClip kPlatformNoClip{nullptr, -1};

struct PlatformRGBA {  // 0..1, straight (not premultiplied)
  double red, green, blue, alpha;
};

enum class PlatformFilter { kNearest, kBilinear };

// Draws srcRect of `source` scaled into dstRect of `target`, clipped; the
// two may not be the same surface. alpha scales the source's opacity.
void PlatformDrawSurface(PlatformSurface* target, PlatformClip clip, PlatformSurface* source,
                         PlatformRectF srcRect, PlatformRectF dstRect, PlatformFilter filter,
                         double alpha);

// Paths of our own: moveTo/lineTo/curveTo/close verbs over device points.
enum class PlatformPathVerb : uint8_t { kMove, kLine, kCurve, kClose };
struct PlatformPath {
  const PlatformPathVerb* verbs;
  int32_t verbCount;
  const double* points;  // x, y pairs: one for move and line, three for curve, none for close
  int32_t pointCount;    // number of x, y pairs
};
enum class PlatformFillRule { kWinding, kEvenOdd };
enum class PlatformLineCap { kButt, kRound, kSquare };
enum class PlatformLineJoin { kMiter, kRound, kBevel };

// Transform applied to the path's points: x' = xx*x + xy*y + x0, y' = yx*x + yy*y + y0.
struct PlatformTransform {
  double xx, yx, xy, yy, x0, y0;
};
constexpr PlatformTransform kPlatformIdentity{1, 0, 0, 1, 0, 0};

void PlatformFillPath(PlatformSurface* target, const PlatformTransform& transform,
                      PlatformClip clip, const PlatformPath& path, PlatformFillRule rule,
                      PlatformRGBA color, bool antialias);

struct PlatformStrokeStyle {
  double width;
  PlatformLineCap cap;
  PlatformLineJoin join;
  double miterLimit;
};
void PlatformStrokePath(PlatformSurface* target, const PlatformTransform& transform,
                        PlatformClip clip, const PlatformPath& path,
                        const PlatformStrokeStyle& style, PlatformRGBA color, bool antialias);

// Drawing switches kept with a surface (every surface starts with all on);
// the drawing into it that follows takes them:
// - antialiasing: shapes and text are antialiased when both the "should" and
//   the "allows" switch are on (a shape's own request counts as its "should");
// - font smoothing: glyphs are drawn with grey levels when antialiasing and
//   both smoothing switches are on, else as whole pixels;
// - subpixel positioning: glyph metrics stay fractional while it is allowed,
//   else they are hinted to whole pixels;
// - subpixel quantizing: large glyphs are placed on the pixel grid (small ones
//   are always filled as outlines where the layout puts them); off, every
//   glyph is filled as an outline at its exact place.
void CGContextSetShouldAntialias(PlatformSurface* context, bool on);
void CGContextSetAllowsAntialiasing(PlatformSurface* context, bool on);
void CGContextSetShouldSmoothFonts(PlatformSurface* context, bool on);
void CGContextSetAllowsFontSmoothing(PlatformSurface* context, bool on);
void CGContextSetShouldSubpixelQuantizeFonts(PlatformSurface* context, bool on);
void CGContextSetAllowsFontSubpixelPositioning(PlatformSurface* context, bool on);

// PNG files of a 32-bit pixel block (tests and tools; not the program's codec).
bool PlatformWritePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t rowBytes);
// Reads a PNG into a new block of width x height x 4 bytes (rowBytes 4 x width),
// freed with PlatformFreePixels; null when the file cannot be read.
uint8_t* PlatformReadPng(const char* path, int32_t* width, int32_t* height);
// The same from PNG bytes in memory.
uint8_t* PlatformDecodePng(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height);
void PlatformFreePixels(uint8_t* pixels);

// The desktop's dark appearance (GTK_THEME ending in ":dark", or the GTK
// settings' prefer-dark switch). Headless runs answer false.
bool PlatformIsDarkAppearance();

// A print target: a PDF file whose pages every drawing call above accepts
// as a target (in points, y down). The file is written page by page and
// finished by PlatformPdfEnd; null when it cannot be created.
PlatformSurface* PlatformPdfBegin(const char* path, double widthPoints, double heightPoints);
// Ends the current page and starts the next.
void PlatformPdfNextPage(PlatformSurface* pdf);
// Finishes the file (the last page included) and frees the target; false
// when writing failed.
bool PlatformPdfEnd(PlatformSurface* pdf);
