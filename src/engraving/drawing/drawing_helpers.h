// Small drawing services shared by score drawing: the shared offscreen port
// for measuring, text attributes with the music font, rotated rectangles,
// erasing, offscreen images made, bounded and turned, and the runs of short
// note flags. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"
#include "score/text_style.h"

// The one offscreen port used to measure without touching a visible port:
// made on first use and kept. UseSharedOffscreenPort makes it current and
// returns the previous port for SetGWorld.
void EnsureSharedOffscreenPort();
GraphicsPort* UseSharedOffscreenPort();

void SetTextFontSizeStyle(int16_t font, uint8_t face, float size);  // 0xF856: the music font
void ApplyTextStyleUnscaled(const TextStyle* style);
void TextDrawingBracketStub(int16_t when);


// Rotations are whole degrees counter-clockwise on the screen; without an
// angle the plain calls are used.
void GetRotatedRectBounds(const Rect* rect, int16_t angle, Rect* out);
// The outline through the four turned corners; the painted shape is the
// region of RotatedRectRgn, so what is painted is what PtInRotatedRect hits.
// Upright (the plain calls) while the port draws no Unicode text, as the
// text they frame is then drawn upright too.
void FrameRectRotated(const Rect* rect, int16_t angle);
void PaintRectRotated(const Rect* rect, int16_t angle);
// The names the staff texts' drawing asks them by.
inline void FrameRotatedRect(const Rect* rect, int16_t angle) { FrameRectRotated(rect, angle); }
inline void PaintRotatedRect(const Rect* rect, int16_t angle) { PaintRectRotated(rect, angle); }
bool PtInRotatedRect(Point point, const Rect* rect, int16_t angle);
// A new region of the turned rectangle's outline (the plain rectangle
// without an angle); the caller disposes of it.
RegionHandle RotatedRectRgn(const Rect* rect, int16_t angle);
void IgnoreRectStub(GraphicsPort* port, const Rect* rect, int32_t value);

void EraseRectWhite(const Rect* rect);
void EraseRectWithRgb(const Rect* rect, uint16_t red, uint16_t green, uint16_t blue);
// Erased with the dialog theme background; the back colour is put back.
void EraseRectWithDialogBackground(const Rect* rect);
// The grey pattern in pattern-or mode, in the appearance colour on white;
// the pen and colours are put back.
void PaintGrayedRect(const Rect* rect);
// The rectangle blended with the colour (operation colour its complement);
// the pen, the foreground and the operation colour are put back.
void PaintRectTinted(const Rect* rect, const RGBColor* colour);
void PaintRectTinted24(const Rect* rect, uint32_t rgb);

// An image from stored picture data: kind 3 tries our PNG reader first, every
// kind then the image and picture decoders; a non-zero angle turns the loaded
// image by -angle degrees. The source stays the caller's; null when nothing
// could be decoded.
GWorldPtr LoadPictureByKind(int32_t kind, Handle source, int32_t unused, int16_t angle);

// Black on white: the whole image copied into the rectangle (scaled over
// what the port holds, or a plain copy while a picture is being recorded);
// without an image the rectangle framed and crossed (the placeholder).
void DrawImageInRect(GWorldPtr image, const Rect* rect, bool scaled);
void FrameCrossedRect(const Rect* rect);
// A picture stored in a score into the rectangle through its converted copy
// (ConvertPictPicture with transfer mode 1 and the colour index, 0 keeping
// its colours): a text picture turned by the angle about the rectangle's
// centre, any other unturned. Nothing when the picture cannot be converted.
void DrawScorePicture(Handle picture, const Rect* rect, uint16_t colourIndex, int16_t angle);

// Depth 24 and negative depths give 32-bit ports.
GraphicsPort* NewOffscreenOfDepth(int16_t width, int16_t height, int16_t depth);
void GetGWorldBounds(GraphicsPort* port, Rect* out);
// Copies the source port's rectangle onto the current port's (mode 0, no
// mask); unless keepAlpha, both ports' alpha flags are cleared for the copy.
void CopyPortToCurrent(GraphicsPort* source, const Rect* sourceRect, const Rect* destinationRect, bool keepAlpha);
// Black on white, clipped to the rectangle: the whole image repeated in
// tiles of its size at the current resolution, row by row from the top left.
void TileImageInRect(GraphicsPort* image, const Rect* rect);
void DisposeGWorldRef(GraphicsPort** port);
// A new port of the same depth with the image turned: 1 a quarter turn
// counter-clockwise, 2 a half turn, 3 a quarter turn clockwise; null otherwise.
GraphicsPort* RotatePixmapQuarter(GraphicsPort* port, int16_t turn);

// A bevel two pixels wide inside the rectangle in the fixed colours (255 and
// 251 outside, 246 and 249 inside), the inside first erased in 247 with `fill`.
void DrawBevelFrame(const Rect* rect, bool fill);

// Screens. The visible area (the screen less the desktop's panels and docks)
// of the screen whose rectangle meets `rect` (1), else of the main one (0).
int16_t GetScreenRectForRect(const Rect* rect, Rect* out);
// The visible area of the screen holding the window's frame (its content
// in global coordinates plus its structure insets), else of the main
// screen (also for no window). A dialog's port is its window's.
void GetWindowScreenRect(const GraphicsPort* window, Rect* out);
void GetDialogScreenRect(const GraphicsPort* dialog, Rect* out);
// Moves (and with a minimum size, shrinks) a window's content rectangle so
// that its frame, the content plus the window's structure insets, lies on
// the screen. minimumSize: h the width, v the height; null for none.
void FitWindowRectOnScreen(const GraphicsPort* window, Rect* rect, const Rect* screen, const Point* minimumSize);
void FitWindowOnItsScreen(const GraphicsPort* window, Rect* rect, const Point* minimumSize);

// Glyph 228 five times (six below 1260 ticks), each followed by a pen move of
// (-5, -6) points.
void DrawShortNoteFlags(int32_t ticks);
