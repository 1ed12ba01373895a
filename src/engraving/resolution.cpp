/*
 * Converts between 72 dpi units and device units, and sets pens, text styles and ports to match.
 * Two resolutions are in play: helpers given a score read its resolutionH, while the others use
 * the current one from GetResolution. SetScoreZoom writes resolutionH, so every later score-based
 * conversion follows it. The page functions work on print rectangles instead, applying page scale
 * and margins with results saturated to 16 bits.
 */
#include "engraving/resolution.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/music_font/music_font.h"
#include "foundation/saturate.h"
#include "score/document_record.h"
#include "engraving/layout/view_modes.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_record.h"

namespace {

// A nonzero value never scales to zero, so thin lines and small distances survive at low
// resolutions: 1 at 20/72 gives 0.28, rounds to 0 and is returned as 1, and -1 as -1.
int32_t ScaleKeepingSign(int32_t value, int32_t numerator, int32_t denominator) {
  if (value == 0) return 0;
  int32_t result;
  if (denominator == 0) {
    result = numerator != 0 ? 0x7fffffff : 0;
  } else {
    const float scaled = std::round(static_cast<float>(value) * static_cast<float>(numerator) /
                                    static_cast<float>(denominator));
    // The limits are the largest floats inside the int32 range; converting a float beyond that
    // range to int32_t would be undefined, so such values saturate.
    result = !(scaled < 2147483520.0f) ? INT32_MAX : !(scaled > -2147483520.0f) ? INT32_MIN : static_cast<int32_t>(scaled);
  }
  if (result == 0) result = value > 0 ? 1 : -1;
  return result;
}

// Without a score the answer is 72, which makes both conversions below an identity.
int16_t ScoreResolutionOf(ScoreHandle score) { return score && *score ? (*score)->resolutionH : 72; }

}  // namespace

int32_t ScaleToScoreResolution(ScoreHandle score, int32_t value) {
  return ScaleKeepingSign(value, ScoreResolutionOf(score), 72);
}

// Not an exact inverse, because both directions round: at resolution 36, 1 scales to 0.5 and
// rounds to 1, which comes back as 2.
int32_t ScaleFromScoreResolution(ScoreHandle score, int32_t value) {
  return ScaleKeepingSign(value, 72, ScoreResolutionOf(score));
}

float ScaleToResolutionF(float value) { return value * static_cast<float>(GetResolution()) / 72.0f; }

// The zoom is itself a resolution, with 72 as natural size, held between 12 and 800. It is also
// remembered per view, except in page view, where only resolutionH changes.
void SetScoreZoom(ScoreHandle score, float zoom) {
  if (!score || !*score) return;
  // NaN is the one value unequal to itself; it would pass through the clamp.
  if (!(zoom == zoom)) zoom = 72.0f;
  const float clamped = std::clamp(zoom, 12.0f, 800.0f);
  bool changed = false;
  if (IsScoreInViewMode1(score)) {
    changed = (*score)->viewMode1Zoom != clamped;
    (*score)->viewMode1Zoom = clamped;
  } else if (!IsScorePageView(score)) {
    changed = static_cast<float>((*score)->normalViewZoom) != clamped;
    (*score)->normalViewZoom = static_cast<int16_t>(clamped);
  }
  const int16_t previous = (*score)->resolutionH;
  (*score)->resolutionH = static_cast<int16_t>(clamped);
  // Both tests are needed: the resolution can already match while the zoom stored for this view
  // still differs.
  if (clamped == static_cast<float>(previous) && !changed) return;
  UpdateScoreStaffGeometry(score);
  MarkScoreDirty(score, 1);
}

void SetScoreScaleFactor(ScoreHandle score, float factor) {
  if (!score || !*score) return;
  // Written as a negated comparison so that a NaN factor returns here too, along with changes too
  // small to matter.
  if (!(std::fabs((*score)->scaleFactor - factor) > 0.0001f)) return;
  (*score)->scaleFactor = factor;
  MarkScoreDirty(score, 3);
  RefreshDirtyScore(score, 3);
}

void ScaleRectByFactor(Rect* rect, float factor) {
  if (!rect) return;
  // Halves round upward, also below zero: at factor 0.5, 5 becomes 3 and -5 becomes -2. Each edge
  // is rounded on its own, so a width can shift by one unit.
  auto scale = [factor](int16_t v) {
    return SaturateToInt16(std::trunc(std::floor(static_cast<double>(v) * factor + 0.5)));
  };
  rect->top = scale(rect->top);
  rect->left = scale(rect->left);
  rect->bottom = scale(rect->bottom);
  rect->right = scale(rect->right);
}

void DivideRectByZoom(Rect* rect, float zoom) {
  if (!rect) return;
  // Catches zero, negative and NaN zooms as well, so the division below stays defined.
  if (!(zoom >= 0.1f)) zoom = 0.1f;
  auto divide = [zoom](int16_t v) { return SaturateToInt16(std::trunc(static_cast<double>(v) / zoom)); };
  rect->top = divide(rect->top);
  rect->left = divide(rect->left);
  rect->bottom = divide(rect->bottom);
  rect->right = divide(rect->right);
}

// Touching edges still count as holding the page; an empty or inverted sheet falls back to the
// page rectangle.
Rect PaperRectOf(const PrintInfo& info) {
  // A sheet read from a file that does not hold the page is not believed.
  const Rect& p = info.paperRect;
  const Rect& page = info.pageRect;
  const bool holds = p.left <= page.left && p.top <= page.top && p.right >= page.right && p.bottom >= page.bottom;
  return p.right > p.left && p.bottom > p.top && holds ? p : page;
}

