/*
 * Wraps caller-owned pixel blocks and PDF pages as cairo targets, and moves 32-bit pixels to and
 * from PNG. Each drawing call opens a short-lived cairo context through PlatformBeginDrawing, sets
 * its own state, draws and destroys the context, so no clip, colour or line setting passes from
 * one call to the next. Both PNG readers check the size in the header before DecodePng lets cairo
 * decode, then hand back a malloc'ed block. The dark-appearance query stands apart and only reads
 * the environment and a GTK settings file.
 */
#include "platform/platform_surface.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// Owns its cairo surface but merely borrows pixels. A PDF target uses the same struct with pixels
// null and rowBytes 0, so code that wants direct access has to check the data pointer first.
struct PlatformSurface {
  cairo_surface_t* surface;
  uint8_t* pixels;
  int32_t width, height, rowBytes;
};

namespace {

// Applies a clip to a fresh context; false when nothing can be drawn.
bool ApplyClip(cairo_t* cr, PlatformClip clip) {
  // A negative count means unclipped, while a count of zero or a null list is an empty clip: false
  // then lets the caller skip the drawing altogether.
  if (clip.rectCount < 0) return true;
  if (clip.rectCount == 0 || clip.rects == nullptr) return false;
  cairo_new_path(cr);
  for (int32_t i = 0; i < clip.rectCount; ++i) {
    const PlatformRectI& r = clip.rects[i];
    // Empty or inverted rectangles add nothing. If none is left, cairo clips to an empty path and
    // later drawing leaves no mark, although the result is still true.
    if (r.right > r.left && r.bottom > r.top)
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  // The rectangles all run in the same direction, so under the winding rule overlaps stay inside
  // the union; even-odd would punch holes where two of them overlap.
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  return true;
}

// Replaces the context's current path with the given one, its points mapped through t. p counts x,
// y pairs rather than doubles, so pair p sits at points[2 * p] and points[2 * p + 1].
void AddPath(cairo_t* cr, const PlatformTransform& t, const PlatformPath& path) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
  // Save and restore cover the matrix but not the path. The transform thus shapes the points
  // alone, and a later stroke keeps its pen unscaled: with xx = yy = 2, a line of width 1 is still
  // 1 wide.
  cairo_save(cr);
  cairo_transform(cr, &m);
  cairo_new_path(cr);
  int32_t p = 0;
  for (int32_t i = 0; i < path.verbCount; ++i) {
    switch (path.verbs[i]) {
      case PlatformPathVerb::kMove:
        // This break leaves the switch, not the loop: a verb short of points is skipped without
        // using up any. With 2 pairs and the verbs move, curve, line, the move takes pair 0, the
        // curve would need pairs 1 to 3 and is passed over, and the line takes pair 1.
        if (p + 1 > path.pointCount) break;
        cairo_move_to(cr, path.points[2 * p], path.points[2 * p + 1]);
        p += 1;
        break;
      case PlatformPathVerb::kLine:
        if (p + 1 > path.pointCount) break;
        cairo_line_to(cr, path.points[2 * p], path.points[2 * p + 1]);
        p += 1;
        break;
      case PlatformPathVerb::kCurve:
        if (p + 3 > path.pointCount) break;
        cairo_curve_to(cr, path.points[2 * p], path.points[2 * p + 1], path.points[2 * p + 2],
                       path.points[2 * p + 3], path.points[2 * p + 4], path.points[2 * p + 5]);
        p += 3;
        break;
      case PlatformPathVerb::kClose:
        cairo_close_path(cr);
        break;
    }
  }
  cairo_restore(cr);  // the path keeps the transformed points
}

}  // namespace

