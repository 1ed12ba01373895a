/*
 * Draws the notes, rests, chords and small ornament notes of a staff. DrawNoteOrChord cuts a chord
 * into tied pieces, draws their heads, accidentals, dots and split ties, and queues one item per
 * piece; CollectStaffRangeItems then turns each queued run into stems and beams. DrawStaffNotes
 * makes that walk twice, up stems first, and afterwards draws tuplets from the separate tuplet
 * list and the links. Ornament groups, recorded tuplets and rhythms inside text borrow the same
 * queue, so they save its items, empty it and push them back. Note size, ornament tick, system
 * window and placement callback are process-wide state that a walk reads.
 */
#include "notation/notes/note_drawing.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cmath>
#include <vector>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/fonts/fonts.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "notation/notes/draw_queue.h"
#include "notation/format_fields.h"
#include "notation/marks/link_drawing.h"
#include "notation/notes/note_glyphs.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/time/accidentals.h"
#include "score/links/element_links.h"
#include "score/time/key_signatures.h"
#include "score/symbol_attributes.h"
#include "text/strings/markup_text.h"
#include "score/links/link_geometry.h"
#include "score/time/measure_table.h"
#include "score/staff_symbols.h"

namespace {

// Written back into a symbol's flags when its head had to move to the other side of the stem, and
// cleared again when a later walk finds the head in its normal place.
constexpr uint16_t kDisplacedHead = 0x100;
// The size of the notes being drawn, percent: small notes draw below 100.
int16_t gNoteSize = 100;
// The time PitchNoteY uses to look up the clef and the note's line. It ignores the tick passed to
// it, so this has to be set before small notes are walked.
int32_t gOrnamentTick = 0;
// Turns the augmentation dot downward: half a space below the line for a head on a line, a whole
// space lower for a head in a space.
constexpr uint16_t kDotFlip = 0x40;

// Optional callback that gives a tick its x. While it is null, places come from TimeToXPosition
// and the x scale.
NotesXOfTime gNotesXOfTime = nullptr;
void* gNotesXContext = nullptr;
DrawnHeadObserver gDrawnHeadObserver = nullptr;
DrawnMarkObserver gDrawnMarkObserver = nullptr;
// The tick passed on with reported marks. It is set just around the head-drawing call in
// DrawNoteOrChord; at -1 ReportDrawnMark drops the report.
int32_t gDrawnMarkTick = -1;

// Does the caller place a head at this tick itself? *x its place then.
bool PlacedNoteX(int64_t tick, float* x) {
  if (!gNotesXOfTime) return false;
  const double placed = gNotesXOfTime(static_cast<int32_t>(std::clamp<int64_t>(tick, 0, INT32_MAX)), gNotesXContext);
  // A NaN or infinite answer counts as no placement, and the caller falls back to its own x. A
  // finite one is then held to the 16-bit range, because callers round it to int16_t.
  if (!std::isfinite(placed)) return false;
  *x = static_cast<float>(std::clamp(placed, -32768.0, 32767.0));
  return true;
}

// One head of the chord in hand, kept until the whole chord is known so that dots and accidentals
// can be arranged against one another. Rests are not stored, so an empty list means the chord left
// no heads.
struct NoteHeadItem {
  // Which tied piece of the note the head belongs to, from 0. Collisions and dot columns are
  // matched within one piece, ties against the piece before.
  int16_t piece;
  float x, y;
  int16_t dots;
  float dotX, dotY;
  // Set once the dot has moved down a space. A moved dot is not moved again, which is what lets
  // the dot loop settle.
  bool dotMoved;
  // The ticks this piece covers, not the whole note's duration; below 40320 an unbeamed up stem
  // carries a flag its dots must clear.
  int32_t pieceLength;
  // The code 2 means no accidental.
  int16_t accidental;
  float accidentalX, accidentalY;
  int16_t colour;
  float width;
};

// Reused from chord to chord; cleared per chord.
std::vector<NoteHeadItem>& ChordHeadList() {
  // One list shared by nested calls too: small notes drawn from inside DrawNoteOrChord go through
  // DrawNoteOrChord again and clear it. The outer call must therefore be done with its heads
  // before it draws its groups.
  static std::vector<NoteHeadItem> list;
  return list;
}

// A staff without a positive line spacing is treated as having a spacing of 6, so callers may
// divide by the result.
float Spacing(StaffHandle staff) {
  const float s = (*staff)->lineSpacingOut;
  return s > 0 ? s : 6;
}

float ReferenceY(StaffHandle staff) {
  return static_cast<float>((*staff)->frame.top) + (*staff)->geometry.refLineDistanceOut;
}

// The width setting counts quarter points: at a resolution of 72 a setting of 4 gives 72 * 4 / 288
// = 1 device unit.
float LedgerThickness() {
  return static_cast<float>(GetResolution()) * LedgerLineWidth() / 288;
}

void GlyphAt(int16_t code, float x, float y) {
  MirrorMoveToF(x, y);
  MirrorDrawGlyph(code);
}

// A figure upright at (x, y): mirrored drawing moves it, never flips it.
void TextAt(const char* text, float x, float y) {
  const int16_t length = static_cast<int16_t>(std::strlen(text));
  // Reflecting the left edge alone would leave the text hanging off the wrong side, so its width
  // comes off as well. With the axis at 1000, x 200 and width 50 it starts at 750 and ends at 800,
  // the reflection of 200.
  if (IsMirrorDrawing()) x = static_cast<float>(GetMirrorAxis()) - x - TextWidth(text, 0, length);
  MoveTo(static_cast<int16_t>(std::lround(x)), static_cast<int16_t>(std::lround(y)));
  DrawText(text, 0, length);
}

// Display mode 1 overrides the staff's own colour. A negative index falls back to the pen's
// present colour, so the answer depends on when this is called.
int16_t StaffColour(StaffHandle staff) {
  const StaffRecord& s = **staff;
  if (s.geometry.displayMode == 1) return 247;
  return s.geometry.colorIndex >= 0 ? s.geometry.colorIndex : static_cast<int16_t>(GetForeColorIndex());
}

}  // namespace

// One shared instance. DrawSmallNoteGroup changes hideRests in it for the length of a group and
// puts the old value back.
NoteDrawingFormat& CurrentNoteDrawingFormat() {
  static NoteDrawingFormat format;
  return format;
}

// Halves down from 322560 to the largest plain value not above the given one, so a dotted value
// finds its base: 30240 stops at 20160 and gives 228. Values under 2520 give 0, and callers then
// draw the rest with DrawShortNoteFlags.
int16_t RestGlyphForValue(int32_t value, bool altQuarter) {
  int32_t v = 322560;
  while (v > 630 && v > value) v /= 2;
  switch (v) {
    case 322560: return 208;
    case 161280: return 183;
    case 80640: return 238;
    case 40320: return altQuarter ? 213 : 206;
    case 20160: return 228;
    case 10080: return 197;
    case 5040: return 168;
    case 2520: return 244;
    default: return 0;
  }
}

int16_t ShapeNoteHeadStyle(int16_t system, int32_t degree) {
  static constexpr int16_t kShapes[6][7] = {{8, 0, 5, 8, 0, 5, 2},     {1, 9, 2, 8, 0, 5, 10},
                                            {11, 12, 2, 8, 0, 5, 1},  {14, 15, 2, 8, 0, 5, 16},
                                            {17, 18, 2, 8, 0, 5, 19}, {20, 21, 2, 8, 0, 5, 11}};
  // Both arguments count from 1. Outside the table the answer is 0, the same value a note without
  // a shape of its own carries.
  if (system < 1 || system > 6 || degree < 1 || degree > 7) return 0;
  return kShapes[system - 1][degree - 1];
}

// Works from the line nearest the head on its staff side towards the staff, and returns the number
// of strokes drawn. The extra length is for heads wider than headWidth says.
int32_t DrawLedgerLines(StaffHandle staff, float x, float y, float headWidth, float extra, int16_t headShape) {
  const NoteDrawingFormat& f = CurrentNoteDrawingFormat();
  // An overhang of 0 switches ledger lines off altogether; a nonzero one is widened to at least
  // one point.
  if (f.ledgerOverhang == 0) return 0;
  const float s = Spacing(staff), ref = ReferenceY(staff);
  const float ov = static_cast<float>(std::max(ScaleToResolution(f.ledgerOverhang), ScaleToResolution(1)));
  // Shape 14 has its strokes begin three points further right; their length stays as for other
  // shapes.
  const float left = (headShape == 14 ? x + ScaleToResolution(3) : x) - ov;
  const float length = headWidth + 2 * ov + extra;
  const float t = LedgerThickness();
  // The number of the last line the head has reached. With spacing 6 and ref 100, a head at y 64
  // gives 6, one at y 61 in the space above still gives 6, and one at y 112 gives -2. The 0.2
  // forgives a y rounded slightly short of a line.
  const int32_t n = y <= ref ? static_cast<int32_t>(std::floor((ref - y) / s + 0.2f))
                             : -static_cast<int32_t>(std::floor((y - ref) / s + 0.2f));
  // The visibility table is asked just for lines -5 to 10. A head beyond that range goes on to the
  // loop, and a visible line at the head needs no stroke.
  if (n < -5 || n > 10 ? false : IsStaffLineVisible(staff, static_cast<int16_t>(n))) return 0;
  int32_t drawn = 0;
  const int32_t toward = n < 4 ? 1 : -1;
  // Lines far outside the visibility table are drawn all the way to the staff.
  for (int32_t line = n; drawn < 64; line += toward) {
    if (line >= -5 && line <= 10 && IsStaffLineVisible(staff, static_cast<int16_t>(line))) break;
    // Raised by roughly half its thickness, so that the stroke is centred on the line's y.
    DrawStaffLineSegment(staff, left, length, -1, ref - line * s - (t - 0.5f) / 2, t);
    ++drawn;
    // If the staff's edge line is itself hidden, it is still drawn as the last stroke, and the
    // loop goes no further.
    if (line == 4 || line == 0) break;
  }
  return drawn;
}

