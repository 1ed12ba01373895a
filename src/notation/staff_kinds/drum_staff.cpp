/*
 * Draws a staff as a rhythm grid and edits the events and rests on it. The installer fills the
 * staff's handler table, and the drawing, hit-testing and bounds code is then reached through
 * those slots. Drawing rests on two shared measures: the reference line with its line spacing for
 * heights, and the tick length of a grid cell for widths. Insertion rounds a symbol to the event
 * grid, adds it to the staff and then normalizes the rests, so that later code meets rests already
 * cut at bar lines. The zone painting takes the bar width and the foreground to restore as
 * arguments.
 */
#include "notation/staff_kinds/drum_staff.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "foundation/host/error_report.h"
#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/graphics_port.h"
#include "notation/notes/draw_queue.h"
#include "notation/format_fields.h"
#include "notation/staff_kinds/standard_staff.h"
#include "score/score_host.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/time/accidentals.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"

namespace {

constexpr uint16_t kHighlightFlag = 1u << 10;
constexpr int16_t kGridColourIndex = 249;
constexpr int16_t kFrameBackgroundIndex = 30;

ScoreHandle ScoreOf(StaffHandle staff) { return staff && *staff ? (*staff)->score : nullptr; }

double ReferenceY(StaffHandle staff) { return (*staff)->frame.top + (*staff)->geometry.refLineDistanceOut; }
double LayoutReferenceY(StaffHandle staff) {
  return (*staff)->geometry.layoutFrame.top + (*staff)->geometry.layoutRefLineDistance;
}

// Turns quarter points into device pixels: 288 is four times 72 points per inch. At resolution
// 144, a width of 4 gives 4 * 144 / 288 = 2 pixels.
int32_t DeviceUnits(int32_t quarterPoints) { return MulDivRound(quarterPoints, GetResolution(), 288); }

// Whole ticks only, the remainder is dropped, and at least 1 so that stepping by cells moves on.
// With 2520 ticks to a sixty-fourth, a 4/4 measure lasts 161280 ticks; 4 subdivisions of 4 beats
// make 16 cells of 10080 ticks.
int32_t CellTicks(StaffHandle staff, int32_t measure) {
  return std::max(1, GetMeasureDuration(ScoreOf(staff), measure) / DrumGridCells(staff, measure));
}

void DoNothing(StaffHandle) {}
void NoStaffHeader(StaffHandle, const Rect*, const Rect*, int32_t, uint8_t) {}
int16_t NoNote(StaffHandle, int16_t, int32_t, uint8_t, StaffSymbol*, int32_t) { return 0; }

// Rectangles that do not overlap come back with right below left or bottom below top, so a caller
// has to test the result before drawing in it.
Rect Intersect(Rect a, const Rect* clip) {
  if (!clip) return a;
  a.left = std::max(a.left, clip->left);
  a.top = std::max(a.top, clip->top);
  a.right = std::min(a.right, clip->right);
  a.bottom = std::min(a.bottom, clip->bottom);
  return a;
}

// Only the spelling bits change; the other bits of the voice byte are kept.
void SetNoAccidental(StaffSymbol* symbol) {
  symbol->voice = static_cast<uint8_t>((symbol->voice & ~kSpellingCodeMask) | 2);
}

bool IsRest(const StaffSymbol& symbol) { return symbol.pitch < 0; }

// Walks from the first symbol and keeps the last one starting at or before the tick, -1 when there
// is none. It relies on start times that never decrease. A tick past the end of the last symbol
// still answers that symbol.
int32_t SymbolHoldingTick(StaffHandle staff, int32_t tick) {
  int32_t found = -1;
  for (int32_t i = 0; i < (*staff)->symbolCount && GetSymbolTime(staff, i) <= tick; ++i) found = i;
  return found;
}

}  // namespace

int32_t GetDrumSubdivisions(StaffHandle staff, int32_t measure) {
  if (!staff || !*staff) return 4;
  if ((*staff)->kind != kStaffKind8) {
    const MeasureAttributeRecord* c = GetAttributeChange(staff, FindAttributeChange(staff, measure));
    if (c && c->clef.clefLine != 0) return c->clef.clefLine;
  }
  return (*staff)->drumSubdivisions;
}

