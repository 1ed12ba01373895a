/*
 * Draws paths of cubic curves into a port, and keeps the native clips that limit such drawing.
 * DrawFloatPath decides whether a path is dropped, recorded, written into a PICT or rendered.
 * RenderPathInPort then asks GetPatternSolidColor whether one colour will do: if so the platform
 * draws the path directly, otherwise CompositePath blends a patterned fill through a mask. Both
 * the direct and the mask drawing go through DrawCurvePathInPort, which maps port units to device
 * pixels and applies DeviceClip. The native clips live in static maps keyed by surface, so a save,
 * a clip, the drawing and a restore must follow in that order on the same surface.
 */
#include "graphics/float/path_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <vector>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/float/float_drawing.h"
#include "graphics/geometry.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/float/path_comments.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/regions/region_engine.h"
#include "graphics/pixels/screens.h"
#include "graphics/drawing/shapes.h"
#include "platform/platform_surface.h"

namespace {

// These two patterns are the ones GetPatternSolidColor accepts as a single colour; it compares all
// eight bytes.
const Pattern kBlackPattern{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
const Pattern kWhitePattern{{0, 0, 0, 0, 0, 0, 0, 0}};

bool SamePattern(const Pattern& a, const Pattern& b) { return std::memcmp(a.pat, b.pat, 8) == 0; }

int32_t SetBits(const Pattern& p) {
  int32_t n = 0;
  for (uint8_t b : p.pat) n += __builtin_popcount(b);
  return n;
}

// The native clips set by ClipContextToRectList, per surface, with their
// saved states (a state without a clip is an empty optional list).
struct ContextClip {
  // Set with no rectangles means that nothing may be drawn; not set means no limit at all.
  bool set = false;
  std::vector<PlatformRectI> rects;
};
// Saved states by surface, the newest last. The entry goes when its last state is restored.
std::map<PlatformSurface*, std::vector<ContextClip>>& ContextStacks() {
  static std::map<PlatformSurface*, std::vector<ContextClip>> stacks;
  return stacks;
}
// The clip now in force for each surface. Looking one up with [] creates an unset entry, which
// DeviceClip treats like a missing one.
std::map<PlatformSurface*, ContextClip>& ContextClips() {
  static std::map<PlatformSurface*, ContextClip> clips;
  return clips;
}

// Port units to device pixels: x' = s (x - PortRect.left + L), likewise y.
struct DeviceMap {
  double originX = 0, originY = 0, scale = 1;
};
// The insets are stored top first, then left, and count only when StructureMode is 0. With
// PortRect.left 10, a left inset of 4 and scale 2, originX is -6 and port x 20 lands on device x
// 28.
DeviceMap MapOf(const GraphicsPort* port) {
  DeviceMap m;
  const bool content = port->StructureMode == 0;
  m.scale = GetPortPixelScale(port);
  m.originX = -port->PortRect.left + (content ? port->StructureInsets[1] : 0);
  m.originY = -port->PortRect.top + (content ? port->StructureInsets[0] : 0);
  return m;
}
// The origin is multiplied by the scale because the transform scales the point first and adds the
// offset afterwards.
PlatformTransform TransformOf(const DeviceMap& m) {
  return PlatformTransform{m.scale, 0, 0, m.scale, m.originX * m.scale, m.originY * m.scale};
}
// All edges round down the same way, so rectangles that share an edge in port units still share it
// in device pixels.
PlatformRectI DeviceRect(const DeviceMap& m, const Rect& r) {
  auto x = [&](double v) { return static_cast<int32_t>(std::floor((v + m.originX) * m.scale)); };
  auto y = [&](double v) { return static_cast<int32_t>(std::floor((v + m.originY) * m.scale)); };
  return PlatformRectI{x(r.left), y(r.top), x(r.right), y(r.bottom)};
}

// Rectangles that merely touch do not meet. The output is written in either case, so it may be
// used only after a true answer.
bool Meet(const PlatformRectI& a, const PlatformRectI& b, PlatformRectI* out) {
  *out = PlatformRectI{std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom)};
  return out->left < out->right && out->top < out->bottom;
}

// The device clip of a port: its visible and clip regions (the clip cache
// of the port), met with a native clip when one is set.
std::vector<PlatformRectI> DeviceClip(GraphicsPort* port, PlatformSurface* surface) {
  std::vector<Rect> local;
  {
    // The clip cache call takes no port and works on the current one, so the port is made current
    // just for this block.
    ScopedPort saved;
    SetGWorld(port);
    local = GetClipCacheLocalRects();
  }
  const DeviceMap m = MapOf(port);
  std::vector<PlatformRectI> out;
  for (const Rect& r : local) out.push_back(DeviceRect(m, r));
  auto it = ContextClips().find(surface);
  if (it != ContextClips().end() && it->second.set) {
    // Each rectangle of the port's clip is cut with each one of the native clip. If no pair meets
    // the list comes back empty, and the drawing calls stop there.
    std::vector<PlatformRectI> met;
    for (const PlatformRectI& a : out)
      for (const PlatformRectI& b : it->second.rects) {
        PlatformRectI c;
        if (Meet(a, b, &c)) met.push_back(c);
      }
    out.swap(met);
  }
  return out;
}

// The port's surface for native drawing; 8-bit ports have none.
PlatformSurface* SurfaceOf(GraphicsPort* port) {
  if (!port || port->PixelDepth == 8) return nullptr;
  EnsurePortBuffer(port);
  // Stays null when no surface is handed out; the callers test for that.
  PlatformSurface* s = nullptr;
  QDBeginCGContext(port, &s);
  return s;
}

// Owns the arrays that Path() only points into, so the result of Path() is good only while this
// object lives unchanged.
struct BuiltPath {
  std::vector<PlatformPathVerb> verbs;
  std::vector<double> points;
  PlatformPath Path() const {
    return PlatformPath{verbs.data(), static_cast<int32_t>(verbs.size()), points.data(),
                        static_cast<int32_t>(points.size() / 2)};
  }
};

bool SameAnchor(const CurvePoint& a, const CurvePoint& b) { return a.x == b.x && a.y == b.y; }

// Mode 1 leaves the path open; other modes close it. Four distinct anchors give three curves open,
// or four and a close. If a fifth point repeats the first, the closed path still has four curves,
// since the last already ends at the start, while the open one gets a fifth from the last point to
// the first on the same spot.
BuiltPath BuildPath(const CurvePoint* p, int32_t n, int32_t mode) {
  BuiltPath b;
  if (n < 1) return b;
  const bool loop = n > 1 && SameAnchor(p[n - 1], p[0]);
  const int32_t k = mode == 1 ? (loop ? n : n - 1) : (loop ? n - 1 : n);
  b.verbs.push_back(PlatformPathVerb::kMove);
  b.points.insert(b.points.end(), {p[0].x, p[0].y});
  for (int32_t i = 0; i < k; ++i) {
    const int32_t j = i + 1 == n ? 0 : i + 1;
    b.verbs.push_back(PlatformPathVerb::kCurve);
    // A curve leaves by the out control of its start point and arrives by the in control of its
    // end point.
    b.points.insert(b.points.end(), {p[i].outX, p[i].outY, p[j].inX, p[j].inY, p[j].x, p[j].y});
  }
  if (mode != 1) b.verbs.push_back(PlatformPathVerb::kClose);
  return b;
}

// Unknown cap values fall back to butt, and in JoinOf unknown joins fall back to round.
PlatformLineCap CapOf(int32_t cap) {
  return cap == kPathCapRound ? PlatformLineCap::kRound : cap == kPathCapSquare ? PlatformLineCap::kSquare : PlatformLineCap::kButt;
}
PlatformLineJoin JoinOf(int32_t join) {
  return join == kPathJoinMiter ? PlatformLineJoin::kMiter : join == kPathJoinBevel ? PlatformLineJoin::kBevel : PlatformLineJoin::kRound;
}
// Colour channels run to 65535 but alpha only to 255, hence the two divisors.
PlatformRGBA ColourOf(uint16_t r, uint16_t g, uint16_t b, uint8_t a) {
  return PlatformRGBA{r / 65535.0, g / 65535.0, b / 65535.0, a / 255.0};
}

// Turns port coordinates into bitmap coordinates: with bounds.left -20, a left edge of 5 is
// reported as 25. The port is made current because AddPortDirtyRect takes none.
void AddDirty(GraphicsPort* port, const Rect& r) {
  if (EmptyRect(&r)) return;
  ScopedPort saved;
  SetGWorld(port);
  const int16_t bl = port->PortBits.bounds.left, bt = port->PortBits.bounds.top;
  AddPortDirtyRect(static_cast<int16_t>(r.left - bl), static_cast<int16_t>(r.top - bt),
                   static_cast<int16_t>(r.right - bl), static_cast<int16_t>(r.bottom - bt));
}

// The address of one 32-bit pixel in device coordinates. Nothing is checked here, so the caller
// must keep x and y inside the buffer.
uint32_t* Word(GraphicsPort* port, int64_t x, int64_t y) {
  return reinterpret_cast<uint32_t*>(port->PixelBase + y * port->PortBits.rowBytes + x * 4);
}

// The composite road: the verb's integer fill drawn over a copy of the
// port's pixels, laid onto the port through the path's antialiased
// coverage.
void CompositePath(GraphicsPort* port, const CurvePoint* points, int32_t n, int32_t verb, int32_t rule, int32_t cap,
                   float miter, float width, int32_t join, uint8_t aa, Rect r) {
  if (port->PixelDepth == 8 || !port->PixelBase) return;
  Rect clipBounds{};
  std::vector<Rect> clip;
  {
    ScopedPort saved;
    SetGWorld(port);
    clipBounds = GetClipCacheRect();
    clip = GetClipCacheLocalRects();
  }
  // Cutting to the clip bounds first keeps the scratch ports small, and ends the work when nothing
  // would show. The caller's rectangle is untouched, as r is a copy.
  if (!SectRect(&r, &clipBounds, &r)) return;
  const int16_t w = static_cast<int16_t>(r.right - r.left), h = static_cast<int16_t>(r.bottom - r.top);
  // The scratch ports take the port's scale, so their device pixels match the port's one to one.
  const uint16_t s = GetPortPixelScale(port);
  GraphicsPort* paint = NewOffscreenPort(w, h, 32, s);
  GraphicsPort* mask = NewOffscreenPort(w, h, 32, s);
  std::vector<CurvePoint> moved(points, points + n);
  if (!paint || !mask) {
    DisposeGWorld(paint);
    DisposeGWorld(mask);
    return;
  }
  // Device pixels of the port under r (the port's bitmap coordinates).
  const int64_t ox = int64_t{r.left - port->PortBits.bounds.left} * s, oy = int64_t{r.top - port->PortBits.bounds.top} * s;
  const int64_t dw = int64_t{w} * s, dh = int64_t{h} * s;
  // r may reach past the pixel buffer; such pixels are skipped both when copying and when writing
  // back.
  auto inPort = [&](int64_t x, int64_t y) { return x >= 0 && y >= 0 && x < port->BufferWidth && y < port->BufferHeight; };
  // The fill below starts from the port's own pixels, so that a mode which combines with the
  // destination finds the right values there.
  for (int64_t y = 0; y < dh; ++y)
    for (int64_t x = 0; x < dw; ++x)
      if (inPort(ox + x, oy + y)) *Word(paint, x, y) = *Word(port, ox + x, oy + y);
  {
    ScopedPort saved(paint);
    paint->RGBFgColor = port->RGBFgColor;
    paint->RGBBkColor = port->RGBBkColor;
    paint->FgIndex = port->FgIndex;
    paint->BkIndex = port->BkIndex;
    paint->PnPat = port->PnPat;
    paint->BkPat = port->BkPat;
    paint->FillPat = port->FillPat;
    paint->RGBOpColor = port->RGBOpColor;
    paint->PnMode = port->PnMode;
    paint->PnPixPat = port->PnPixPat;  // borrowed for the fill, given back below
    paint->BkPixPat = port->BkPixPat;
    paint->IntegerCoordinatesFlag = 1;
    // The fill covers the whole scratch port; the outline of the path comes from the mask alone.
    const Rect r0{0, 0, h, w};
    int32_t maskVerb = verb;
    switch (verb) {
      case kVerbEraseShape: EraseRect(&r0); break;
      case kVerbInvertShape: InvertRect(&r0); break;
      case kVerbFillShape: FillRect(&r0, &port->FillPat); break;
      default: PaintRect(&r0); maskVerb = verb; break;
    }
    paint->PnPixPat = nullptr;
    paint->BkPixPat = nullptr;
    // The coverage: the path drawn white on black.
    for (int64_t y = 0; y < dh; ++y)
      for (int64_t x = 0; x < dw; ++x) *Word(mask, x, y) = 0xFF000000u;
    // Controls shift together with their anchors, so the curve keeps its form while the corner of
    // r becomes 0,0.
    for (CurvePoint& p : moved) {
      p.x -= r.left, p.inX -= r.left, p.outX -= r.left;
      p.y -= r.top, p.inY -= r.top, p.outY -= r.top;
    }
    SetGWorld(mask);
    // Opaque white on black makes each colour byte of the mask the coverage, from 0 to 255. The
    // port's clip plays no part yet; the loop over clip applies it.
    DrawCurvePathInPort(mask, moved.data(), n, 65535, 65535, 65535, 255, PathModeOfVerb(maskVerb), rule, cap, join, aa,
                        width, miter);
  }
  // Holds for modes whose low three bits are 2, such as the xor modes 2 and 10. There a touched
  // pixel takes the filled value whole, as a partial blend could not be undone by drawing the same
  // path again.
  const bool saturate = (port->PnMode & 7) == 2;
  PlatformSurface* surface = GetPortSurface(port);
  // The pixel writes below go straight to memory, so they stay between Begin and End whenever the
  // port has a surface.
  if (surface) PlatformSurfaceBeginDirect(surface);
  // The clip rectangles must not overlap, for a pixel lying in two of them would be blended twice.
  for (const Rect& c : clip) {
    Rect q;
    if (!SectRect(&c, &r, &q)) continue;
    // Loops over device pixels counted from the corner of r: with r.left 10, q.left 12 and scale
    // 2, x starts at 4.
    for (int64_t y = int64_t{q.top - r.top} * s; y < int64_t{q.bottom - r.top} * s; ++y)
      for (int64_t x = int64_t{q.left - r.left} * s; x < int64_t{q.right - r.left} * s; ++x) {
        if (!inPort(ox + x, oy + y)) continue;
        uint32_t cov = (*Word(mask, x, y) >> 16) & 0xFF;
        if (saturate && cov) cov = 255;
        if (!cov) continue;
        const uint32_t a = *Word(paint, x, y), b = *Word(port, ox + x, oy + y);
        // The port's top byte is kept as it is; only the three colour bytes are blended.
        uint32_t out = b & 0xFF000000u;
        for (int shift = 0; shift < 24; shift += 8) {
          const uint32_t ca = (a >> shift) & 0xFF, cb = (b >> shift) & 0xFF;
          // A mean weighted by coverage, with 127 added for rounding: a 200 over 100 at coverage
          // 128 gives (25600 + 12700 + 127) / 255 = 150.
          out |= ((ca * cov + cb * (255 - cov) + 127) / 255) << shift;
        }
        *Word(port, ox + x, oy + y) = out;
      }
  }
  if (surface) PlatformSurfaceEndDirect(surface);
  DisposeGWorld(paint);
  DisposeGWorld(mask);
}

// The PICT road: the exact path as comments, then black-on-white raster
// runs drawn as pen lines, which any PICT reader shows.
void RecordPathIntoPict(GraphicsPort* port, const CurvePoint* points, int32_t n, int32_t verb, int32_t cap,
                        int32_t join, float width, float miter) {
  // The raster lines below resize and move the pen, so its state is taken first and put back after
  // them.
  PenState pen{};
  GetPenState(&pen);
  const GraphicsHostProcs& host = GraphicsHost();
  // Splits long paths: 250 points go out as comments of 100, 100 and 50, each with its own header
  // and count.
  for (int32_t first = 0; first < n; first += kMaxPathCommentPoints) {
    const int32_t count = std::min(kMaxPathCommentPoints, n - first);
    Handle text = BuildPathComment(points + first, count, verb, 1, cap, join, miter);
    if (!text) continue;
    // The handle is disposed right after the call, so the host procedure must copy whatever it
    // wants to keep.
    if (host.PicComment) host.PicComment(kPathCommentKind, GetHandleSize(text), text);
    DisposeHandle(text);
  }
  const bool frame = verb == kVerbFrame || verb == kVerbClosedFrame;
  Rect b;
  GetFloatPathBounds(points, n, &b, frame ? std::max(pen.PnSizeF[0], pen.PnSizeF[1]) : 0);
  const int32_t W = b.right - b.left, H = b.bottom - b.top;
  // Finds the smallest whole divisor that keeps the raster within a million pixels. For 3000 by
  // 2000, 2 still gives 1500 * 1000, so s becomes 3 and the raster 1000 by 666.
  int32_t s = 1;
  while (int64_t{W / s} * (H / s) > 1000000) ++s;
  const int32_t ow = W / s, oh = H / s;
  // A side shorter than s comes out as 0; then no raster is made and just the comments go out.
  GraphicsPort* off = ow > 0 && oh > 0 ? NewGWorld(static_cast<int16_t>(ow), static_cast<int16_t>(oh), 32) : nullptr;
  if (off) {
    std::vector<CurvePoint> copy(points, points + n);
    for (CurvePoint& p : copy) {
      for (float* v : {&p.x, &p.inX, &p.outX}) *v = (*v - b.left) / static_cast<float>(s);
      for (float* v : {&p.y, &p.inY, &p.outY}) *v = (*v - b.top) / static_cast<float>(s);
    }
    {
      // This scope ends before the pen lines, so that they go to the port being recorded and not
      // to the offscreen one.
      ScopedPort saved(off);
      // 33 and 30 are the classic black and white, which the ink test below relies on.
      ForeColor(33);
      BackColor(30);
      const Rect all{0, 0, static_cast<int16_t>(oh), static_cast<int16_t>(ow)};
      EraseRect(&all);
      // A reduced pen side never vanishes: with s 3, a side of 1 stays 1, while a side of 0 stays
      // 0.
      auto reduced = [&](int16_t v) { return v == 0 ? int16_t{0} : static_cast<int16_t>(std::max(1, v / s)); };
      PenSize(reduced(pen.PnSize.h), reduced(pen.PnSize.v));
      DrawFloatPath(copy.data(), n, verb, cap, join, width, miter);
    }
    PenSize(1, 2);
    for (int32_t y = 0; y < oh; ++y) {
      int32_t x = 0;
      while (x < ow) {
        // One channel is enough for a black and white image; a pixel about half covered still
        // counts as ink.
        auto ink = [&](int32_t i) { return ((*Word(off, i, y) >> 16) & 0xFF) <= 128; };
        if (!ink(x)) {
          ++x;
          continue;
        }
        int32_t e = x;
        while (e + 1 < ow && ink(e + 1)) ++e;
        // Both ends of the line are pixels of the run. With b.left 10 and s 2, a run from 3 to 7
        // is drawn from 16 to 24.
        MoveTo(static_cast<int16_t>(b.left + x * s), static_cast<int16_t>(b.top + y * s));
        LineTo(static_cast<int16_t>(b.left + e * s), static_cast<int16_t>(b.top + y * s));
        x = e + 1;
      }
    }
    PenSize(pen.PnSize.h, pen.PnSize.v);
    MoveTo(pen.PnLoc.h, pen.PnLoc.v);
    // MoveTo takes whole units, so the fractional pen location has to be written back after it.
    port->PnLocF[0] = pen.PnLocF[0];
    port->PnLocF[1] = pen.PnLocF[1];
    DisposeGWorld(off);
  }
  // Sent even when no raster was made, because it closes the comments sent above.
  Handle stop = NewHandleTagged(4, MakeTag("Abz2"));
  if (stop) {
    std::memcpy(*stop, "STOP", 4);
    if (host.PicComment) host.PicComment(kPathCommentKind, 4, stop);
    DisposeHandle(stop);
  }
}

}  // namespace