// A negative headIndex selects the rest branch, where headShape is no shape: nonzero means a
// whole-measure rest. The result is the x of the head or rest, shifted by a head width when room
// for an accidental is asked for. Accidentals and note dots are not drawn here; their places go
// back through accidentalX and dot, because the caller still has to line them up across the chord.
int16_t DrawRestOrNoteHead(StaffHandle staff, int16_t x, int16_t y, const NoteValueInfo* info, int16_t accidental,
                           bool shiftForAccidental, bool draw, int16_t headIndex, int16_t size, int16_t headShape,
                           bool stemDown, bool dotFlip, int16_t* accidentalX, FPoint* dot, bool parentheses) {
  // Cleared before the early returns, so the caller reads 0 when there is no accidental or nothing
  // is drawn.
  if (accidentalX) *accidentalX = 0;
  if (!staff || !*staff || !info) return x;
  const NoteDrawingFormat& f = CurrentNoteDrawingFormat();
  const StaffRecord& st = **staff;
  // Done ahead of the draw test, so a call that only measures also leaves the font set to this
  // note size.
  SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * size / 100));
  const bool rest = headIndex < 0;
  const bool hasAccidental = !rest && accidental != 2;
  const int16_t headX = static_cast<int16_t>(shiftForAccidental && hasAccidental ? x + info->headWidth : x);
  if (!draw) return headX;
  const float s = Spacing(staff), ref = ReferenceY(staff);
  const int32_t position = static_cast<int32_t>(std::lround((ref - y) / (s / 2)));
  if (rest) {
    if (f.hideRests) return headX;
    const bool wholeMeasure = headShape != 0;
    // A whole-measure rest looks the same in each metre, so its value is fixed whatever the info
    // says.
    const int32_t value = wholeMeasure ? 161280 : info->noteValue;
    const int16_t glyph = RestGlyphForValue(value, AltQuarterRest());
    float gy = y + 1;
    if (glyph == 208 || glyph == 228) gy -= s / 2;
    if (glyph == 183) gy += GetMusicFontSize() * 72.0f / 800 - s;
    // Values too short for a rest glyph are built from flags and reported with glyph 0.
    if (glyph == 0) {
      MirrorMoveToF(x, y + 1);
      DrawShortNoteFlags(value);
      ReportDrawnMark(staff, DrawnMark::kRest, gDrawnMarkTick, 0, value, x, y + 1);
    } else {
      GlyphAt(glyph, x, gy);
      ReportDrawnMark(staff, DrawnMark::kRest, gDrawnMarkTick, glyph, value, x, gy);
    }
    if (glyph == 183 || glyph == 238) {
      // A ledger stroke where the rest hangs or sits outside the lines.
      const float above = (ref - y) / s;
      const bool onLine = std::fabs(above - std::round(above)) < 0.01f;
      if (y > ref || above > 4 || !onLine) {
        const float t = LedgerThickness();
        const float ly = y - (t - 0.5f) / 2 - (glyph == 183 ? ScaleToResolution(6) : 0);
        DrawStaffLineSegment(staff, x - ScaleToResolution(2), static_cast<float>(ScaleToResolution(12)), -1, ly, t);
      }
    }
    // Dots start from the pen position left by the drawing above. A whole-measure rest gets none.
    if (!wholeMeasure && info->dotCount > 0) {
      // On a line the dots rise half a space to sit clear of it. Glyph 228 was itself drawn half a
      // space higher, which the pen's y already holds, so the same amount comes off again.
      float raise = position % 2 == 0 ? s / 2 : 0;
      if (glyph == 228) raise -= s / 2;
      FPoint pen{};
      GetPenF(&pen);
      // The dot settings count sixths of a point: a setting of 12 moves the dot by two points.
      float dx = pen.x + ScaleToResolution(RestDotSpace()) / 6.0f;
      const float dy = pen.y + ScaleToResolution(DotRaise()) / 6.0f - raise;
      // The percentages multiply: a dot size of 80 on notes of size 50 gives 40 percent of the
      // staff size. The note font has to be set again after the dots.
      if (DotSize() != 100) SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * (DotSize() * size / 100) / 100));
      for (int32_t i = 0; i < info->dotCount; ++i) {
        MoveToF(dx, dy);
        DrawMusicGlyph(46);
        dx += ScaleToResolution(DotStep()) / 6.0f;
      }
      if (DotSize() != 100) SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * size / 100));
    }
    return headX;
  }
  // Notes: the dot sits in the space, or moves off the line it would cover.
  const bool onLine = position % 2 == 0;
  // Bit 0 is the flip, bit 1 the stem, bit 2 a head on a line. The stem makes no difference to the
  // outcome. With spacing 6 a head on a line puts its dot 3 up, or 3 down when flipped; in a space
  // it is 0, or 6 down when flipped.
  const int32_t choice = (dotFlip ? 1 : 0) | (stemDown ? 2 : 0) | (onLine ? 4 : 0);
  float dotDy = 0;
  switch (choice) {
    case 4: case 6: dotDy = -s / 2; break;
    case 5: case 7: dotDy = s / 2; break;
    case 1: case 3: dotDy = s; break;
    default: dotDy = 0; break;
  }
  // The two longest heads are wider than headWidth, and their ledger lines must reach past them:
  // for a head width of 12 the extra is 10 for value 322560 and 4 for 161280.
  const float e = info->noteValue == 322560 ? std::trunc(info->headWidth * 5 / 6)
                  : info->noteValue == 161280 ? std::trunc(info->headWidth / 3) : 0;
  DrawLedgerLines(staff, headX, y, info->headWidth, e, headShape);
  // A first place, one head width to the left. DrawNoteOrChord later spreads the chord's
  // accidentals into columns from it.
  if (accidentalX && hasAccidental) *accidentalX = static_cast<int16_t>(headX - info->headWidth);
  DrawNoteHead(staff, headShape, info->noteValue, stemDown, size, headX, static_cast<int16_t>(y + 1));
  // The head's glyph is looked up again only when someone watches.
  if (gDrawnMarkObserver)
    if (const int16_t glyph = GetNoteHeadGlyph(headShape, info->noteValue, stemDown); glyph > 0)
      ReportDrawnMark(staff, DrawnMark::kHead, gDrawnMarkTick, glyph, info->noteValue, headX, static_cast<int16_t>(y + 1));
  if (parentheses) {
    const float py = y + s * size / 100;
    GlyphAt(40, headX - MusicGlyphWidth(40), py);
    GlyphAt(41, headX + info->headWidth, py);
    MoveF(0, -s);
    // The opening parenthesis stands where the accidental would go, so the accidental moves left
    // by its width.
    if (accidentalX && hasAccidental) *accidentalX = static_cast<int16_t>(*accidentalX - MusicGlyphWidth(40));
  }
  if (dot) {
    FPoint pen{};
    GetPenF(&pen);
    // The pen is where the head left it, at its right.
    const float from = std::max(pen.x, headX + info->headWidth);
    // Whichever is further right, the pen or the head's nominal edge, is the start, so glyphs
    // wider than headWidth do not run into their dot. The raise setting is left out of dot->y and
    // added when the dot is drawn.
    dot->x = from + MirrorDirection() * ScaleToResolution(NoteDotSpace()) / 6.0f;
    dot->y = y + dotDy;
  }
  return headX;
}

// Draws one arc, or with systemBreak up to two: x1 to systemEndX and nextStartX to x2. A caller
// that wants a single half makes the other one empty by passing equal coordinates: DrawNoteOrChord
// gives endX for both x2 and nextStartX at the end of a system, and startX for both x1 and
// systemEndX at the start of the next.
void DrawSplitTie(StaffHandle staff, float x1, float x2, float y, bool below, bool systemBreak, float systemEndX,
                  float nextStartX) {
  // Written as a negated comparison so that a NaN coordinate is turned away too, along with empty
  // and overlong spans.
  if (!systemBreak && (!(x2 > x1) || x2 - x1 >= 10000)) return;
  // Eight settings: thickness, curve in percent, then x and y offsets for the start, the end and
  // the middle.
  const int16_t* t = below ? SplitTieBelow() : SplitTieAbove();
  // The thickness is in points and the arc's widths in tenths of a device
  // unit: 10 gives a tie one point thick in the middle.
  const int16_t thickness = static_cast<int16_t>(ScaleToResolution(t[0]));
  const float curve = t[1] / 100.0f;
  auto pt = [](int16_t v) { return static_cast<float>(ScaleToResolution(v)); };
  // The middle bows away from the heads by a space, the ends by half of one.
  const float s = staff && *staff ? Spacing(staff) : ScaleToResolutionF(6);
  // With spacing 6, one unit per point and a head at y 100, a tie below has its ends at 105 and
  // its middle at 108; one above has 96 and 93.
  const float ends = below ? y + s / 2 + ScaleToResolution(2) : y - s / 2 - ScaleToResolution(1);
  const float middle = below ? y + s + ScaleToResolution(2) : y - s - ScaleToResolution(1);
  auto arc = [&](float a, float ay, float b, float by, float mx, float my) {
    MirrorDrawArc(curve, 0, SaturateToInt16(std::lround(a)), SaturateToInt16(std::lround(ay)),
                  SaturateToInt16(std::lround(b)), SaturateToInt16(std::lround(by)), SaturateToInt16(std::lround(mx)),
                  SaturateToInt16(std::lround(my)), thickness);
  };
  if (!systemBreak) {
    arc(x1 + pt(t[2]), ends + pt(t[3]), x2 + pt(t[4]), ends + pt(t[5]), (x1 + x2) / 2 + pt(t[6]), middle + pt(t[7]));
    return;
  }
  // Each half spans its own system.
  if (systemEndX > x1 && systemEndX - x1 < 10000)
    arc(x1 + pt(t[2]), ends + pt(t[3]), systemEndX, ends + pt(t[3]), (x1 + systemEndX) / 2, middle);
  // The second half takes its start height from the tie's start offset and its end from the end
  // offset, so both halves match the unbroken tie at the heads.
  if (x2 > nextStartX && x2 - nextStartX < 10000)
    arc(nextStartX, ends + pt(t[3]), x2 + pt(t[4]), ends + pt(t[5]), (nextStartX + x2) / 2, middle);
}

namespace {

// The ends an item offers a tuplet: its stem's, or, without a stem (a rest),
// a head width either side of it; NaN when it has neither.
float TupletTop(const DrawQueueItem* it) {
  return it->stemBottom >= it->stemTop ? it->stemTop : it->headY - it->headWidth;
}
float TupletBottom(const DrawQueueItem* it) {
  return it->stemBottom >= it->stemTop ? it->stemBottom : it->headY + it->headWidth;
}

// An item without a known y gives NaN, which has no integer value, so it is turned into 0 before
// the conversion.
int16_t TupletCoordinate(float v) { return std::isnan(v) ? int16_t{0} : SaturateToInt16(v); }

}  // namespace

// Wraps a symbol's bare tuplet word in a block with the usual look. The bytes left at 0 mean no
// extra bow thickness, no number offset and no shift of the ends.
TupletBlock SymbolTupletBlock(uint16_t word) {
  TupletBlock block{word, {}};
  block.rest[0] = 5;  // hook height, points
  block.rest[3] = 1;  // the ends raised clear of the stems
  return block;
}

// Draws the number and, when bit 0x200 is set, a bracket or, with 0x400 as well, a bow. The y
// values are the ends of the stems or heads; the clearance from them is added here.
void DrawTupletBracket(uint8_t, bool below, float, const TupletBlock* block, float x1, float y1, float x2, float y2) {
  if (!block) return;
  const float pt = ScaleToResolutionF(1);
  const bool curved = (block->word & 0x400) != 0;
  // A bow has no hooks. The height of 5 makes the (h - 5) terms below vanish, so the number stays
  // at its basic distance.
  const float h = curved ? 5.0f : static_cast<float>(block->rest[0]);
  const float numberDy = static_cast<int8_t>(block->rest[2]);
  if (block->rest[3]) {
    if (below) {
      y1 += pt;
      y2 += pt;
    } else {
      y1 -= 4 * pt;
      y2 -= 4 * pt;
    }
  }
  const float mid = (x1 + x2) / 2;
  // The number keeps its distance when hooks grow. For level ends at 100, hook height 5, no offset
  // and one unit per point it is placed at 115 below the notes or 95 above them.
  const float numberY = (below ? (y1 + y2) / 2 + 15 * pt + (h - 5) * pt : (y1 + y2) / 2 - 5 * pt - (h - 5) * pt) +
                        numberDy * pt;
  // Filled in by DrawTupletNumber; the line or bow is then broken around it, which is why the
  // number is drawn first.
  Rect box{};
  DrawTupletNumber(block, &box, TupletCoordinate(mid), TupletCoordinate(numberY));
  if (!(block->word & 0x200)) return;
  // y grows downward, so the notes lie at smaller y when the bracket is below them.
  const float toward = below ? -1.0f : 1.0f;  // from the line towards the notes
  const float pen = std::max(1.0f, static_cast<float>(GetResolution()) * TupletBracketWidth() / 288);
  if (curved) {
    // A bow from beyond each end through the middle, the number cleared out of it.
    const float midY = (y1 + y2) / 2 - toward * (below ? 20 : 16) * pt;
    const float percent = static_cast<float>(block->rest[1]);
    // The bow swells towards its middle: 0 percent leaves the pen's width there, 25 gives one and
    // a half times it, 100 doubles it.
    const float thickness = pen * (std::sqrt(percent / 100) + 1);
    const BrushPoint points[3] = {{x1 - 6 * pt, y1, 0}, {mid, midY, thickness}, {x2 + 6 * pt, y2, 0}};
    DrawBrushCurvePoints(1, points, 3);
    Rect clear{static_cast<int16_t>(box.top - pt), static_cast<int16_t>(box.left - pt),
               static_cast<int16_t>(box.bottom + pt), static_cast<int16_t>(box.right + pt)};
    // The box is in unmirrored coordinates while EraseRect takes the port's own. Reflection swaps
    // the sides, so the old left is still needed when the new right is worked out.
    if (IsMirrorDrawing()) {
      const int16_t left = static_cast<int16_t>(GetMirrorAxis() - clear.right);
      clear.right = static_cast<int16_t>(GetMirrorAxis() - clear.left);
      clear.left = left;
    }
    EraseRect(&clear);
    // Clearing the bow out of the number's box wiped the number as well, so it is drawn a second
    // time.
    DrawTupletNumber(block, &box, TupletCoordinate(mid), TupletCoordinate(numberY));
    return;
  }
  const float off = 5 * pt * toward;
  const float ly1 = y1 - off, ly2 = y2 - off;
  PenSizeF(pen, pen);
  // A bracket of no width would divide by zero; its line then stays at the first end's height.
  auto lineY = [&](float x) { return x2 == x1 ? ly1 : ly1 + (ly2 - ly1) * (x - x1) / (x2 - x1); };
  MirrorMoveToF(x1, ly1 + h * pt * toward);
  MirrorLineToF(x1, ly1);
  // A number hidden or moved well off the line leaves the bracket whole.
  const bool whole = (block->word & kTupletHiddenBit) != 0 || std::fabs(numberDy) > 7;
  const float cutL = box.left - pt, cutR = box.right + pt;
  // The gap is made just when the number's box lies fully between the ends. On a shorter bracket
  // the line runs through unbroken instead of turning back on itself.
  if (!whole && cutL > x1 && cutR < x2) {
    MirrorLineToF(cutL, lineY(cutL));
    MirrorMoveToF(cutR, lineY(cutR));
  }
  MirrorLineToF(x2, ly2);
  MirrorLineToF(x2, ly2 + h * pt * toward);
  PenSize(1, 1);
}

