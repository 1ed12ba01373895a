/*
 * Draws and measures in whatever port is current, mostly as small services without state of their
 * own; what lasts between calls is one shared offscreen port, made on demand. The rotated shapes
 * all start from the same four turned corners: bounds and hit test are computed from them, the
 * region is scanned with both, and painting fills that region. The erasing and tinting calls save
 * the colours they change in the port and put them back, whereas the image copying calls leave
 * black on white set. The window calls first find a screen's visible area, then shift or shrink
 * the window's frame into it.
 */
#include "engraving/drawing/drawing_helpers.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engraving/music_font/music_font.h"
#include "engraving/drawing/picture_conversion.h"
#include "engraving/resolution.h"
#include "foundation/memory/memory.h"
#include "engraving/drawing/styled_lines.h"
#include "foundation/saturate.h"
#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/drawing/pen.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/fonts/port_text.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/pixels/screens.h"
#include "graphics/drawing/shapes.h"
#include "graphics/colors/pixel_patterns.h"
#include "graphics/drawing/theme_background.h"
#include "pictures/fpct_writer.h"
#include "pictures/gworld_image.h"
#include "pictures/picture_player.h"
#include "pictures/picture_text_comments.h"
#include "pictures/png_codec.h"
#include "score/score_resolution.h"
#include "text/strings/style_record.h"
#include "text/strings/styled_string.h"

namespace {

// Stays null when creation fails, so the next request tries again; once made, it is not disposed
// of here.
GraphicsPort* gSharedPort = nullptr;

// The four corners turned about the rectangle's centre.
void RotatedCorners(const Rect* rect, int16_t angle, FPoint out[4]) {
  FRect f;
  RectToFRect(rect, &f);
  // Neighbouring entries, and the last with the first, share an edge. The outline and the hit test
  // both walk the corners in this order, so changing it would give crossed edges.
  const FPoint corners[4] = {{f.left, f.top}, {f.right, f.top}, {f.right, f.bottom}, {f.left, f.bottom}};
  for (int i = 0; i < 4; ++i) {
    out[i] = corners[i];
    RotateShapeAboutRectCentre(angle, &f, &out[i]);
  }
}

void EraseWith(const Rect* rect, const RGBColor& color) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return;
  // Erasing fills with the port's background colour, so that colour is swapped for the call. The
  // copy must be taken before RGBBackColor overwrites the field.
  const RGBColor saved = port->RGBBkColor;
  RGBBackColor(&color);
  FRect f;
  RectToFRect(rect, &f);
  DrawRectVerbF(kVerbEraseShape, &f);
  RGBBackColor(&saved);
}

}  // namespace

void EnsureSharedOffscreenPort() {
  if (!gSharedPort) gSharedPort = CreateNewPort();
}

// The previous port is read before the switch. If the shared port could not be made, the current
// port simply stays current, and handing the returned one to SetGWorld still restores the caller's
// state.
GraphicsPort* UseSharedOffscreenPort() {
  GraphicsPort* previous = nullptr;
  GetGWorld(&previous);
  EnsureSharedOffscreenPort();
  if (gSharedPort) SetGWorld(gSharedPort);
  return previous;
}

void SetTextFontSizeStyle(int16_t font, uint8_t face, float size) {
  SetTextFont(font, size);
  TextFace(face);
}

void ApplyTextStyleUnscaled(const TextStyle* style) {
  if (!style) return;
  // A stored size of 0 stands for 12; other sizes are used as they are, without conversion to the
  // output resolution.
  SetTextFont(style->tsFont, style->tsSize == 0 ? 12 : style->tsSize);
  TextFace(style->tsFace);
  RGBForeColor(&style->tsColor);
}

void TextDrawingBracketStub(int16_t) {}


