/*
 * Draws antialiased theme shapes on the current port, and loads and draws image files for it. The
 * public shape calls pack geometry and colours into a SmoothShape and a SmoothShapeStyle for
 * CreatePathFromShape, which turns them into curve points. Strokes and plain fills go on to
 * DrawFloatPath under a temporary pen and colour; gradients are blended straight into the port's
 * pixels through an offscreen coverage mask. The pen and colour state is put back afterwards, as
 * is the structure mode that the image calls set to 1.
 */
#include "graphics/float/smooth_shapes.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/float/path_render.h"
#include "graphics/drawing/pen.h"
#include "graphics/pixels/screens.h"
#include "platform/platform_surface.h"

namespace {

// Distance of a control from the box corner for a radius of 1: about 1 - 0.5523, the usual cubic
// approximation of a quarter circle. A radius of 10 puts the controls 4.48 from the corner.
constexpr float kCornerArm = 0.44777155f;
// Half of kCornerArm, because it is multiplied by the whole side of the oval's box and not by the
// radius.
constexpr float kOvalArm = 0.22388577f;

void Add(std::vector<CurvePoint>& path, float x, float y, float inX, float inY, float outX, float outY) {
  if (inX > 16000) WriteLogLine("OxelAntiAlaisDraw : AddPoint>16000");
  path.push_back(CurvePoint{x, y, inX, inY, outX, outY});
}
void AddCorner(std::vector<CurvePoint>& path, float x, float y) { Add(path, x, y, x, y, x, y); }

// Appends the outline clockwise and returns false for an unknown kind. The path is inset by half
// of lw so that the stroke's outer edge lies on the shape's box: left 10, right 50 and lw 4 give a
// path from 12 to 48.
bool BuildShape(int16_t kind, const SmoothShape& s, float lw, std::vector<CurvePoint>& p) {
  const float L = s.left + lw / 2, T = s.top + lw / 2, R = s.right - lw / 2, B = s.bottom - lw / 2;
  const float w = R - L, h = B - T;
  float radius = s.radius < 0 ? 999999.0f : s.radius;
  if ((kind == kSmoothRoundRect || kind == kSmoothTab) && s.radius == 0) kind = kSmoothRect;
  // The radius is held to half the shorter side: a 40 by 20 box with a negative radius gets
  // min(20, 10, 999999) = 10. qa and qb place controls on the line of a straight side, which
  // therefore stays straight.
  const float r = std::min({w / 2, h / 2, radius}), e = kCornerArm * r, qa = (w - r) / 4, qb = (h - r) / 4;
  switch (kind) {
    case kSmoothRect:
      Add(p, L, T, L, T + h / 4, L + w / 4, T);
      Add(p, R, T, R - w / 4, T, R, T + h / 4);
      Add(p, R, B, R, B - h / 4, R - w / 4, B);
      Add(p, L, B, L + w / 4, B, L, B - h / 4);
      return true;
    case kSmoothRoundRect:
    case kSmoothTab:
      Add(p, L + r, T, L + e, T, L + r + qa, T);
      Add(p, R - r, T, R - r - qa, T, R - e, T);
      Add(p, R, T + r, R, T + e, R, T + r + qb);
      if (kind == kSmoothRoundRect) {
        Add(p, R, B - r, R, B - r - qb, R, B - e);
        Add(p, R - r, B, R - e, B, R - r - qa, B);
        Add(p, L + r, B, L + r + qa, B, L + e, B);
        Add(p, L, B - r, L, B - e, L, B - r - qb);
      } else {
        AddCorner(p, R, B);
        AddCorner(p, L, B);
      }
      Add(p, L, T + r, L, T + r + qb, L, T + e);
      return true;
    case kSmoothOval: {
      const float kx = kOvalArm * w, ky = kOvalArm * h, cx = L + w / 2, cy = T + h / 2;
      Add(p, cx, T, L + kx, T, R - kx, T);
      Add(p, R, cy, R, T + ky, R, B - ky);
      Add(p, cx, B, R - kx, B, L + kx, B);
      Add(p, L, cy, L, B - ky, L, T + ky);
      return true;
    }
    case kSmoothLine:
      AddCorner(p, L, T);
      AddCorner(p, R, B);
      return true;
    default: WriteLogLine("CreatePathFromShape bad shape %d", kind); return false;
  }
}

uint8_t Hi(uint16_t v) { return static_cast<uint8_t>(v >> 8); }

// Address of a 32-bit pixel, counted in device pixels from the buffer's start. Nothing is checked
// here, so callers must stay inside the buffer.
uint32_t* Word(GraphicsPort* port, int64_t x, int64_t y) {
  return reinterpret_cast<uint32_t*>(port->PixelBase + y * port->PortBits.rowBytes + x * 4);
}

// The gradient road: the shape's antialiased silhouette gives the
// coverage, and each half of the box its two-colour ramp.
void FillGradient(GraphicsPort* port, const SmoothShape& shape, const std::vector<CurvePoint>& points,
                  const SmoothShapeStyle& style) {
  // Word reads four bytes a pixel, which does not fit an 8-bit port.
  if (port->PixelDepth == 8 || !port->PixelBase) return;
  // Whole units that cover the shape with its partly covered edge pixels: left 3.4 gives 3, right
  // 20.5 gives 21, and right 20.0 also gives 21.
  const Rect box{static_cast<int16_t>(std::floor(shape.top)), static_cast<int16_t>(std::floor(shape.left)),
                 static_cast<int16_t>(std::floor(shape.bottom + 1.0f)), static_cast<int16_t>(std::floor(shape.right + 1.0f))};
  const int16_t w = static_cast<int16_t>(box.right - box.left), h = static_cast<int16_t>(box.bottom - box.top);
  if (w <= 0 || h <= 0) return;
  const uint16_t s = GetPortPixelScale(port);
  GraphicsPort* mask = NewOffscreenPort(w, h, 32, s);
  if (!mask) return;
  const int64_t dw = int64_t{w} * s, dh = int64_t{h} * s;
  for (int64_t y = 0; y < dh; ++y)
    for (int64_t x = 0; x < dw; ++x) *Word(mask, x, y) = 0xFF000000u;
  std::vector<CurvePoint> moved = points;
  for (CurvePoint& p : moved) {
    p.x -= box.left, p.inX -= box.left, p.outX -= box.left;
    p.y -= box.top, p.inY -= box.top, p.outY -= box.top;
  }
  {
    // The mask is current for this block; ScopedPort goes out of scope before the clip cache is
    // read below, which has to be the target port's clip.
    ScopedPort saved;
    SetGWorld(mask);
    // White on opaque black makes any colour byte of the mask the coverage, 0 to 255.
    DrawCurvePathInPort(mask, moved.data(), static_cast<int32_t>(moved.size()), 65535, 65535, 65535, 255, 0, 1,
                        kPathCapRound, kPathJoinRound, 1, 0, 1.0f);
  }
  const RGBColor* c = style.colors;
  RGBColor four[4];
  // four holds the first and last colour of each half. Three colours share the middle one and two
  // get their mean there (0 and 65535 give 32767), so the ramps meet; four colours can jump in the
  // middle.
  if (style.fillKind == 3) {
    four[0] = c[0], four[1] = c[1], four[2] = c[1], four[3] = c[2];
  } else if (style.fillKind == 2) {
    const RGBColor m{static_cast<uint16_t>((c[0].red + c[1].red) >> 1), static_cast<uint16_t>((c[0].green + c[1].green) >> 1),
                     static_cast<uint16_t>((c[0].blue + c[1].blue) >> 1)};
    four[0] = c[0], four[1] = m, four[2] = m, four[3] = c[1];
  } else {
    four[0] = c[0], four[1] = c[1], four[2] = c[2], four[3] = c[3];
  }
  const bool horizontal = style.direction != 0;
  // Colour of a device pixel: the ramp of its half, from its first to its
  // last pixel (a one-pixel half takes its first colour).
  auto colourAt = [&](int64_t x, int64_t y, uint8_t out[3]) {
    const int64_t along = horizontal ? x : y, size = horizontal ? dw : dh;
    // With 10 pixels the halves are 0 to 4 and 5 to 9; pixel 7 has t = (7 - 5) / 4 = 0.5. An odd
    // size gives the extra pixel to the second half.
    const int64_t half = size / 2;
    const bool second = along >= half;
    const int64_t start = second ? half : 0, length = second ? size - half : half;
    const double t = length > 1 ? static_cast<double>(along - start) / static_cast<double>(length - 1) : 0.0;
    const RGBColor& a = four[second ? 2 : 0];
    const RGBColor& b = four[second ? 3 : 1];
    out[0] = static_cast<uint8_t>(std::lround(Hi(a.red) + (Hi(b.red) - Hi(a.red)) * t));
    out[1] = static_cast<uint8_t>(std::lround(Hi(a.green) + (Hi(b.green) - Hi(a.green)) * t));
    out[2] = static_cast<uint8_t>(std::lround(Hi(a.blue) + (Hi(b.blue) - Hi(a.blue)) * t));
  };
  const std::vector<Rect> clip = GetClipCacheLocalRects();
  // Device pixel of the box's corner in the port's buffer: left 30 in bounds that begin at -10 is
  // pixel 80 at scale 2.
  const int64_t ox = int64_t{box.left - port->PortBits.bounds.left} * s, oy = int64_t{box.top - port->PortBits.bounds.top} * s;
  PlatformSurface* surface = GetPortSurface(port);
  if (surface) PlatformSurfaceBeginDirect(surface);
  for (const Rect& cr : clip) {
    Rect q;
    if (!SectRect(&cr, &box, &q)) continue;
    for (int64_t y = int64_t{q.top - box.top} * s; y < int64_t{q.bottom - box.top} * s; ++y)
      for (int64_t x = int64_t{q.left - box.left} * s; x < int64_t{q.right - box.left} * s; ++x) {
        const int64_t px = ox + x, py = oy + y;
        // Word does no checks of its own, so this test keeps the write inside the buffer.
        if (px < 0 || py < 0 || px >= port->BufferWidth || py >= port->BufferHeight) continue;
        const uint32_t cov = (*Word(mask, x, y) >> 16) & 0xFF;
        if (!cov) continue;
        uint8_t g[3];
        colourAt(x, y, g);
        const uint32_t d = *Word(port, px, py);
        uint32_t out = d | 0xFF000000u;
        for (int ch = 0; ch < 3; ++ch) {
          const int shift = 16 - 8 * ch;
          const uint32_t dc = (d >> shift) & 0xFF;
          // Weighted mean with rounding: 200 over 100 at coverage 128 is (25600 + 12700 + 127) /
          // 255 = 150. Full coverage gives the gradient colour exactly.
          const uint32_t v = (g[ch] * cov + dc * (255 - cov) + 127) / 255;
          out = (out & ~(0xFFu << shift)) | (v << shift);
        }
        *Word(port, px, py) = out;
      }
  }
  if (surface) PlatformSurfaceEndDirect(surface);
  // In port units from the bounds' corner, not device pixels, and for the whole box even if the
  // clip let less through.
  AddPortDirtyRect(static_cast<int16_t>(box.left - port->PortBits.bounds.left),
                   static_cast<int16_t>(box.top - port->PortBits.bounds.top),
                   static_cast<int16_t>(box.right - port->PortBits.bounds.left),
                   static_cast<int16_t>(box.bottom - port->PortBits.bounds.top));
  DisposeGWorld(mask);
}

RGBColor FromRGB24(uint32_t v) {
  float r, g, b;
  RGB24ToFloatRGB(v, &r, &g, &b);
  return RGBColor{static_cast<uint16_t>(r * 65535), static_cast<uint16_t>(g * 65535), static_cast<uint16_t>(b * 65535)};
}
// Greys outside 0 to 1 are clamped before the cast, since a float beyond the range of uint16_t has
// no defined conversion; 0.5 becomes 32767.
RGBColor FromGrey(float grey) {
  const auto v = static_cast<uint16_t>(std::clamp(grey, 0.0f, 1.0f) * 65535);
  return RGBColor{v, v, v};
}

// An empty, inverted or null rectangle leaves out untouched and returns false, on which
// DrawRectShape draws nothing.
bool ShapeOfRect(const Rect* rect, float radius, SmoothShape* out) {
  if (!rect || rect->left >= rect->right || rect->top >= rect->bottom) return false;
  *out = SmoothShape{float(rect->left), float(rect->top), float(rect->right), float(rect->bottom), radius};
  return true;
}

// Colours left out are black. The frame calls pass fillKind 0, which a stroke never reads.
SmoothShapeStyle Style(float width, uint16_t direction, uint8_t fillKind, RGBColor c1, RGBColor c2 = {},
                       RGBColor c3 = {}, RGBColor c4 = {}) {
  return SmoothShapeStyle{width, direction, fillKind, 0, {c1, c2, c3, c4}};
}

void DrawRectShape(int16_t kind, const Rect* rect, float radius, int16_t fill, const SmoothShapeStyle& style) {
  SmoothShape shape;
  if (ShapeOfRect(rect, radius, &shape)) CreatePathFromShape(kind, &shape, fill, &style);
}

}  // namespace

