#include "platform/platform_surface.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/platform_regular_file.h"
#include "platform/platform_surface_cairo.h"

namespace {

// Applies a clip to a fresh context; false when nothing can be drawn.
bool ApplyClip(cairo_t* cr, PlatformClip clip) {
  if (clip.rectCount < 0) return true;
  if (clip.rectCount == 0 || clip.rects == nullptr) return false;
  cairo_new_path(cr);
  for (int32_t i = 0; i < clip.rectCount; ++i) {
    const PlatformRectI& r = clip.rects[i];
    if (r.right > r.left && r.bottom > r.top)
      cairo_rectangle(cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  }
  cairo_set_fill_rule(cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr);
  return true;
}

// The device box that holds every point of the path (control points
// included, so the whole curve), widened by `margin` pixels; false for an
// empty path or one with a point that is not finite.
bool PathDeviceBox(const PlatformTransform& t, const PlatformPath& path, double margin, PlatformRectI* out) {
  if (path.pointCount < 1 || !path.points) return false;
  double x0 = HUGE_VAL, y0 = HUGE_VAL, x1 = -HUGE_VAL, y1 = -HUGE_VAL;
  for (int32_t i = 0; i < path.pointCount; ++i) {
    const double x = path.points[2 * i], y = path.points[2 * i + 1];
    const double dx = t.xx * x + t.xy * y + t.x0, dy = t.yx * x + t.yy * y + t.y0;
    if (!std::isfinite(dx) || !std::isfinite(dy)) return false;
    x0 = std::min(x0, dx), x1 = std::max(x1, dx), y0 = std::min(y0, dy), y1 = std::max(y1, dy);
  }
  static constexpr double kFar = 1 << 30;
  auto clampI = [](double v) { return static_cast<int32_t>(std::clamp(v, -kFar, kFar)); };
  *out = PlatformRectI{clampI(std::floor(x0 - margin)), clampI(std::floor(y0 - margin)), clampI(std::ceil(x1 + margin)),
                       clampI(std::ceil(y1 + margin))};
  return true;
}

// The clip as far as it matters to a shape inside `box`: rectangles that
// miss the box change no pixel of it, and one rectangle holding the whole
// box clips nothing. Setting up a clip costs the library more than most
// small shapes take to fill. `kept` holds the rectangles; false: nothing
// can be drawn.
bool NarrowClipToBox(PlatformClip clip, const PlatformRectI& box, std::vector<PlatformRectI>* kept,
                     PlatformClip* out) {
  *out = clip;
  if (clip.rectCount < 0) return true;
  if (clip.rectCount == 0 || clip.rects == nullptr) return false;
  kept->clear();
  for (int32_t i = 0; i < clip.rectCount; ++i) {
    const PlatformRectI& r = clip.rects[i];
    if (r.right <= r.left || r.bottom <= r.top) continue;
    if (r.right <= box.left || box.right <= r.left || r.bottom <= box.top || box.bottom <= r.top) continue;
    if (r.left <= box.left && r.top <= box.top && r.right >= box.right && r.bottom >= box.bottom) {
      *out = kPlatformNoClip;
      return true;
    }
    kept->push_back(r);
  }
  if (kept->empty()) return false;
  *out = PlatformClip{kept->data(), static_cast<int32_t>(kept->size())};
  return true;
}

// ---- Wide rectangles ----
//
// A long band at a fractional height (a staff line) leaves the library
// blending two whole rows a pixel at a time, which costs more than all the
// rest of a page's drawing. The band's coverage is separable: its left and
// right columns, its inner columns alike. So the library rasterizes a short
// copy of the band (same fractions, integer shift) into a coverage mask, and
// the rows are blended here with the library's own blend, which gives the
// same pixels.

// An AVX2 copy beside the plain one, chosen at load time; not under
// ThreadSanitizer, whose runtime is not up yet when the chooser runs, nor
// with coverage instrumentation, whose counters the chooser would call
// into the program before the loader has bound them.
#if defined(__has_feature)
#if __has_feature(coverage_sanitizer)
#define CAVELO_COVERAGE_BUILD 1
#endif
#endif
#if defined(__SANITIZE_THREAD__) || defined(CAVELO_COVERAGE_BUILD)
#define BLEND_CLONES
#else
#define BLEND_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The library's blend of an opaque pixel at coverage a over a run of
// pixels: per channel c, min(255, c(pixel) x a / 255 + c x (255 - a) / 255),
// each product rounded as the library rounds it (its two-channel form keeps
// the channels apart, so one channel at a time gives the same bytes, in
// 16-bit steps the compiler runs many at once).
inline uint16_t Mul8(uint32_t c, uint32_t a) {
  const uint32_t t = c * a + 0x7f;
  return static_cast<uint16_t>((t + (t >> 8)) >> 8);
}
BLEND_CLONES void BlendRun(uint32_t* p, int32_t count, uint32_t pixel, uint32_t a) {
  uint8_t* __restrict bytes = reinterpret_cast<uint8_t*>(p);
  uint16_t share[4];
  for (int32_t k = 0; k < 4; ++k) share[k] = Mul8((pixel >> (8 * k)) & 0xff, a);
  const uint16_t na = static_cast<uint16_t>(255 - a);
  for (int32_t i = 0; i < count; ++i)
    for (int32_t k = 0; k < 4; ++k) {
      const uint16_t t = static_cast<uint16_t>(bytes[4 * i + k] * na + 0x7f);
      const uint16_t sum = static_cast<uint16_t>(share[k] + ((t + (t >> 8)) >> 8));
      bytes[4 * i + k] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
}

// The device points of a path, transformed as the library does.
std::vector<double> DevicePoints(const PlatformTransform& t, const PlatformPath& path) {
  std::vector<double> out(static_cast<size_t>(path.pointCount) * 2);
  for (int32_t i = 0; i < path.pointCount; ++i) {
    const double x = path.points[2 * i], y = path.points[2 * i + 1];
    out[2 * i] = t.xx * x + t.xy * y + t.x0;
    out[2 * i + 1] = t.yx * x + t.yy * y + t.y0;
  }
  return out;
}

// The axis-aligned rectangle that a path of one four-corner run makes in
// device points (straight segments, or curves whose handles sit on their
// ends, as float paths give their corners); false for any other path.
bool PathIsDeviceRect(const PlatformPath& path, const std::vector<double>& d, double* x0, double* y0, double* x1,
                      double* y1) {
  if (!path.verbs || !path.points || path.verbCount < 4 || path.verbCount > 6) return false;
  if (path.verbs[0] != PlatformPathVerb::kMove) return false;
  double cx[6], cy[6];
  int32_t corners = 1, p = 1;
  cx[0] = d[0], cy[0] = d[1];
  for (int32_t i = 1; i < path.verbCount; ++i) {
    const PlatformPathVerb v = path.verbs[i];
    if (v == PlatformPathVerb::kClose) {
      if (i != path.verbCount - 1) return false;
      break;
    }
    if (corners >= 6) return false;
    if (v == PlatformPathVerb::kLine) {
      if (p + 1 > path.pointCount) return false;
    } else if (v == PlatformPathVerb::kCurve) {
      if (p + 3 > path.pointCount) return false;
      // Handles on the segment's own ends: a straight line.
      const double* q = &d[2 * p];
      if (q[0] != cx[corners - 1] || q[1] != cy[corners - 1] || q[2] != q[4] || q[3] != q[5]) return false;
      p += 2;
    } else {
      return false;
    }
    cx[corners] = d[2 * p], cy[corners] = d[2 * p + 1];
    ++corners, ++p;
  }
  if (p != path.pointCount) return false;
  // A fifth corner may only return to the first.
  if (corners == 5 && (cx[4] != cx[0] || cy[4] != cy[0])) return false;
  if (corners != 4 && corners != 5) return false;
  for (int32_t i = 0; i < 4; ++i)
    if (!std::isfinite(cx[i]) || !std::isfinite(cy[i])) return false;
  // Sides alternate between running along x and along y.
  const bool xFirst = cy[1] == cy[0];
  for (int32_t i = 0; i < 4; ++i) {
    const int32_t j = (i + 1) % 4;
    const bool alongX = ((i % 2) == 0) == xFirst;
    if (alongX ? cy[j] != cy[i] : cx[j] != cx[i]) return false;
  }
  *x0 = std::min(cx[0], cx[2]), *x1 = std::max(cx[0], cx[2]);
  *y0 = std::min(cy[0], cy[2]), *y1 = std::max(cy[0], cy[2]);
  return *x1 > *x0 && *y1 > *y0;
}

// The pixel the library writes for an opaque colour on the surface's format
// (the last one asked for is kept: a page draws in few colours).
uint32_t OpaquePixel(PlatformRGBA color) {
  static thread_local PlatformRGBA last{-1, -1, -1, -1};
  static thread_local uint32_t lastPixel = 0;
  if (color.red == last.red && color.green == last.green && color.blue == last.blue) return lastPixel;
  uint32_t pixel = 0;
  cairo_surface_t* one =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(&pixel), CAIRO_FORMAT_ARGB32, 1, 1, 4);
  cairo_t* cr = cairo_create(one);
  cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, 1.0);
  cairo_paint(cr);
  cairo_destroy(cr);
  cairo_surface_finish(one);
  cairo_surface_destroy(one);
  last = color;
  lastPixel = pixel;
  return pixel;
}

constexpr int32_t kWideRectMin = 64;  // narrower bands are left to the library
constexpr int32_t kProxyInner = 4;    // inner columns of the short copy

// Fills the band x0..x1, y0..y1 (device pixels) in an opaque colour with
// antialiasing; false when it is not a band this handles (the caller then
// lets the library fill it).
bool FillWideRect(PlatformSurface* target, PlatformClip clip, const PlatformPath& path,
                  const std::vector<double>& device, double x0, double y0, double x1, double y1,
                  PlatformFillRule rule, PlatformRGBA color) {
  // A clip of one rectangle (whole pixels) only bounds the pixels written.
  if (clip.rectCount > 1 || clip.rectCount == 0) return false;
  const PlatformRectI bounds =
      clip.rectCount == 1 ? clip.rects[0] : PlatformRectI{0, 0, target->width, target->height};
  if (!target->pixels || cairo_surface_get_type(target->surface) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  constexpr double kFar = 1 << 24;
  if (x0 < -kFar || y0 < -kFar || x1 > kFar || y1 > kFar) return false;
  const int32_t left = static_cast<int32_t>(std::floor(x0)), right = static_cast<int32_t>(std::ceil(x1)) - 1;
  const int32_t top = static_cast<int32_t>(std::floor(y0)), bottom = static_cast<int32_t>(std::ceil(y1)) - 1;
  if (right - left < kWideRectMin) return false;
  const int32_t rows = bottom - top + 1;
  if (rows > 64) return false;  // tall shapes: the library fills their inner rows at once
  // The short copy: the left edge lands in column 1, the right one kProxyInner
  // columns later, every fraction kept.
  const int32_t pw = kProxyInner + 3, ph = rows + 2;
  const int32_t stride = cairo_format_stride_for_width(CAIRO_FORMAT_A8, pw);
  std::vector<unsigned char> mask(static_cast<size_t>(stride) * ph, 0);
  cairo_surface_t* a8 = cairo_image_surface_create_for_data(mask.data(), CAIRO_FORMAT_A8, pw, ph, stride);
  cairo_t* cr = cairo_create(a8);
  cairo_set_antialias(cr, CAIRO_ANTIALIAS_GRAY);
  cairo_set_source_rgba(cr, 0, 0, 0, 1);
  cairo_set_fill_rule(cr, rule == PlatformFillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
  const double dx = 1.0 - left, dy = 1.0 - top;
  const double shrink = static_cast<double>(right - left - 1 - kProxyInner);  // whole columns dropped
  // The path itself, its right side moved left by the dropped columns: the
  // same segments at the same fractions (integer shifts are exact).
  auto at = [&](int32_t i) {
    return std::pair{device[2 * i] + dx - (device[2 * i] == x1 ? shrink : 0.0), device[2 * i + 1] + dy};
  };
  for (int32_t i = 0, q = 0; i < path.verbCount; ++i) {
    switch (path.verbs[i]) {
      case PlatformPathVerb::kMove: {
        const auto [x, y] = at(q++);
        cairo_move_to(cr, x, y);
        break;
      }
      case PlatformPathVerb::kLine: {
        const auto [x, y] = at(q++);
        cairo_line_to(cr, x, y);
        break;
      }
      case PlatformPathVerb::kCurve: {
        const auto [ax, ay] = at(q);
        const auto [bx, by] = at(q + 1);
        const auto [ex, ey] = at(q + 2);
        cairo_curve_to(cr, ax, ay, bx, by, ex, ey);
        q += 3;
        break;
      }
      case PlatformPathVerb::kClose:
        cairo_close_path(cr);
        break;
    }
  }
  cairo_fill(cr);
  cairo_destroy(cr);
  cairo_surface_finish(a8);
  cairo_surface_destroy(a8);
  const uint32_t pixel = OpaquePixel(color);
  cairo_surface_flush(target->surface);
  // Columns from..to (inclusive) of a row at one coverage, within the clip.
  const int32_t cl = std::max(bounds.left, 0), cright = std::min(bounds.right, target->width) - 1;
  const int32_t ct = std::max(bounds.top, 0), cb = std::min(bounds.bottom, target->height) - 1;
  for (int32_t r = 0; r < rows; ++r) {
    const int32_t y = top + r;
    if (y < ct || y > cb) continue;
    const unsigned char* m = mask.data() + static_cast<size_t>(r + 1) * stride;
    auto* row = reinterpret_cast<uint32_t*>(target->pixels + static_cast<size_t>(y) * target->rowBytes);
    auto blend = [&](int32_t from, int32_t to, uint32_t a) {
      from = std::max(from, cl), to = std::min(to, cright);
      if (a == 0 || from > to) return;
      if (a == 255) {
        std::fill(row + from, row + to + 1, pixel);
        return;
      }
      BlendRun(row + from, to - from + 1, pixel, a);
    };
    blend(left, left, m[1]);
    blend(left + 1, right - 1, m[2]);
    blend(right, right, m[2 + kProxyInner]);
  }
  cairo_surface_mark_dirty_rectangle(target->surface, left, top, right - left + 1, rows);
  return true;
}

void AddPath(cairo_t* cr, const PlatformTransform& t, const PlatformPath& path) {
  cairo_matrix_t m;
  cairo_matrix_init(&m, t.xx, t.yx, t.xy, t.yy, t.x0, t.y0);
  cairo_save(cr);
  cairo_transform(cr, &m);
  cairo_new_path(cr);
  int32_t p = 0;
  for (int32_t i = 0; i < path.verbCount; ++i) {
    switch (path.verbs[i]) {
      case PlatformPathVerb::kMove:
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
  if (pixels == nullptr || width < 1 || height < 1 || width > kPlatformMaxSurfaceSide ||
      height > kPlatformMaxSurfaceSide || rowBytes < 4 * width || rowBytes % 4 != 0)
    return nullptr;
  cairo_surface_t* s =
      cairo_image_surface_create_for_data(pixels, CAIRO_FORMAT_ARGB32, width, height, rowBytes);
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
  cairo_surface_finish(surface->surface);
  cairo_surface_destroy(surface->surface);
  std::free(surface);
}

uint8_t* PlatformSurfaceData(const PlatformSurface* s) { return s ? s->pixels : nullptr; }
int32_t PlatformSurfaceWidth(const PlatformSurface* s) { return s ? s->width : 0; }
int32_t PlatformSurfaceHeight(const PlatformSurface* s) { return s ? s->height : 0; }
int32_t PlatformSurfaceRowBytes(const PlatformSurface* s) { return s ? s->rowBytes : 0; }

void CGContextSetShouldAntialias(PlatformSurface* s, bool on) {
  if (s) s->shouldAntialias = on;
}
void CGContextSetAllowsAntialiasing(PlatformSurface* s, bool on) {
  if (s) s->allowsAntialiasing = on;
}
void CGContextSetShouldSmoothFonts(PlatformSurface* s, bool on) {
  if (s) s->shouldSmoothFonts = on;
}
void CGContextSetAllowsFontSmoothing(PlatformSurface* s, bool on) {
  if (s) s->allowsFontSmoothing = on;
}
void CGContextSetShouldSubpixelQuantizeFonts(PlatformSurface* s, bool on) {
  if (s) s->shouldSubpixelQuantizeFonts = on;
}
void CGContextSetAllowsFontSubpixelPositioning(PlatformSurface* s, bool on) {
  if (s) s->allowsFontSubpixelPositioning = on;
}

void PlatformSurfaceBeginDirect(PlatformSurface* s) {
  if (s) cairo_surface_flush(s->surface);
}
void PlatformSurfaceEndDirect(PlatformSurface* s) {
  if (s) cairo_surface_mark_dirty(s->surface);
}

// Shared by the text drawing in platform_fonts.cpp.
cairo_t* PlatformBeginDrawing(PlatformSurface* target, PlatformClip clip) {
  if (!target) return nullptr;
  cairo_t* cr = cairo_create(target->surface);
  if (cairo_status(cr) != CAIRO_STATUS_SUCCESS || !ApplyClip(cr, clip)) {
    cairo_destroy(cr);
    return nullptr;
  }
  return cr;
}

void PlatformDrawSurface(PlatformSurface* target, PlatformClip clip, PlatformSurface* source,
                         PlatformRectF src, PlatformRectF dst, PlatformFilter filter,
                         double alpha) {
  if (!target || !source || target == source) return;
  const double sw = src.right - src.left, sh = src.bottom - src.top;
  const double dw = dst.right - dst.left, dh = dst.bottom - dst.top;
  if (sw <= 0 || sh <= 0 || dw <= 0 || dh <= 0) return;
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  cairo_rectangle(cr, dst.left, dst.top, dw, dh);
  cairo_clip(cr);
  cairo_translate(cr, dst.left, dst.top);
  cairo_scale(cr, dw / sw, dh / sh);
  cairo_set_source_surface(cr, source->surface, -src.left, -src.top);
  cairo_pattern_set_filter(cairo_get_source(cr),
                           filter == PlatformFilter::kNearest ? CAIRO_FILTER_NEAREST
                                                              : CAIRO_FILTER_BILINEAR);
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
  std::vector<PlatformRectI> kept;
  if (PlatformRectI box; PathDeviceBox(transform, path, 0, &box) && !NarrowClipToBox(clip, box, &kept, &clip)) return;
  if (!target) return;
  antialias = antialias && target->allowsAntialiasing;
  if (antialias && color.alpha >= 1.0 && path.verbCount >= 4 && path.verbCount <= 6 && path.pointCount <= 16) {
    const std::vector<double> device = DevicePoints(transform, path);
    if (double x0, y0, x1, y1; PathIsDeviceRect(path, device, &x0, &y0, &x1, &y1) &&
                               FillWideRect(target, clip, path, device, x0, y0, x1, y1, rule, color))
      return;
  }
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
  cairo_set_fill_rule(cr, rule == PlatformFillRule::kEvenOdd ? CAIRO_FILL_RULE_EVEN_ODD
                                                             : CAIRO_FILL_RULE_WINDING);
  AddPath(cr, transform, path);
  cairo_fill(cr);
  cairo_destroy(cr);
}

void PlatformStrokePath(PlatformSurface* target, const PlatformTransform& transform,
                        PlatformClip clip, const PlatformPath& path,
                        const PlatformStrokeStyle& style, PlatformRGBA color, bool antialias) {
  // A stroke reaches half its width out, a miter join up to the limit times
  // that; the transform may scale the width.
  const double scale = std::max({std::hypot(transform.xx, transform.yx), std::hypot(transform.xy, transform.yy), 1.0});
  const double reach = style.width * scale * std::max(style.miterLimit, 1.0) + 2;
  std::vector<PlatformRectI> kept;
  if (PlatformRectI box; std::isfinite(reach) && PathDeviceBox(transform, path, reach, &box) &&
                         !NarrowClipToBox(clip, box, &kept, &clip))
    return;
  cairo_t* cr = PlatformBeginDrawing(target, clip);
  if (!cr) return;
  antialias = antialias && target->allowsAntialiasing;
  cairo_set_antialias(cr, antialias ? CAIRO_ANTIALIAS_GRAY : CAIRO_ANTIALIAS_NONE);
  cairo_set_source_rgba(cr, color.red, color.green, color.blue, color.alpha);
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

namespace {

constexpr size_t kKeptPngBytes = size_t{32} << 20;

void PutBigEndian32(std::vector<uint8_t>* out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out->push_back(static_cast<uint8_t>(v >> shift));
}

bool WritePngChunk(FILE* f, const char* type, const uint8_t* data, size_t size) {
  if (size > 0x7FFFFFFFu) return false;
  std::vector<uint8_t> head;
  PutBigEndian32(&head, static_cast<uint32_t>(size));
  head.insert(head.end(), type, type + 4);
  uLong crc = crc32(0L, reinterpret_cast<const Bytef*>(type), 4);
  if (size) crc = crc32_z(crc, data, size);
  std::vector<uint8_t> tail;
  PutBigEndian32(&tail, static_cast<uint32_t>(crc));
  return std::fwrite(head.data(), 1, head.size(), f) == head.size() &&
         (size == 0 || std::fwrite(data, 1, size, f) == size) && std::fwrite(tail.data(), 1, 4, f) == 4;
}

}  // namespace

// Pages are written by the hundred: deflate's fastest level over rows
// filtered by their left neighbour keeps the files small (a page is mostly
// runs of one colour) at a fraction of the default settings' time. The
// pixels are written as cairo writes them: straight (not premultiplied)
// colour, and no alpha channel when every pixel is opaque.
bool PlatformWritePng(const char* path, const uint8_t* pixels, int32_t width, int32_t height,
                      int32_t rowBytes) {
  if (!path || !pixels || width < 1 || height < 1 || rowBytes < 4 * static_cast<int64_t>(width)) return false;
  const size_t w = static_cast<size_t>(width), h = static_cast<size_t>(height);
  std::vector<uint32_t> source(w);
  auto readRow = [&](size_t y) { std::memcpy(source.data(), pixels + y * static_cast<size_t>(rowBytes), w * 4); };
  uint32_t all = 0xFFFFFFFFu;
  for (size_t y = 0; y < h && (all >> 24) == 0xFF; ++y) {
    readRow(y);
    for (uint32_t v : source) all &= v;
  }
  const bool opaque = (all >> 24) == 0xFF;
  const size_t channels = opaque ? 3 : 4;
  const size_t lineBytes = 1 + w * channels;
  // Kept from page to page (a fresh block each time costs its page faults),
  // unless it grew past a few pages' worth.
  static thread_local std::vector<uint8_t> raw, packed;
  struct Release {
    ~Release() {
      if (raw.capacity() > kKeptPngBytes) std::vector<uint8_t>().swap(raw);
      if (packed.capacity() > kKeptPngBytes) std::vector<uint8_t>().swap(packed);
    }
  } release;
  raw.resize(lineBytes * h);
  for (size_t y = 0; y < h; ++y) {
    readRow(y);
    uint8_t* row = raw.data() + y * lineBytes;
    row[0] = 1;  // each byte less the one a pixel to its left
    uint8_t* o = row + 1;
    uint8_t before[4] = {0, 0, 0, 0};
    if (opaque) {
      for (size_t x = 0; x < w; ++x, o += 3) {
        const uint32_t v = source[x];
        const uint8_t r = static_cast<uint8_t>(v >> 16), g = static_cast<uint8_t>(v >> 8), b = static_cast<uint8_t>(v);
        o[0] = static_cast<uint8_t>(r - before[0]);
        o[1] = static_cast<uint8_t>(g - before[1]);
        o[2] = static_cast<uint8_t>(b - before[2]);
        before[0] = r, before[1] = g, before[2] = b;
      }
      continue;
    }
    for (size_t x = 0; x < w; ++x, o += channels) {
      const uint32_t v = source[x];
      const uint32_t a = v >> 24;
      uint32_t c[4] = {(v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF, a};
      if (a == 0) {
        c[0] = c[1] = c[2] = 0;
      } else if (a != 0xFF) {
        for (int k = 0; k < 3; ++k) c[k] = (c[k] * 255 + a / 2) / a;
      }
      for (size_t k = 0; k < channels; ++k) {
        o[k] = static_cast<uint8_t>(c[k] - before[k]);
        before[k] = static_cast<uint8_t>(c[k]);
      }
    }
  }
  z_stream z{};
  if (deflateInit2(&z, Z_BEST_SPEED, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
  packed.resize(deflateBound(&z, static_cast<uLong>(raw.size())));
  z.next_in = raw.data();
  z.avail_in = static_cast<uInt>(raw.size());
  z.next_out = packed.data();
  z.avail_out = static_cast<uInt>(packed.size());
  const int status = raw.size() <= UINT32_MAX && packed.size() <= UINT32_MAX ? deflate(&z, Z_FINISH) : Z_STREAM_ERROR;
  const size_t packedSize = z.total_out;
  deflateEnd(&z);
  if (status != Z_STREAM_END) return false;
  std::vector<uint8_t> header;
  PutBigEndian32(&header, static_cast<uint32_t>(width));
  PutBigEndian32(&header, static_cast<uint32_t>(height));
  header.insert(header.end(), {8, static_cast<uint8_t>(opaque ? 2 : 6), 0, 0, 0});
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  static constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  bool ok = std::fwrite(kSignature, 1, 8, f) == 8 && WritePngChunk(f, "IHDR", header.data(), header.size()) &&
            WritePngChunk(f, "IDAT", packed.data(), packedSize) && WritePngChunk(f, "IEND", nullptr, 0);
  ok = std::fclose(f) == 0 && ok;
  return ok;
}

namespace {

constexpr uint32_t kMaxPngSide = 16384;
constexpr uint64_t kMaxPngPixels = uint64_t{1} << 25;  // 128 MB of pixels
constexpr size_t kPngHeaderBytes = 24;  // signature, IHDR length and tag, width, height

uint32_t BigEndian32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// The header, already read to check the size, is handed to cairo first; the
// rest comes from the file, or from the bytes in memory past the header.
struct PngSource {
  FILE* file;
  uint8_t header[kPngHeaderBytes];
  size_t headerUsed;
  const uint8_t* bytes;
  size_t size, position;
};

cairo_status_t ReadPngBytes(void* closure, unsigned char* data, unsigned int length) {
  auto* src = static_cast<PngSource*>(closure);
  while (length > 0 && src->headerUsed < kPngHeaderBytes) {
    *data++ = src->header[src->headerUsed++];
    --length;
  }
  if (length == 0) return CAIRO_STATUS_SUCCESS;
  if (src->file)
    return std::fread(data, 1, length, src->file) == length ? CAIRO_STATUS_SUCCESS : CAIRO_STATUS_READ_ERROR;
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
  src.position = kPngHeaderBytes;
  return DecodePng(&src, true, width, height);
}

namespace {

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
  if (static_cast<uint32_t>(sw) != w || static_cast<uint32_t>(sh) != h) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  if (cairo_image_surface_get_format(s) != CAIRO_FORMAT_ARGB32) {
    argb = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, sw, sh);
    bool painted = false;
    if (cairo_surface_status(argb) == CAIRO_STATUS_SUCCESS) {
      cairo_t* cr = cairo_create(argb);
      cairo_set_source_surface(cr, s, 0, 0);
      cairo_set_operator(cr, CAIRO_OPERATOR_SOURCE);
      cairo_paint(cr);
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
    for (uint32_t y = 0; y < h; ++y)
      std::memcpy(out + size_t{y} * w * 4, d + size_t{y} * static_cast<size_t>(stride), size_t{w} * 4);
    if (width) *width = static_cast<int32_t>(w);
    if (height) *height = static_cast<int32_t>(h);
  }
  cairo_surface_destroy(argb);
  return out;
}

}  // namespace

void PlatformFreePixels(uint8_t* pixels) { std::free(pixels); }

PlatformSurface* PlatformPdfBegin(const char* path, double widthPoints, double heightPoints) {
  if (!path || !(widthPoints > 0) || !(heightPoints > 0)) return nullptr;
  cairo_surface_t* s = cairo_pdf_surface_create(path, widthPoints, heightPoints);
  if (cairo_surface_status(s) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  auto* out = static_cast<PlatformSurface*>(std::calloc(1, sizeof(PlatformSurface)));
  if (!out) {
    cairo_surface_destroy(s);
    return nullptr;
  }
  out->surface = s;
  out->width = static_cast<int32_t>(std::ceil(widthPoints));
  out->height = static_cast<int32_t>(std::ceil(heightPoints));
  return out;
}

void PlatformPdfNextPage(PlatformSurface* pdf) {
  if (pdf) cairo_surface_show_page(pdf->surface);
}

bool PlatformPdfEnd(PlatformSurface* pdf) {
  if (!pdf) return false;
  cairo_surface_finish(pdf->surface);
  const bool ok = cairo_surface_status(pdf->surface) == CAIRO_STATUS_SUCCESS;
  cairo_surface_destroy(pdf->surface);
  std::free(pdf);
  return ok;
}
