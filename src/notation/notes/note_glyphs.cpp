/*
 * Draws single notation pieces into the current port: note heads, tuplet numbers, staff line
 * bands, pitch ranges, measure repeat signs and rows of duration glyphs. DrawNoteHead asks
 * GetNoteHeadGlyph how a style is drawn and turns from font glyphs to polygons or picture
 * resources where there is none. DrawPitchRange gets its two pitches from FindStaffPitchRange,
 * which caches them in the staff, and places each through DrawRangeNote. The repeat signs are
 * recorded as pictures on first use and then scaled into a square. DrawDurationPieces cuts a
 * duration at the beats and hands each part to DrawDurationGlyphs.
 */
#include "notation/notes/note_glyphs.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "foundation/resources/resource_file.h"
#include "foundation/saturate.h"
#include "graphics/geometry.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/polygons.h"
#include "graphics/drawing/shapes.h"
#include "graphics/fonts/system_font.h"
#include "graphics/drawing/text_runs.h"
#include "notation/format_fields.h"
#include "notation/marks/link_drawing.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/stem_directions.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "score/structure/view_positions.h"
#include "score/links/element_links.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"

namespace {

// Indexed by decimal digit; each entry is the character drawn for it, so a count of 12 becomes
// 193, 170. DrawDurationGlyphs has its own table, which differs at 0 and 1.
constexpr int16_t kTupletDigits[10] = {188, 193, 170, 163, 162, 176, 164, 166, 165, 187};

// The polygon, framed with a one-point pen for open heads, else filled black.
void FinishPolygon(PolygonHandle polygon, bool open) {
  // Closing comes before the null check, so that the port does not stay in the recording that
  // OpenPoly began.
  ClosePoly();
  if (!polygon) return;
  if (open) {
    // Frames in the current foreground colour and leaves the one-point pen set. The other branch
    // paints black whatever the colour is and puts the colour index back.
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

// The first vertex moves the pen and the later ones draw. Both use the mirrored calls, so a shape
// flips with the rest of a mirrored staff. Saturation pins a coordinate beyond 16 bits at the
// limit instead of letting it wrap round.
void Vertex(bool first, int32_t x, int32_t y) {
  if (first)
    MirrorMoveTo(SaturateToInt16(std::trunc(x)), SaturateToInt16(std::trunc(y)));
  else
    MirrorLineTo(SaturateToInt16(std::trunc(x)), SaturateToInt16(std::trunc(y)));
}

void DrawDigitsAt(double x, double y, const char* text) {
  MirrorMoveTo(SaturateToInt16(std::trunc(x)), SaturateToInt16(std::trunc(y)));
  MirrorDrawString(text);
}

// The picture of a picture head style: with the flag and without it, open
// and filled; 0 for the styles drawn otherwise.
int16_t HeadPictureId(int16_t style, bool open, bool flag) {
  switch (style) {
    case 15: return flag ? (open ? 20001 : 20000) : (open ? 20015 : 20014);
    case 17: return flag ? (open ? 20003 : 20002) : (open ? 20009 : 20008);
    case 18: return flag ? (open ? 20005 : 20004) : (open ? 20011 : 20010);
    case 19: return flag ? (open ? 20007 : 20006) : (open ? 20013 : 20012);
    // Styles 22 to 25 have one picture each, so open and flag make no difference to them.
    case 22: return 20016;
    case 23: return 20017;
    case 24: return 20018;
    case 25: return 20019;
    default: return 0;
  }
}

void DrawPictureHead(int16_t style, bool open, bool flag, int32_t x, int32_t y, int32_t w, int32_t h, int32_t pt) {
  const int16_t id = HeadPictureId(style, open, flag);
  if (id == 0) return;
  // Rect fields run top, left, bottom, right. The box is w wide from x and 2 * h high around y:
  // with w = 13, h is 6 and the box is 13 by 12.
  Rect r{SaturateToInt16(std::trunc(y - h)), SaturateToInt16(std::trunc(x)), SaturateToInt16(std::trunc(y + h)),
         SaturateToInt16(std::trunc(x + w))};
  switch (style) {
    case 15: case 17: case 18: case 19:
      if (!flag) OffsetRect(&r, SaturateToInt16(std::trunc(pt)), 0);
      break;
    case 25:
      // Uses the lower half instead: with bottom at y, the shift by h puts the box from y to y +
      // h, one point further left. A negative inset enlarges, so it ends up from x - 3 * pt to x +
      // w + pt and from y - pt to y + h + pt.
      r.bottom = SaturateToInt16(std::trunc(y));
      OffsetRect(&r, SaturateToInt16(std::trunc(-pt)), SaturateToInt16(std::trunc(h)));
      InsetRect(&r, SaturateToInt16(std::trunc(-2 * pt)), SaturateToInt16(std::trunc(-pt)));
      break;
    default: InsetRect(&r, SaturateToInt16(std::trunc(-pt)), SaturateToInt16(std::trunc(-pt))); break;
  }
  // The application's pictures; a missing one draws nothing.
  Handle picture = GetResource(MakeTag("PICT"), id);
  if (!picture) return;
  // Mirrored after the style's shifts, so that those turn round together with the box.
  MirrorRect(&r);
  DrawScorePicture(picture, &r, static_cast<uint16_t>(GetForeColorIndex()), 0);
}

}  // namespace

void DrawNoteHead(StaffHandle staff, int16_t style, int32_t value, bool flag, int16_t size, int16_t x, int16_t y) {
  // The sign of the result picks the way of drawing: positive is a font glyph, 0 is no head, where
  // just the pen is placed, and negative is a shape built below.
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
  // size is a percentage of the staff's head width, so 75 of 40 gives 30. Without a staff the
  // width is derived from glyph 207, the short-value head of style 0, and size has no effect on
  // it.
  const double head = staff && *staff ? size / 100.0 * (*staff)->headWidthOut
                                      : (613.0 * MusicGlyphWidth(207) + 356.0) / 713.0;
  const int32_t w = static_cast<int32_t>(std::trunc(head - pt));
  // Other values are filled. 322560 does not get this far, since GetNoteHeadGlyph has a glyph for
  // it even in the shape styles.
  const bool open = value == 80640 || value == 161280;
  const int32_t h = w / 2, top = y - h, third = w / 3;
  int32_t penX = x;
  PolygonHandle polygon = nullptr;
  switch (style) {
    case 5: {
      // A framing pen hangs below and to the right of its path and adds one point each way. The
      // open path is therefore a point smaller than the filled one, and both cover w + pt by w.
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
        // With w = 12, third is 4: the top edge runs from x + 4 to x + 20 and the bottom edge from
        // x + 8 to x + 16. With the flag the top is x - 4 to x + 8 and the bottom x - 8 to x + 8.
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
      // Half the height of the triangle, a point more than half of w. The flag puts the tip at x
      // on the left; otherwise the tip is on the right and the whole shape sits one point further
      // right.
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
      // The flag takes away the one-point shift to the right. penX stays at x here, in style 21
      // and for the pictures, so the pen ends at the left edge in those cases.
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
      // The top edge dips to the centre halfway along, so the outline is a square with a notch:
      // with w = 12 the upper points lie at x, x + 6 and x + 12, the middle one 6 lower.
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
      DrawPictureHead(style, open, flag, x, y, w, h, pt);
      break;
  }
  MirrorMoveTo(SaturateToInt16(std::trunc(penX)), y);
}

// Returns 0 and leaves out untouched when there is no block, when the count is 0 or when the
// hidden bit is set. The count n is the low four bits of the word and m the next four, so 0x23 is
// 3 against 2. Both are at most 15, so two digits and the closing zero fit the three-character
// buffers.
int16_t DrawTupletNumber(const TupletBlock* block, Rect* out, int16_t x, int16_t y) {
  if (!block) return 0;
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
    // A single number sits slightly right of centre: a width of 10 runs from x - 4 to x + 6, and
    // the box uses the same split.
    DrawDigitsAt(x - 0.4 * w, y, first);
    if (out)
      *out = Rect{SaturateToInt16(std::trunc(top)), SaturateToInt16(std::trunc(x - 0.4 * w)), y,
                  SaturateToInt16(std::trunc(x + 0.6 * w))};
    return SaturateToInt16(std::trunc(w));
  }
  const int32_t m = (block->word >> 4) & 0x0F;
  char second[3];
  digits(m, second);
  const float pt = ScaleToResolutionF(1);
  // The count ends one point left of x and the second number starts three points right of it.
  // Between them glyph 46 is drawn twice, the second time four points higher, as a colon.
  DrawDigitsAt(x - ScaleToResolutionF(1) - w, y, first);
  DrawDigitsAt(x + ScaleToResolution(3), y, second);
  MirrorMoveToF(x - pt, y - pt);
  MirrorDrawGlyph(46);
  MirrorLineF(-pt, -4 * pt);
  MirrorDrawGlyph(46);
  // The four points are the gap between the numbers, one left of x and three right. The box is
  // centred on x with the odd unit on the right: a width of 25 gives x - 12 to x + 13.
  const int32_t width = w + MeasureMusicString(second) + ScaleToResolution(4);
  if (out)
    *out = Rect{SaturateToInt16(std::trunc(top)), SaturateToInt16(std::trunc(x - width / 2)), y,
                SaturateToInt16(std::trunc(x + width - width / 2))};
  return SaturateToInt16(std::trunc(width));
}

// The band is painted without a mirrored call, hence the flip by hand: with the axis at 1000, x =
// 100 and length = 50 become 850 to 900. The foreground index is put back afterwards, the pen size
// is not.
void DrawStaffLineSegment(StaffHandle, float x, float length, int16_t colour, float y, float thickness) {
  const int32_t saved = GetForeColorIndex();
  if (colour >= 0) ForeColorIndex(colour);
  PenSizeF(0, thickness);
  float left = x, right = x + length;
  if (IsMirrorDrawing()) {
    left = static_cast<float>(GetMirrorAxis()) - x - length;
    right = static_cast<float>(GetMirrorAxis()) - x;
  }
  // A band of the thickness: a pen without width draws no line.
  const FRect band{left, y, right, y + thickness};
  PaintRectF(&band);
  ForeColorIndex(saved);
}

// Display mode 1 replaces the object's own colour with index 247, just as SetObjectRGBColour
// replaces it with a fixed grey.
void SetObjectColour(StaffHandle staff, int16_t colour) {
  ForeColorIndex(staff && *staff && (*staff)->geometry.displayMode == 1 ? 247 : colour);
}

// A null colour leaves the foreground as it is, except in display mode 1, where the grey is set
// regardless.
void SetObjectRGBColour(StaffHandle staff, const RGBColor* colour) {
  if (staff && *staff && (*staff)->geometry.displayMode == 1) {
    const RGBColor grey{32768, 32768, 32768};
    RGBForeColor(&grey);
  } else if (colour) {
    RGBForeColor(colour);
  }
}

// The symbol list is not read; staff and index decide. An index without a symbol gives 0 before
// the chord search starts.
int16_t IsChordLinked(StaffHandle staff, const StaffSymbol*, int32_t index) {
  if (!GetStaffSymbol(staff, index)) return 0;
  const int32_t first = FindChordStart(staff, index), last = FindChordEnd(staff, index);
  // Each member's record once: a slur or tie end of either direction links it.
  for (int32_t i = first; i <= last; ++i)
    if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
        r && !r->freeSlot && (r->slur.ends.outId || r->slur.ends.inId || r->tie.ends.outId || r->tie.ends.inId))
      return 1;
  return 0;
}

// The range is cached in the staff that was asked for but covers the joined staves too, so a pitch
// change in one of those calls for clearing this staff's rangeKnown as well. The 9999 and -1 of a
// staff without notes are cached like a real range.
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
      StaffHandle s = staff;
      // The staff, then each staff it is joined to.
      for (int32_t guard = 0; s && *s && guard <= count; ++guard) {
        for (int32_t i = 0; i < (*s)->symbolCount; ++i) {
          const StaffSymbol* symbol = GetStaffSymbol(s, i);
          if (!symbol || symbol->pitch < 0) continue;
          low = std::min<int16_t>(low, symbol->pitch);
          high = std::max<int16_t>(high, symbol->pitch);
        }
        // The walk also stops here when the staff was not found in its score, as there is then no
        // next index. The guard ends a longer chain after count + 1 staves.
        if (!(*s)->joinedToNext || index < 0) break;
        s = GetScoreStaff(score, ++index);
      }
      StaffGeometry& w = (*staff)->geometry;
      w.rangeLowest = low;
      w.rangeHighest = high;
      w.rangeKnown = 1;
    }
  }
  if (lowest) *lowest = low;
  if (highest) *highest = high;
}