// A null argument, no current port or an unknown kind returns before the pen state is touched;
// after that, control always reaches the restore at the end.
void CreatePathFromShape(int16_t kind, const SmoothShape* shapeIn, int16_t fill, const SmoothShapeStyle* style) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !shapeIn || !style) return;
  SmoothShape shape = *shapeIn;
  // Outside structure mode a copy of the shape is shifted by the left (1) and top (0) insets.
  if (port->StructureMode == 0) {
    shape.left -= port->StructureInsets[1], shape.right -= port->StructureInsets[1];
    shape.top -= port->StructureInsets[0], shape.bottom -= port->StructureInsets[0];
  }
  // Fills keep the full box and a line keeps its end points; the other strokes are inset.
  const float lw = fill == 0 && kind != kSmoothLine ? style->lineWidth : 0;
  std::vector<CurvePoint> points;
  if (!BuildShape(kind, shape, lw, points)) return;
  PenColorState state{};
  GetPenAndColorState(&state);
  PenNormal();
  RGBForeColor(&style->colors[0]);
  if (fill == 0) {
    DrawFloatPath(points.data(), static_cast<int32_t>(points.size()), kind == kSmoothLine ? kVerbFrame : kVerbClosedFrame,
                  kPathCapRound, kPathJoinRound, style->lineWidth, 1.0f);
  } else if (style->fillKind == 1) {
    DrawFloatPath(points.data(), static_cast<int32_t>(points.size()), kVerbPaintShape, kPathCapRound, kPathJoinRound, 0,
                  1.0f);
  } else {
    // Reached for every fillKind but 1; values other than 2 and 3 use all four colours.
    FillGradient(port, shape, points, *style);
  }
  SetPenAndColorState(&state);
}