// Draws the tuplet held by queue items first..last, with the first item's block deciding the look.
// Stems must already have been placed in the items, since their ends give the bracket its height.
void DrawTupletGroup(uint8_t digit, float headWidth, int32_t first, int32_t last, uint8_t side, int16_t size) {
  DrawQueueItem* a = GetDrawQueueItem(first);
  DrawQueueItem* b = GetDrawQueueItem(last);
  // The low four bits of the word hold the number of notes; zero there means the item is in no
  // tuplet.
  if (!a || !b || !(a->tuplet.word & 0x0F)) return;
  // A group whose end items offer no place is not drawn (never off the page).
  if (std::isnan(TupletTop(a)) || std::isnan(TupletTop(b))) return;
  // Signed offsets in points, kept as bytes in the block; the first and the last item each shift
  // their own end.
  auto dx = [](const DrawQueueItem* it) { return static_cast<float>(ScaleToResolution(static_cast<int8_t>(it->tuplet.rest[4]))); };
  auto dy = [](const DrawQueueItem* it) { return static_cast<float>(ScaleToResolution(static_cast<int8_t>(it->tuplet.rest[5]))); };
  if (first != last) {
    float x1 = a->x + dx(a), x2 = b->x + dx(b);
    // Beamed here means joined from first to last: each item but the last runs on to the next, and
    // each is shorter than a quarter with at least one beam.
    bool beamed = true;
    for (int32_t k = first; k <= last; ++k) {
      const DrawQueueItem* it = GetDrawQueueItem(k);
      if ((k < last && !it->beamedToNext) || it->noteValue >= 40320 || GetItemBeamCount(k, false) < 1) beamed = false;
    }
    // Without a common beam, or on the side of the heads, the bracket has to reach the last head's
    // right edge.
    if (!beamed || side) x2 += b->headWidth;
    // By default the bracket goes to the stems' free ends: below for down stems, above for up
    // stems. A side of 1 turns that round.
    const bool below = a->stemDown != side;
    const float y1 = (below ? TupletBottom(a) : TupletTop(a)) + dy(a);
    const float y2 = (below ? TupletBottom(b) : TupletTop(b)) + dy(b);
    DrawTupletBracket(digit, below, headWidth, &a->tuplet, x1, y1, x2, y2);
    return;
  }
  // A single item takes its side from bit 0x2000 of its own word, not from the side argument.
  const uint8_t own = (a->tuplet.word & 0x2000) ? 1 : 0;
  const float x = a->x + a->stemOffset;
  const float unit = ScaleToResolutionF(size);
  float nx, ny;
  if (a->stemDown != own) {
    nx = x + dx(a);
    ny = TupletBottom(a) + 3 * unit + dy(a);
  } else {
    nx = x + (digit ? 0 : headWidth) + dx(a);
    ny = TupletTop(a) - 2 * unit + dy(a);
  }
  DrawTupletNumber(&a->tuplet, nullptr, TupletCoordinate(nx), TupletCoordinate(ny));
}

// Turns the records gathered during the walks into tuplets: sorts them by time, drops the second
// record of a chord drawn in both passes, joins single items into groups and draws each group. The
// groups are drawn through the draw queue, whose contents are put back at the end.
void DrawRecordedTuplets() {
  const int32_t count = GetTupletListCount();
  if (count == 0) return;
  std::vector<TupletListRecord> list;
  list.reserve(static_cast<size_t>(count));
  // Copied out before the list is emptied, since the record pointers lead into that list.
  for (int32_t i = 0; i < count; ++i) list.push_back(*GetTupletListRecord(i));
  EmptyTupletList();
  // A stable sort keeps records of one tick in recording order, so the up-stem pass stays ahead of
  // the down-stem pass.
  std::stable_sort(list.begin(), list.end(), [](const TupletListRecord& a, const TupletListRecord& b) {
    return CompareTupletItemsByTime(a, b) < 0;
  });
  auto tick = [](const TupletListRecord& r) { return r.item.symbol ? r.item.symbol->cachedTime : 0; };
  // A chord drawn in both passes is recorded twice; one record is kept.
  std::vector<TupletListRecord> kept;
  // A record is dropped when the one kept before it has the same tick and tuplet code but another
  // symbol, as with the other voice of a two-stem chord; if it began a run, the kept one takes
  // over that start. Records sharing a symbol are tied pieces of one note and all stay.
  for (const TupletListRecord& r : list)
    if (kept.empty() || tick(kept.back()) != tick(r) || (kept.back().item.tuplet.word & 0xFF) != (r.item.tuplet.word & 0xFF) ||
        kept.back().item.symbol == r.item.symbol)
      kept.push_back(r);
    else if (r.start)
      kept.back().start = 1;
  // Unbeamed items were recorded one by one: contiguous items of one tuplet
  // code form a tuplet until they fill m of their smallest value.
  int64_t filled = 0;
  int32_t smallest = 0;
  // Three triplet eighths (3 in the time of 2) last 13440 ticks each with a written value of
  // 20160. After the third, filled is 40320 = 2 * 20160, the tuplet is complete, filled drops to 0
  // and the next item may open a new one. Taking the smallest value so far lets a quarter and an
  // eighth fill the same triplet.
  for (size_t i = 0; i < kept.size(); ++i) {
    TupletListRecord& r = kept[i];
    const int32_t duration = r.item.symbol ? static_cast<int32_t>(r.item.symbol->duration) : 0;
    if (i > 0 && !r.run && !kept[i - 1].run && filled > 0 &&
        (kept[i - 1].item.tuplet.word & 0xFF) == (r.item.tuplet.word & 0xFF) &&
        kept[i - 1].item.symbol && tick(kept[i - 1]) + static_cast<int64_t>(kept[i - 1].item.symbol->duration) == tick(r)) {
      r.start = 0;
    } else {
      filled = 0;
      smallest = 0;
    }
    if (!r.run) {
      filled += duration;
      smallest = smallest == 0 ? r.item.noteValue : std::min(smallest, r.item.noteValue);
      // An empty time field counts as 1. With the test on smallest this keeps the remainder from
      // dividing by zero.
      const int32_t m = std::max(1, (r.item.tuplet.word >> 4) & 0x0F);
      if (smallest > 0 && filled % (int64_t{m} * smallest) == 0) filled = 0;  // complete
    }
  }
  // Each run goes into the queue by itself and is drawn there.
  std::vector<DrawQueueItem> saved;
  // Whole items are copied, not pointers, since the queue is emptied and refilled for each run
  // below.
  saved.reserve(static_cast<size_t>(GetDrawQueueCount()));
  for (int32_t i = 0; i < GetDrawQueueCount(); ++i) saved.push_back(*GetDrawQueueItem(i));
  for (size_t a = 0; a < kept.size();) {
    size_t b = a + 1;
    while (b < kept.size() && !kept[b].start) ++b;
    EmptyDrawQueue();
    for (size_t k = a; k < b; ++k) {
      // An item stemmed the other way stands in by its stem moved to the run's side.
      DrawQueueItem item = kept[k].item;
      // A run going up with an item stemmed down from 100 to 121 has that stem moved by -21, to
      // 79..100. The bracket then measures it as if it pointed the run's way. Rests, which have no
      // stem span, stay as they are.
      if (item.stemDown != kept[a].item.stemDown && item.stemBottom > item.stemTop) {
        const float length = item.stemBottom - item.stemTop;
        const float by = kept[a].item.stemDown ? length : -length;
        item.stemTop += by;
        item.stemBottom += by;
      }
      PushDrawQueueItem(item);
    }
    // The queue holds nothing but this run, so its items are numbered from 0.
    DrawTupletGroup(kept[a].zero, kept[a].headWidth, 0, static_cast<int32_t>(b - a) - 1, kept[a].side, kept[a].size);
    a = b;
  }
  EmptyDrawQueue();
  for (const DrawQueueItem& item : saved) PushDrawQueueItem(item);
}

namespace {
bool gWindowSet = false;
NoteSystemWindow gWindow{};
}  // namespace

// The window is copied, so the caller's need not outlive the call. Null removes it, and pieces of
// a note are then drawn without regard to systems.
void SetNoteSystemWindow(const NoteSystemWindow* window) {
  gWindowSet = window != nullptr;
  gWindow = window ? *window : NoteSystemWindow{};
}

const NoteSystemWindow* CurrentNoteSystemWindow() { return gWindowSet ? &gWindow : nullptr; }

