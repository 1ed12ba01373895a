/*
 * Draws the small parts of a note on the current port and answers two questions about a staff:
 * whether a chord is linked and what pitches the staff spans. Heads and tuplet numbers go through
 * the mirror calls, so one set of coordinates serves both directions, while the staff line is
 * painted as a rectangle and reflects itself. Heads with a negative glyph code are recorded as
 * polygons, which FinishPolygon paints and releases. The pitch range is cached in the staff
 * record, so code that changes pitches or joins must clear its flag.
 */
#include "notation/note_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engraving/drawing_helpers.h"
#include "engraving/mirror.h"
#include "engraving/music_font.h"
#include "engraving/resolution.h"
#include "graphics/colors.h"
#include "graphics/float_drawing.h"
#include "graphics/polygons.h"
#include "score/element_links.h"
#include "score/staff_symbols.h"
#include "score/score_resolution.h"

namespace {

// Music font codes, indexed by the decimal digit they stand for.
constexpr int16_t kTupletDigits[10] = {188, 193, 170, 163, 162, 176, 164, 166, 165, 187};

// Drops the fraction towards zero and clamps to the 16-bit range, since converting an out-of-range
// double is undefined: -2.7 gives -2, 40000 gives 32767, and NaN gives 0.
int16_t To16(double v) {
  if (!(v == v)) return 0;
  return static_cast<int16_t>(std::clamp(std::trunc(v), -32768.0, 32767.0));
}

// The polygon, framed with a one-point pen for open heads, else filled black.
void FinishPolygon(PolygonHandle polygon, bool open) {
  // Closed before the null test, so that the caller's OpenPoly is matched on both paths.
  ClosePoly();
  if (!polygon) return;
  if (open) {
    SetScaledPenSize(72, 1, 1);
    FramePoly(polygon);
  } else {
    const int32_t saved = GetForeColorIndex();
    ForeColorRGB(0, 0, 0);
    PaintPoly(polygon);
    ForeColorIndex(saved);
  }
  KillPoly(polygon);
}

// The first point moves the pen without drawing; the later ones add edges. Shapes repeat their
// first point at the end to close the outline.
void Vertex(bool first, int32_t x, int32_t y) {
  if (first) MirrorMoveTo(To16(x), To16(y));
  else MirrorLineTo(To16(x), To16(y));
}

void DrawDigitsAt(double x, double y, const char* text) {
  MirrorMoveTo(To16(x), To16(y));
  MirrorDrawString(text);
}

}  // namespace