// ---- Pitch ranges ----

int16_t DrawRangeNote(StaffHandle staff, int16_t pitch, int16_t x, int32_t tick) {
  if (!staff || !*staff || !(*staff)->kindHandlers.NoteY) return 0;
  // A scratch symbol on the stack, so showing the range adds nothing to the staff. NoteY turns it
  // and the tick into a height and reports the accidental's code in the low seven bits of flags.
  StaffSymbol symbol{};
  InitStaffSymbol(&symbol, pitch, 161280);
  uint8_t flags = 0;
  const int16_t y = (*staff)->kindHandlers.NoteY(staff, tick, 0, &symbol, &flags);
  const int16_t accidental = flags & 0x7F;
  NoteValueInfo info{};
  info.noteValue = 161280;
  info.represented = 161280;
  info.headWidth = (*staff)->headWidthOut;
  info.tuplet.word = kNoTuplet;
  DrawRestOrNoteHead(staff, x, y, &info, accidental, false, true, 0, 100, 0, false, false, nullptr, nullptr, false);
  // Drawn from where the head left the pen. Codes without a glyph, such as 2, give 0 and draw
  // nothing.
  if (const int16_t glyph = AccidentalGlyph(accidental)) MirrorDrawGlyph(glyph);
  return y;
}

void DrawPitchRange(const PitchRangeView* view, StaffHandle staff, int16_t x, int32_t tick) {
  if (!view || !staff || !*staff || !(*staff)->geometry.showRange) return;
  int16_t lowest = 0, highest = 0;
  FindStaffPitchRange(staff, &lowest, &highest);
  // Fails for a single pitch and also for an empty staff, whose 9999 and -1 stand in the wrong
  // order.
  if (!(lowest < highest)) return;
  const int32_t d = view->offset;
  const int16_t low = DrawRangeNote(staff, lowest, SaturateToInt16(std::trunc(x - d)), tick);
  const int16_t high = DrawRangeNote(staff, highest, SaturateToInt16(std::trunc(x + d)), tick);
  // Style 0 is read as 5, and style 5 takes half the width given: 12 becomes 6.
  const int32_t style = view->lineStyle == 0 ? 5 : view->lineStyle;
  const int32_t t = view->lineWidth, width = style == 5 ? t / 2 : t;
  const double spacing = (*staff)->lineSpacingOut;
  const double k = width / 12.0 + spacing / 2;
  // Both ends move right by k: with x = 200, d = 20, width 6 and spacing 16, k is 8.5 and they lie
  // at 188.5 and 228.5. The start is lifted above the low note and the end kept one line space
  // below the high one, which holds the stroke off the heads.
  const double x1 = x - d + k, y1 = low - (ScaleToResolution(t / 6) + spacing);
  const double x2 = x + d + k, y2 = high + spacing;
  MirrorDrawArc(0, style, SaturateToInt16(std::trunc(x1)), SaturateToInt16(std::trunc(y1)),
                SaturateToInt16(std::trunc(x2)), SaturateToInt16(std::trunc(y2)),
                SaturateToInt16(std::trunc((x1 + x2) / 2)), SaturateToInt16(std::trunc((y1 + y2) / 2)),
                SaturateToInt16(std::trunc(ScaleToResolution(width))));
}