// Dividing by the scale enlarges the page in layout units: at scale 0.5 an edge at 600 moves to
// 1200. On a null argument the output is left untouched.
void GetScaledPageRect(const PageMargins* settings, const PrintInfo* info, Rect* out) {
  if (!settings || !info || !out) return;
  *out = info->pageRect;
  DivideRectByZoom(out, settings->pageScale);
}

void GetPrintablePageRect(const PageMargins* settings, int32_t pageIndex, const PrintInfo* info, PrintInfo* out) {
  if (!settings || !info || !out) return;
  double left = settings->left, top = settings->top, right = settings->right, bottom = settings->bottom;
  // Odd page indexes, counted from zero, are the mirrored ones, so index 1 swaps its left and
  // right margins.
  if ((pageIndex & 1) && settings->mirroredMargins) std::swap(left, right);
  const double scale = settings->pageScale >= 0.1f ? settings->pageScale : 0.1;
  left = std::trunc(left / scale);
  top = std::trunc(top / scale);
  right = std::trunc(right / scale);
  bottom = std::trunc(bottom / scale);
  // Units per centimetre. Margins are hundredths of a centimetre: 200 at scale 0.5 becomes 400,
  // and at 300 dpi gives 400 * 118.11 / 100, an inset of 472 units.
  const double h = info->horizontalResolution / 2.54, v = info->verticalResolution / 2.54;
  const Rect page = info->pageRect;
  Rect printable;
  printable.left = SaturateToInt16(std::trunc(page.left + left * h / 100));
  printable.right = SaturateToInt16(std::trunc(page.right - right * h / 100));
  printable.top = SaturateToInt16(std::trunc(page.top + top * v / 100));
  printable.bottom = SaturateToInt16(std::trunc(page.bottom - bottom * v / 100));
  // Margins wider than the page would invert the rectangle; it keeps at least one unit each way.
  if (printable.right <= printable.left) printable.right = static_cast<int16_t>(printable.left + 1);
  if (printable.bottom <= printable.top) printable.bottom = static_cast<int16_t>(printable.top + 1);
  *out = *info;
  // Only the page rectangle is replaced; resolutions and paper stay those of the input. Everything
  // needed was read beforehand, so out may be the same record as info.
  out->pageRect = printable;
}

GraphicsPort* GetDocumentDrawingPort(const DocumentRecord* document) {
  if (!document) return nullptr;
  return document->drawingPort ? document->drawingPort : document->windowPort;
}

void SetPortToDocument(const DocumentRecord* document) {
  // The drawing port wins over the window port; with neither, or no document, the shared offscreen
  // port is used.
  if (GraphicsPort* port = GetDocumentDrawingPort(document)) {
    SetGWorld(port);
    return;
  }
  UseSharedOffscreenPort();
}

void MoveScaled(int16_t dh, int16_t dv) {
  MoveF(static_cast<float>(ScaleToResolution(dh)), static_cast<float>(ScaleToResolution(dv)));
}

// Sizes are in units of 1/base inch: width 1 with base 72 at resolution 144 gives a pen of 2. A
// base of 0 counts as 1.
void SetScaledPenSize(int16_t base, float width, float height) {
  const float resolution = GetResolution();
  const float b = base != 0 ? base : 1;
  PenSizeF(width == 0 ? 0 : width * resolution / b, height == 0 ? 0 : height * resolution / b);
}

void SetScaledPenSizeInt(int32_t width, int32_t height, int32_t base) {
  const float resolution = GetResolution();
  const float b = base != 0 ? static_cast<float>(base) : 1;
  PenSizeF(static_cast<float>(std::max(width, 0)) * resolution / b, static_cast<float>(std::max(height, 0)) * resolution / b);
}

// Unlike SetScaledPenSizeInt, which lets a size drop to 0, this raises width and height to at
// least 1 before scaling. A negative color index keeps the current fore color.
void SetScaledPen(int32_t width, int32_t height, int32_t base, int32_t colorIndex) {
  const float resolution = GetResolution();
  const float b = base != 0 ? static_cast<float>(base) : 1;
  PenSizeF(static_cast<float>(std::max(width, 1)) * resolution / b, static_cast<float>(std::max(height, 1)) * resolution / b);
  RGBColor color{};
  GetIndexedColor(colorIndex < 0 ? GetForeColorIndex() : colorIndex, &color);
  SetForeColorWithAlpha(&color, 255);
}

void SetScaledTextSize(ScoreHandle score, int16_t size) {
  const int32_t points = size == 0 ? 12 : size;
  TextSize(static_cast<float>(score ? ScaleToScoreResolution(score, points) : ScaleToResolution(points)));
}

void SetScaledTextStyle(ScoreHandle score, int16_t font, int16_t size, uint8_t face) {
  // Music fonts take the size unscaled and ignore the score; only text fonts go through
  // SetScaledTextSize.
  if (font == kMusicFontReservedNumber || IsMusicFontNumber(font)) {
    SetStaffMusicFont(nullptr, size);
  } else {
    TextFont(font);
    SetScaledTextSize(score, size);
  }
  TextFace(face);
}

void ApplyTextStyleRecord(ScoreHandle score, const TextStyleRecord* style) {
  if (!style) return;
  // The reserved number is a placeholder in stored styles and is swapped for the actual music font
  // number before use.
  TextFont(style->font == kMusicFontReservedNumber ? GetMusicFontNumber() : style->font);
  SetScaledTextSize(score, style->size);
  TextFace(style->face);
  RGBForeColor(&style->color);
}

void ApplyTextStyleRecordAtSize(const TextStyleRecord* style, int16_t size) {
  if (!style) return;
  // Works on a copy so the caller's style keeps its size. The null score makes the size follow
  // ScaleToResolution, and a size of 0 still becomes 12.
  TextStyleRecord copy = *style;
  copy.size = size;
  ApplyTextStyleRecord(nullptr, &copy);
}
