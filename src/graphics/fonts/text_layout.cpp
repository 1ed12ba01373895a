#include "graphics/fonts/text_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "foundation/host/logs.h"
#include "foundation/saturate.h"
#include "graphics/regions/clip_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/screens.h"
#include "graphics/fonts/text_codecs.h"
#include "platform/platform_fonts.h"

namespace {

constexpr double kDegreesToRadians = 0.017453292519943295;
constexpr double kSyntheticSlant = 0.17632698;  // tan 10 degrees

bool gByteTextFlag = true;
RGBColor gLastColor{0, 0, 0};

struct StyledLine {
  PlatformTextLine* line = nullptr;
  bool syntheticBold = false;
  double xScale = 1;  // a made-up condense or extend, which the width leaves out
};

const PlatformFontFace* FaceForEntry(const FontTableEntry* entry, uint32_t want, uint32_t* got) {
  *got = 0;
  if (!entry) return nullptr;
  if (entry->nativeFont) return entry->nativeFont;
  // A theme font's alias ("~" + name) keeps the family it draws in as its full name.
  const char* family = entry->name[0] == '~' && entry->fullName[0] ? entry->fullName : entry->name;
  return PlatformFindFontFace(family, want, got);
}

// The line in the font's face with the traits the face bits ask for; what the
// family lacks is made up: bold by overdrawing, italic by a 10 degree slant,
// condensed and extended by a horizontal scale (the last three when drawing).
StyledLine CreateStyledTextLine(PlatformSurface* context, const uint16_t* units, int32_t count, int16_t font,
                                uint8_t face, bool drawing, double size) {
  StyledLine out;
  const FontTableEntry* entry = GetFontTableEntry(font);
  // The theme's text rendering turns the context's six switches on or off
  // together; the context keeps them for whatever is drawn into it next.
  if (context) {
    const bool on = GetThemeTextRendering() >= 1;
    CGContextSetShouldAntialias(context, on);
    CGContextSetShouldSmoothFonts(context, on);
    CGContextSetShouldSubpixelQuantizeFonts(context, on);
    CGContextSetAllowsAntialiasing(context, on);
    CGContextSetAllowsFontSmoothing(context, on);
    CGContextSetAllowsFontSubpixelPositioning(context, on);
  }
  uint32_t want = 0;
  if (face & kFaceBold) want |= kPlatformTraitBold;
  if (face & kFaceItalic) want |= kPlatformTraitItalic;
  if (face & kFaceCondense) want |= kPlatformTraitCondensed;
  else if (face & kFaceExtend) want |= kPlatformTraitExpanded;
  uint32_t got = 0;
  const PlatformFontFace* native = FaceForEntry(entry, want, &got);
  if (!native) return out;
  PlatformTextStyle style{native, size, 0, 1, (face & kFaceUnderline) != 0, true};
  if ((want & kPlatformTraitBold) && !(got & kPlatformTraitBold)) out.syntheticBold = true;
  if ((want & kPlatformTraitItalic) && !(got & kPlatformTraitItalic) && drawing) style.slant = kSyntheticSlant;
  // Like the slant, the made-up widths are a drawing matter: measuring, and so
  // the pen advance, keep the face's own widths.
  if ((want & kPlatformTraitCondensed) && !(got & kPlatformTraitCondensed) && drawing) style.xScale = 0.8;
  if ((want & kPlatformTraitExpanded) && !(got & kPlatformTraitExpanded) && drawing) style.xScale = 1.25;
  out.xScale = style.xScale;
  out.line = PlatformLayoutLine(units, count, style);
  return out;
}

PlatformRGBA ToRGBA(const RGBColor& c, double alpha) {
  return PlatformRGBA{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, alpha};
}

void DrawTextLineWithShadow(PlatformSurface* context, PlatformClip clip, const PlatformTextLine* line,
                            bool shadow, PlatformTextDraw draw, double size) {
  if (shadow) {
    double o = size * 0.1;
    if (o == 0) o = 1.2;
    o = static_cast<int16_t>(o);
    if (o == 0) o = 1.0;
    PlatformTextDraw copy = draw;
    copy.offsetX += o;
    copy.offsetY += o;  // down on the screen
    copy.color.alpha = 0.5;
    PlatformDrawTextLine(context, clip, line, copy);
  }
  PlatformDrawTextLine(context, clip, line, draw);
}

}  // namespace