// The corners are worked out before out is written, so out may be the same rectangle as rect.
// Results outside the 16-bit range are saturated, not wrapped.
void GetRotatedRectBounds(const Rect* rect, int16_t angle, Rect* out) {
  if (!rect || !out) return;
  if (angle == 0) {
    *out = *rect;
    return;
  }
  FPoint c[4];
  RotatedCorners(rect, angle, c);
  float minX = c[0].x, maxX = c[0].x, minY = c[0].y, maxY = c[0].y;
  for (const FPoint& p : c) {
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    minY = std::min(minY, p.y);
    maxY = std::max(maxY, p.y);
  }
  *out = Rect{SaturateToSymmetricInt16(std::trunc(minY)), SaturateToSymmetricInt16(std::trunc(minX)),
              SaturateToSymmetricInt16(std::trunc(maxY)), SaturateToSymmetricInt16(std::trunc(maxX))};
}

void FrameRectRotated(const Rect* rect, int16_t angle) {
  if (!rect) return;
  if (angle == 0 || !IsUnicodeTextMode()) {
    FrameRect(rect);
    return;
  }
  FPoint c[4];
  RotatedCorners(rect, angle, c);
  MoveToF(c[0].x, c[0].y);
  // Four lines for four corners: at i = 4 the index wraps to 0 and closes the outline at its
  // starting point.
  for (int i = 1; i <= 4; ++i) LineToF(c[i % 4].x, c[i % 4].y);
}

void PaintRectRotated(const Rect* rect, int16_t angle) {
  if (!rect) return;
  if (angle == 0 || !IsUnicodeTextMode()) {
    PaintRect(rect);
    return;
  }
  RegionHandle region = RotatedRectRgn(rect, angle);
  if (!region) return;
  PaintRgn(region);
  DisposeRgn(region);
}

bool PtInRotatedRect(Point point, const Rect* rect, int16_t angle) {
  if (!rect) return false;
  FPoint c[4];
  RotatedCorners(rect, angle, c);
  // Inside a convex quadrilateral: on the same side of all four edges.
  int sign = 0;
  for (int i = 0; i < 4; ++i) {
    const FPoint& a = c[i];
    const FPoint& b = c[(i + 1) % 4];
    // The cross product tells on which side of the edge a to b the pixel's centre lies, hence the
    // 0.5 on both axes. For an upright 10 by 10 rectangle at the origin, h = 5, v = 5 gives 10 *
    // 5.5 = 55 on the top edge and positive values on the others; h = 12 gives -10 * (12.5 - 10) =
    // -25 on the right edge and is rejected.
    const double cross = (static_cast<double>(b.x) - a.x) * (point.v + 0.5 - a.y) -
                         (static_cast<double>(b.y) - a.y) * (point.h + 0.5 - a.x);
    const int s = cross > 0 ? 1 : cross < 0 ? -1 : 0;
    // A centre exactly on an edge's line leaves the decision to the other edges, so a point on the
    // outline counts as inside.
    if (s == 0) continue;
    // The first edge that decides sets the side the rest must match, so the test does not depend
    // on the direction in which the corners run.
    if (sign == 0) sign = s;
    if (s != sign) return false;
  }
  return true;
}

// Null comes back when the region itself cannot be made, but an empty region for a null rect, so
// callers need to check for both.
RegionHandle RotatedRectRgn(const Rect* rect, int16_t angle) {
  RegionHandle region = NewRgn();
  if (!region || !rect) return region;
  if (angle == 0) {
    RectRgn(region, rect);
    return region;
  }
  // The turned rectangle is convex, so each row of pixels whose centres lie
  // inside it is one span; the region is the union of those rows.
  Rect bounds;
  GetRotatedRectBounds(rect, angle, &bounds);
  RegionHandle row = NewRgn();
  if (!row) return region;
  for (int32_t v = bounds.top; v < bounds.bottom; ++v) {
    int32_t first = -1, last = -1;
    for (int32_t h = bounds.left; h < bounds.right; ++h) {
      if (!PtInRotatedRect(Point{static_cast<int16_t>(v), static_cast<int16_t>(h)}, rect, angle)) continue;
      if (first < 0) first = h;
      last = h;
    }
    if (first < 0) continue;
    // Region rectangles exclude their right and bottom edges, so a span of pixels 3 to 7 in row 20
    // becomes left 3, right 8, top 20, bottom 21.
    SetRectRgn(row, static_cast<int16_t>(first), static_cast<int16_t>(v), static_cast<int16_t>(last + 1),
               static_cast<int16_t>(v + 1));
    UnionRgn(region, row, region);
  }
  // The scratch row is reused for each span and belongs to this function; the region returned
  // belongs to the caller.
  DisposeRgn(row);
  return region;
}