void DrawNoteHead(StaffHandle staff, int16_t style, int32_t value, bool flag, int16_t size, int16_t x, int16_t y) {
  // Zero draws nothing but still places the pen, a positive code is a font glyph, and a negative
  // one goes on to the shapes below.
  const int16_t glyph = GetNoteHeadGlyph(style, value, flag);
  if (glyph == 0) {
    MirrorMoveTo(x, y);
    return;
  }
  if (glyph > 0) {
    MirrorMoveTo(x, y);
    MirrorDrawGlyph(glyph);
    return;
  }
  const int32_t pt = ScaleToResolution(1);
  // The size is a percentage of the staff's head width. Without a staff the width is derived from
  // a glyph of the current font, and size plays no part.
  const double head = staff && *staff ? size / 100.0 * (*staff)->headWidthOut
                                      : (613.0 * MusicGlyphWidth(207) + 356.0) / 713.0;
  const int32_t w = static_cast<int32_t>(std::trunc(head - pt));
  const bool open = value == 80640 || value == 161280;
  const int32_t h = w / 2, top = y - h, third = w / 3;
  // Where the pen ends: at x, unless the style sets a place of its own.
  int32_t penX = x;
  PolygonHandle polygon = nullptr;
  switch (style) {
    case 5: {
      // The frame's pen hangs right of and below its path, so the open path is one point smaller
      // each way and both kinds cover w + pt by w.
      const int32_t width = open ? w : w + pt, height = open ? w - pt : w;
      polygon = OpenPoly();
      Vertex(true, x, top);
      Vertex(false, x + width, top);
      Vertex(false, x + width, top + height);
      Vertex(false, x, top + height);
      Vertex(false, x, top);
      FinishPolygon(polygon, open);
      penX = x + ScaleToResolution(flag ? 9 : 10);
      break;
    }
    case 14: {
      polygon = OpenPoly();
      if (!flag) {
        // With w = 12 and third = 4 the top edge runs from x + 4 to x + 20 and the bottom edge
        // from x + 8 to x + 16.
        Vertex(true, x + third, top);
        Vertex(false, x + 2 * third, top + w);
        Vertex(false, x + third + w, top + w);
        Vertex(false, x + 2 * third + w, top);
        Vertex(false, x + third, top);
      } else {
        Vertex(true, x - third, top);
        Vertex(false, x - 2 * third, top + w);
        Vertex(false, x - 2 * third + third + w, top + w);
        Vertex(false, x + w - third, top);
        Vertex(false, x - third, top);
      }
      FinishPolygon(polygon, open);
      penX = x + ScaleToResolution(flag ? 8 : 10);
      break;
    }
    case 16: {
      // A triangle a point taller on either side than w / 2. With the flag its tip is at x;
      // without it the tip is at the right, where the pen then stops.
      const int32_t half = (w + 2 * pt) / 2;
      polygon = OpenPoly();
      if (flag) {
        Vertex(true, x, y);
        Vertex(false, x + w, y - half);
        Vertex(false, x + w, y + half);
        Vertex(false, x, y);
        penX = x + 8 * pt;
      } else {
        Vertex(true, x + w + pt, y);
        Vertex(false, x + pt, y - half);
        Vertex(false, x + pt, y + half);
        Vertex(false, x + w + pt, y);
        penX = x + w + pt;
      }
      FinishPolygon(polygon, open);
      break;
    }
    case 20: {
      const int32_t dx = flag ? 0 : pt;
      polygon = OpenPoly();
      Vertex(true, x + dx, top);
      Vertex(false, x + w + dx, top);
      Vertex(false, x + dx, top + w);
      Vertex(false, x + dx, top);
      FinishPolygon(polygon, open);
      break;
    }
    case 21: {
      const int32_t dx = flag ? 0 : pt;
      polygon = OpenPoly();
      // A square with a notch down to its centre: w = 12 gives h = 6, corners at x and x + 12, and
      // the notch at x + 6, y.
      Vertex(true, x + dx, top);
      Vertex(false, x + h + dx, y);
      Vertex(false, x + 2 * h + dx, top);
      Vertex(false, x + 2 * h + dx, top + w);
      Vertex(false, x + 2 * h - w + dx, top + w);
      Vertex(false, x + dx, top);
      FinishPolygon(polygon, open);
      break;
    }
    default:
      // FIXME: the picture styles (15, 17-19, 22-25) draw the pictures
      // 20000-20019 once score pictures are drawn (DrawScorePicture, drawing
      // helpers issue); until then they draw no head.
      break;
  }
  MirrorMoveTo(To16(penX), y);
}

int16_t DrawTupletNumber(const TupletBlock* block, Rect* out, int16_t x, int16_t y) {
  if (!block) return 0;
  // The low four bits hold the number and the next four the second number of a ratio, so 0x23
  // reads as 3 and 2. Both are at most 15, which is why three chars hold the digits and the
  // terminator.
  const int32_t n = block->word & 0x0F;
  if (n == 0 || (block->word & kTupletHiddenBit)) return 0;
  auto digits = [](int32_t value, char* text) {
    int32_t i = 0;
    if (value >= 10) text[i++] = static_cast<char>(kTupletDigits[value / 10 % 10]);
    text[i++] = static_cast<char>(kTupletDigits[value % 10]);
    text[i] = 0;
  };
  char first[3];
  digits(n, first);
  const int32_t w = MeasureMusicString(first);
  const int32_t top = y - ScaleToResolution(8);
  if (!(block->word & kTupletRatioBit)) {
    // Set a little right of centre: a width of 10 at x = 100 covers 96 to 106.
    DrawDigitsAt(x - 0.4 * w, y, first);
    if (out) *out = Rect{To16(top), To16(x - 0.4 * w), y, To16(x + 0.6 * w)};
    return To16(w);
  }
  const int32_t m = (block->word >> 4) & 0x0F;
  char second[3];
  digits(m, second);
  const float pt = ScaleToResolutionF(1);
  // The first number ends one point left of x and the second starts three points right of it,
  // which is the four points added to the width below.
  DrawDigitsAt(x - ScaleToResolutionF(1) - w, y, first);
  DrawDigitsAt(x + ScaleToResolution(3), y, second);
  MirrorMoveToF(x - pt, y - pt);
  MirrorDrawGlyph(46);
  MirrorLineF(-pt, -4 * pt);
  MirrorDrawGlyph(46);
  const int32_t width = w + MeasureMusicString(second) + ScaleToResolution(4);
  if (out) *out = Rect{To16(top), To16(x - width / 2), y, To16(x + width - width / 2)};
  return To16(width);
}