int32_t DrumGridCells(StaffHandle staff, int32_t measure) {
  // The counts come from files: a zero or negative product would divide by zero.
  const int64_t cells =
      static_cast<int64_t>(GetDrumSubdivisions(staff, measure)) * GetMeasureBeatGrouping(ScoreOf(staff), measure);
  // The product is formed in 64 bits so that large counts cannot overflow before the limits apply.
  // The upper limit also bounds the per-cell loop in DrawDrumStaffLines. 4 x 4 gives 16, 0 x 4
  // gives 1.
  return cells < 1 ? 1 : static_cast<int32_t>(std::min<int64_t>(cells, 4096));
}

bool InstallDrumStaffHandlers(StaffHandle staff) {
  if (!staff || !*staff) return false;
  ApplyStaffKindFields(staff, kDrumStaff);
  StaffRecord& s = **staff;
  s.kind = kDrumStaff;
  StaffKindHandlers& h = s.kindHandlers;
  // The whole table is replaced first, so no slot of the staff's former kind survives. Slots set
  // before this line would be lost.
  h = NeutralStaffKindHandlers();
  h.UpdateMetrics = UpdateDrumStaffMetrics;
  h.DrawStaffLines = DrawDrumStaffLines;
  h.DrawStaffHeader = NoStaffHeader;
  h.NoteY = DrumNoteY;
  h.NoteYLayout = DrumNoteYLayout;
  h.YToNote = NoNote;
  h.PointToNote = DrumPointToNote;
  h.DrawNotes = DrawDrumStaffNotes;
  h.DrawMeasureFrame = DrawDrumMeasureFrame;
  h.Reserved10 = DoNothing;
  h.GetStaffSymbolBounds = GetDrumSymbolBounds;
  s.notifyChanges = 0;
  s.geometry.heightInSpaces = 1;
  // The fallback colour for events that have no colour of their own, read in DrawDrumStaffNotes.
  s.noteColorIndex = 210;
  return true;
}

void UpdateDrumStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  // The name is measured in the shared offscreen port, which changes the current port; this object
  // gives the caller's port back on return.
  ScopedPort saved;
  UseSharedOffscreenPort();
  UpdateStaffMetrics(staff);
  const TextStyle& style = (*staff)->nameStyle;
  SetTextFontSizeStyle(style.tsFont, style.tsFace, static_cast<float>(style.tsSize == 0 ? 12 : style.tsSize));
  const char* name = (*staff)->name;
  // strnlen stops at the field's size, so a name that fills the field without a closing zero is
  // not read past its end.
  const int32_t width = TextWidth(name, 0, static_cast<int32_t>(strnlen(name, sizeof(StaffRecord::name))));
  (*staff)->headerWidth = static_cast<int16_t>(ScaleToResolution(width + 4));
}

void DrawDrumStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect*, int32_t startTick, uint8_t) {
  if (!staff || !*staff || !area) return;
  ScoreHandle score = ScoreOf(staff);
  const StaffRecord& s = **staff;
  SetScaledPen(1, StaffLineWidth(), 288, s.geometry.colorIndex);
  Rect r = *area;
  r.left = startX;
  // The left edge was just replaced by startX, which may lie outside the area; cutting with the
  // area again brings it back inside.
  r = Intersect(r, area);
  const double spacing = s.lineSpacingOut;
  const int16_t ref = static_cast<int16_t>(std::trunc(ReferenceY(staff)));
  const int16_t top = static_cast<int16_t>(std::trunc(ReferenceY(staff) - 2 * spacing));
  if (r.right > r.left) {
    for (int16_t y : {top, ref}) {
      MirrorMoveTo(r.left, y);
      // The right edge is exclusive, so the line ends one pixel before it.
      MirrorLineTo(static_cast<int16_t>(r.right - 1), y);
    }
  }
  if (score && (*score)->measureCount > 0) {
    // Moves score positions so that startTick falls on startX. If startTick lies at 500 and startX
    // is 80, the shift is -420 and a grid line at 560 is drawn at 140.
    const int32_t shift = startX - GetTimeX(score, startTick);
    // The vertical lines rise from the reference line and stop one line thickness short of the top
    // line's position, so they do not run over it.
    const int32_t height = static_cast<int32_t>(std::trunc(2 * spacing)) - DeviceUnits(StaffLineWidth());
    for (int32_t m = std::max(0, FindMeasureAtTime(score, startTick)); m < (*score)->measureCount; ++m) {
      const int32_t cells = DrumGridCells(staff, m), sub = std::max(1, GetDrumSubdivisions(staff, m));
      const int32_t start = GetMeasureStartTime(score, m), d = CellTicks(staff, m);
      // Declared outside the cell loop because the last cell's position is needed afterwards to
      // decide whether later measures can still be visible.
      int32_t gx = 0;
      for (int32_t u = 0; u < cells; ++u) {
        gx = TimeToXPosition(score, start + u * d) + shift;
        if (gx < r.left || gx >= r.right) continue;
        // The first cell of each beat gets the beat line width: with 4 subdivisions these are
        // cells 0, 4, 8 and so on. A width of 0 turns that sort of line off.
        const int16_t width = (u % sub == 0) ? DrumBeatLineWidth() : DrumGridLineWidth();
        if (width == 0) continue;
        SetScaledPen(width, 1, 288, kGridColourIndex);
        MirrorMoveTo(static_cast<int16_t>(gx), ref);
        MirrorLineTo(static_cast<int16_t>(gx), static_cast<int16_t>(ref - height));
      }
      // Once a measure's last grid line reaches the right edge of the area, the measures after it
      // are not visited.
      if (gx >= area->right) break;
    }
  }
  (*staff)->headWidthOut = 2.0f;
  PenNormal();
}