// Once per entry: a font whose characters U+F000..U+F0FF do not all have the
// same width carries symbols there. The widths are the entry's own face's:
// the current port's font need not be the entry being probed. While 8-bit
// text is not laid out the entry is left to be measured once it is.
void CheckSymbolFontWidths(FontTableEntry* entry) {
  if (!entry || entry->probed || !CoreTextByteTextEnabled()) return;
  entry->probed = 1;
  uint32_t got = 0;
  const PlatformFontFace* face = FaceForEntry(entry, 0, &got);
  if (!face) return;
  const double first = PlatformGlyphAdvance(face, 0xF000);
  for (uint32_t c = 0xF001; c <= 0xF0FF; ++c)
    if (PlatformGlyphAdvance(face, c) != first) {
      entry->special = 1;
      return;
    }
}


float CoreTextComputeString(bool draw, PlatformSurface* context, PlatformClip clip, int16_t font,
                            uint8_t face, const void* text, int32_t offset, int32_t count,
                            const RGBColor* color, bool unicode, int16_t angle, uint16_t scale,
                            float size, float x, float y);

namespace {

// 8-bit buffers hold colour indexes, which the platform cannot draw into: the
// line is drawn into a transparent 32-bit scratch surface around the pen, then
// each covered pixel is blended with the colour of its index and mapped back
// through the port kind's table.
float DrawTextIntoIndexBuffer(GraphicsPort* port, PlatformRectI clip, const void* text, int32_t count,
                              bool unicode, int16_t angle, float x, float y) {
  const int32_t s = GetPortPixelScale(port);
  const float size = port->TxSize == 0 ? 12 : port->TxSize;
  const float w = MeasureTextWithCoreText(port->TxFont, port->TxFace, text, 0, count, port->TxSize, unicode);
  const double reach = (static_cast<double>(w) + 2.5 * size + 4) * s;
  PlatformRectI box{static_cast<int32_t>(std::floor(x * s - reach)), static_cast<int32_t>(std::floor(y * s - reach)),
                    static_cast<int32_t>(std::ceil(x * s + reach)), static_cast<int32_t>(std::ceil(y * s + reach))};
  box.left = std::max({box.left, clip.left, 0});
  box.top = std::max({box.top, clip.top, 0});
  box.right = std::min({box.right, clip.right, port->BufferWidth});
  box.bottom = std::min({box.bottom, clip.bottom, port->BufferHeight});
  if (box.right <= box.left || box.bottom <= box.top) return w;
  const int32_t bw = box.right - box.left, bh = box.bottom - box.top;
  std::vector<uint32_t> scratch(static_cast<size_t>(bw) * bh, 0);
  PlatformSurface* surface = PlatformSurfaceCreate(reinterpret_cast<uint8_t*>(scratch.data()), bw, bh, bw * 4);
  if (!surface) return w;
  const PlatformRectI local{0, 0, bw, bh};
  CoreTextComputeString(true, surface, PlatformClip{&local, 1}, port->TxFont, port->TxFace, text, 0, count,
                        &port->RGBFgColor, unicode, angle, static_cast<uint16_t>(s), port->TxSize,
                        x - static_cast<float>(box.left) / s, y - static_cast<float>(box.top) / s);
  PlatformSurfaceRelease(surface);
  // The scratch pixels are in the contexts' colour space, premultiplied.
  const DeviceColorSpace* space = GetDeviceRGBColorSpace();
  for (int32_t row = 0; row < bh; ++row) {
    uint8_t* line = port->BufferBase + static_cast<size_t>(box.top + row) * port->PortBits.rowBytes + box.left;
    for (int32_t col = 0; col < bw; ++col) {
      const uint8_t* pixel = reinterpret_cast<const uint8_t*>(&scratch[static_cast<size_t>(row) * bw + col]);
      const uint32_t a = pixel[space->byteA];
      if (a == 0) continue;
      RGBColor under{};
      Index2ColorForKind(port->PortKind, line[col], &under);
      auto mix = [a](uint32_t premultiplied, uint16_t below) {
        const uint32_t v = premultiplied + (uint32_t{static_cast<uint8_t>(below >> 8)} * (255 - a)) / 255;
        return static_cast<uint16_t>((v > 255 ? 255 : v) * 257);
      };
      const RGBColor out{mix(pixel[space->byteR], under.red), mix(pixel[space->byteG], under.green),
                         mix(pixel[space->byteB], under.blue)};
      line[col] = static_cast<uint8_t>(Color2IndexForKind(port->PortKind, &out));
    }
  }
  return w;
}

}  // namespace

bool CoreTextByteTextEnabled() { return FontHookReturnsOne() != 0 && gByteTextFlag; }
void SetCoreTextByteTextFlag(bool on) { gByteTextFlag = on; }