GWorldPtr LoadPictureByKind(int32_t kind, Handle source, int32_t, int16_t angle) {
  if (!source) return nullptr;
  GWorldPtr image = kind == 3 ? ReadPNG(source) : nullptr;
  if (!image) image = ImageOrPictureToGWorld(source);
  if (image && angle != 0) {
    // Turning yields a separate image, so the loaded one is disposed of in either case. If turning
    // fails, the caller gets null rather than the unturned image.
    GWorldPtr turned = RotateGWorld(image, 0, 0, 0, 0, -static_cast<float>(angle));
    DisposeGWorld(image);
    image = turned;
  }
  return image;
}

void FrameCrossedRect(const Rect* rect) {
  if (!rect) return;
  FrameRect(rect);
  MoveTo(rect->left, rect->top);
  // The pen hangs below and to the right of its coordinates, so the diagonals end one short of the
  // far edges to stay within the frame: for 0 to 10 the last pixel is 9.
  LineTo(static_cast<int16_t>(rect->right - 1), static_cast<int16_t>(rect->bottom - 1));
  MoveTo(rect->left, static_cast<int16_t>(rect->bottom - 1));
  LineTo(static_cast<int16_t>(rect->right - 1), rect->top);
}

void DrawImageInRect(GWorldPtr image, const Rect* rect, bool scaled) {
  if (!rect) return;
  // CopyBits colours what it copies with the port's foreground and background, and black on white
  // leaves the image's own colours alone. Both stay set on return, also after the placeholder, so
  // a caller that needs its colours must save them.
  ForeColor(33);
  BackColor(30);
  if (!image) {
    FrameCrossedRect(rect);
    return;
  }
  Rect bounds;
  GetGWorldBounds(image, &bounds);
  GraphicsPort* port = GetQDThePort();
  if (scaled && !(port && port->PictureSlot)) {
    CopyGWorldScaled(image, &bounds, rect, true);
    return;
  }
  const PortBitMapHeader* from = GetPortBitMapForCopyBits(image);
  const PortBitMapHeader* to = port ? GetPortBitMapForCopyBits(port) : nullptr;
  if (from && to) CopyBits(from, to, &bounds, rect, 100, nullptr);
}

void DrawScorePicture(Handle picture, const Rect* rect, uint16_t colourIndex, int16_t angle) {
  if (!picture || !rect) return;
  // The converted picture is a handle of its own, disposed of below after either way of drawing;
  // the stored picture remains the caller's.
  Handle converted = ConvertPictPicture(picture, 1, colourIndex);
  if (!converted) return;
  if (IsNotFPCT(converted)) DrawPictureWithTextComments(converted, rect);
  else DrawPictureScaled(converted, rect, static_cast<float>(angle));
  DisposeHandle(converted);
}

void IgnoreRectStub(GraphicsPort*, const Rect*, int32_t) {}

void EraseRectWhite(const Rect* rect) { EraseWith(rect, RGBColor{65535, 65535, 65535}); }

void EraseRectWithRgb(const Rect* rect, uint16_t red, uint16_t green, uint16_t blue) {
  EraseWith(rect, RGBColor{red, green, blue});
}

void EraseRectWithDialogBackground(const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return;
  // The theme brush may be a pattern: the port gets its own one back too.
  const RGBColor saved = port->RGBBkColor;
  // A copy is kept because setting the theme background can replace the pattern in the port; it is
  // freed here once it has been put back.
  PixPatHandle savedPattern = CopyPixPat(port->BkPixPat);
  SetDialogThemeBackground();
  EraseRect(rect);
  SetBackPixPat(savedPattern);
  DisposePixPat(savedPattern);
  RGBBackColor(&saved);
}