// ---- The repeat signs ----

namespace {

// A slanted bar of the signs, moved right by dx.
void PaintRepeatBar(int16_t dx) {
  // The coordinates belong to the 1000 x 1000 picture frame. The bar spans 150 to 680, so dx = 85
  // moves it to 235 to 765, centred on 500.
  PolygonHandle bar = OpenPoly();
  MoveTo(150, 632);
  LineTo(278, 632);
  LineTo(680, 214);
  LineTo(552, 214);
  LineTo(150, 632);
  ClosePoly();
  if (!bar) return;
  OffsetPoly(bar, dx, 0);
  PaintPoly(bar);
  KillPoly(bar);
}

// The sign's square of the staff's size centred on (x, y), mirrored as drawn.
Rect RepeatSignSquare(int16_t x, int16_t y) {
  // Adding the full size to the left edge keeps it exact when it is odd: 31 runs from x - 15 to x
  // + 16.
  const int32_t size = ScaleToResolution(30) * RepeatSignSize() / 100;
  Rect square{SaturateToInt16(std::trunc(y - size / 2 + ScaleToResolution(RepeatSignDy()))),
              SaturateToInt16(std::trunc(x - size / 2)),
              SaturateToInt16(std::trunc(y - size / 2 + ScaleToResolution(RepeatSignDy()) + size)),
              SaturateToInt16(std::trunc(x - size / 2 + size))};
  MirrorRect(&square);
  return square;
}

}  // namespace