// Events share one height, a space above the reference line and so midway between the two lines,
// whatever the tick or symbol. The flags are written even when the staff is null.
int16_t DrumNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol*, uint8_t* flags) {
  if (flags) *flags = 2;
  if (!staff || !*staff) return 0;
  return static_cast<int16_t>(std::trunc(ReferenceY(staff) - (*staff)->lineSpacingOut));
}

// The same height as DrumNoteY, but taken from the layout frame and layout spacing instead of the
// device ones. GetDrumSymbolBounds depends on this.
int16_t DrumNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol*, uint8_t* flags) {
  if (flags) *flags = 2;
  if (!staff || !*staff) return 0;
  return static_cast<int16_t>(std::trunc(LayoutReferenceY(staff) - (*staff)->geometry.layoutLineSpacing));
}

// The point plays no part, since there is only one row: mode 'c' gives a rest (-1), other modes
// give the event pitch 0. A symbol passed in receives the same pitch.
int16_t DrumPointToNote(StaffHandle, Point, char mode, StaffSymbol* symbol) {
  const int16_t result = mode == 'c' ? -1 : 0;
  if (symbol) {
    symbol->pitch = static_cast<int8_t>(result);
    SetNoAccidental(symbol);
  }
  return result;
}

int32_t DrawDrumStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t, int32_t index,
                           int32_t count, int32_t measure, int32_t, uint8_t) {
  // Each exit answers index + 1, drawn or not, so a caller stepping by the result always gets past
  // this symbol.
  if (!staff || !*staff || !symbols || index < 0 || index >= count) return index + 1;
  if (IsRest(symbols[index])) return index + 1;
  ScoreHandle score = ScoreOf(staff);
  if (!score) return index + 1;
  const int32_t t = GetSymbolTime(staff, index);
  // A measure number outside the score is replaced by the measure found at the symbol's own time.
  const int32_t m = (measure >= 0 && measure < (*score)->measureCount) ? measure : FindMeasureAtTime(score, t);
  const int32_t cells = DrumGridCells(staff, m), d = CellTicks(staff, m);
  int32_t left = x;
  // The value -32768 means no measure position was given and x is used as it is. Otherwise the
  // event keeps its distance from the measure's first note: measureX 100, notes start 10, notes x
  // 400 and event x 430 give 140.
  if (measureX != -32768)
    left = GetMeasureNotesStart(score, m) + measureX - GetMeasureNotesX(score, m) + TimeToXPosition(score, t);
  // An event of the next system's first beat is handed over with the
  // closing bar: drawn here it would stand past the system's end.
  const Rect& frame = (*staff)->frame;
  if (frame.right > frame.left && left >= frame.right) return index + 1;
  // Four ticks short of the next grid step, so an event in the measure's last cell still ends
  // inside its own measure.
  const int32_t end = t + d - 4;
  int32_t right;
  // An event after the last grid line can end beyond the bar. With 10080-tick cells in a
  // 161280-tick measure, one at 158760 ends at 168836, in the next measure; its width is then the
  // note area divided by the number of cells.
  if (FindMeasureAtTime(score, end) == m)
    right = TimeToXPosition(score, end) + left - TimeToXPosition(score, t);
  else
    right = left + GetMeasureNoteAreaWidth(score, m) / cells;
  // Within a pixel or two of the end (the closing bar's x and the event's
  // are rounded apart) the box is cut at the end; what is left of it is no box.
  if (frame.right > frame.left && right > frame.right) {
    right = frame.right;
    if (right - left < 2 * ScaleToResolution(2) + DeviceUnits(StaffLineWidth()) + DeviceUnits(DrumEventStroke()))
      return index + 1;
  }
  uint8_t flags = 0;
  // Position and colour come from the staff's own symbol array, while the rest test above used the
  // array passed in, so index must mean the same symbol in both.
  const StaffSymbol& symbol = (*(*staff)->symbols)[index];
  // Called through the slot rather than directly, so a staff with another NoteY handler gets its
  // box at that height.
  const int32_t y = (*staff)->kindHandlers.NoteY(staff, t, 0, &symbol, &flags);
  const double spacing = (*staff)->lineSpacingOut;
  const int32_t s = DeviceUnits(StaffLineWidth()), e = DeviceUnits(DrumEventStroke());
  // The order is top, left, bottom, right. The top and left move in by the staff line width, the
  // right by the stroke. With y 100, spacing 8, s 1, e 2, left 50 and right 70 the box is 93, 51,
  // 108, 68.
  Rect box{static_cast<int16_t>(std::trunc(y - spacing + s)), static_cast<int16_t>(left + s),
           static_cast<int16_t>(std::trunc(y + spacing)), static_cast<int16_t>(right - e)};
  // First match wins: highlight, the symbol's own colour, the staff's note colour, the staff's
  // line colour. Index 0 counts as unset for the two in the middle.
  const int32_t colour = (symbol.flags & kHighlightFlag) ? GetSymbolHighlightColour()
                         : symbol.colourIndex > 0       ? symbol.colourIndex
                         : (*staff)->noteColorIndex > 0 ? (*staff)->noteColorIndex
                                                        : (*staff)->geometry.colorIndex;
  if (colour >= 0) {
    RGBColor rgb{};
    GetIndexedColor(colour, &rgb);
    RGBForeColor(&rgb);
  }
  if (DrumEventStyle() == 1) {
    box.left = static_cast<int16_t>(box.left + ScaleToResolution(1));
    box.top = static_cast<int16_t>(box.top + ScaleToResolution(1));
    PenSize(static_cast<int16_t>(std::max(1, e)), static_cast<int16_t>(std::max(1, e)));
    MirrorFrameRoundRect(&box, static_cast<int16_t>(e), static_cast<int16_t>(e));
  } else {
    PenSize(static_cast<int16_t>(std::max(1, e)), static_cast<int16_t>(std::max(1, e)));
    // Any style but 1 is a triangle: upright edge on the left at the event's tick, tip on the
    // right at half height.
    const int16_t middle = static_cast<int16_t>((box.top + box.bottom) / 2);
    MirrorMoveTo(box.left, box.top);
    MirrorLineTo(box.left, box.bottom);
    MirrorLineTo(box.right, middle);
    MirrorLineTo(box.left, box.top);
  }
  PenSize(1, 1);
  return index + 1;
}