// 0 fills, 1 strokes an open path and 2 strokes a closed one; BuildPath and DrawCurvePathInPort
// read the same values.
int32_t PathModeOfVerb(int32_t verb) { return verb == kVerbFrame ? 1 : verb == kVerbClosedFrame ? 2 : 0; }

// The box takes in the control points too. A cubic curve never leaves the hull of its four points,
// so the box is sure to hold it, though it may be larger than needed. Half the line width is added
// on each side and one more unit at the right and bottom: x from 2 to 10 with width 4 gives 0 to
// 13.
void GetFloatPathBounds(const CurvePoint* points, int32_t count, Rect* out, float lineWidth) {
  if (!out) return;
  if (!points || count <= 0) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  FRect f{points[0].x, points[0].y, points[0].x, points[0].y};
  for (int32_t i = 0; i < count; ++i) {
    const CurvePoint& p = points[i];
    for (auto [x, y] : {std::pair{p.inX, p.inY}, std::pair{p.x, p.y}, std::pair{p.outX, p.outY}}) {
      f.left = std::min(f.left, x);
      f.top = std::min(f.top, y);
      f.right = std::max(f.right, x);
      f.bottom = std::max(f.bottom, y);
    }
  }
  InsetFRect(&f, -lineWidth / 2, -lineWidth / 2);
  auto c = [](float v) {
    // A NaN in the first anchor survives the comparisons above, since each of them is false, and
    // would otherwise reach the conversion.
    if (std::isnan(v)) return int16_t{0};
    return SaturateToSymmetricInt16(v);
  };
  *out = Rect{c(f.top), c(f.left), c(f.bottom + 1.0f), c(f.right + 1.0f)};
}