PlatformSurface* PlatformSurfaceCreate(uint8_t* pixels, int32_t width, int32_t height,
                                       int32_t rowBytes) {
  // The side limits are tested before 4 * width is computed, which keeps the product at 131068 or
  // less, well within an int32_t.
  if (pixels == nullptr || width < 1 || height < 1 || width > kPlatformMaxSurfaceSide ||
      height > kPlatformMaxSurfaceSide || rowBytes < 4 * width || rowBytes % 4 != 0)
    return nullptr;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, rowBytes);
  // cairo reports failure through the status of a non-null object, so even a failed surface goes
  // to destroy.
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* out = static_cast<PlatformSurface*>(std::malloc(sizeof(PlatformSurface)));
  if (!out) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  *out = PlatformSurface{s, pixels, width, height, rowBytes};
  return out;
}

void PlatformSurfaceRelease(PlatformSurface* surface) {
  if (!surface) return;
  // Finishing first makes cairo let go of the pixel block even if something else still holds a
  // reference to the surface; the caller may free the block after this returns.
  cairo_surface_finish(surface->surface);
  cairo_surface_destroy(surface->surface);
  std::free(surface);
}

// The four getters accept a null surface and answer null or 0.
uint8_t* PlatformSurfaceData(const PlatformSurface* s) { return s ? s->pixels : nullptr; }
int32_t PlatformSurfaceWidth(const PlatformSurface* s) { return s ? s->width : 0; }
int32_t PlatformSurfaceHeight(const PlatformSurface* s) { return s ? s->height : 0; }
int32_t PlatformSurfaceRowBytes(const PlatformSurface* s) { return s ? s->rowBytes : 0; }

void PlatformSurfaceBeginDirect(PlatformSurface* s) {
  // Completes cairo's pending drawing, so that the caller reads and changes up-to-date pixels.
  if (s) cairo_surface_flush(s->surface);
}
void PlatformSurfaceEndDirect(PlatformSurface* s) {
  // Tells cairo that the pixels changed behind its back; without it, later drawing could use stale
  // cached copies.
  if (s) cairo_surface_mark_dirty(s->surface);
}

// Shared by the text drawing in platform_fonts.cpp.
cairo_t* PlatformBeginDrawing(PlatformSurface* target, PlatformClip clip) {
  if (!target) return nullptr;
  cairo_t* cr = cairo_create(target->surface);
  // Null covers both a cairo error and an empty clip, so callers simply return. A context that is
  // returned belongs to the caller, who must destroy it.
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || !ApplyClip(cr, clip)) {
    cairo_destroy(cr);
    return nullptr;
  }
  return cr;
}

void PlatformDrawSurface(PlatformSurface* target, PlatformClip clip, PlatformSurface* source,
                         PlatformRectF src, PlatformRectF dst, PlatformFilter filter,
                         double alpha) {
  // A surface is not drawn onto itself, as reading and writing the same pixels could mix old and
  // new ones.
  if (!target || !source || target == source) return;
  const double sw = src.right - src.left, sh = src.bottom - src.top;
  const double dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  // The destination is clipped before the matrix changes, while coordinates are still the target's
  // own. It intersects the caller's clip and also bounds the paint below, which would otherwise
  // cover everything the clip allows.
  cairo_rectangle(cr, dst.left, dst.top, dw, dh);
  cairo_clip(cr);
  // Maps src.left, src.top onto dst.left, dst.top and then scales. With src x 10..20 and dst x
  // 100..140 the factor is 4, so source x 15 lands at (15 - 10) * 4 + 100 = 120.
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, dw / sw, dh / sh);
  cairo_set_source_surface(cr, source->surface, -src.left, -src.top);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           filter == PlatformFilter::kNearest ? CAIRO_FILTER_NEAREST
                                                              : CAIRO_FILTER_BILINEAR);
  // Samples past the source's edge repeat its border pixels; otherwise bilinear scaling would
  // blend the rim with transparency and leave faint edges.
  cairo_pattern_set_extend(cairo_get_source(cr), CAIRO_EXTEND_PAD);
  if (alpha >= 1.0)
    cairo_paint(cr);
  else
    cairo_paint_with_alpha(cr, alpha < 0 ? 0 : alpha);
  cairo_destroy(cr);
}