void PaintGrayedRect(const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect) return;
  PenState pen;
  GetPenState(&pen);
  // The pen state covers pattern and mode but not the colours, which therefore have to be saved
  // and restored separately.
  const RGBColor fore = port->RGBFgColor, back = port->RGBBkColor;
  PenPatGray();
  PenMode(9);
  ForeColor(GetAppearanceColorIndex());
  BackColor(30);
  PaintRect(rect);
  SetPenState(&pen);
  RGBForeColor(&fore);
  RGBBackColor(&back);
}

void PaintRectTinted(const Rect* rect, const RGBColor* colour) {
  GraphicsPort* port = GetQDThePort();
  if (!port || !rect || !colour) return;
  PenState pen;
  GetPenState(&pen);
  const RGBColor fore = port->RGBFgColor, op = port->RGBOpColor;
  const RGBColor complement{static_cast<uint16_t>(0xFFFF - colour->red), static_cast<uint16_t>(0xFFFF - colour->green),
                            static_cast<uint16_t>(0xFFFF - colour->blue)};
  // In QuickDraw's blend the operation colour weighs the source channel by channel. With the
  // complement, a channel at 0xFFFF gets weight 0 and leaves the destination as it is, while a
  // channel at 0 gets full weight and takes the destination to 0.
  OpColor(&complement);
  RGBForeColor(colour);
  PenMode(32);
  // A solid pattern makes the whole rectangle take the blend, whatever pattern the caller had set;
  // SetPenState brings that one back.
  PenPatBlack();
  PaintRect(rect);
  SetPenState(&pen);
  RGBForeColor(&fore);
  OpColor(&op);
}

void PaintRectTinted24(const Rect* rect, uint32_t rgb) {
  // Red sits in bits 16 to 23, and bits above those are ignored. Multiplying by 257 repeats the
  // byte in both halves, so 0xFF becomes 0xFFFF and 0x80 becomes 0x8080, spanning the full 16-bit
  // range.
  const RGBColor colour{static_cast<uint16_t>(((rgb >> 16) & 0xFF) * 257), static_cast<uint16_t>(((rgb >> 8) & 0xFF) * 257),
                        static_cast<uint16_t>((rgb & 0xFF) * 257)};
  PaintRectTinted(rect, &colour);
}

void CopyPortToCurrent(GraphicsPort* source, const Rect* sourceRect, const Rect* destinationRect, bool keepAlpha) {
  GraphicsPort* port = GetQDThePort();
  if (!source || !port || !sourceRect || !destinationRect) return;
  // Both flags are read before either is cleared, so they come back correctly even when source and
  // current port are the same.
  const uint64_t sourceAlpha = source->GWorldAlphaFlag, portAlpha = port->GWorldAlphaFlag;
  if (!keepAlpha) source->GWorldAlphaFlag = port->GWorldAlphaFlag = 0;
  CopyBits(GetPortBitMapForCopyBits(source), GetPortBitMapForCopyBits(port), sourceRect, destinationRect, 0, nullptr);
  source->GWorldAlphaFlag = sourceAlpha;
  port->GWorldAlphaFlag = portAlpha;
}