// Each channel is weighted by the set bits out of 64: with 32 bits set, 0 over 65535 gives 32767.
// A null pattern gives the fore colour, and a null colour leaves the output as it was. The output
// may be one of the inputs, since all channels are computed before it is written.
RGBColor* MixPatternColor(const Pattern* pattern, const RGBColor* fore, const RGBColor* back, RGBColor* out) {
  if (!fore || !back || !out) return out;
  if (!pattern) {
    *out = *fore;
    return out;
  }
  // The colour is the mean by set bits, whatever the rows hold.
  const int32_t n = SetBits(*pattern);
  auto mix = [&](uint16_t f, uint16_t b) {
    return static_cast<uint16_t>(std::floor((static_cast<double>(f) * n + static_cast<double>(b) * (64 - n)) * 0.015625));
  };
  *out = RGBColor{mix(fore->red, back->red), mix(fore->green, back->green), mix(fore->blue, back->blue)};
  return out;
}

// True when one colour gives the same result as the pattern: no pixel pattern in the way, all bits
// set or all clear, and pen mode 0, 1, 8 or 9. The invert verb never qualifies. The output is
// filled in even when the answer is false.
bool GetPatternSolidColor(const GraphicsPort* port, int32_t verb, RGBAColor* out) {
  if (!port || !out) return false;
  const Pattern* pattern = &port->PnPat;
  bool candidate = false;
  switch (verb) {
    case kVerbFrame:
    case kVerbPaintShape:
    case kVerbClosedFrame: candidate = port->PnPixPat == nullptr; break;
    case kVerbEraseShape:
      pattern = &port->BkPat;
      candidate = port->BkPixPat == nullptr;
      break;
    case kVerbFillShape:
      pattern = &port->FillPat;
      candidate = port->PnPixPat == nullptr;
      break;
    default: break;
  }
  float c;
  if (SamePattern(*pattern, kBlackPattern)) {
    c = 1.0f;
  } else if (SamePattern(*pattern, kWhitePattern)) {
    c = 0.0f;
  } else {
    c = static_cast<float>(SetBits(*pattern)) / 64.0f;
    candidate = false;
  }
  float backWeight = port->BkAlpha;
  switch (port->PnMode) {
    case 0:
    case 8: break;
    case 1:
    // In these modes clear bits leave the destination alone, so the background has no weight. An
    // all-clear pattern then ends with alpha 0.
    case 9: backWeight = 0; break;
    default: candidate = false; break;
  }
  // The weights already carry the alphas: an all-set pattern with FgAlpha 255 gives wf 255, wb 0
  // and a 255, which is the fore colour at full alpha.
  const float wf = static_cast<float>(port->FgAlpha) * c, wb = (1 - c) * backWeight, a = wf + wb;
  out->alpha = static_cast<uint8_t>(static_cast<int32_t>(a));
  if (a == 0) {
    // With no weight at all the mean would divide by zero; the colour hardly matters at alpha 0.
    out->color = port->RGBFgColor;
  } else {
    auto ch = [&](uint16_t b, uint16_t f) {
      return static_cast<uint16_t>(std::trunc((static_cast<float>(b) * wb + static_cast<float>(f) * wf) * (1 / a)));
    };
    out->color = RGBColor{ch(port->RGBBkColor.red, port->RGBFgColor.red), ch(port->RGBBkColor.green, port->RGBFgColor.green),
                          ch(port->RGBBkColor.blue, port->RGBFgColor.blue)};
  }
  return candidate;
}