int16_t DrawDrumMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t, uint8_t) {
  if (!staff || !*staff) return x;
  ScoreHandle score = ScoreOf(staff);
  if (!score || measure < 0 || measure >= (*score)->measureCount) return x;
  // The bar line and the zones have colours of their own; what is drawn
  // next keeps the colour it had.
  RGBColor foreground{};
  // Read before SetScaledPen is given the bar line's colour; PaintGridMeasureZones puts this
  // colour back at the end.
  GetForeColor(&foreground);
  BackColorIndex(kFrameBackgroundIndex);
  const double spacing = (*staff)->lineSpacingOut;
  const int16_t ref = static_cast<int16_t>(std::trunc(ReferenceY(staff)));
  const int16_t top = static_cast<int16_t>(std::trunc(ReferenceY(staff) - 2 * spacing));
  const int16_t barWidth = DrumBarLineWidth();
  if (barWidth != 0) {
    SetScaledPen(barWidth, 1, 288, (*staff)->geometry.colorIndex);
    MirrorMoveTo(x, ref);
    MirrorLineTo(x, top);
  }
  // A bar width of 0 draws no line, but the zones are painted all the same.
  return PaintGridMeasureZones(staff, measure, x, barWidth, foreground);
}

int16_t PaintGridMeasureZones(StaffHandle staff, int32_t measure, int16_t x, int16_t barWidth,
                              const RGBColor& foreground) {
  ScoreHandle score = ScoreOf(staff);
  PenPatBlack();
  ForeColorRGB(61440, 61440, 61440);
  const int16_t ref = SaturateToInt16(std::trunc(ReferenceY(staff)));
  const int16_t zoneTop =
      SaturateToInt16(std::trunc(ReferenceY(staff) - 2 * (*staff)->lineSpacingOut + ScaleToResolution(1)));
  // The closing bar of a system is the next measure's frame: its zones would
  // be painted past the system's end, out to the paper's edge.
  const Rect& frame = (*staff)->frame;
  // An empty frame gives no usable edge, so the zones are then left uncut.
  const int16_t right = frame.right > frame.left ? frame.right : INT16_MAX;
  // From the right side of the bar line to the first note. With x 100, a bar 2 pixels wide and
  // notes starting at 14, the zone runs from 102 to 114.
  Rect before{zoneTop, static_cast<int16_t>(x + DeviceUnits(barWidth)), ref,
              static_cast<int16_t>(x + GetMeasureNotesStart(score, measure))};
  before.right = std::min(before.right, right);
  if (before.right > before.left) MirrorPaintRect(&before);
  int16_t result = x;
  const int32_t trailing = GetMeasureTrailingSpace(score, measure);
  if (trailing > 0) {
    const int32_t end = x + GetMeasureWidth(score, measure);
    // The zone starts two points into the trailing space. At 72 dpi, with x 100, width 200 and
    // trailing space 12, it runs from 290 to 300.
    Rect after{zoneTop, static_cast<int16_t>(end - trailing + ScaleToResolution(2)), ref, static_cast<int16_t>(end)};
    after.right = std::min(after.right, right);
    if (after.right > after.left) MirrorPaintRect(&after);
    // The uncut end is answered, even when the painted zone was cut at the frame. Without trailing
    // space x comes back unchanged.
    result = static_cast<int16_t>(end);
  }
  RGBForeColor(&foreground);
  PenSize(1, 1);
  return result;
}