// The picture stays in the static and is shared by later calls, so callers must not dispose of it.
// A failed recording is not stored, and the next call tries again.
Handle MeasureRepeatPicture() {
  static Handle picture = nullptr;
  if (picture) return picture;
  ScopedPort saved;
  // Recording in the offscreen port keeps the pen, pattern and colour set below away from the port
  // being drawn in.
  UseSharedOffscreenPort();
  const Rect frame{0, 0, 1000, 1000};
  Handle recorded = OpenPicture(&frame);
  if (recorded) {
    PenNormal();
    PenPatBlack();
    ForeColorRGB(0, 0, 0);
    // One bar in the middle of the frame, a dot on each side of it.
    PaintRepeatBar(85);
    const Rect upper{246, 292, 366, 412}, lower{496, 600, 616, 720};
    PaintOval(&upper);
    PaintOval(&lower);
    ClosePicture();
    picture = recorded;
  }
  return picture;
}

void DrawMeasureRepeatSign(StaffHandle staff, int16_t x, int16_t y) {
  Handle picture = MeasureRepeatPicture();
  if (!staff || !*staff || !picture) return;
  // Mirroring changes the place of the square, not the picture in it.
  const Rect drawn = RepeatSignSquare(x, y);
  DrawPicture(picture, &drawn);
}