// Draws straight onto the port's surface in one colour, and does nothing for an 8-bit port, an
// empty path or an empty clip. It marks nothing dirty, which is left to the caller.
void DrawCurvePathInPort(GraphicsPort* port, const CurvePoint* points, int32_t count, uint16_t red, uint16_t green,
                         uint16_t blue, uint8_t alpha, int32_t mode, int32_t fillRule, int32_t cap, int32_t join,
                         uint8_t antialias, float lineWidth, float miterLimit) {
  PlatformSurface* surface = SurfaceOf(port);
  if (!surface || !points || count < 1) return;
  const DeviceMap m = MapOf(port);
  const std::vector<PlatformRectI> clip = DeviceClip(port, surface);
  if (clip.empty()) return;
  const BuiltPath path = BuildPath(points, count, mode);
  const PlatformRGBA colour = ColourOf(red, green, blue, alpha);
  const PlatformClip c{clip.data(), static_cast<int32_t>(clip.size())};
  if (mode == 0) {
    PlatformFillPath(surface, TransformOf(m), c, path.Path(),
                     fillRule == 1 ? PlatformFillRule::kWinding : PlatformFillRule::kEvenOdd, colour, antialias != 0);
    return;
  }
  // A width of 0 is raised to 0.01 so that the stroke still has a thickness; the miter limit is
  // multiplied by the port's scale.
  const PlatformStrokeStyle style{std::max(static_cast<double>(lineWidth), 0.01), CapOf(cap), JoinOf(join),
                                  m.scale * miterLimit};
  PlatformStrokePath(surface, TransformOf(m), c, path.Path(), style, colour, antialias != 0);
}