// Draws the chord that starts at *index and, once the arguments pass, moves *index beyond it even
// if this pass draws nothing. With draw false the items are queued all the same, just without
// marks on the page. Returns 1 when the chord is beamed to what follows. Stems are left to the
// caller, who draws them from the queue.
int16_t DrawNoteOrChord(StaffHandle staff, int16_t x, const StaffSymbol* symbols, int32_t* index, int32_t end,
                        int32_t tick, int32_t measure, bool draw, bool downPass, NoteYProc noteY) {
  if (!staff || !*staff || !symbols || !index || *index >= end) return 0;
  const int32_t first = *index;
  int32_t last = first;
  // A chord is a chain of chordNext flags. Members of the first one's duration are gathered here.
  while (last + 1 < end && (symbols[last].flags & chordNext) && symbols[last + 1].duration == symbols[first].duration &&
         symbols[last + 1].pitch >= 0)
    ++last;
  while (last + 1 < end && (symbols[last].flags & chordNext)) ++last;  // members of other lengths: not drawn here
  *index = last + 1;
  const StaffSymbol& head = symbols[first];
  bool beamed = false;
  for (int32_t i = first; i <= last; ++i) beamed = beamed || ((symbols[i].flags & kBeamedToNext) && symbols[i].pitch != kFillerPitch);
  const StaffRecord& st = **staff;
  ScoreHandle score = st.score;
  const float s = Spacing(staff);
  // Taken before any head of its own colour changes the pen's.
  const int16_t baseColour = StaffColour(staff);

  // Fillers: only one that fills its measure shows, as a whole-measure rest.
  if (head.pitch == kFillerPitch) {
    if (downPass || measure < 0 || !draw) return 0;
    // A filler shows just when it starts with its measure and lasts exactly as long.
    if (tick != GetMeasureStartTime(score, measure) || static_cast<int32_t>(head.duration) != GetMeasureDuration(score, measure))
      return 0;
    NoteValueInfo info{};
    info.noteValue = 161280;
    const int16_t y = noteY ? noteY(staff, tick, first, &head, nullptr) : 0;
    ForeColorIndex(StaffColour(staff));
    DrawRestOrNoteHead(staff, x, y, &info, 2, false, true, -1, 100, 1, false, false, nullptr, nullptr, false);
    return 0;
  }
  if (head.pitch < kFillerPitch) return 0;
  // A rest that only fills a voice's time shows on screen only (in the
  // screen-only colour below), never on a page.
  if (head.pitch == kRestPitch && (head.flags & kHiddenFiller) && !IsScreenMarkupVisible(score))
    return beamed && last + 1 < end ? 1 : 0;
  // Does this pass draw the chord? A rest goes with the up pass unless its stem flag says down.
  bool inPass = false;
  // A chord with stems both ways is drawn in both passes, each taking the members that point its
  // way.
  for (int32_t i = first; i <= last; ++i) inPass = inPass || (((symbols[i].flags & kStemDown) != 0) == downPass);
  if (!inPass) return beamed ? 1 : 0;

  std::vector<NoteHeadItem>& heads = ChordHeadList();
  heads.clear();
  // Members with written-out small notes, drawn once the chord is done.
  struct Grouped {
    int32_t index;
    float x;
    int16_t y;
  };
  std::vector<Grouped> grouped;
  // The chord's tuplet: the first member's, or a later member's of a larger count.
  TupletBlock chordTuplet = SymbolTupletBlock(head.flags2);
  for (int32_t i = first + 1; i <= last; ++i) {
    const uint16_t w = symbols[i].flags2;
    // A member with a larger count replaces the first one's tuplet, provided its time field is not
    // empty.
    if ((w & 0x0F) > (chordTuplet.word & 0x0F) && (w & 0xF0)) chordTuplet = SymbolTupletBlock(w);
  }
  const int64_t endLimit = measure >= 0 ? GetTicksToMeasureEnd(score, staff, measure, tick) : kNoMeasureEnd;
  int64_t remaining = head.duration;
  int64_t pieceTick = tick;
  float pieceX = x;
  int16_t piece = 0;
  int64_t previousPiece = 0;  // the length of the piece before, whether or not it left a head
  // The first piece may not pass the measure's end; later pieces are limited by what remains. A
  // note of 80640 ticks with 40320 left in its measure becomes two pieces of 40320 joined by a
  // tie.
  int64_t limit = endLimit > 0 ? std::min<int64_t>(endLimit, remaining) : remaining;
  // On a page, pieces beyond the system are the previous or the next system's.
  bool shownAny = false;
  // One turn per written note value. The order of the steps matters: place the piece, draw its
  // members, fill in its queue item, then move on by the ticks taken.
  while (remaining > 0) {
    NoteValueInfo info{};
    SplitDurationIntoNoteValues(static_cast<int32_t>(std::min<int64_t>(limit, INT32_MAX)),
                                static_cast<int32_t>(std::min<int64_t>(remaining, INT32_MAX)), nullptr, &chordTuplet,
                                &info, head.pitch);
    // When the split represents nothing, the piece takes all that is left, so the loop is certain
    // to end.
    const int64_t taken = info.represented > 0 ? std::min<int64_t>(info.represented, remaining) : remaining;
    const bool beforeSystem = gWindowSet && pieceTick < gWindow.startTick;
    const bool afterSystem = gWindowSet && pieceTick >= gWindow.endTick && piece > 0;
    // Skipped pieces still advance time, count and previous length, so the first one shown knows
    // it is a continuation.
    if (beforeSystem) {
      remaining -= taken;
      previousPiece = taken;
      limit = remaining;
      pieceTick += taken;
      ++piece;
      continue;
    }
    // The first piece shown of a note begun in the previous system stands at x.
    const bool carried = piece > 0 && !shownAny;
    // A piece past the system's end counts as shown too, so carried holds for the first piece that
    // was not skipped.
    shownAny = true;
    // A carried piece stands at the caller's x. Otherwise the callback may set pieceX directly; if
    // it declines, the piece moves on by the distance in time since the piece before.
    if (carried) pieceX = x;
    else if (piece > 0 && !PlacedNoteX(pieceTick, &pieceX))
      pieceX += TimeToXPosition(score, static_cast<int32_t>(pieceTick)) -
                TimeToXPosition(score, static_cast<int32_t>(pieceTick - previousPiece));
    // Starting values that a note's stem pulls inward. A rest leaves them as they are, and bottom
    // below top is how the queue recognises an item without a stem.
    float top = 999999, bottom = -999999;
    int32_t queued = -1;
    bool firstMember = true;
    // Heads from the stem's far end: the lowest first under an up stem, the
    // highest first over a down stem (chord members are kept high to low).
    // Reused from chord to chord, as the head list is.
    static std::vector<int32_t> order;
    order.clear();
    for (int32_t i = first; i <= last; ++i) order.push_back(i);
    std::stable_sort(order.begin(), order.end(), [&](int32_t a, int32_t b) {
      return downPass ? symbols[a].pitch > symbols[b].pitch : symbols[a].pitch < symbols[b].pitch;
    });
    for (int32_t i : order) {
      const StaffSymbol& m = symbols[i];
      const bool down = (m.flags & kStemDown) != 0;
      // Rests are let through whichever way their flag points, since the pass was already settled
      // for the chord.
      if (m.pitch >= 0 && down != downPass) continue;
      uint8_t acc = 0;  // the slot adds its code to what it is given
      const int16_t y = noteY ? noteY(staff, static_cast<int32_t>(pieceTick), i, &m, &acc) : 0;
      int16_t accidental = static_cast<int16_t>(acc & 0x07);
      // Code 2 means none. Later pieces of a tied note do not repeat their accidental, and codes 6
      // and 7 are not used as accidentals.
      if (accidental > 5 || piece > 0 || m.pitch < 0 || (m.voice & kHiddenAccidental)) accidental = 2;
      // The piece belongs to the next system, so neither head nor item is made. The loop below
      // ends after this piece.
      if (afterSystem) {
        // The next system draws the piece; this one the tie's half to its end.
        if (draw && m.pitch >= 0)
          for (auto it = heads.rbegin(); it != heads.rend(); ++it)
            if (it->piece == piece - 1 && it->y == y) {
              DrawSplitTie(staff, it->x + it->width / 2 + ScaleToResolution(1), gWindow.endX, y, !down, true,
                           gWindow.endX, gWindow.endX);
              break;
            }
        continue;
      }
      // A rest that only fills a voice's time is drawn in the screen-only colour.
      const int16_t staffColour = baseColour;
      // A head of its own colour keeps it, except on a staff drawn in the screen-only grey.
      const int16_t colour = m.pitch < 0 && (m.flags & kHiddenFiller) ? int16_t{247}
                             : m.pitch >= 0 && m.colourIndex != 0 && st.geometry.displayMode != 1
                                 ? static_cast<int16_t>(m.colourIndex)
                                 : staffColour;
      // The head's shape: the note's own, else by its degree in the key's
      // major scale on a shape-note staff.
      int16_t shape = m.pitch >= 0 ? m.markByte : 0;
      if (m.pitch >= 0 && shape == 0 && st.geometry.shapeNoteSystem > 0) {
        KeyRecord key{}, major{};
        GetKeyAtTime(staff, static_cast<int32_t>(pieceTick), &key);
        // The major key with the same alterations gives the degrees their tonic, so a minor key's
        // shapes follow its relative major.
        MakeKeySignature(FindKeySignature(key.alterations), 1, &major);
        const int32_t line = GetNoteDiatonicLine(staff, &m, static_cast<int32_t>(pieceTick), nullptr);
        // Adding 7 before the second remainder keeps notes below the tonic positive: a difference
        // of -2 becomes 5 and so degree 6.
        shape = ShapeNoteHeadStyle(st.geometry.shapeNoteSystem, ((line - major.tonicLetter) % 7 + 7) % 7 + 1);
      }
      float width = st.headWidthOut * gNoteSize / 100;
      float hx = pieceX;
      // The longest values have wider heads. For 322560 the head also starts a quarter of its
      // width further left.
      if (info.noteValue == 322560) {
        width = width * 1111 / 1000;
        hx -= width / 4;
      } else if (info.noteValue > 322560) {
        width = width * 1780 / 1000;
      }
      // Where a head goes when its own side is taken: the far side of the stem, overlapping by one
      // unit so that both heads touch it.
      const float otherX = downPass ? hx - width + 1 : hx + width - 1;
      bool displaced = false;
      // Heads nearer than three quarters of a space collide, which catches unisons and seconds but
      // not thirds. Comparing with the undisplaced x makes clusters alternate: of three
      // neighbouring notes the first stays, the second moves over, the third finds the first a
      // full space away and stays.
      if (m.pitch >= 0)
        for (const NoteHeadItem& h : heads)
          if (h.piece == piece && h.x == hx && std::fabs(h.y - y) < 0.75f * s) {
            hx = otherX;
            displaced = true;
            break;
          }
      // Written only when it changes: the sequencer reads the same flags.
      const auto flags = static_cast<uint16_t>(displaced ? (m.flags | kDisplacedHead) : (m.flags & ~kDisplacedHead));
      if (flags != m.flags) const_cast<StaffSymbol&>(m).flags = flags;
      ForeColorIndex(colour);
      if (piece > 0 && draw && m.pitch >= 0) {
        // The tie from this note's previous piece, opposite the stem; across
        // a system break each system draws its half.
        const float x2 = hx + width / 2 - ScaleToResolution(1);
        // Just the second half is drawn here, from the system's start to this head; the first half
        // was drawn at the end of the system before.
        if (carried) DrawSplitTie(staff, gWindow.startX, x2, y, !down, true, gWindow.startX, gWindow.startX);
        else
          for (auto it = heads.rbegin(); it != heads.rend(); ++it)
            if (it->piece == piece - 1 && it->y == y) {
              DrawSplitTie(staff, it->x + width / 2 + ScaleToResolution(1), x2, y, !down, false, 0, 0);
              break;
            }
      }
      NoteValueInfo pieceInfo = info;
      pieceInfo.headWidth = width;
      int16_t accidentalX = 0;
      FPoint dot{};
      gDrawnMarkTick = static_cast<int32_t>(pieceTick);
      // For a note the head index merely has to be non-negative, as -1 would select the rest
      // branch. The dot's place comes back in dot and is used once the chord's dots are lined up.
      DrawRestOrNoteHead(staff, static_cast<int16_t>(std::lround(hx)), y, &pieceInfo, accidental, false, draw,
                         m.pitch < 0 ? -1 : static_cast<int16_t>(heads.size()), gNoteSize, shape, down,
                         (m.flags & kDotFlip) != 0, &accidentalX, &dot, false);
      gDrawnMarkTick = -1;
      if (colour != staffColour) ForeColorIndex(staffColour);
      if (draw && gDrawnHeadObserver)
        gDrawnHeadObserver(staff, static_cast<int32_t>(pieceTick), static_cast<float>(std::lround(hx)),
                           static_cast<float>(y), accidental != 2);
      // Rests too: a fermata over a rest is one of its marks.
      if (piece == 0 && draw && m.attrIndex >= 0 && gNoteSize == 100)
        grouped.push_back({i, hx, y});
      NoteHeadItem item{piece, hx, static_cast<float>(y), static_cast<int16_t>(m.pitch < 0 ? 0 : info.dotCount), dot.x,
                    dot.y, false, static_cast<int32_t>(taken), accidental, static_cast<float>(accidentalX),
                    static_cast<float>(y), colour, width};
      // Rests stay out of the list, so they take no part in the collision, dot and accidental
      // steps.
      if (m.pitch >= 0) heads.push_back(item);
      if (firstMember) {
        // A beam may leave this piece only if the piece ends within the measure the chord began
        // in.
        const bool inMeasure = pieceTick + taken <= tick + (endLimit > 0 ? endLimit : remaining);
        // A note joined by a beam link gets its stem from the link's drawing.
        // (Small notes are no symbols of the staff and have no links.)
        const bool own = gNoteSize == 100 && m.pitch >= 0;
        const uint8_t linkOut = own && GetElementLinkOut(staff, i, nullptr, kLinkTie) ? 1 : 0;
        const uint8_t linkIn = own && GetElementLinkIn(staff, i, nullptr, kLinkTie) ? 1 : 0;
        // -20 marks an item without a stem of its own: rests, and notes whose stem a link draws.
        const int16_t flagLevel = m.pitch < 0 || linkOut || linkIn ? int16_t{-20} : info.flagLevel;
        // One item per piece, made by the first member walked. No head of this piece is listed yet
        // at that point, so this member is not displaced and the stem is tied to the column's
        // normal side.
        queued = AddDrawQueueItem(flagLevel, info.noteValue, down, beamed && inMeasure, beamed && inMeasure, 0, 0,
                                  linkOut, linkIn, 1, i, staffColour, gNoteSize, false, &m, width, hx);
        if (DrawQueueItem* q = GetDrawQueueItem(queued)) {
          q->headY = y;
          q->tick = static_cast<int32_t>(pieceTick);
        }
        firstMember = false;
      }
      if (m.pitch >= 0) {
        const float attach = y + GetStemAttachOffset(shape, down, displaced);
        top = std::min(top, attach);
        bottom = std::max(bottom, attach);
        // With note size 100, stem length 21 and spacing 6 this is 12600 / 620 = 20.3, cut to 20,
        // plus one point. Small notes shorten in proportion.
        const float length = std::trunc(static_cast<float>(gNoteSize) * GetStemLength(staff, &m, i, false) * s / 620) + ScaleToResolution(1);
        const float stemEnd = y + (down ? length : -length);
        // The span ends up covering each member's attachment and the furthest stem end, so one
        // stroke serves the whole chord.
        top = std::min(top, stemEnd);
        bottom = std::max(bottom, stemEnd);
      }
    }
    // Filled in after the members, when the stem's full span is known. A piece beyond the system
    // queued nothing and leaves queued at -1.
    if (DrawQueueItem* q = GetDrawQueueItem(queued)) {
      q->stemTop = top;
      q->stemBottom = bottom;
      // The piece's tuplet, when it is one (n or m above 1).
      if ((info.tuplet.word & 0x0E) || (info.tuplet.word & 0xE0)) q->tuplet = info.tuplet;
      else q->tuplet.word = static_cast<uint16_t>(q->tuplet.word & ~0x0F);
      // With more of the note to come, this piece is tied and not beamed onward; the beam belongs
      // to the last piece.
      if (remaining - taken > 0) q->beamedToNext = q->beamedAsNotated = 0;
    }
    remaining -= taken;
    previousPiece = taken;
    limit = remaining;
    pieceTick += taken;
    ++piece;
    if (afterSystem) break;
  }

  // Has to run last: the small notes go through DrawNoteOrChord again, which clears the shared
  // head list and the accidental pairs. It leaves the music font at the full staff size.
  auto drawGroups = [&] {
    for (const Grouped& g : grouped) {
      const StaffSymbol copy = symbols[g.index];
      // The group's right limit is the chord's end less two ticks, measured in time positions from
      // the chord's own x.
      const int16_t x2 = static_cast<int16_t>(std::lround(x + TimeToXPosition(score, static_cast<int32_t>(tick + copy.duration) - 2) -
                                                          TimeToXPosition(score, tick)));
      // Clear of the main head by the before-space.
      DrawNoteGroup(staff, static_cast<int16_t>(std::lround(g.x)), x2, true, g.y, g.index, &copy, false, copy.attrIndex,
                    true, false);
    }
    SetStaffMusicFont(staff, st.staffSize);
  };
  // A rest has no head, but its marks (a fermata) are drawn.
  if (heads.empty()) {
    if (!grouped.empty()) drawGroups();
    return beamed ? 1 : 0;
  }
  // Dot columns per piece, then dots that would touch move down a space.
  for (NoteHeadItem& h : heads) {
    if (!h.dots) continue;
    for (const NoteHeadItem& o : heads)
      if (o.piece == h.piece && o.dots) h.dotX = std::max(h.dotX, o.dotX);
  }
  // For spacing 6, a head on a line at y 100 and one in the space above at 97 both want their dot
  // at 97; the lower head's dot goes to 103. As no dot moves twice the rounds run out by
  // themselves, and 64 is merely a cap.
  for (int32_t guard = 0; guard < 64; ++guard) {
    bool moved = false;
    for (size_t i = 0; i < heads.size(); ++i) {
      NoteHeadItem& h = heads[i];
      if (!h.dots || h.dotMoved) continue;
      for (size_t j = 0; j < heads.size(); ++j) {
        const NoteHeadItem& o = heads[j];
        // A dot gives way only to heads at its own height or above, so it is the lower head's dot
        // that moves.
        if (j == i || !o.dots || std::fabs(o.x - h.x) > 2 * s || o.y > h.y) continue;
        // Of two heads at the same height the later one in the list gives way, not both.
        if (o.y == h.y && j > i) continue;
        if (std::fabs(o.dotY - h.dotY) < 2 * s / 3) {
          h.dotY += s;
          h.dotMoved = true;
          moved = true;
          break;
        }
      }
    }
    if (!moved) break;
  }
  // Accidental columns.
  static std::vector<AccidentalPair> pairs;
  // One pair per head in the same order, since the drawing loop below uses one index for both.
  pairs.assign(heads.size(), AccidentalPair{});
  float smallest = heads[0].x;
  for (const NoteHeadItem& h : heads) smallest = std::min(smallest, h.x);
  for (size_t i = 0; i < heads.size(); ++i) {
    const NoteHeadItem& h = heads[i];
    // Each accidental is shifted by its head's displacement, so that all start from the leftmost
    // head before the columns are made. The huge value stands for no accidental and is tested
    // again before drawing.
    pairs[i] = h.accidental == 2 ? AccidentalPair{2147483648.0f, 2147483648.0f}
                                 : AccidentalPair{h.accidentalX + (smallest - h.x), h.accidentalY};
  }
  // The glyph width used for the columns has to be measured at the size of these notes.
  SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * gNoteSize / 100));
  const float accidentalWidth = static_cast<float>(MusicGlyphWidth(35));
  ArrangeAccidentalColumns(pairs.data(), static_cast<int32_t>(pairs.size()), accidentalWidth);
  if (!draw) return beamed ? 1 : 0;
  for (size_t i = 0; i < heads.size(); ++i) {
    const NoteHeadItem& h = heads[i];
    ForeColorIndex(h.colour);
    if (h.dots) {
      float dx = h.dotX;
      // Makes room for the flag of a lone up stem. Beamed chords, down stems and pieces of a
      // quarter or longer have none in the way.
      if (!beamed && !downPass && h.pieceLength < 40320) dx += MirrorDirection() * ScaleToResolution(DotFlagClearance()) / 6.0f;
      const float dy = h.dotY + ScaleToResolution(DotRaise()) / 6.0f;
      // Dots of their own size when the format asks for one.
      if (DotSize() != 100) SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * (DotSize() * gNoteSize / 100) / 100));
      for (int32_t d = 0; d < h.dots; ++d) {
        MoveToF(dx, dy);
        DrawMusicGlyph(46);
        dx += MirrorDirection() * ScaleToResolution(DotStep()) / 6.0f;
      }
      if (DotSize() != 100) SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * gNoteSize / 100));
    }
    if (h.accidental != 2 && pairs[i].x < 2147483648.0f) {
      // A nudge that grows with the staff: staff size 160 gives 2.2, cut to 2, and small staves
      // keep at least 1.
      const float a = std::max(1.0f, std::trunc(st.staffSize / 12.0f / 6));
      if (h.accidental == 5) GlyphAt(186, pairs[i].x - ScaleToResolution(static_cast<int32_t>(a)), h.accidentalY);
      else GlyphAt(AccidentalGlyph(h.accidental), pairs[i].x, h.accidentalY);
    }
  }
  ForeColorIndex(baseColour);
  drawGroups();
  return beamed ? 1 : 0;
}