Handle TwoMeasureRepeatPicture() {
  static Handle picture = nullptr;
  if (picture) return picture;
  ScopedPort saved;
  UseSharedOffscreenPort();
  const Rect frame{0, 0, 1000, 1000};
  Handle recorded = OpenPicture(&frame);
  if (recorded) {
    PenNormal();
    PenPatBlack();
    ForeColorRGB(0, 0, 0);
    // The bars span 150 to 680 and 350 to 880; the dots lie further out than in the one-bar sign
    // to make room.
    for (int16_t dx : {0, 200}) PaintRepeatBar(dx);
    const Rect upper{246, 242, 366, 362}, lower{496, 700, 616, 820};
    PaintOval(&upper);
    PaintOval(&lower);
    ClosePicture();
    picture = recorded;
  }
  return picture;
}

void DrawTwoMeasureRepeatSign(StaffHandle staff, int16_t x, int16_t y) {
  Handle picture = TwoMeasureRepeatPicture();
  if (!staff || !*staff) return;
  const StaffRecord& s = **staff;
  const Rect drawn = RepeatSignSquare(x, y);
  // Without a picture the figure is still drawn.
  if (picture) DrawPicture(picture, &drawn);
  // The figure above the staff, centred on the square.
  const int16_t savedFont = GetCurrentTextFont();
  const float savedSize = GetCurrentTextSize();
  const uint8_t savedFace = GetCurrentTextFace();
  // With no font set, font 20 in bold (face 1) is used and RepeatCountFace is not asked. The size
  // follows the staff: 12 at a line spacing of 32 gives 12 * 32 / 16 = 24.
  const int16_t font = RepeatCountFont() == 0 ? 20 : RepeatCountFont();
  const uint8_t face = RepeatCountFont() == 0 ? 1 : RepeatCountFace();
  SetTextFontSizeStyle(font, face, static_cast<float>(RepeatCountSize() * s.lineSpacingOut / 16));
  const int16_t width = TextWidth("2", 0, 1);
  // The text's baseline: up from the reference line by the staff's height, four points more, then
  // the RepeatCountDy shift.
  const double top = s.frame.top + s.geometry.refLineDistanceOut - s.geometry.heightInSpaces * s.lineSpacingOut -
                     ScaleToResolution(4) + ScaleToResolution(RepeatCountDy());
  // Centred on the drawn (mirrored) square, upright.
  MoveTo(SaturateToInt16(std::trunc((drawn.left + drawn.right) / 2 - width / 2)), SaturateToInt16(std::trunc(top)));
  DrawText("2", 0, 1);
  TextFont(savedFont);
  TextSize(savedSize);
  TextFace(savedFace);
}