void StrokeLineInPort(GraphicsPort* port, float x0, float y0, float x1, float y1, float lineWidth, uint16_t red,
                      uint16_t green, uint16_t blue, uint8_t alpha, int32_t cap, uint8_t antialias) {
  PlatformSurface* surface = SurfaceOf(port);
  // Written as a negated test so that a NaN width is turned away along with zero and negative
  // ones.
  if (!surface || !(lineWidth > 0)) return;
  const DeviceMap m = MapOf(port);
  const std::vector<PlatformRectI> clip = DeviceClip(port, surface);
  if (clip.empty()) return;
  const PlatformPathVerb verbs[2] = {PlatformPathVerb::kMove, PlatformPathVerb::kLine};
  const double pts[4] = {x0, y0, x1, y1};
  const PlatformPath path{verbs, 2, pts, 2};
  const PlatformStrokeStyle style{lineWidth, CapOf(cap), PlatformLineJoin::kMiter, 10};
  PlatformStrokePath(surface, TransformOf(m), PlatformClip{clip.data(), static_cast<int32_t>(clip.size())}, path,
                     style, ColourOf(red, green, blue, alpha), antialias != 0);
}

// Draws with the pen state of the port, unless its pen is hidden, and records nothing. The bounds
// are marked dirty after either road, uncut by the clip.
void RenderPathInPort(GraphicsPort* port, const CurvePoint* points, int32_t count, int32_t verb, int32_t fillRule,
                      int32_t cap, float miterLimit, float lineWidth, int32_t join, uint8_t antialias) {
  if (!port || port->PnVis < 0 || !points || count < 1) return;
  ScopedPort saved;
  const bool frame = verb == kVerbFrame || verb == kVerbClosedFrame;
  Rect r;
  GetFloatPathBounds(points, count, &r, frame ? lineWidth : 0);
  // CompositePath reads and writes the pixel buffer directly, so the buffer must be there before
  // it runs.
  EnsurePortBuffer(port);
  RGBAColor solid{};
  if (GetPatternSolidColor(port, verb, &solid)) {
    DrawCurvePathInPort(port, points, count, solid.color.red, solid.color.green, solid.color.blue, solid.alpha,
                        PathModeOfVerb(verb), fillRule, cap, join, antialias, lineWidth, miterLimit);
  } else {
    CompositePath(port, points, count, verb, fillRule, cap, miterLimit, lineWidth, join, antialias, r);
  }
  AddDirty(port, r);
}