namespace {
double gNotesXScale = 1.0;
// Distances are scaled from the range's start, not from 0: x 50 with a distance of 200 at scale
// 0.5 gives 150.
int16_t ScaledNoteX(int16_t x, int64_t distance) { return SaturateToInt16(x + std::llround(distance * gNotesXScale)); }
}  // namespace

// A scale that is zero, negative or not finite falls back to 1, so places cannot collapse or
// become invalid.
void SetNotesXScale(double scale) { gNotesXScale = scale > 0 && std::isfinite(scale) ? scale : 1.0; }

// The context is handed back unchanged with each question. A null function returns to places by
// time.
void SetNotesXOfTime(NotesXOfTime place, void* context) {
  gNotesXOfTime = place;
  gNotesXContext = context;
}

InstalledTable<NoteMarkProcs>& NoteMarkTable() {
  static InstalledTable<NoteMarkProcs> table;
  return table;
}

void SetDrawnHeadObserver(DrawnHeadObserver observer) { gDrawnHeadObserver = observer; }
void SetDrawnMarkObserver(DrawnMarkObserver observer) { gDrawnMarkObserver = observer; }
// The font size sent along is the one in force now, so a mark must be reported while its own font
// is still set.
void ReportDrawnMark(StaffHandle staff, DrawnMark::Kind kind, int32_t tick, int16_t glyph, int32_t value, float x, float y) {
  if (gDrawnMarkObserver && tick >= 0)
    gDrawnMarkObserver(staff, DrawnMark{kind, tick, glyph, value, x, y, GetMusicFontSize()});
}

namespace {
// Where the tablature puts a chord's notes.
int16_t RhythmTablatureNoteY(StaffHandle staff, int32_t, int32_t index, const StaffSymbol* symbol, uint8_t* kind) {
  // The staff may have no tablature or no handler for it; the y is then 0.
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  if (!tab || !tab->handlers.TabNoteY || !symbol) return 0;
  const StaffSymbol copy = *symbol;
  uint8_t scratch = 0;
  return tab->handlers.TabNoteY(staff, 0, index, &copy, kind ? kind : &scratch);
}

// Rhythm stems: all one way and one span, from a spacing to four spacings
// clear of the tablature's lines; beamed runs, then the runs' dots at the
// stems' free ends.
void DrawRhythmItems(StaffHandle staff, int16_t mode, Handle tablature, bool draw) {
  // The queued items' own stems are replaced here, so this has to follow a walk that queued
  // without drawing. Mode 1 points the stems up, other modes down.
  const TablatureRecord* tab = TablatureOf(tablature);
  if (!tab) return;
  const StaffRecord& st = **staff;
  const float s = tab->lineSpacingOut;
  const float top = static_cast<float>(tab->topOffsetOut) + st.frame.top;
  const float bottom = top + tab->bodyHeightOut;
  const int32_t n = GetDrawQueueCount();
  for (int32_t k = 0; k < n; ++k) {
    DrawQueueItem* it = GetDrawQueueItem(k);
    it->stemDown = mode == 1 ? 0 : 1;
    // With line spacing 6 and the tablature's top at 100, up stems run from 76 to 94. With its
    // bottom at 130, down stems run from 136 to 154.
    it->stemTop = mode == 1 ? top - 4 * s : bottom + s;
    it->stemBottom = mode == 1 ? top - s : bottom + 4 * s;
  }
  for (int32_t k = 0; k < n;) {
    int32_t j = k;
    while (j + 1 < n && GetDrawQueueItem(j)->beamedToNext) ++j;
    DrawBeamedGroup(staff, k, j, draw, tablature);
    if (draw)
      for (int32_t i = k; i <= j; ++i) {
        const DrawQueueItem* it = GetDrawQueueItem(i);
        const int16_t dots = it->symbol ? GetNoteDotCount(staff, it->symbol) : 0;
        if (dots <= 0) continue;
        SetStaffMusicFont(staff, static_cast<int16_t>(st.staffSize * it->noteSize / 100 * DotSize() / 100));
        ForeColorIndex(it->colour);
        // A lone stem may carry a flag, so its dots start twelve points away; within a beamed run
        // two points are enough.
        float dx = it->x + it->stemOffset + ScaleToResolution(k == j ? 12 : 2);
        const float dy = mode == 1 ? it->stemTop : it->stemBottom;
        for (int16_t d = 0; d < dots; ++d) {
          GlyphAt(46, dx, dy);
          dx += MirrorDirection() * ScaleToResolutionF(DotStep()) / 6;
        }
      }
    k = j + 1;
  }
  SetStaffMusicFont(staff, st.staffSize);
}
}  // namespace