float CoreTextComputeString(bool draw, PlatformSurface* context, PlatformClip clip, int16_t font,
                            uint8_t face, const void* text, int32_t offset, int32_t count,
                            const RGBColor* color, bool unicode, int16_t angle, uint16_t scale,
                            float size, float x, float y) {
  if (font == 0) font = 3;
  if (size == 0) size = 12;
  if (scale < 1) scale = 1;
  const double working = static_cast<double>(size) * scale;
  if (!text || count < 0 || offset < 0) return 0;

  std::vector<uint16_t> converted;
  const uint16_t* units = nullptr;
  if (unicode) {
    units = static_cast<const uint16_t*>(text) + offset;
  } else {
    if (!CoreTextByteTextEnabled()) {
      DebugPrintf("CoreTextComputeString err no line\n-");
      return 0;
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(text) + offset;
    if (IsFontSymbolMapped(font)) {
      converted = MacRomanToUnitVector(bytes, count);
    } else {
      FontTableEntry* entry = GetFontTableEntry(font);
      if (!entry) return 0;
      ProbeSymbolFontPrivateArea(entry);
      const uint16_t base = entry->special ? 0xF000 : 0;
      for (int32_t i = 0; i < count; ++i) converted.push_back(static_cast<uint16_t>(base + bytes[i]));
    }
    units = converted.data();
  }

  StyledLine styled = CreateStyledTextLine(draw ? context : nullptr, units, count, font, face, draw, working);
  if (!styled.line) {
    DebugPrintf("CoreTextComputeString err no line\n-");
    return 0;
  }
  if (color && !(color->red == 1 && color->green == 2 && color->blue == 3)) gLastColor = *color;
  const double g = working == 0 ? 0.72 : working * 0.06;
  if (draw && context) {
    PlatformTextDraw d{};
    d.x = static_cast<double>(x) * scale;
    d.y = static_cast<double>(y) * scale;
    d.angleDegrees = angle;
    d.color = ToRGBA(color ? gLastColor : RGBColor{0, 0, 0}, 1.0);
    const bool shadow = (face & kFaceShadow) != 0;
    if (styled.syntheticBold) {
      // Copies one device pixel apart along the page's x axis, whatever the angle.
      const int32_t k = g == 0 ? 1 : static_cast<int32_t>(g);
      for (int32_t i = 0; i <= k; ++i) {
        PlatformTextDraw copy = d;
        copy.offsetX = i;
        DrawTextLineWithShadow(context, clip, styled.line, shadow, copy, working);
      }
    } else {
      DrawTextLineWithShadow(context, clip, styled.line, shadow, d, working);
    }
  }
  double width = CTLineGetTypographicBounds(styled.line, nullptr, nullptr, nullptr) / styled.xScale;
  if (styled.syntheticBold) width += g == 0 ? 1.0 : g;
  PlatformReleaseTextLine(styled.line);
  return static_cast<float>(width / scale);
}

float DrawTextWithCoreText(PlatformSurface* context, PlatformClip clip, int16_t font, uint8_t face,
                           const void* text, int32_t offset, int32_t count, const RGBColor* color,
                           bool unicode, int16_t angle, uint16_t scale, float size, float x, float y) {
  return CoreTextComputeString(true, context, clip, font, face, text, offset, count, color, unicode,
                               angle, scale, size, x, y);
}

float MeasureTextWithCoreText(int16_t font, uint8_t face, const void* text, int32_t offset,
                              int32_t count, float size, bool unicode) {
  return CoreTextComputeString(false, nullptr, kPlatformNoClip, font, face, text, offset, count,
                               nullptr, unicode, 0, 1, size, 0, 0);
}

Rect RotatedRectBounds(const Rect& rect, int16_t angle, int16_t ascent) {
  if (angle == 0) return rect;
  const double t = angle * kDegreesToRadians, c = std::cos(t), s = std::sin(t);
  const double ox = rect.left, oy = rect.top + ascent;
  const double xs[2] = {static_cast<double>(rect.left), static_cast<double>(rect.right)};
  const double ys[2] = {static_cast<double>(rect.top), static_cast<double>(rect.bottom)};
  double minX = 1e9, minY = 1e9, maxX = -1e9, maxY = -1e9;
  for (double px : xs)
    for (double py : ys) {
      // Counter-clockwise on a y-down screen.
      const double dx = px - ox, dy = py - oy;
      const double rx = ox + dx * c + dy * s, ry = oy - dx * s + dy * c;
      minX = std::fmin(minX, rx);
      maxX = std::fmax(maxX, rx);
      minY = std::fmin(minY, ry);
      maxY = std::fmax(maxY, ry);
    }
  auto clamp = [](double v) {
    return SaturateToSymmetricInt16(v);
  };
  return Rect{clamp(std::floor(minY)), clamp(std::floor(minX)), clamp(std::ceil(maxY)),
              clamp(std::ceil(maxX))};
}

// Port units map to device pixels in one way for paths and text alike:
// x' = s (x - PortRect.left + L), y' = s (y - PortRect.top + T), with L and T
// the structure insets in content mode and 0 in structure mode.
void DrawTextWithPortFont(const void* text, int32_t count, bool unicode) {
  GraphicsPort* port = GetQDThePort();
  if (!port || count <= 0 || !text) return;
  EnsurePortBuffer(port);
  const int16_t angle = static_cast<int16_t>(GetTextAngle());
  const bool content = port->StructureMode == 0;
  const float L = content ? port->StructureInsets[1] : 0, T = content ? port->StructureInsets[0] : 0;
  const float x = port->PnLocF[0] - port->PortRect.left + L;
  const float y = port->PnLocF[1] - port->PortRect.top + T;
  const int32_t s = GetPortPixelScale(port);

  const Rect clipRect = GetClipCacheRect();
  PlatformRectI deviceClip{
      static_cast<int32_t>((clipRect.left - port->PortRect.left + L) * s),
      static_cast<int32_t>((clipRect.top - port->PortRect.top + T) * s),
      static_cast<int32_t>((clipRect.right - port->PortRect.left + L) * s),
      static_cast<int32_t>((clipRect.bottom - port->PortRect.top + T) * s)};
  // The clip's own rectangles, so that text never crosses a hole in it.
  std::vector<PlatformRectI> deviceRects;
  for (const Rect& r : GetClipCacheLocalRects())
    deviceRects.push_back(PlatformRectI{static_cast<int32_t>((r.left - port->PortRect.left + L) * s),
                                        static_cast<int32_t>((r.top - port->PortRect.top + T) * s),
                                        static_cast<int32_t>((r.right - port->PortRect.left + L) * s),
                                        static_cast<int32_t>((r.bottom - port->PortRect.top + T) * s)});
  const PlatformClip clip{deviceRects.data(), static_cast<int32_t>(deviceRects.size())};
  const float w = port->PixelStore.context == kPlainBufferMarker
                      ? DrawTextIntoIndexBuffer(port, deviceClip, text, count, unicode, angle, x, y)
                      : DrawTextWithCoreText(GetPortSurface(port), clip, port->TxFont, port->TxFace, text,
                                             0, count, &port->RGBFgColor, unicode, angle,
                                             static_cast<uint16_t>(s), port->TxSize, x, y);

  FontInfoF info{};
  GetFontInfo(&info);
  auto trunc16 = [](double v) {
    return SaturateToSymmetricInt16(v);
  };
  Rect dirty{trunc16(port->PnLocF[1] - info.ascent), trunc16(port->PnLocF[0]),
             trunc16(port->PnLocF[1] + info.descent), trunc16(port->PnLocF[0] + w)};
  if (angle != 0) dirty = RotatedRectBounds(dirty, angle, static_cast<int16_t>(info.ascent));
  OffsetRect(&dirty, static_cast<int16_t>(-port->PortBits.bounds.left),
             static_cast<int16_t>(-port->PortBits.bounds.top));
  Rect visible{};
  if (SectRect(&dirty, &clipRect, &visible))
    AddPortDirtyRect(visible.left, visible.top, visible.right, visible.bottom);

  if (angle != 0) {
    const double theta = angle * 0.017453292;
    port->PnLocF[0] += static_cast<float>(w * std::cos(theta));
    port->PnLocF[1] -= static_cast<float>(w * std::sin(theta));
    port->PnLoc.h = trunc16(std::floor(port->PnLocF[0] + 0.5));
    port->PnLoc.v = trunc16(std::floor(port->PnLocF[1] + 0.5));
  } else {
    port->PnLocF[0] += w;
    port->PnLoc.h = trunc16(std::floor(port->PnLocF[0] + 0.5));
  }
}

float MeasureTextWithPortFont(const void* text, int32_t count, bool unicode) {
  GraphicsPort* port = GetQDThePort();
  if (!port) return 0;
  return MeasureTextWithCoreText(port->TxFont, port->TxFace, text, 0, count, port->TxSize, unicode);
}