// The order of the tests matters. A polygon being captured swallows the path, and a picture in
// float mode takes it as a call and draws nothing. A picture in integer mode gets comments and
// raster, after which the path is still drawn if the pen is visible.
void DrawFloatPath(const CurvePoint* points, int32_t count, int32_t verb, int32_t cap, int32_t join, float lineWidth,
                   float miterLimit) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !points || count < 1) return;
  if (CapturesFloatPolygon(port)) return;  // a polygon keeps only lines
  if (port->PictureSlot && port->IntegerCoordinatesFlag == 0) {
    FloatDrawingCall call;
    call.kind = kFloatDrawPath;
    // Only the pointer is passed on, so the host must copy the points during the call if it keeps
    // them.
    call.points = points;
    call.count = count;
    call.verb = verb;
    call.cap = cap;
    call.join = join;
    call.width = lineWidth;
    call.miter = miterLimit;
    const GraphicsHostProcs& host = GraphicsHost();
    if (host.RecordFloatDrawing) host.RecordFloatDrawing(call);
    return;
  }
  if (port->PictureSlot) RecordPathIntoPict(port, points, count, verb, cap, join, lineWidth, miterLimit);
  if (port->PnVis < 0) return;
  // A width of 0 stands for the pen: a pen of 2 by 3 strokes at 3.
  const float w = lineWidth != 0 ? lineWidth : std::max(port->PnSizeF[0], port->PnSizeF[1]);
  RenderPathInPort(port, points, count, verb, 1, cap, miterLimit, w, join, 1);
}