void TileImageInRect(GraphicsPort* image, const Rect* rect) {
  GraphicsPort* port = GetQDThePort();
  if (!image || !port || !rect || rect->right <= rect->left || rect->bottom <= rect->top) return;
  Rect bounds;
  GetGWorldBounds(image, &bounds);
  const int32_t width = ScaleToResolution(bounds.right - bounds.left);
  const int32_t height = ScaleToResolution(bounds.bottom - bounds.top);
  // An empty image would never pass the edges.
  if (width <= 0 || height <= 0) return;
  RegionHandle saved = NewRgn();
  RegionHandle clip = NewRgn();
  // Either region may have failed alone, so whichever exists is freed before giving up; nothing in
  // the port has been changed yet.
  if (!saved || !clip) {
    if (saved) DisposeRgn(saved);
    if (clip) DisposeRgn(clip);
    return;
  }
  GetClip(saved);
  RectRgn(clip, rect);
  // Tiles in the last column and row may overrun the rectangle, and this clip cuts them off.
  // Intersecting with the saved clip keeps the caller's own limits in force as well.
  SectRgn(clip, saved, clip);
  SetClip(clip);
  ForeColor(33);
  BackColor(30);
  const PortBitMapHeader* from = GetPortBitMapForCopyBits(image);
  const PortBitMapHeader* to = GetPortBitMapForCopyBits(port);
  // With a rectangle from 0 to 100 and tiles 30 wide, columns start at 0, 30, 60 and 90, the last
  // one cut at 100.
  for (int32_t y = rect->top; y < rect->bottom; y += height)
    for (int32_t x = rect->left; x < rect->right; x += width) {
      // The near edges lie below the rectangle's own far edges and so fit 16 bits; the far edges
      // may exceed them and are saturated.
      const Rect tile{static_cast<int16_t>(y), static_cast<int16_t>(x), SaturateToInt16(y + height),
                      SaturateToInt16(x + width)};
      CopyBits(from, to, &bounds, &tile, 100, nullptr);
    }
  SetClip(saved);
  DisposeRgn(saved);
  DisposeRgn(clip);
}

GraphicsPort* NewOffscreenOfDepth(int16_t width, int16_t height, int16_t depth) {
  if (depth == 24 || depth < 0) depth = 32;
  return NewOffscreenPort(width, height, depth, 1);
}

// Gives the port's size moved to the origin: a PortRect running from 10 to 110 comes out as 0 to
// 100. Without a port the result is empty.
void GetGWorldBounds(GraphicsPort* port, Rect* out) {
  if (!out) return;
  if (!port) {
    *out = Rect{0, 0, 0, 0};
    return;
  }
  const Rect& b = port->PortRect;
  *out = Rect{0, 0, static_cast<int16_t>(b.bottom - b.top), static_cast<int16_t>(b.right - b.left)};
}

// Clears the caller's pointer after disposal, so a repeated call does nothing.
void DisposeGWorldRef(GraphicsPort** port) {
  if (!port) return;
  if (*port) DisposeGWorld(*port);
  *port = nullptr;
}

GraphicsPort* RotatePixmapQuarter(GraphicsPort* port, int16_t turn) {
  if (!port || turn < 1 || turn > 3 || !port->PixelBase) return nullptr;
  const int32_t bytes = PortBytesPerPixel(port);
  // Pixels are moved as whole bytes, so depths that pack several pixels into one byte are refused.
  if (bytes < 1 || bytes > 4) return nullptr;
  const int32_t w = port->BufferWidth, h = port->BufferHeight;
  const bool swap = turn != 2;
  const int16_t depth = static_cast<int16_t>(port->PixelDepth);
  GraphicsPort* out = NewOffscreenPort(static_cast<int16_t>(swap ? h : w), static_cast<int16_t>(swap ? w : h), depth, 1);
  if (!out) return nullptr;
  // The copy below writes straight into the new buffer and relies on this exact size and pixel
  // width. The check also catches a dimension cut short by the conversion to 16 bits.
  if (!out->PixelBase || PortBytesPerPixel(out) != bytes || out->BufferWidth != (swap ? h : w) ||
      out->BufferHeight != (swap ? w : h)) {
    DisposeGWorld(out);
    return nullptr;
  }
  // The two row lengths are kept apart because the images may differ in width and rows may be
  // padded.
  const uint32_t inRow = port->PortBits.rowBytes, outRow = out->PortBits.rowBytes;
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x) {
      int32_t column, row;
      // For an image 3 wide and 2 high, the top right pixel (x 2, y 0) goes to column 0, row 0 on
      // a counter-clockwise turn, while on a clockwise turn the top left pixel goes to column 1,
      // row 0.
      if (turn == 1) {
        column = y;
        row = w - 1 - x;
      } else if (turn == 2) {
        column = w - 1 - x;
        row = h - 1 - y;
      } else {
        column = h - 1 - y;
        row = x;
      }
      std::memcpy(out->PixelBase + static_cast<size_t>(row) * outRow + static_cast<size_t>(column) * bytes,
                  port->PixelBase + static_cast<size_t>(y) * inRow + static_cast<size_t>(x) * bytes,
                  static_cast<size_t>(bytes));
    }
  return out;
}