void PlatformFillPath(PlatformSurface* target, const PlatformTransform& transform,
                      PlatformClip clip, const PlatformPath& path, PlatformFillRule rule,
                      PlatformRGBA color, bool antialias) {
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  // Has to be set here in either case, since ApplyClip may have left the winding rule in the
  // context.
  cairo_set_fill_rule(cr, rule == PlatformFillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                             : CAIRO_FILL_RULE_WINDING);
  AddPath(cr, transform, path);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void PlatformStrokePath(PlatformSurface* target, const PlatformTransform& transform,
                        PlatformClip clip, const PlatformPath& path,
                        const PlatformStrokeStyle& style, PlatformRGBA color, bool antialias) {
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  // Measured in the target's units, because AddPath has restored the matrix by the time the stroke
  // is made.
  cairo_set_line_width(cr, style.width);
  cairo_set_line_cap(cr, style.cap == PlatformLineCap::kRound    ? CAIRO_LINE_CAP_ROUND
                         : style.cap == PlatformLineCap::kSquare ? CAIRO_LINE_CAP_SQUARE
                                                                 : CAIRO_LINE_CAP_BUTT);
  cairo_set_line_join(cr, style.join == PlatformLineJoin::kRound   ? CAIRO_LINE_JOIN_ROUND
                          : style.join == PlatformLineJoin::kBevel ? CAIRO_LINE_JOIN_BEVEL
                                                                   : CAIRO_LINE_JOIN_MITER);
  cairo_set_miter_limit(cr, style.miterLimit);
  AddPath(cr, transform, path);
  cairo_stroke(cr);
  cairo_destroy(cr);
}

bool PlatformWritePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t rowBytes) {
  if (!path || !pixels || width < 1 || height < 1 || rowBytes < 4 * width) return false;
  // The rows are copied into a surface of cairo's own, so the caller's block stays untouched and
  // its rowBytes need not suit cairo's stride.
  cairo_surface_t* s = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return false;
  }
  cairo_surface_flush(s);
  uint8_t* d = cairo_image_surface_get_data(s);
  const int stride = cairo_image_surface_get_stride(s);
  for (int32_t y = 0; y < height; ++y)
    std::memcpy(d + static_cast<size_t>(y) * stride, pixels + static_cast<size_t>(y) * rowBytes,
                static_cast<size_t>(width) * 4);
  cairo_surface_mark_dirty(s);
  const bool ok = cairo_surface_write_to_png(s, path) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(s);
  return ok;
}

namespace {

constexpr uint32_t kMaxPngSide = 16384;
// Both limits apply: 16384 x 2048 is exactly 1 << 25 and passes, 16384 x 2049 is refused although
// each side is allowed.
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 25;  // 128 MB of pixels
// 8 + 4 + 4 + 4 + 4 bytes, which puts the tag at offset 12, the width at 16 and the height at 20.
constexpr size_t kPngHeaderBytes = 24;
constexpr int kMaxSettingsLines = 4096;                // signature, IHDR length and tag, width, height

// Opens an outside file for reading without blocking on a FIFO or a device;
// null for anything that is not a regular file.
FILE* OpenRegularFileForReading(const char* path) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return nullptr;
  }
  // On success the stream takes over the descriptor and fclose closes it; on failure it is still
  // ours to close.
  FILE* f = fdopen(fd, "rb");
  if (!f) close(fd);
  return f;
}