int16_t GetDrumSymbolBounds(StaffHandle staff, int32_t index, Rect32* bounds) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  // For a rest or a missing symbol the rectangle is left untouched, so the caller has to check the
  // result before reading it.
  if (!symbol || !bounds || IsRest(*symbol)) return 0;
  ScoreHandle score = ScoreOf(staff);
  if (!score) return 0;
  const int32_t t = GetSymbolTime(staff, index);
  const int32_t d = CellTicks(staff, GetSymbolMeasure(staff, index));
  uint8_t flags = 0;
  const int32_t y = (*staff)->kindHandlers.NoteYLayout(staff, t, 0, symbol, &flags);
  const double spacing = (*staff)->geometry.layoutLineSpacing;
  bounds->left = GetXOfTime(score, t) + 1;
  // The same four ticks are taken off as in DrawDrumStaffNotes, so the bounds end before the next
  // grid step.
  bounds->right = GetXOfTime(score, t + d - 4);
  bounds->top = static_cast<int32_t>(std::trunc(y - spacing));
  bounds->bottom = static_cast<int32_t>(std::trunc(y + spacing));
  return 1;
}

// ---- Insertion ------------------------------------------------------------------

int32_t AjouteEvenementBatterie(StaffHandle staff, const StaffSymbol* symbol, int32_t tick) {
  if (!staff || !*staff || !symbol) return -1;
  if ((*staff)->kind != kDrumStaff) {
    ReportBigBadError("SCleBat", 12);
    return -1;
  }
  StaffSymbol copy = *symbol;
  // The copy may bring along a start time from where the symbol stood before; -1 discards it.
  copy.cachedTime = -1;
  // Rounds down to the grid, with negative ticks taken as 0: 6000 becomes 5040.
  const int32_t q = std::max(0, tick) / kDrumEventTicks * kDrumEventTicks;
  if (copy.pitch < 0) {
    // The duration is unsigned; limiting it first keeps a huge value from turning negative in the
    // signed arithmetic.
    const int32_t duration = static_cast<int32_t>(std::min<uint32_t>(copy.duration, INT32_MAX));
    // Rounded down to whole grid steps but at least one: 6000 becomes 5040, 1000 becomes 2520.
    copy.duration = static_cast<uint32_t>(std::max(kDrumEventTicks, duration / kDrumEventTicks * kDrumEventTicks));
    // Just before the grid point, so the rest goes ahead of an event there;
    // never before the score's start.
    const int32_t at = std::max(0, q - 1);
    const int32_t index = AddSymbolToNotationStaff(staff, &copy, at, 0);
    // Run from the start of the staff because the new rest may merge with rests standing before
    // it.
    if (index < 0 || !NormalizeDrumStaff(staff, 0, 0)) return -1;
    // Merging may have moved the rest: answer the symbol that now holds its tick.
    return SymbolHoldingTick(staff, at);
  }
  copy.pitch = 0;
  copy.duration = kDrumEventTicks;
  const int32_t index = InsertSymbolAtTime(staff, &copy, q, true);
  // Starting at the event itself is enough here. An event is not merged or split, and only symbols
  // after it can change, so index stays valid.
  if (index >= 0 && NormalizeDrumStaff(staff, index, q)) return index;
  WriteAppLogLine("**** AjouteEvenementBatterie error");
  return -1;
}