void DrawShortNoteFlags(int32_t ticks) {
  const int32_t count = ticks < 1260 ? 6 : 5;
  for (int32_t i = 0; i < count; ++i) {
    DrawMusicGlyph(228);
    // The move is relative and also follows the last flag, so the pen does not return to where the
    // run began. The offsets are converted to the output resolution, the glyph itself depends on
    // the font the caller has set.
    MoveF(static_cast<float>(ScaleToResolution(-5)), static_cast<float>(ScaleToResolution(-6)));
  }
}

void DrawBevelFrame(const Rect* rect, bool fill) {
  GraphicsPort* port = GetQDThePort();
  // Two one-pixel rings on each side need at least 4 pixels in both directions; anything smaller
  // draws nothing.
  if (!port || !rect || rect->right - rect->left < 4 || rect->bottom - rect->top < 4) return;
  const RGBColor savedBack = port->RGBBkColor;
  const float l = rect->left, t = rect->top, r = rect->right, b = rect->bottom;
  auto paint = [](int32_t index, float left, float top, float right, float bottom) {
    RGBColor c{};
    GetIndexedColor(index, &c);
    RGBForeColor(&c);
    const FRect f{left, top, right, bottom};
    PaintRectF(&f);
  };
  if (fill) {
    RGBColor grey{};
    GetIndexedColor(247, &grey);
    RGBBackColor(&grey);
    const FRect inside{l + 2, t + 2, r - 2, b - 2};
    DrawRectVerbF(kVerbEraseShape, &inside);
  }
  // In each ring the top and left lines stop one pixel short, leaving the top right and bottom
  // left corners to the bottom and right lines. For 0 to 10 the top covers columns 0 to 8 and the
  // right line takes column 9, so the two colours do not overlap.
  paint(255, l, t, r - 1, t + 1);          // outer top
  paint(255, l, t, l + 1, b - 1);          // outer left
  paint(251, l, b - 1, r, b);              // outer bottom
  paint(251, r - 1, t, r, b);              // outer right
  paint(246, l + 1, t + 1, r - 2, t + 2);  // inner top
  paint(246, l + 1, t + 1, l + 2, b - 2);  // inner left
  paint(249, l + 1, b - 2, r - 1, b - 1);  // inner bottom
  paint(249, r - 2, t + 1, r - 1, b - 1);  // inner right
  // The background is put back but the foreground is left black, whatever it was before.
  ForeColorRGB(0, 0, 0);
  RGBBackColor(&savedBack);
}

namespace {

// The screen less the desktop's panels; the whole screen when that is empty.
Rect VisibleArea(const ScreenDevice& screen) { return EmptyRect(&screen.usable) ? screen.rect : screen.usable; }

}  // namespace

int16_t GetScreenRectForRect(const Rect* rect, Rect* out) {
  if (!out) return 0;
  ScreenDeviceList(false);
  if (rect)
    for (ScreenDevice* d = GetFirstScreenDevice(); d; d = GetNextScreenDevice(d)) {
      Rect meet{};
      if (SectRect(&d->rect, rect, &meet)) {
        *out = VisibleArea(*d);
        return 1;
      }
    }
  // Reached without a rectangle or when no screen meets it; the result is empty if there is no
  // main screen either.
  const ScreenDevice* main = GetMainScreenDevice();
  *out = main ? VisibleArea(*main) : Rect{0, 0, 0, 0};
  return 0;
}