// One walk for one stem direction: places each chord, lets DrawNoteOrChord draw and queue it, then
// draws stems and beams run by run. Returns the index after the last chord walked, or first when
// there are no symbols. The queue is emptied at the start and still holds this walk's items on
// return.
int32_t CollectStaffRangeItems(StaffHandle staff, int16_t x, int32_t first, int32_t end, int32_t measure, bool draw,
                               bool downPass, int16_t rhythmMode, Handle tablature) {
  if (!staff || !*staff || !(*staff)->symbols) return first;
  end = std::min(end, (*staff)->symbolCount);
  ScoreHandle score = (*staff)->score;
  // A rhythm mode without a tablature is ignored, and the notes are drawn as usual.
  const bool rhythm = rhythmMode != 0 && TablatureOf(tablature);
  NoteYProc noteY = rhythm ? RhythmTablatureNoteY : (*staff)->kindHandlers.NoteY;
  const StaffNoteStyle style = GetStaffNoteStyle(staff);
  SetStaffMusicFont(staff, (*staff)->staffSize);
  EmptyDrawQueue();
  SetDrawQueueBeams(style.thickness, style.gap);
  const int32_t startTick = GetSymbolTime(staff, first);
  // Positions are taken relative to the range's first symbol, which stands at the caller's x.
  const int32_t x0 = TimeToXPosition(score, startTick);
  int32_t i = first;
  while (i < end) {
    const int32_t tick = GetSymbolTime(staff, i);
    // The measure is found per chord. The measure argument serves as a switch: when negative,
    // notes are not split at measure ends.
    const int32_t m = FindMeasureAtTime(score, tick);
    float placed = 0;
    const int16_t sx = PlacedNoteX(tick, &placed) ? static_cast<int16_t>(std::lround(placed))
                                                  : ScaledNoteX(x, int64_t{TimeToXPosition(score, tick)} - x0);
    // The symbols lie behind a handle, so the pointer is taken afresh for each chord and not held
    // across drawing.
    const StaffSymbol* symbols = *(*staff)->symbols;
    // The tablature shows the notes themselves: a rhythm walk only queues them.
    DrawNoteOrChord(staff, sx, symbols, &i, end, tick, measure >= 0 ? m : -1, draw && !rhythm, downPass, noteY);
  }
  // The heads were not drawn in this mode; the tablature gets just the stems, beams and dots.
  if (rhythm) {
    DrawRhythmItems(staff, rhythmMode, tablature, draw);
    return i;
  }
  // Stems, flags and beams of the runs the walk queued.
  const int32_t n = GetDrawQueueCount();
  int32_t k = 0;
  // A run reaches to the first item not beamed onward. An unbeamed note is a run of one, so lone
  // stems and flags come through here too.
  while (k < n) {
    int32_t j = k;
    while (j + 1 < n && GetDrawQueueItem(j)->beamedToNext) ++j;
    DrawBeamedGroup(staff, k, j, draw, tablature);
    k = j + 1;
  }
  return i;
}

namespace {
bool gTupletRangeOpen = false;
}  // namespace

// Between an opening and a closing call the tuplets of several DrawStaffNotes calls gather in one
// list, so a tuplet can span them. Closing draws what was gathered; opening throws away leftovers.
void SetTupletRange(bool open) {
  if (!open && gTupletRangeOpen) DrawRecordedTuplets();
  EmptyTupletList();
  gTupletRangeOpen = open;
}

int32_t DrawStaffNotes(StaffHandle staff, int16_t x, int32_t first, int32_t end, int32_t measure, bool draw,
                       int16_t rhythmMode, Handle tablature) {
  if (!staff || !*staff || !(*staff)->symbols) return first;
  ScoreHandle score = (*staff)->score;
  // Inside an open range the tuplets wait for its end; a walk that does not
  // draw leaves the range's list as it found it.
  const bool gathered = gTupletRangeOpen && draw;
  // How many records the open range already had, so that a measuring walk can drop exactly its
  // own.
  const int32_t kept = GetTupletListCount();
  if (!gTupletRangeOpen) EmptyTupletList();
  // The stem-up members, then the stem-down ones; the second walk's end is the result.
  CollectStaffRangeItems(staff, x, first, end, measure, draw, false, rhythmMode, tablature);
  // This walk empties the first one's queue, so the up-stem tuplets survive only through the
  // tuplet list.
  const int32_t result = CollectStaffRangeItems(staff, x, first, end, measure, draw, true, rhythmMode, tablature);
  // Tuplet brackets and numbers over the stems both walks placed.
  if (gTupletRangeOpen) {
    if (!gathered) TruncateTupletList(kept);
  } else {
    if (draw) DrawRecordedTuplets();
    EmptyTupletList();
  }
  // Slurs and ties that start in the range: drawn now or once the page's
  // staves are placed.
  if (draw) {
    const int32_t x0 = TimeToXPosition(score, GetSymbolTime(staff, first));
    for (int32_t i = first; i < result && i < (*staff)->symbolCount; ++i) {
      const StaffSymbol* s = GetStaffSymbol(staff, i);
      // A symbol without an attribute record has no links to draw.
      if (!s || s->attrIndex < 0) continue;
      // A note carried over from the previous system drew its links there.
      if (gWindowSet && GetSymbolTime(staff, i) < gWindow.startTick) continue;
      const int32_t m = FindMeasureAtTime(score, GetSymbolTime(staff, i));
      // Links are placed from their measure's start, mapped to the same scale and origin as the
      // notes of this walk.
      const int32_t measureX = ScaledNoteX(x, int64_t{GetMeasureXStart(score, m)} - x0);
      const StaffSymbol copy = *s;
      DrawOrDeferLinks(staff, static_cast<uint32_t>(measureX), i, &copy, 0, -1);
    }
  }
  // The queue keeps the last walk's items (the stem-down pass) until the next walk.
  return result;
}

int32_t DrawTablatureLabels(StaffHandle staff, int16_t x, int32_t first, int32_t end) {
  // The refusal still moves on by one, so a caller stepping through the symbols does not stand
  // still.
  if (!staff || !*staff || !(*staff)->symbols || first < 0 || first >= (*staff)->symbolCount) return first + 1;
  ScoreHandle score = (*staff)->score;
  const int32_t x0 = TimeToXPosition(score, GetSymbolTime(staff, first));
  int32_t i = first;
  do {
    // The chord's end is held to at least i, which guarantees that the loop advances.
    const int32_t last = std::max(FindChordEnd(staff, i), i);
    // Where the walk of the staff's notes put this chord.
    const int32_t tick = GetSymbolTime(staff, i);
    float placed = 0;
    const int16_t at = PlacedNoteX(tick, &placed) ? static_cast<int16_t>(std::lround(placed))
                                                  : ScaledNoteX(x, int64_t{TimeToXPosition(score, tick)} - x0);
    for (int32_t k = i; k <= last && k < (*staff)->symbolCount; ++k) {
      const TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
      // With no handler there is nothing to label, and the walk stops after the present chord.
      if (!tab || !tab->handlers.TabDrawNote) return last + 1;
      const StaffSymbol copy = (*(*staff)->symbols)[k];
      tab->handlers.TabDrawNote(staff, at, at, k, &copy, 0);
    }
    i = last + 1;
  } while (i < end && i < (*staff)->symbolCount);
  return i;
}

// Adds rhythm stems to the tablature of a staff that also shows its notes. Staves that are
// tablatures themselves are turned away, as is a tablature without rhythm stems.
int32_t DrawRhythmTablatureStems(StaffHandle staff, int16_t x, int32_t first, int32_t end, int32_t measure) {
  if (!staff || !*staff || !(*staff)->symbols || (*staff)->kind == kTablatureStaff) return first;
  Handle tablature = GetStaffTablature(staff);
  if (!TablatureShowsRhythm(tablature)) return first;
  const int16_t mode = (TablatureOf(tablature)->displayBits & kTabStemsDown) ? int16_t{-1} : int16_t{1};
  // Both walks may add tuplet records; they are cut off again below, or the tuplets would be drawn
  // twice.
  const int32_t kept = GetTupletListCount();
  CollectStaffRangeItems(staff, x, first, end, measure, true, false, mode, tablature);
  const int32_t result = CollectStaffRangeItems(staff, x, first, end, measure, true, true, mode, tablature);
  // The staff's own pass draws the tuplets.
  TruncateTupletList(kept);
  return result;
}

void DrawNumberedBox(StaffHandle staff, int16_t count, int16_t x1, int16_t x2) {
  if (!staff || !*staff) return;
  const StaffRecord& st = **staff;
  const float s = Spacing(staff), ref = ReferenceY(staff);
  ForeColorIndex(StaffColour(staff));
  const float y = ref - 2.5f * s + ScaleToResolution(RestBoxDy());
  const float inset = ScaleToResolutionF(RestBoxInset());
  const float left = x1 + inset, right = x2 - inset;
  // Heights are set in sixteenths of a space: a setting of 16 gives a bar one space high.
  const float height = RestBoxHeight() * s / 16, ends = RestBoxEndHeight() * s / 16;
  // When the insets leave no width the bar is left out, but the number is still written.
  if (right > left) {
    const FRect bar{left, y, right, y + height};
    FRect drawn = bar;
    // PaintRectF does not mirror, so the rectangle is reflected by hand and its sides swap. The
    // end strokes use the mirrored calls and keep the unreflected bar.
    if (IsMirrorDrawing()) {
      drawn.left = GetMirrorAxis() - bar.right;
      drawn.right = GetMirrorAxis() - bar.left;
    }
    PaintRectF(&drawn);
    PenSizeF(ScaleToResolutionF(1), 1);
    for (float x : {left, right - ScaleToResolutionF(1)}) {
      MirrorMoveToF(x, y - ends);
      MirrorLineToF(x, y + height + ends);
    }
    PenSize(1, 1);
  }
  char text[16];
  // The number shown is one more than count.
  std::snprintf(text, sizeof text, "%d", count + 1);
  const int16_t length = static_cast<int16_t>(std::strlen(text));
  // Font, size and face belong to the port, so they are put back for whoever draws next.
  const int16_t savedFont = GetCurrentTextFont();
  const float savedSize = GetCurrentTextSize();
  const uint8_t savedFace = GetCurrentTextFace();
  // A font setting of 0 selects font 20.
  SetTextFontSizeStyle(RestBoxCountFont() == 0 ? 20 : RestBoxCountFont(), 1, RestBoxCountSize() * s / 16);
  const float width = TextWidth(text, 0, length);
  TextAt(text, (x1 + x2) / 2.0f - width / 2,
         std::trunc(ref - st.geometry.heightInSpaces * s - ScaleToResolution(4)) + ScaleToResolution(RestBoxCountDy()));
  TextFont(savedFont);
  TextSize(savedSize);
  TextFace(savedFace);
}

void DrawNumberedBracket(StaffHandle staff, int16_t count, int16_t x1, int16_t x2) {
  if (!staff || !*staff) return;
  const StaffRecord& st = **staff;
  const float s = Spacing(staff), ref = ReferenceY(staff);
  ForeColorIndex(StaffColour(staff));
  SetStaffMusicFont(staff, static_cast<int16_t>(RepeatSignSize() * st.staffSize / 100));
  const int32_t dx = ScaleToResolution(RepeatSignDx());
  // Centred between the two x values: 100 and 200 with a sign 20 wide give 140, plus the offset
  // setting.
  const int32_t signX = dx + (int32_t{x1} + x2 - MusicGlyphWidth(212)) / 2;
  GlyphAt(212, static_cast<float>(signX), ref - s + ScaleToResolution(RepeatSignDy()));
  char text[16];
  std::snprintf(text, sizeof text, "%d", count + 1);
  const int16_t savedFont = GetCurrentTextFont();
  const float savedSize = GetCurrentTextSize();
  const uint8_t savedFace = GetCurrentTextFace();
  // Font setting 0 stands for font 20 in face 1; the face setting counts only together with a
  // chosen font.
  const int16_t font = RepeatCountFont() == 0 ? 20 : RepeatCountFont();
  const uint8_t face = RepeatCountFont() == 0 ? 1 : RepeatCountFace();
  SetTextFontSizeStyle(font, face, RepeatCountSize() * s / 16);
  const int16_t width = TextWidth(text, 0, static_cast<int16_t>(std::strlen(text)));
  const float y = ref - st.geometry.heightInSpaces * s - ScaleToResolution(4) + ScaleToResolution(RepeatCountDy());
  TextAt(text, static_cast<float>(dx + (int32_t{x1} + x2 - width) / 2), y);
  TextFont(savedFont);
  TextSize(savedSize);
  TextFace(savedFace);
}

// ---- Written-out ornament notes ------------------------------------------------

void SetOrnamentTick(int32_t tick) { gOrnamentTick = tick; }