// Whatever the name suggests, this draws a line, from x0, y0 to x1, y1.
void DrawSmoothShape(uint32_t rgb, float x0, float y0, float x1, float y1, float width) {
  const SmoothShape shape{x0, y0, x1, y1, 0};
  const SmoothShapeStyle style = Style(width, 0, 1, FromRGB24(rgb));
  CreatePathFromShape(kSmoothLine, &shape, 0, &style);
}
void FillSmoothOval(const Rect* rect, uint32_t rgb) { DrawRectShape(kSmoothOval, rect, 0, 1, Style(0, 0, 1, FromRGB24(rgb))); }
void FrameSmoothOval(const Rect* rect, uint32_t rgb, float width) {
  DrawRectShape(kSmoothOval, rect, 0, 0, Style(width, 0, 0, FromRGB24(rgb)));
}
void FillSmoothRoundRectGradient(uint16_t direction, const Rect* rect, uint32_t c1, uint32_t c2, uint32_t c3,
                                 float radius) {
  DrawRectShape(kSmoothRoundRect, rect, radius, 1, Style(0, direction, 3, FromRGB24(c1), FromRGB24(c2), FromRGB24(c3)));
}
void FrameSmoothRoundRect(const Rect* rect, uint32_t rgb, float width, float radius) {
  DrawRectShape(kSmoothRoundRect, rect, radius, 0, Style(width, 0, 0, FromRGB24(rgb)));
}
void DrawSmoothGreyLine(float x0, float y0, float x1, float y1, float width, float grey) {
  const SmoothShape shape{x0, y0, x1, y1, 0};
  const SmoothShapeStyle style = Style(width, 0, 0, FromGrey(grey));
  CreatePathFromShape(kSmoothLine, &shape, 0, &style);
}
void FrameSmoothGreyRect(const Rect* rect, float width, float grey) {
  DrawRectShape(kSmoothRect, rect, 0, 0, Style(width, 0, 0, FromGrey(grey)));
}
void FillSmoothGreyRect(const Rect* rect, float grey) { DrawRectShape(kSmoothRect, rect, 0, 1, Style(0, 0, 1, FromGrey(grey))); }
void FillSmoothGreyRectGradient(uint16_t direction, const Rect* rect, float grey1, float grey2) {
  DrawRectShape(kSmoothRect, rect, 0, 1, Style(0, direction, 2, FromGrey(grey1), FromGrey(grey2)));
}
void FrameSmoothGreyRoundRect(const Rect* rect, float width, float radius, float grey) {
  DrawRectShape(kSmoothRoundRect, rect, radius, 0, Style(width, 0, 0, FromGrey(grey)));
}
void FillSmoothGreyRoundRect(const Rect* rect, float radius, float grey) {
  DrawRectShape(kSmoothRoundRect, rect, radius, 1, Style(0, 0, 1, FromGrey(grey)));
}
// The sign of g3 picks the gradient; with a negative g3, g4 is ignored too.
void FillSmoothGreyRoundRectGradient(uint16_t direction, const Rect* rect, float radius, float g1, float g2, float g3,
                                     float g4) {
  if (g3 >= 0)
    DrawRectShape(kSmoothRoundRect, rect, radius, 1, Style(0, direction, 4, FromGrey(g1), FromGrey(g2), FromGrey(g3), FromGrey(g4)));
  else
    DrawRectShape(kSmoothRoundRect, rect, radius, 1, Style(0, direction, 2, FromGrey(g1), FromGrey(g2)));
}