bool NormalizeDrumStaff(StaffHandle staff, int32_t index, int32_t tick) {
  if (!staff || !*staff) return false;
  ScoreHandle score = ScoreOf(staff);
  if (!score) return false;
  // The running start time of symbol i. It is built by adding durations, so the tick passed in
  // must be the true start of the symbol at index.
  int32_t t = tick;
  for (int32_t i = std::max(0, index); i < (*staff)->symbolCount; ++i) {
    StaffSymbol* symbol = GetStaffSymbol(staff, i);
    // Each symbol on this staff takes up its own time, so a chord link is removed; the start times
    // from here on have to be worked out again.
    if (symbol->flags & chordNext) {
      ReportBigBadError("SCleBat", 1);
      symbol->flags = static_cast<uint16_t>(symbol->flags & ~chordNext);
      InvalidateSymbolTimes(staff, i);
    }
    if (IsRest(*symbol)) {
      symbol->pitch = kRestPitch;
      const int32_t m = FindMeasureAtTime(score, t);
      // Summed in 64 bits so that a very long rest cannot overflow the comparison with the bar's
      // end.
      const int64_t e = GetMeasureStartTime(score, m) + static_cast<int64_t>(GetMeasureDuration(score, m));
      const int64_t endOfRest = t + static_cast<int64_t>(symbol->duration);
      // A rest crossing the bar line is cut there. At 120960 with duration 80640 and the bar's end
      // at 161280, it becomes 40320 and 40320. The second part is examined on the next pass and
      // cut again if it crosses another bar.
      if (endOfRest > e && e > t) {
        const int32_t at = InsertStaffSymbol(staff, i + 1);
        if (at < 0) return false;
        // Both pointers are fetched after the insertion, which may have moved the symbol array.
        StaffSymbol* first = GetStaffSymbol(staff, i);
        StaffSymbol* second = GetStaffSymbol(staff, at);
        *second = *first;
        second->duration = static_cast<uint32_t>(endOfRest - e);
        first->duration = static_cast<uint32_t>(e - t);
        InvalidateSymbolTimes(staff, i);
      } else if (endOfRest < e && i + 1 < (*staff)->symbolCount && IsRest(*GetStaffSymbol(staff, i + 1))) {
        StaffSymbol* first = GetStaffSymbol(staff, i);
        StaffSymbol* second = GetStaffSymbol(staff, i + 1);
        const int64_t sum = static_cast<int64_t>(first->duration) + second->duration;
        // Together the two rests pass the bar line, so the first is stretched to it and the second
        // keeps what is left. At 80640, rests of 40320 and 80640 with the bar's end at 161280
        // become 80640 and 40320.
        if (t + sum > e) {
          first->duration = static_cast<uint32_t>(e - t);
          second->duration = static_cast<uint32_t>(t + sum - e);
          InvalidateSymbolTimes(staff, i + 1);
        } else {
          // Both fit in the measure and become one. The continue below skips the addition to t, so
          // t still matches the merged rest when it is examined again.
          first->duration = static_cast<uint32_t>(sum);
          DeleteStaffSymbol(staff, i + 1);
          InvalidateSymbolTimes(staff, i);
          --i;  // the merged rest may take the next one too
          continue;
        }
      }
    }
    // Fetched afresh, because the steps above may have changed the duration or moved the array.
    t += static_cast<int32_t>(GetStaffSymbol(staff, i)->duration);
  }
  // Works back from the end and removes rests that start exactly on a bar line, stopping at an
  // event or at a rest that starts within a measure. The count test keeps one symbol on an
  // otherwise empty staff.
  while ((*staff)->symbolCount > 1) {
    const int32_t last = (*staff)->symbolCount - 1;
    if (!IsRest(*GetStaffSymbol(staff, last))) break;
    const int32_t start = GetSymbolTime(staff, last);
    if (start != GetMeasureStartTime(score, FindMeasureAtTime(score, start))) break;
    DeleteStaffSymbol(staff, last);
  }
  return true;
}