uint32_t BigEndian32(const uint8_t* p) {
  // Widened before shifting, so that a top byte of 0x80 or more does not shift into an int's sign
  // bit. The bytes 0, 0, 1, 2 give 258.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The header, already read to check the size, is handed to cairo first; the
// rest comes from the file, or from the bytes in memory past the header.
struct PngSource {
  // Non-null selects the file; null selects bytes, size and position.
  FILE* file;
  uint8_t header[kPngHeaderBytes];
  size_t headerUsed;
  const uint8_t* bytes;
  size_t size, position;
};

// cairo's read callback: it must deliver exactly length bytes or report an error. A request may
// straddle the two parts: 30 bytes at the start take 24 from the header and 6 from what follows.
cairo_status_t ReadPngBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<PngSource*>(closure);
  while (length > 0 && src->headerUsed < kPngHeaderBytes) {
    *data++ = src->header[src->headerUsed++];
    --length;
  }
  if (length == 0) return CAIRO_STATUS_SUCCESS;
  if (src->file)
    return std::fread(data, 1, length, src->file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
  // position never passes size: it starts at 24 with size at least 24 and advances only after this
  // test, so the subtraction cannot wrap.
  if (src->size - src->position < length) return CAIRO_STATUS_READ_ERROR;
  std::memcpy(data, src->bytes + src->position, length);
  src->position += length;
  return CAIRO_STATUS_SUCCESS;
}

uint8_t* DecodePng(PngSource* src, bool headerRead, int32_t* width, int32_t* height);

}  // namespace

uint8_t* PlatformReadPng(const char* path, int32_t* width, int32_t* height) {
  if (!path) return nullptr;
  PngSource src{};
  src.file = OpenRegularFileForReading(path);
  if (!src.file) return nullptr;
  // A file shorter than the header is not refused here; the false flag makes DecodePng treat its
  // size as 0 x 0 and return null.
  const bool headerRead = std::fread(src.header, 1, kPngHeaderBytes, src.file) == kPngHeaderBytes;
  uint8_t* out = DecodePng(&src, headerRead, width, height);
  std::fclose(src.file);
  return out;
}

uint8_t* PlatformDecodePng(const uint8_t* bytes, size_t size, int32_t* width, int32_t* height) {
  if (!bytes || size < kPngHeaderBytes) return nullptr;
  PngSource src{};
  std::memcpy(src.header, bytes, kPngHeaderBytes);
  src.bytes = bytes;
  src.size = size;
  // The first 24 bytes are replayed from the header copy, so reading resumes just past them.
  src.position = kPngHeaderBytes;
  return DecodePng(&src, true, width, height);
}

namespace {

// Returns a tightly packed block for the caller to free, or null, in which case width and height
// are left unwritten. The source must not have been read past its header.
uint8_t* DecodePng(PngSource* source, bool headerRead, int32_t* width, int32_t* height) {
  PngSource& src = *source;
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  const bool headerOk = headerRead && std::memcmp(src.header, kSignature, 8) == 0 &&
                        std::memcmp(src.header + 12, "IHDR", 4) == 0;
  const uint32_t w = headerOk ? BigEndian32(src.header + 16) : 0;
  const uint32_t h = headerOk ? BigEndian32(src.header + 20) : 0;
  // Checked before cairo allocates anything for the pixels.
  if (w == 0 || h == 0 || w > kMaxPngSide || h > kMaxPngSide || uint64_t{w} * h > kMaxPngPixels) return nullptr;
  cairo_surface_t* s = cairo_image_surface_create_from_png_stream(ReadPngBytes, &src);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  cairo_surface_t* argb = s;
  const int sw = cairo_image_surface_get_width(s), sh = cairo_image_surface_get_height(s);
  // The copy below is sized by the header's numbers, so a decoded surface of another size would be
  // read out of bounds.
  if (static_cast<uint32_t>(sw) != w || static_cast<uint32_t>(sh) != h) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // cairo picks the format by the PNG's content; an image without alpha, for instance, comes as
  // RGB24, whose fourth byte is undefined. Repainting into ARGB32 gives such pixels full opacity.
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    bool painted = false;
    if (cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS) {
      cairo_t* cr = cairo_create(argb);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
      // A cairo context keeps its first error, so one check after the paint covers the calls
      // before it.
      painted = cairo_status(cr) == CAIRO_STATUS_SUCCESS;
      cairo_destroy(cr);
    }
    cairo_surface_destroy(s);
    if (!painted) {
      cairo_surface_destroy(argb);
      return nullptr;
    }
  }
  cairo_surface_flush(argb);
  const uint8_t* d = cairo_image_surface_get_data(argb);
  auto* out = d ? static_cast<uint8_t*>(std::malloc(size_t{w} * h * 4)) : nullptr;
  if (out) {
    const int stride = cairo_image_surface_get_stride(argb);
    // Copied row by row, as cairo's stride may exceed the 4 * w bytes of an output row.
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(out + size_t{y} * w * 4, d + size_t{y} * static_cast<size_t>(stride), size_t{w} * 4);
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
  }
  cairo_surface_destroy(argb);
  return out;
}

}  // namespace