void DrawStaffLineSegment(StaffHandle, float x, float length, int16_t colour, float y, float thickness) {
  const int32_t saved = GetForeColorIndex();
  if (colour >= 0) ForeColorIndex(colour);
  PenSizeF(0, thickness);
  float left = x, right = x + length;
  // PaintRectF is not a mirror call, so the band is reflected here: with the axis at 500, x = 100
  // and length = 50 it covers 350 to 400.
  if (IsMirrorDrawing()) {
    left = static_cast<float>(GetMirrorAxis()) - x - length;
    right = static_cast<float>(GetMirrorAxis()) - x;
  }
  // A band of the thickness: a pen without width draws no line.
  const FRect band{left, y, right, y + thickness};
  PaintRectF(&band);
  ForeColorIndex(saved);
}

void SetObjectColour(StaffHandle staff, int16_t colour) {
  // In display mode 1 the index 247 overrides whatever colour was asked for.
  ForeColorIndex(staff && *staff && (*staff)->geometry.displayMode == 1 ? 247 : colour);
}

void SetObjectRGBColour(StaffHandle staff, const RGBColor* colour) {
  if (staff && *staff && (*staff)->geometry.displayMode == 1) {
    const RGBColor grey{32768, 32768, 32768};
    RGBForeColor(&grey);
  } else if (colour) {
    RGBForeColor(colour);
  }
}

int16_t IsChordLinked(StaffHandle staff, const StaffSymbol*, int32_t index) {
  if (!GetStaffSymbol(staff, index)) return 0;
  // A link may hang on any symbol of the chord, so the whole chord is searched, in both link kinds
  // and both directions.
  const int32_t first = FindChordStart(staff, index), last = FindChordEnd(staff, index);
  for (int32_t i = first; i <= last; ++i)
    for (int32_t kind = 0; kind <= 1; ++kind) {
      StaffHandle other = nullptr;
      if (GetElementLinkOut(staff, i, &other, kind) || GetElementLinkIn(staff, i, &other, kind)) return 1;
    }
  return 0;
}

void FindStaffPitchRange(StaffHandle staff, int16_t* lowest, int16_t* highest) {
  int16_t low = 9999, high = -1;
  if (staff && *staff) {
    StaffGeometry& g = (*staff)->geometry;
    if (g.rangeKnown) {
      low = g.rangeLowest;
      high = g.rangeHighest;
    } else {
      ScoreHandle score = (*staff)->score;
      const int32_t count = score && *score ? (*score)->staffCount : 0;
      int32_t index = GetStaffIndex(staff);
      // The guard bounds the walk by the score's staff count, and a staff not found in its score
      // (index below 0) is searched alone.
      StaffHandle s = staff;
      // The staff, then each staff it is joined to.
      for (int32_t guard = 0; s && *s && guard <= count; ++guard) {
        for (int32_t i = 0; i < (*s)->symbolCount; ++i) {
          const StaffSymbol* symbol = GetStaffSymbol(s, i);
          if (!symbol || symbol->pitch < 0) continue;
          low = std::min<int16_t>(low, symbol->pitch);
          high = std::max<int16_t>(high, symbol->pitch);
        }
        if (!(*s)->joinedToNext || index < 0) break;
        s = GetScoreStaff(score, ++index);
      }
      // Reached through the handle again, because g would dangle if the staff's block had moved
      // during the calls above. An empty result, 9999 and -1, is cached too.
      StaffGeometry& w = (*staff)->geometry;
      w.rangeLowest = low;
      w.rangeHighest = high;
      w.rangeKnown = 1;
    }
  }
  if (lowest) *lowest = low;
  if (highest) *highest = high;
}