// Solid pens on a port without a picture take the short road to a native straight line. Recording
// and patterned pens go through DrawFloatPath, where antialias has no effect because that call
// renders with 1.
void DrawCappedLineF(int32_t cap, uint8_t antialias, float x0, float y0, float x1, float y1, float lineWidth) {
  GraphicsPort* port = GetQDThePort();
  if (!port || CapturesFloatPolygon(port)) return;
  if (lineWidth <= 0) lineWidth = GetCurrentPenMaxSize(nullptr);
  // Controls placed on their own anchors make the curve a straight line.
  const CurvePoint line[2] = {{x0, y0, x0, y0, x0, y0}, {x1, y1, x1, y1, x1, y1}};
  if (port->PictureSlot) {
    DrawFloatPath(line, 2, kVerbFrame, cap, kPathJoinRound, lineWidth, 1.0f);
    return;
  }
  if (port->PnVis < 0) return;
  RGBAColor solid{};
  if (!GetPatternSolidColor(port, kVerbFrame, &solid)) {
    DrawFloatPath(line, 2, kVerbFrame, cap, kPathJoinRound, lineWidth, 1.0f);
    return;
  }
  UpdateNativeClip();
  StrokeLineInPort(port, x0, y0, x1, y1, lineWidth, solid.color.red, solid.color.green, solid.color.blue, solid.alpha,
                   cap, antialias);
  // Grown by the full width, not half, which leaves room for square caps on slanted lines. Width 4
  // from (10,20) to (30,20) marks 6 to 34 across and 16 to 24 down.
  const Rect dirty{
      SaturateToSymmetricInt16(std::min(y0, y1) - lineWidth), SaturateToSymmetricInt16(std::min(x0, x1) - lineWidth),
      SaturateToSymmetricInt16(std::max(y0, y1) + lineWidth), SaturateToSymmetricInt16(std::max(x0, x1) + lineWidth)};
  AddDirty(port, dirty);
}