// Pairs with the malloc in DecodePng.
void PlatformFreePixels(uint8_t* pixels) { std::free(pixels); }

bool PlatformIsDarkAppearance() {
  if (const char* theme = std::getenv("GTK_THEME")) {
    const size_t n = std::strlen(theme);
    // "Adwaita:dark" answers true at once. Any other theme name settles nothing, and the settings
    // file still decides.
    if (n >= 5 && std::strcmp(theme + n - 5, ":dark") == 0) return true;
  }
  std::string settings;
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config)
    settings = std::string(config) + "/gtk-3.0/settings.ini";
  else if (const char* home = std::getenv("HOME"); home && *home)
    settings = std::string(home) + "/.config/gtk-3.0/settings.ini";
  else
    return false;
  // The desktop's file, not ours: a link is followed, but only to a regular
  // file, and only its first lines are read.
  FILE* f = OpenRegularFileForReading(settings.c_str());
  if (!f) return false;
  bool dark = false;
  char line[512];
  // fgets yields at most 511 characters, so a longer line arrives in pieces that each count as a
  // line. The two bounds together keep the reading to about 2 MB.
  for (int lines = 0; lines < kMaxSettingsLines && std::fgets(line, sizeof line, f); ++lines) {
    char* p = line;
    while (*p == ' ' || *p == '\t') ++p;
    static const char kKey[] = "gtk-application-prefer-dark-theme";
    if (std::strncmp(p, kKey, sizeof kKey - 1) != 0) continue;
    p += sizeof kKey - 1;
    while (*p == ' ' || *p == '\t' || *p == '=') ++p;
    // No early exit: when the key occurs more than once, the last one wins.
    // "gtk-application-prefer-dark-theme = 1" skips the blanks and the equals sign and reads the
    // 1.
    dark = *p == '1' || std::strncmp(p, "true", 4) == 0;
  }
  std::fclose(f);
  return dark;
}

PlatformSurface* PlatformPdfBegin(const char* path, double widthPoints, double heightPoints) {
  // Written as !(x > 0) so that a NaN is refused along with zero and negative sizes.
  if (!path || !(widthPoints > 0) || !(heightPoints > 0)) return nullptr;
  cairo_surface_t* s = cairo_pdf_surface_create(path, widthPoints, heightPoints);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  // calloc leaves pixels null and rowBytes 0, as a PDF page has no pixel block.
  auto* out = static_cast<PlatformSurface*>(std::calloc(1, sizeof(PlatformSurface)));
  if (!out) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  out->surface = s;
  // Rounded up so that the whole page is covered: 595.28 points give 596.
  out->width = static_cast<int32_t>(std::ceil(widthPoints));
  out->height = static_cast<int32_t>(std::ceil(heightPoints));
  return out;
}

void PlatformPdfNextPage(PlatformSurface* pdf) {
  if (pdf) cairo_surface_show_page(pdf->surface);
}

bool PlatformPdfEnd(PlatformSurface* pdf) {
  if (!pdf) return false;
  // Finishing writes out what remains, so the status is read afterwards to include errors from
  // those last writes. The target is freed whether or not that worked and must not be released
  // again.
  cairo_surface_finish(pdf->surface);
  const bool ok = cairo_surface_status(pdf->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf->surface);
  std::free(pdf);
  return ok;
}