// Gives a note's y from its pitch, the clef and the key at gOrnamentTick; the tick and index
// arguments are ignored. It serves as the NoteYProc of small notes.
int16_t PitchNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* flags) {
  if (!staff || !*staff || !symbol) return 0;
  uint8_t accidental = 2;
  const int32_t line = GetNoteDiatonicLine(staff, symbol, gOrnamentTick, &accidental);
  // The accidental code is merged into the byte, so the caller has to hand in 0 there, as
  // DrawNoteOrChord does.
  if (flags) *flags = static_cast<uint8_t>(*flags | accidental);
  static constexpr int32_t kStep[12] = {0, 0, 1, 1, 2, 3, 3, 4, 4, 5, 5, 6};
  const int32_t c = std::max(0, GetClefPitchAtTime(staff, gOrnamentTick));
  const int32_t reference = 7 * (c / 12) + kStep[c % 12];
  const float y = ReferenceY(staff) + (reference - line) * Spacing(staff) / 2;
  return SaturateToInt16(y);
}

namespace {

// The group's settings in the attribute record: the notes' value (64ths of
// a quarter, 0 an eighth), stem down, equal stems and the slash in the head
// options, the slur in the second head flag. The record keeps no shift of
// the group of its own: it stays 0.
struct SmallGroupStyle {
  int32_t duration = 20160;
  bool stemDown = false, equalStems = false, slash = false, slur = false;
  int16_t dx = 0;
};

SmallGroupStyle GroupStyle(StaffHandle staff, const StaffSymbol* symbol) {
  SmallGroupStyle style;
  // Without an attribute record the defaults hold: eighths, stems up, no slash and no slur.
  const SymbolAttributeRecord* r = symbol && symbol->attrIndex >= 0 ? GetAttributeRecord(staff, symbol->attrIndex) : nullptr;
  if (!r) return style;
  // A setting of 16 gives 40320 * 16 / 64 = 10080, a sixteenth; 0 keeps the eighth.
  if (r->headOptions[0]) style.duration = 40320 * r->headOptions[0] / 64;
  style.stemDown = r->headOptions[1] == 1;
  style.equalStems = r->headOptions[2] != 0;
  style.slash = r->headOptions[3] != 0;
  style.slur = r->headFlags[1] != 0;
  return style;
}

}  // namespace

// Both items must have the same length step in bytes[1], because DrawNoteOrChord draws as one
// chord only members of equal duration.
bool SmallNoteChordedWithNext(const SymbolMarkItem* items, int32_t count, int32_t k) {
  return items && k >= 0 && k + 1 < count && items[k].bytes[3] != 0 &&
         (items[k].bytes[1] == items[k + 1].bytes[1]);
}

// Builds temporary symbols from the mark items and sends them through DrawNoteOrChord at a reduced
// size, then draws their beams, slash and slur. Returns the right edge of the last head, which a
// call with draw false uses to measure the group. Size, format and queue are as before on return.
float DrawSmallNoteGroup(StaffHandle staff, float x, const StaffSymbol* main, int32_t tick, const SymbolMarkItem* items,
                         int16_t count, bool draw, float mainX, float mainY) {
  if (!staff || !*staff || !main || !items || count <= 0) return x;
  const StaffRecord& st = **staff;
  const SmallGroupStyle style = GroupStyle(staff, main);
  // The queue of the walk that is under way, kept aside.
  std::vector<DrawQueueItem> saved;
  for (int32_t i = 0; i < GetDrawQueueCount(); ++i) saved.push_back(*GetDrawQueueItem(i));
  const int16_t savedSize = gNoteSize;
  NoteDrawingFormat& format = CurrentNoteDrawingFormat();
  const uint8_t savedHide = format.hideRests;
  format.hideRests = 1;
  // A percentage of the present size and at least 1, so that no division or font size drops to 0.
  gNoteSize = static_cast<int16_t>(std::max(1, GraceNoteSize() * savedSize / 100));
  SetAlternatePlacementPass(true);
  EmptyDrawQueue();
  // Queued items are given pointers into this vector, so it keeps its size, and the queue is
  // emptied before the function returns.
  std::vector<StaffSymbol> notes(static_cast<size_t>(count));
  for (int16_t k = 0; k < count; ++k) {
    StaffSymbol& n = notes[static_cast<size_t>(k)];
    n = *main;
    n.pitch = static_cast<int8_t>(std::clamp(main->pitch + items[k].code, 0, 127));
    // Each step in bytes[1] halves the group's value, six at most: 20160 becomes 10080 after one
    // and 315 after six, which is also the lower limit.
    n.duration = static_cast<uint32_t>(std::max(315, style.duration >> std::min<int>(items[k].bytes[1], 6)));
    // An item chorded with the next one shares its stem; the chord's last
    // member carries the beam to the next chord.
    const bool chorded = SmallNoteChordedWithNext(items, count, k);
    // Within a chord the members link by chordNext; the last one passes the beam on, unless it is
    // a quarter or longer or ends the group.
    n.flags = static_cast<uint16_t>((style.stemDown ? kStemDown : 0) | (chorded ? chordNext : 0) |
                                    (!chorded && n.duration < 40320 && k + 1 < count ? kBeamedToNext : 0));
    // The spelling comes from the small note; the other voice bits, such as a hidden accidental,
    // are the main note's.
    n.voice = static_cast<uint8_t>((n.voice & ~kSpellingCodeMask) | (items[k].bytes[0] & kSpellingCodeMask));
    // No attributes and no tuplet word, so small notes have neither small notes of their own nor a
    // bracket.
    n.attrIndex = -1;
    n.flags2 = 0;
    n.cachedTime = tick;
    n.colourIndex = static_cast<uint16_t>(std::max<int16_t>(items[k].colour, 0));
  }
  const float step = st.headWidthOut * gNoteSize / 100 * 1.6f;
  float cx = x;
  for (int32_t k = 0; k < count;) {
    int32_t index = k;
    DrawNoteOrChord(staff, static_cast<int16_t>(std::lround(cx)), notes.data(), &index, count, tick, -1, draw,
                    style.stemDown, PitchNoteY);
    // Goes on from where DrawNoteOrChord stopped, and by at least one, so the loop cannot hang.
    k = std::max(index, k + 1);
    cx += step;
  }
  // Takes back the step after the last chord and adds its head: from x 100 with three chords and
  // small heads 10 wide, cx reaches 148 and the edge is 142.
  const float right = cx - step + st.headWidthOut * gNoteSize / 100;
  if (draw) {
    const StaffNoteStyle beams = GetStaffNoteStyle(staff);
    // Half the staff's beam sizes, at least a quarter point each. The full sizes are set again
    // after the group.
    SetDrawQueueBeams(std::max(1, beams.thickness / 2), std::max(1, beams.gap / 2));
    const int32_t n = GetDrawQueueCount();
    // Equal stems all reach as far as the longest one.
    if (style.equalStems && n > 1) {
      float end = style.stemDown ? -999999.0f : 999999.0f;
      for (int32_t k = 0; k < n; ++k) {
        const DrawQueueItem* it = GetDrawQueueItem(k);
        end = style.stemDown ? std::max(end, it->stemBottom) : std::min(end, it->stemTop);
      }
      for (int32_t k = 0; k < n; ++k) (style.stemDown ? GetDrawQueueItem(k)->stemBottom : GetDrawQueueItem(k)->stemTop) = end;
    }
    for (int32_t k = 0; k < n;) {
      int32_t j = k;
      while (j + 1 < n && GetDrawQueueItem(j)->beamedToNext) ++j;
      DrawBeamedGroup(staff, k, j, true);
      k = j + 1;
    }
    if (n == 1 && style.slash) {
      // A slash across the stem of a single small note.
      const DrawQueueItem* it = GetDrawQueueItem(0);
      const float sx = it->x + it->stemOffset;
      const float sy = style.stemDown ? it->stemBottom - ScaleToResolutionF(6) : it->stemTop + ScaleToResolutionF(6);
      const float d = ScaleToResolutionF(2);
      PenSizeF(1, 1);
      MirrorMoveToF(sx - 2 * d, sy + (style.stemDown ? -d : d));
      MirrorLineToF(sx + 2 * d, sy + (style.stemDown ? d : -d));
    }
    if (style.slur && n > 0) {
      // From the group's middle to the main note, on the heads' side away from the stems.
      const DrawQueueItem* it = GetDrawQueueItem(n / 2);
      // Up stems leave the heads at the bottom, so the slur goes below them (larger y); down stems
      // turn it upward.
      const float side = style.stemDown ? -1.0f : 1.0f;
      const float gap = Spacing(staff) * side;
      const float from = it->x + it->headWidth / 2, to = mainX;
      const float y1 = (style.stemDown ? it->stemTop : it->stemBottom) + gap / 2, y2 = mainY + gap;
      const float middle = (side > 0 ? std::max(y1, y2) : std::min(y1, y2)) + gap / 2;
      // The slurs' own curve: its width value is in tenths of a device unit.
      MirrorDrawArc(0, 0, SaturateToInt16(std::lround(from)), SaturateToInt16(std::lround(y1)),
                    SaturateToInt16(std::lround(to)), SaturateToInt16(std::lround(y2)),
                    SaturateToInt16(std::lround((from + to) / 2)), SaturateToInt16(std::lround(middle)),
                    SaturateToInt16Between(ScaleToResolution(GraceSlurWidth()), 0, INT16_MAX));
    }
    SetDrawQueueBeams(GetStaffNoteStyle(staff).thickness, GetStaffNoteStyle(staff).gap);
  }
  SetAlternatePlacementPass(false);
  gNoteSize = savedSize;
  format.hideRests = savedHide;
  // Drops the pointers to the temporary notes before they go out of scope, then gives the
  // interrupted walk its items back.
  EmptyDrawQueue();
  for (const DrawQueueItem& item : saved) PushDrawQueueItem(item);
  return right;
}

// Draws the small notes listed below before the main note or, if there are none, those listed
// above after it. Returns the number drawn, or -1 when there is nothing to draw.
int16_t DrawOrnamentNotes(StaffHandle staff, int16_t x, int16_t x2, bool before, int32_t symbolIndex,
                          const StaffSymbol* symbol) {
  if (!staff || !*staff || !symbol || gNoteSize == 0) return -1;
  SymbolMarkItem below[kMaxSymbolMarks], above[kMaxSymbolMarks];
  int16_t nBelow = 0, nAbove = 0;
  if (!CollectSymbolMarks(staff, symbol, 0, false, &nBelow, &nAbove, below, above)) return -1;
  const int32_t tick = GetSymbolTime(staff, symbolIndex);
  const int16_t y = PitchNoteY(staff, tick, symbolIndex, symbol, nullptr);
  const float dx = static_cast<float>(ScaleToResolution(GroupStyle(staff, symbol).dx));
  int16_t drawn = 0;
  if (nBelow > 0) {
    SetOrnamentTick(tick);
    const float at = x - (before ? ScaleToResolution(6) : 0) + dx;
    // Walked once without drawing to learn the width, then drawn so that the group ends just short
    // of its limit: measured from 94 to 136, it is drawn from 94 - 42 - 1 = 51 and ends at 93,
    // taking a point as one unit.
    const float right = DrawSmallNoteGroup(staff, at, symbol, tick, below, nBelow, false, x, y);
    DrawSmallNoteGroup(staff, at - (right - at) - ScaleToResolution(1), symbol, tick, below, nBelow, true, x, y);
    drawn = nBelow;
  }
  if (nAbove > 0 && drawn == 0) {
    // One tick later, so that clef and key are looked up just after the main note's start.
    SetOrnamentTick(tick + 1);
    const float start = x + (*staff)->headWidthOut + ScaleToResolution(1) + dx;
    // From just right of the head; a group wider than the note runs past its end.
    (void)x2;
    DrawSmallNoteGroup(staff, start, symbol, tick, above, nAbove, true, x, y);
    drawn = nAbove;
  }
  return drawn > 0 ? drawn : -1;
}