GraphicsPort* LoadImageFileAsGWorld(const char* path) {
  GraphicsPort* port = GetQDThePort();
  const uint8_t mode = port ? SetPortStructureMode(port, 1) : 0;
  GraphicsPort* result = nullptr;
  if (FILE* f = path ? std::fopen(path, "rb") : nullptr) {
    Handle data = NewHandleTagged(0, MakeTag("Aaa2"));
    char block[1024];
    size_t n;
    bool ok = data != nullptr;
    while (ok && (n = std::fread(block, 1, sizeof block, f)) > 0) {
      const int32_t size = GetHandleSize(data);
      // Tests before adding, so that the size cannot overflow 32 bits.
      if (size > 0x7FFFFFFF - static_cast<int32_t>(n)) {
        ok = false;
        break;
      }
      SetHandleSize(data, size + static_cast<int32_t>(n));
      // The new size is read back to notice a failed resize. *data is dereferenced only now
      // because resizing can move the block.
      ok = GetHandleSize(data) == size + static_cast<int32_t>(n);
      if (ok) std::memcpy(*data + size, block, n);
    }
    std::fclose(f);
    if (ok) result = ImageOrPictureToGWorld(data);
    if (data) DisposeHandle(data);
  }
  if (port) SetPortStructureMode(port, mode);
  return result;
}

// Returns 1 in every case, drawn or not. CopyBits scales the whole image to the destination, with
// structure mode 1 set for the copy.
int16_t DrawImageInPort(const Rect* destination, GraphicsPort* image) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return 1;
  const uint8_t mode = SetPortStructureMode(port, 1);
  if (image && destination) {
    const Rect source = image->PortBits.bounds;
    CopyBits(GetPortBitMapForCopyBits(image), GetPortBitMapForCopyBits(port), &source, destination, 0, nullptr);
  }
  SetPortStructureMode(port, mode);
  return 1;
}

void ThemeImageHookStub(int32_t, void*) {}