void GetWindowScreenRect(const GraphicsPort* window, Rect* out) {
  if (!out) return;
  if (!window) {
    GetScreenRectForRect(nullptr, out);
    return;
  }
  const Rect& port = window->PortRect;
  const int32_t top = window->ScreenPosition.v, left = window->ScreenPosition.h;
  // Just the size of PortRect is used, placed at the window's position on the screen. The insets
  // run top, left, bottom, right, and the near ones are subtracted while the far ones are added.
  const Rect frame{SaturateToSymmetricInt16(top - window->StructureInsets[0]),
                   SaturateToSymmetricInt16(left - window->StructureInsets[1]),
                   SaturateToSymmetricInt16(top + (port.bottom - port.top) + window->StructureInsets[2]),
                   SaturateToSymmetricInt16(left + (port.right - port.left) + window->StructureInsets[3])};
  GetScreenRectForRect(&frame, out);
}

void GetDialogScreenRect(const GraphicsPort* dialog, Rect* out) { GetWindowScreenRect(dialog, out); }

void FitWindowRectOnScreen(const GraphicsPort* window, Rect* rect, const Rect* screen, const Point* minimumSize) {
  if (!rect || !screen) return;
  // Without a window the insets are 0 and the frame equals the content rectangle. They are added
  // here and taken off again at the end, so the fitting itself works on the frame.
  const int32_t insetTop = window ? window->StructureInsets[0] : 0, insetLeft = window ? window->StructureInsets[1] : 0;
  const int32_t insetBottom = window ? window->StructureInsets[2] : 0, insetRight = window ? window->StructureInsets[3] : 0;
  int32_t top = rect->top - insetTop, left = rect->left - insetLeft;
  int32_t bottom = rect->bottom + insetBottom, right = rect->right + insetRight;
  // One axis: the frame's near edge onto the screen, then its far edge.
  auto fit = [](int32_t* nearEdge, int32_t* farEdge, int32_t screenNear, int32_t screenFar, const int16_t* least) {
    // Moving both edges by the same amount keeps the size.
    if (*nearEdge < screenNear) {
      *farEdge += screenNear - *nearEdge;
      *nearEdge = screenNear;
    }
    if (*farEdge <= screenFar) return;
    // With a minimum the frame is first shrunk at its far edge, then widened again if it became
    // too small. On a screen from 0 to 1000 with minimum 300, a frame from 900 to 1300 is cut to
    // 1000, widened to 1200, then shifted by 200 to lie from 700 to 1000.
    if (least) {
      *farEdge = screenFar;
      if (*farEdge - *nearEdge < *least) *farEdge = *nearEdge + *least;
    }
    if (*farEdge > screenFar) {
      // The shift stops at the screen's near edge, so a frame too large for the screen keeps its
      // top or left in view and overruns the far side: -50 to 1100 on a screen from 0 to 1000 ends
      // as 0 to 1150 without a minimum.
      const int32_t shift = std::min(*farEdge - screenFar, std::max(*nearEdge - screenNear, 0));
      *nearEdge -= shift;
      *farEdge -= shift;
    }
  };
  fit(&left, &right, screen->left, screen->right, minimumSize ? &minimumSize->h : nullptr);
  fit(&top, &bottom, screen->top, screen->bottom, minimumSize ? &minimumSize->v : nullptr);
  *rect = Rect{SaturateToSymmetricInt16(top + insetTop), SaturateToSymmetricInt16(left + insetLeft),
               SaturateToSymmetricInt16(bottom - insetBottom), SaturateToSymmetricInt16(right - insetRight)};
}

void FitWindowOnItsScreen(const GraphicsPort* window, Rect* rect, const Point* minimumSize) {
  if (!rect) return;
  Rect screen{};
  // The screen is looked up from the proposed rectangle, not from the window's present position,
  // so a window can be moved to another screen; a proposal off all screens ends up on the main
  // one.
  GetScreenRectForRect(rect, &screen);
  FitWindowRectOnScreen(window, rect, &screen, minimumSize);
}