void DrawNoteGroup(StaffHandle staff, int16_t x, int16_t x2, bool before, int16_t y, int32_t symbolIndex,
                   const StaffSymbol* symbol, bool tablature, int32_t attributeIndex, bool drawMarks, bool drawTies) {
  // 65535 is -1 read as an unsigned 16-bit index, so it too means no attribute record.
  if (!staff || !*staff || !symbol || attributeIndex < 0 || attributeIndex >= 65535) return;
  // A tablature writes the small notes its own way (frets, holes).
  if (!tablature) {
    DrawOrnamentNotes(staff, x, x2, before, symbolIndex, symbol);
  } else if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)); tab && tab->handlers.TabDrawNoteExtras) {
    tab->handlers.TabDrawNoteExtras(staff, x, before ? 1 : 0, y, symbolIndex, symbol,
                                    static_cast<int16_t>(attributeIndex));
  }
  // The ties are drawn with the range's links by the staff drawing pass.
  (void)drawTies;
  // The marks go through an installed table, and without an entry in it they are left out.
  if (drawMarks && NoteMarkCalls().DrawSymbolMarks)
    NoteMarkCalls().DrawSymbolMarks(staff, symbolIndex, symbol, tablature, attributeIndex, x, y);
}

// ---- A rhythm inside a text --------------------------------------------------------

int32_t DrawInlineRhythm(const MarkupSymbol* symbols, int32_t count, int16_t thicknessPercent, int16_t gapPercent,
                         bool straightFlags) {
  // Works in passes over a borrowed queue: heads, rests and accidentals from left to right, then
  // ties, then stems with flags or beams, then tuplet numbers. The queue is given back at the end,
  // and the pen ends at the right of the rhythm on its old baseline. Returns the width used.
  if (!symbols || count <= 0) return 0;
  FPoint pen{};
  GetPenF(&pen);
  const float startX = pen.x, baseY = pen.y;
  std::vector<DrawQueueItem> saved;
  for (int32_t i = 0; i < GetDrawQueueCount(); ++i) saved.push_back(*GetDrawQueueItem(i));
  EmptyDrawQueue();
  struct Placed {
    float x, y, width, space;
    int16_t size, accidental;
    bool rest, tied;
    NoteValueInfo info;
  };
  std::vector<Placed> placed;
  float x = startX;
  for (int32_t k = 0; k < count; ++k) {
    const MarkupSymbol& m = symbols[k];
    Placed p{};
    p.size = std::max<int16_t>(1, m.sizePercent);
    SetStaffMusicFont(nullptr, static_cast<int16_t>(std::max(1, p.size * 72 / 100)));
    p.width = (613.0f * MusicGlyphWidth(207) + 356) / 713;
    p.space = static_cast<float>(GetMusicFontSize()) / 12;
    p.rest = m.rest;
    p.tied = m.linked;
    p.accidental = m.accidental;
    const uint32_t duration = std::max<uint32_t>(m.symbol.duration, 315);
    SplitDurationIntoNoteValues(static_cast<int32_t>(std::min<uint32_t>(duration, 1290240)),
                                static_cast<int32_t>(std::min<uint32_t>(duration, 1290240)), nullptr, nullptr, &p.info,
                                m.rest ? -1 : 0);
    // The offset counts half spaces upward: 3 with a space of 6 raises the head by 9.
    p.y = baseY - m.lineOffset * p.space / 2;
    if (m.colourIndex >= 0) ForeColorIndex(m.colourIndex);
    // In the markup 0 means no accidental, so a natural has a code of its own, which is turned
    // back into 0 for the glyph lookup.
    if (!m.rest && m.accidental != 0) {
      // The accidental before the head (a double flat a point further left).
      const int16_t glyph = static_cast<int16_t>(AccidentalGlyph(m.accidental == kMarkupNatural ? 0 : m.accidental));
      const float w = static_cast<float>(MusicGlyphWidth(glyph));
      GlyphAt(glyph, x - (m.accidental == kMarkupDoubleFlat ? ScaleToResolutionF(1) : 0), p.y);
      x += w + p.space / 4;
    }
    p.x = x;
    const int16_t colour = static_cast<int16_t>(GetForeColorIndex());
    if (m.rest) {
      const int16_t glyph = RestGlyphForValue(p.info.noteValue, AltQuarterRest());
      // Centred on the span the stems take.
      if (glyph) GlyphAt(glyph, x, p.y - p.space);
      else {
        MirrorMoveToF(x, p.y - p.space);
        DrawShortNoteFlags(p.info.noteValue);
      }
      x += glyph ? static_cast<float>(MusicGlyphWidth(glyph)) : p.width;
      // Rests are queued as well, with no stem of their own, so that queue positions match the
      // item order.
      AddDrawQueueItem(-20, p.info.noteValue, 0, 0, 0, 0, 0, 0, 0, 0, k, colour, p.size, false, &m.symbol, p.width, p.x);
    } else {
      GlyphAt(GetNoteHeadGlyph(0, p.info.noteValue, false), x, p.y);
      for (int32_t d = 0; d < p.info.dotCount; ++d)
        GlyphAt(46, x + p.width + p.space / 2 + ScaleToResolutionF(1) / 2 + d * p.space, p.y - p.space / 2);
      // A beam runs on only from a note with flags to a following note shorter than a quarter. A
      // rest or a chord link in between ends it.
      const bool beamNext = k + 1 < count && !symbols[k + 1].rest && p.info.flagLevel > 0 &&
                            !(m.symbol.flags & chordNext) && symbols[k + 1].symbol.duration < 40320;
      const int32_t q = AddDrawQueueItem(p.info.flagLevel, p.info.noteValue, 0, beamNext, beamNext, 0, 0, 0, 0, 1, k,
                                         colour, p.size, false, &m.symbol, p.width, x);
      if (DrawQueueItem* item = GetDrawQueueItem(q)) {
        // Stems go up throughout and are three and a half spaces long from the head.
        item->stemTop = p.y - 3.5f * p.space;
        item->stemBottom = p.y;
        // Bit 0x200 asks for the bracket, the next field holds the time and the lowest the count:
        // 3 in the time of 2 gives 0x223.
        if (m.tupletNotes) item->tuplet.word = static_cast<uint16_t>(0x200 | (m.tupletSpace & 0x0F) << 4 | m.tupletNotes);
      }
      x += p.width;
    }
    // A gap of 0.6 of a head follows each item, the last included, and so is part of the returned
    // width.
    x += p.width * 0.6f;
    placed.push_back(p);
  }
  // Ties between items.
  for (size_t k = 0; k + 1 < placed.size(); ++k) {
    if (!placed[k].tied || placed[k].rest || placed[k + 1].rest) continue;
    const float a = placed[k].x + placed[k].width / 2, b = placed[k + 1].x + placed[k + 1].width / 2;
    const float y = placed[k].y + placed[k].space / 2;
    const float thickness = ScaleToResolutionF(InlineTieWidth()) / 10 * (1 + InlineTieCurve() / 100.0f);
    const BrushPoint points[3] = {{a, y, 0}, {(a + b) / 2, y + placed[k].space, thickness}, {b, y, 0}};
    DrawBrushCurvePoints(1, points, 3);
  }
  // Stems, flags and beams.
  const float ws = ScaleToResolutionF(StemWidth()) / 4;
  const int32_t n = GetDrawQueueCount();
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    while (j + 1 < n && GetDrawQueueItem(j)->beamedToNext) ++j;
    const DrawQueueItem* first = GetDrawQueueItem(i);
    const float size = first->noteSize;
    const float thickness = thicknessPercent * size / 100, gap = gapPercent * size / 100;
    if (j > i) {
      float top = 999999;
      // A beamed group gets a level beam at the height of its highest stem top.
      for (int32_t k = i; k <= j; ++k) top = std::min(top, GetDrawQueueItem(k)->stemTop);
      for (int32_t k = i; k <= j; ++k) GetDrawQueueItem(k)->stemTop = GetDrawQueueItem(k)->beamY = top;
    }
    for (int32_t k = i; k <= j; ++k) {
      DrawQueueItem* it = GetDrawQueueItem(k);
      if (it->beamCount < 0) continue;
      // The stem's left edge, set so that its right edge meets the right side of the head.
      it->stemOffset = it->headWidth - ws;
      const float stemX = it->x + it->stemOffset;
      SetScaledPen(StemWidth(), 1, 288, it->colour);
      MirrorMoveToF(stemX, it->stemTop);
      MirrorLineToF(stemX, it->stemBottom);
      // Flags are for notes standing alone; in a run the beams take their place.
      if (j == i && it->beamCount > 0) {
        const float u = ScaleToResolutionF(72.0f * it->noteSize) / 7200 * 0.72f;
        const float f = static_cast<float>(ScaleToResolution(static_cast<int32_t>(72 * it->noteSize / 100))) / 15;
        if (straightFlags) {
          const float length = ScaleToResolutionF(72.0f * it->noteSize / 100) / 10;
          DrawParallelStrokes(stemX, it->stemTop, it->beamCount, length, f, std::max(1.0f, GetResolution() * thickness / 288));
        } else if (it->beamCount <= 2) {
          GlyphAt(it->beamCount == 1 ? 106 : 107, stemX, it->stemTop + 23 * u);
        } else {
          // From three flags up the glyph is stacked down the stem, one per level and seven at
          // most.
          for (int32_t m = 0; m < std::min<int32_t>(it->beamCount, 7); ++m) GlyphAt(251, stemX - u / 4, it->stemTop + 15 * u + m * f);
        }
      }
    }
    if (j > i) {
      const float res = static_cast<float>(GetResolution());
      // The distance from one beam to the next, thickness and gap together: 12 and 5 quarter
      // points at a resolution of 72 make 4.25 units.
      const float step = res * gap / 288 + res * thickness / 288;
      for (int32_t k = i; k < j; ++k) {
        const DrawQueueItem* a = GetDrawQueueItem(k);
        const DrawQueueItem* b = GetDrawQueueItem(k + 1);
        // Neighbours share as many beams as the lesser of the two has; what one has beyond both
        // neighbours becomes hooks below.
        DrawBeamLines(std::min(a->beamCount, b->beamCount), false, thickness, gap, a->x + a->stemOffset, a->beamY,
                      b->x + b->stemOffset + ws, b->beamY);
      }
      // An item with more beams than both neighbours: hooks a head wide,
      // towards the next item (the previous one for the last).
      for (int32_t k = i; k <= j; ++k) {
        const DrawQueueItem* it = GetDrawQueueItem(k);
        const int16_t left = k > i ? GetDrawQueueItem(k - 1)->beamCount : int16_t{0};
        const int16_t right = k < j ? GetDrawQueueItem(k + 1)->beamCount : int16_t{0};
        // For a dotted eighth and a sixteenth the counts are 1 and 2: one beam joins them, and the
        // sixteenth, being last, gets one hook pointing left, one step under the shared beam.
        const int16_t level = std::max(left, right);
        if (it->beamCount <= level) continue;
        const float sx = it->x + it->stemOffset;
        const float to = k < j ? sx + it->headWidth : sx - it->headWidth;
        DrawBeamLines(static_cast<int16_t>(it->beamCount - level), false, thickness, gap, std::min(sx, to),
                      it->beamY + level * step, std::max(sx, to) + ws, it->beamY + level * step);
      }
    }
    SetDrawQueueBeams(thickness, gap);
    i = j + 1;
  }
  // Tuplet numbers over runs of tuplet items.
  for (int32_t i = 0; i < n;) {
    int32_t j = i;
    const DrawQueueItem* it = GetDrawQueueItem(i);
    if (!(it->tuplet.word & 0x0F)) {
      ++i;
      continue;
    }
    // A run stops at its note count even if the next item has the same code, so six triplet notes
    // make two groups of three.
    while (j + 1 < n && (GetDrawQueueItem(j + 1)->tuplet.word & 0xFF) == (it->tuplet.word & 0xFF) &&
           j - i + 1 < (it->tuplet.word & 0x0F))
      ++j;
    // The items carry just the word so far; the full block adds the hook height and the clearance
    // from the stems that DrawTupletBracket reads.
    GetDrawQueueItem(i)->tuplet = SymbolTupletBlock(it->tuplet.word);
    DrawTupletGroup(0, it->headWidth, i, j, 0, 5);
    i = j + 1;
  }
  const int32_t width = static_cast<int32_t>(std::lround(x - startX));
  EmptyDrawQueue();
  for (const DrawQueueItem& item : saved) PushDrawQueueItem(item);
  // Uses the rounded width, so the pen agrees with the value returned and the text can go on from
  // there.
  MoveToF(startX + width, baseY);
  return width;
}
