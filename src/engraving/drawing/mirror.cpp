/*
 * Reflects drawing coordinates about one vertical axis shared by the process, then hands them to
 * the ordinary drawing calls. A page sets the axis to left + right of its frame, so a position x
 * becomes axis - x; an axis of 0 or less leaves coordinates alone. Shapes are reflected through a
 * copy of their rectangle, lines through the pen position, and text by stepping the pen back over
 * its width. Set the axis before drawing a page and put the previous one back afterwards.
 */
#include "engraving/drawing/mirror.h"

#include "engraving/layout/page_layout.h"

#include <cmath>
#include <cstring>

#include "engraving/music_font/music_font.h"
#include "graphics/float/float_drawing.h"
#include "graphics/fonts/fonts.h"
#include "graphics/drawing/frame_rect.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/text_layout.h"

namespace {

int16_t gAxis = 0;

Rect MirroredCopy(const Rect* rect) {
  Rect copy = *rect;
  MirrorRect(&copy);
  return copy;
}

int16_t PenWidth() {
  GraphicsPort* port = GetQDThePort();
  return port ? port->PnSize.h : 0;
}

// A frame from 20 to 620 gives axis 640. With a pen 2 wide, a stroke at 100 covers 100 to 102, so
// its mirrored pen stands at 538 and covers 538 to 540.
float MirroredPenX(float x) { return IsMirrorDrawing() ? static_cast<float>(gAxis) - x - PenWidth() : x; }

}  // namespace

bool IsScoreMirrored(ScoreHandle score) {
  // The mirrored setting has no effect in view mode 0.
  return score && *score && (*score)->mirrored != 0 && (*score)->scoreViewMode != 0;
}

int16_t SetMirrorAxisForPage(ScoreHandle score, const Rect* pageFrame) {
  const int16_t previous = gAxis;
  gAxis = IsScoreMirrored(score) && pageFrame ? static_cast<int16_t>(pageFrame->left + pageFrame->right) : 0;
  return previous;
}

void SetMirrorAxis(int16_t axis) { gAxis = axis; }

int16_t SetMirrorAxisForStaff(ScoreHandle score, int32_t pageIndex) {
  // A negative index never reaches the page lookup; without a page the axis becomes 0.
  const PageRecord* page = pageIndex >= 0 ? GetScorePage(score, pageIndex) : nullptr;
  return SetMirrorAxisForPage(score, page ? &page->paperWindow : nullptr);
}
int16_t GetMirrorAxis() { return gAxis; }
bool IsMirrorDrawing() { return gAxis > 0; }
int16_t MirrorDirection() { return IsMirrorDrawing() ? -1 : 1; }
int16_t MirrorX(int16_t x) { return IsMirrorDrawing() ? static_cast<int16_t>(gAxis - x) : x; }

void MirrorRect(Rect* rect) {
  if (!rect || !IsMirrorDrawing()) return;
  // The old left is kept because the next line overwrites it. With axis 640, 100 to 150 becomes
  // 490 to 540, so left stays below right.
  const int16_t left = rect->left;
  rect->left = static_cast<int16_t>(gAxis - rect->right);
  rect->right = static_cast<int16_t>(gAxis - left);
}

void MirrorFrameRect(const Rect* rect) {
  if (!rect) return;
  const Rect r = MirroredCopy(rect);
  FrameRect(&r);
}

void MirrorPaintRect(const Rect* rect) {
  if (!rect) return;
  const Rect r = MirroredCopy(rect);
  PaintRect(&r);
}

void MirrorEraseRect(const Rect* rect) {
  if (!rect) return;
  const Rect r = MirroredCopy(rect);
  EraseRect(&r);
}

void MirrorPaintOval(const Rect* rect) {
  if (!rect) return;
  const Rect r = MirroredCopy(rect);
  PaintOval(&r);
}

void MirrorFrameRoundRect(const Rect* rect, int16_t ovalWidth, int16_t ovalHeight) {
  if (!rect) return;
  const Rect r = MirroredCopy(rect);
  FrameRoundRect(&r, ovalWidth, ovalHeight);
}

void MirrorMoveToF(float x, float y) { MoveToF(MirroredPenX(x), y); }
void MirrorLineToF(float x, float y) { LineToF(MirroredPenX(x), y); }
void MirrorMoveTo(int16_t h, int16_t v) { MirrorMoveToF(h, v); }
void MirrorLineTo(int16_t h, int16_t v) { MirrorLineToF(h, v); }
// A displacement only changes sign; the axis and pen width matter to absolute positions alone.
void MirrorLineF(float dx, float dy) { MoveF(IsMirrorDrawing() ? -dx : dx, dy); }
void MirrorLine(int16_t dx, int16_t dy) { MirrorLineF(dx, dy); }
void MirrorMove(int16_t dx, int16_t dy) { LineF(static_cast<float>(IsMirrorDrawing() ? -dx : dx), dy); }

void GetMirroredPen(Point* point) {
  if (!point) return;
  GraphicsPort* port = GetQDThePort();
  *point = port ? port->PnLoc : Point{0, 0};
  if (IsMirrorDrawing()) point->h = static_cast<int16_t>(gAxis - point->h);
}

void MirrorDrawGlyph(int16_t code) {
  SelectMusicFontNumber();
  TextSize(GetMusicFontSize());
  // The glyph is drawn rightwards from the pen, so the pen first steps left by its width, rounded
  // to whole pixels: 7.4 gives 7 and 7.5 gives 8. Font and size are selected beforehand so that
  // the width matches what is drawn.
  if (IsMirrorDrawing()) MoveF(-std::floor(MusicCharWidthF(static_cast<uint8_t>(code)) + 0.5f), 0);
  DrawMusicGlyphEx(code, 0);
}

void MirrorDrawString(const char* text) {
  if (!text) return;
  if (IsMirrorDrawing())
    MoveF(-MeasureTextWidthInt(text, 0, static_cast<int32_t>(std::strlen(text)), false), 0);
  DrawMusicGlyphString(text);
}

void MirrorDrawText(const char* text, int16_t first, int16_t count) {
  if (!text || first < 0 || count <= 0) return;
  // Measuring takes the whole text with an offset, while drawing below takes a pointer already
  // advanced by first; both cover the same count of bytes.
  if (IsMirrorDrawing()) MoveF(-MeasureTextWidthInt(text, first, count, false), 0);
  DrawTextWithPortFont(text + first, count, false);
}