// ---- Durations as glyph rows ----

void DrawDurationGlyphs(int16_t x, int16_t y, int32_t duration, int16_t size) {
  constexpr int16_t kTupletFigures[10] = {126, 126, 170, 163, 162, 176, 164, 166, 165, 187};
  MirrorMoveTo(x, SaturateToInt16(std::trunc(y + ScaleToResolution(1))));
  int32_t remaining = duration;
  // Each round draws one note value and goes on with the rest: 201600 becomes 161280 and then
  // 40320. A rest of 630 ticks or less is not drawn.
  while (remaining > 630) {
    NoteValueInfo piece{};
    SplitDurationIntoNoteValues(remaining, remaining, nullptr, nullptr, &piece, 0);
    // A piece of no ticks would never end the row.
    if (piece.represented <= 0) break;
    // Called without a tuplet, the split can report just one ratio, 0x23, so the figure drawn is
    // entry 3 of the table.
    const int32_t n = piece.tuplet.word & 0x0F;
    if (n & 0x0E) {
      Point pen{};
      GetPen(&pen);
      // The figure goes 20 points above the row. The pen returns by the plain MoveTo because
      // GetPen gave port coordinates, which are mirrored already.
      MirrorLine(0, SaturateToInt16(std::trunc(-ScaleToResolution(20))));
      DrawMusicGlyph(kTupletFigures[n]);
      MoveTo(pen.h, pen.v);
    }
    const int32_t value = piece.noteValue;
    if (value >= 322560) {
      // Both moves halve size the same way, so the pen is back at its height even for an odd size.
      MirrorLine(0, SaturateToInt16(std::trunc(-(size / 2))));
      MirrorDrawGlyph(208);
      MirrorLine(0, SaturateToInt16(std::trunc(size / 2)));
    } else if (value >= 161280) {
      DrawMusicGlyph(183);
    } else if (value >= 2520) {
      const int16_t glyph = value >= 80640 ? 238 : value >= 40320 ? 206 : value >= 20160 ? 228
                            : value >= 10080 ? 197 : value >= 5040 ? 168 : 244;
      DrawMusicGlyph(glyph);
    } else {
      DrawShortNoteFlags(value);
    }
    for (int32_t i = 0; i < piece.dotCount; ++i) {
      MirrorDrawGlyph(46);
      MirrorLine(SaturateToInt16(std::trunc(ScaleToResolution(CurrentNoteDrawingFormat().dotStep) / 6)), 0);
    }
    remaining -= piece.represented;
  }
  TextSize(0);
  TextFont(GetSystemFontNumber(0));
}

void DrawDurationPieces(StaffHandle staff, int32_t tick, int16_t x, int16_t y, int32_t duration) {
  if (!staff || !*staff || !(*staff)->score || !*(*staff)->score) return;
  DocumentRecord* document = (*(*staff)->score)->document;
  const int16_t font = GetCurrentTextFont();
  const float size = GetCurrentTextSize();
  const uint8_t face = GetCurrentTextFace();
  const int32_t colour = GetForeColorIndex();
  // Keeps the distance between x and the tick's own place: with x = 310 and the tick at 300, a
  // piece whose tick lies at 420 is drawn at 430.
  const int32_t shift = x - GetTimeViewX(document, tick);
  const int16_t spacing = SaturateToInt16(std::trunc((*staff)->lineSpacingOut));
  int64_t t = tick;
  for (int32_t piece : SplitDurationAtBeats(staff, tick, duration)) {
    // Needed in each round, since DrawDurationGlyphs ends by setting text size 0 and the system
    // font.
    TextFont(font);
    TextSize(size);
    TextFace(face);
    ForeColorIndex(colour);
    DrawDurationGlyphs(SaturateToInt16(std::trunc(GetTimeViewX(document, static_cast<int32_t>(t)) + shift)), y, piece,
                       spacing);
    t += piece;
  }
  TextFont(font);
  TextSize(size);
  TextFace(face);
  ForeColorIndex(colour);
}