// Gives the region as a list of rectangles, shifted by the insets of the current port, in a handle
// the caller disposes. Null means that the region could not be read or memory failed.
Handle RegionToClipRectList(RegionHandle region) {
  RegionRows rows{};
  if (!ReadRegionRows(region, &rows)) return nullptr;
  GraphicsPort* port = GetQDThePort();
  int16_t dx = 0, dy = 0;
  if (port && port->StructureMode == 0) {
    dx = port->StructureInsets[1];
    dy = port->StructureInsets[0];
  }
  std::vector<Rect> list;
  auto add = [&](int16_t l, int16_t t, int16_t r, int16_t b) {
    list.push_back(Rect{static_cast<int16_t>(t + dy), static_cast<int16_t>(l + dx), static_cast<int16_t>(b + dy),
                        static_cast<int16_t>(r + dx)});
  };
  if (rows.isRect) {
    add(rows.bounds.left, rows.bounds.top, rows.bounds.right, rows.bounds.bottom);
  } else {
    // Starts as an empty span list; each row then changes the spans of the row before it.
    std::vector<int16_t> state(kWorkBufferValues, kRowEnd);
    const int16_t* next = rows.rows;
    bool failed = false;
    while (*next != kRowEnd && !failed) {
      const int16_t y = *next;
      next = AdvanceRowState(state.data(), y, next, &failed);
      if (failed || *next == kRowEnd) break;
      // The spans hold from this row down to the next row's y: a span 5 to 20 at y 10, with the
      // next row at 30, gives one rectangle 20 high. The last row has no successor and only closes
      // the shape.
      for (const int16_t* s = state.data(); *s != kRowEnd; s += 2) add(s[0], y, s[1], *next);
    }
  }
  Handle out = NewHandleTagged(static_cast<int32_t>(list.size() * sizeof(Rect)), MakeTag("sdcr"));
  if (out && !list.empty()) std::memcpy(*out, list.data(), list.size() * sizeof(Rect));
  return out;
}

void DisposeClipRectList(Handle list) {
  if (list) DisposeHandle(list);
}

std::vector<Rect> ClipRectListRects(Handle list) {
  std::vector<Rect> out;
  if (!list || !*list) return out;
  // The count comes from the handle's size, and bytes short of a whole rectangle are ignored. The
  // result is a copy, so the list may be disposed afterwards.
  const int32_t n = GetHandleSize(list) / static_cast<int32_t>(sizeof(Rect));
  out.resize(static_cast<size_t>(std::max(n, 0)));
  if (n > 0) std::memcpy(out.data(), *list, out.size() * sizeof(Rect));
  return out;
}

// Pushes a copy of the current clip, also when none is set, so that the matching restore can go
// back to no clip.
void SaveContextState(PlatformSurface* context) {
  if (!context) return;
  ContextStacks()[context].push_back(ContextClips()[context]);
}

void RestoreContextState(PlatformSurface* context) {
  if (!context) return;
  auto it = ContextStacks().find(context);
  // A restore without a matching save changes nothing.
  if (it == ContextStacks().end() || it->second.empty()) return;
  ContextClips()[context] = it->second.back();
  it->second.pop_back();
  if (it->second.empty()) {
    ContextStacks().erase(it);
    // Drops the unset entry that a save may have created, so surfaces without a clip leave nothing
    // in the map.
    if (!ContextClips()[context].set) ContextClips().erase(context);
  }
}

// Scales the list to device pixels, 10 to 20 at scale 2 becoming 20 to 40, with a scale of 0 taken
// as 1. A null list changes nothing, but an empty one shuts out all drawing. The clip can be
// widened again only by restoring a saved state.
void ClipContextToRectList(PlatformSurface* context, Handle list, uint16_t scale) {
  if (!context || !list) return;
  ContextClip clip;
  clip.set = true;
  const int32_t s = scale ? scale : 1;
  for (const Rect& r : ClipRectListRects(list))
    clip.rects.push_back(PlatformRectI{r.left * s, r.top * s, r.right * s, r.bottom * s});
  ContextClip& current = ContextClips()[context];
  if (current.set) {
    // A clip only narrows what is already clipped.
    std::vector<PlatformRectI> met;
    for (const PlatformRectI& a : current.rects)
      for (const PlatformRectI& b : clip.rects) {
        PlatformRectI c;
        if (Meet(a, b, &c)) met.push_back(c);
      }
    clip.rects.swap(met);
  }
  current = clip;
}

// These three do nothing for a null or 8-bit port, which has no surface here. State is kept by
// surface, so a restore finds its save only if the port still gives the same one.
void SavePortContextState(GraphicsPort* port) { SaveContextState(SurfaceOf(port)); }
void RestorePortContextState(GraphicsPort* port) { RestoreContextState(SurfaceOf(port)); }
void ClipPortContextToRects(GraphicsPort* port, Handle list) {
  if (port) ClipContextToRectList(SurfaceOf(port), list, GetPortPixelScale(port));
}
