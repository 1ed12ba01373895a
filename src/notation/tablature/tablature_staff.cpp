/*
 * Makes a staff of the tablature kind draw through the record that serves it, its own or a shared
 * one. The installer fills the staff's kind slots; each drawing procedure then looks up the
 * serving record, calls the matching tablature slot and, when the record shows a staff above, also
 * runs the standard staff's procedure. Because both share one staff record, slots, kind or
 * geometry are changed for the length of a standard call and set again afterwards. The record is
 * looked up again after calls that may change it.
 */
#include "notation/tablature/tablature_staff.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/bar_marks.h"
#include "engraving/drawing/drawing_helpers.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/resolution.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/note_values.h"
#include "notation/staff_kinds/standard_staff.h"
#include "notation/tablature/tablature_record.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"

namespace {

TablatureRecord* Serving(StaffHandle staff) { return TablatureOf(GetStaffTablature(staff)); }

int16_t TopLine(StaffHandle staff, const TablatureRecord* tab) {
  return static_cast<int16_t>((*staff)->frame.top + tab->topOffsetOut);
}

// The serving record is looked up at each call, so a staff without a record of its own reaches the
// shared one. Tick and context go through unchanged, unlike in the procedures that
// SetTablatureSubType installs.
int16_t SlotNoteY(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* kind) {
  TablatureRecord* tab = Serving(staff);
  if (!tab || !tab->handlers.TabNoteY) return 0;
  return tab->handlers.TabNoteY(staff, tick, context, symbol, kind);
}

int16_t SlotNoteYLayout(StaffHandle staff, int32_t tick, int32_t context, const StaffSymbol* symbol, uint8_t* kind) {
  TablatureRecord* tab = Serving(staff);
  if (!tab || !tab->handlers.TabNoteYLayout) return 0;
  return tab->handlers.TabNoteYLayout(staff, tick, context, symbol, kind);
}

void DoNothing(StaffHandle) {}

// Fills the YToNote slot: a height on this kind of staff gives no note, and the symbol is left
// unwritten.
int16_t NoNote(StaffHandle, int16_t, int32_t, uint8_t, StaffSymbol*, int32_t) { return 0; }

}  // namespace

bool InstallTablatureStaffHandlers(StaffHandle staff) {
  if (!staff || !*staff) return false;
  if (!GetStaffTablature(staff)) {
    // A kind 7 staff read without its tablature still draws as a standard staff.
    const uint32_t kind = (*staff)->kind;
    // The kind is put back after the standard installer, so that CreateStaffTablature still
    // recognises the staff and installs these handlers once a record exists.
    const bool installed = InstallStandardStaffHandlers(staff);
    (*staff)->kind = kind;
    return installed;
  }
  ApplyStaffKindFields(staff, kTablatureStaff);
  StaffRecord& s = **staff;
  // Must be set before the SetTablatureSubType call below, which chooses the note slots by kind.
  s.kind = kTablatureStaff;
  StaffKindHandlers& h = s.kindHandlers;
  // Starting from the neutral table leaves no slot from an earlier kind behind.
  h = NeutralStaffKindHandlers();
  h.UpdateMetrics = UpdateTablatureStaffMetrics;
  h.DrawStaffLines = DrawTablatureStaffLines;
  h.DrawStaffHeader = DrawTablatureStaffHeader;
  h.NoteY = SlotNoteY;
  h.NoteYLayout = SlotNoteYLayout;
  h.YToNote = NoNote;
  h.PointToNote = StandardPointToNote;
  h.DrawNotes = DrawTablatureStaffNotes;
  h.DrawMeasureFrame = DrawTablatureMeasureFrame;
  h.Reserved10 = DoNothing;
  h.GetStaffSymbolBounds = GetStandardSymbolBounds;
  // A filled bounds slot shows that sub-type handlers are in place. SetTablatureSubType then
  // replaces NoteY, NoteYLayout and GetStaffSymbolBounds with versions using the staff's own
  // record; with only a shared record it returns early, and the slots above stay.
  if (TablatureRecord* tab = Serving(staff); tab && tab->handlers.TabGetSymbolBounds)
    SetTablatureSubType(staff, tab->subType);
  s.notifyChanges = 1;
  s.geometry.heightInSpaces = 3;
  return true;
}

void UpdateTablatureStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  // Measuring happens in the offscreen port; the previous port comes back when this object goes
  // out of scope.
  ScopedPort saved;
  UseSharedOffscreenPort();
  UpdateStaffMetrics(staff);
  SetStaffMusicFont(staff, (*staff)->staffSize);
  (*staff)->headerWidth = static_cast<int16_t>(ScaleToResolution(59));
}

void DrawTablatureStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                             uint8_t startOfSystem) {
  TablatureRecord* tab = Serving(staff);
  if (!tab || !area) return;
  Rect lines = *area;
  // Cuts the area down to the clip: an area from 0 to 500 and a clip from 100 to 300 leave 100 to
  // 300. If the two do not overlap, left ends up beyond right or top beyond bottom.
  if (clip) {
    lines.left = std::max(lines.left, clip->left);
    lines.right = std::min(lines.right, clip->right);
    lines.top = std::max(lines.top, clip->top);
    lines.bottom = std::min(lines.bottom, clip->bottom);
  }
  if (tab->handlers.TabDrawLines) tab->handlers.TabDrawLines(staff, area, &lines, TopLine(staff, tab), startOfSystem);
  tab = Serving(staff);
  if (tab && (tab->displayBits & kTabShowStaffAbove)) {
    // The standard lines would draw the tablature a second time.
    TablatureKindHandlers saved = tab->handlers;
    tab->handlers.TabDrawLines = nullptr;
    DrawStandardStaffLines(staff, area, startX, clip, startTick, startOfSystem);
    // Only this slot is put back, through a freshly fetched record, so other slots keep whatever
    // the call gave them.
    if ((tab = Serving(staff))) tab->handlers.TabDrawLines = saved.TabDrawLines;
  }
}

void DrawTablatureStaffHeader(StaffHandle staff, const Rect* area, const Rect*, int32_t tick, uint8_t drawTime) {
  TablatureRecord* tab = Serving(staff);
  if (!tab || !area || !tab->handlers.TabDrawHeader) return;
  tab->handlers.TabDrawHeader(staff, area, tick, TopLine(staff, tab), drawTime);
}

int32_t DrawTablatureStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t tick,
                                int32_t index, int32_t count, int32_t measure, int32_t attributeOverride,
                                uint8_t useOverride) {
  // Returns the index of the next symbol to draw. Bad input also moves on by one, so a caller
  // looping on the result does not stand still.
  if (!staff || !*staff || !symbols || index < 0 || index >= count) return index + 1;
  TablatureRecord* tab = Serving(staff);
  if (!tab) return DrawStandardStaffNotes(staff, x, measureX, symbols, tick, index, count, measure, attributeOverride,
                                          useOverride);
  EnsureTablatureFingering(staff);
  tab = Serving(staff);
  if (!tab) return index + 1;
  // Assigning strings may have changed the symbol list, so the staff's current one replaces the
  // caller's pointer.
  symbols = *(*staff)->symbols;
  const uint8_t bits = tab->displayBits;
  const StaffSymbol& first = symbols[index];
  // A pitch of -1 is a rest. Unless the tablature draws its own, it is drawn alone here, and the
  // staff above, labels and stems are skipped.
  if (first.pitch == -1 && !(bits & kTabOwnRests)) {
    DrawStaffNotes(staff, x, index, index + 1, measure, true);
    return index + 1;
  }
  int32_t next = index + 1;
  if (bits & kTabShowStaffAbove) {
    // The kind's NoteY slots answer with tablature positions, so the standard ones stand in while
    // the staff above is drawn.
    StaffKindHandlers& h = (*staff)->kindHandlers;
    h.NoteY = StandardNoteY;
    h.NoteYLayout = StandardNoteYLayout;
    next = DrawStandardStaffNotes(staff, x, measureX, symbols, tick, index, count, measure, attributeOverride,
                                  useOverride);
    h.NoteY = SlotNoteY;
    h.NoteYLayout = SlotNoteYLayout;
  }
  if (bits & kTabShowNotes) {
    tab = Serving(staff);
    if (!tab || !tab->handlers.TabDrawNote) return next;
    // Every chord the standard staff drew above (a beamed group) gets its label.
    const int32_t labelled = DrawTablatureLabels(staff, x, index, next);
    // If the standard staff drew symbols 10 to 13, next is 14 and the labels cover the same range.
    // The furthest index reached by any pass is returned.
    next = std::max(next, labelled);
    if (bits & kTabStems) {
      // The sign carries the stem direction: -1 for down, 1 for up.
      const int16_t mode = (bits & kTabStemsDown) ? int16_t{-1} : int16_t{1};
      const int32_t reached = DrawStaffNotes(staff, x, index, labelled, measure, true, mode, GetStaffTablature(staff));
      next = std::max(next, reached);
    }
  }
  return next;
}

int16_t DrawTablatureMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t unused, uint8_t drawBarLine) {
  TablatureRecord* tab = Serving(staff);
  if (!staff || !*staff || !tab) return x;
  ScoreHandle score = (*staff)->score;
  const bool inTable = measure >= 0 && score && measure < (*score)->measureCount;
  if (tab->handlers.TabDrawMeasureStart && inTable) tab->handlers.TabDrawMeasureStart(staff, measure, x);
  bool styled = false, styledToo = false;
  if (inTable && IsStaffShownAtMeasure(staff, measure)) {
    tab = Serving(staff);
    const int16_t top = TopLine(staff, tab);
    DrawMeasureTexts(score, staff, measure, false, &styled, x, top);
    DrawMeasureTexts(score, staff, measure, true, &styledToo, x, top, drawBarLine == 0);
  }
  tab = Serving(staff);
  // Styled measure texts suppress the bar line. A measure outside the table has no texts and gets
  // its line even when drawBarLine is 0.
  if (tab && tab->handlers.TabDrawBarLine && !styled && !styledToo && (drawBarLine || !inTable)) {
    // The system line span is measured on the standard staff; without it
    // the bar line spans the tablature's own lines (equal ends).
    const StaffGeometry& g = (*staff)->geometry;
    const bool standardShown = (tab->displayBits & kTabShowStaffAbove) != 0;
    tab->handlers.TabDrawBarLine(staff, measure, x,
                                 standardShown ? static_cast<int16_t>(std::trunc(g.systemLineTop)) : int16_t{0},
                                 standardShown ? static_cast<int16_t>(std::trunc(g.systemLineBottom)) : int16_t{0});
  }
  tab = Serving(staff);
  if (!tab) return x;
  if (measure == 0 || !(tab->displayBits & kTabShowStaffAbove)) {
    if (tab->handlers.TabDrawHeader && measure == 0) {
      const Rect area{(*staff)->frame.top, x, (*staff)->frame.bottom, (*staff)->frame.right};
      // A score without measures has no entry 0 to ask, so the header then starts at tick 0.
      const int32_t start = inTable ? GetMeasureStartTime(score, measure) : 0;
      tab->handlers.TabDrawHeader(staff, &area, start, TopLine(staff, tab),
                                  (GetMeasureAttributeFlags(staff, measure) & 16) ? 1 : 0);
    }
  }
  tab = Serving(staff);
  if (!tab) return x;
  if (!(tab->displayBits & kTabShowStaffAbove)) {
    if ((*staff)->geometry.measureNumberSetting != 0 && (*staff)->kind == kTablatureStaff)
      DrawMeasureNumber(staff, x, measure);
    return x;
  }
  // The standard staff above draws its own frame: the staff looks like a
  // standard staff for the call.
  StaffRecord& s = **staff;
  const uint32_t kind = s.kind;
  Handle tablature = s.tablature;
  const float lineTop = s.geometry.systemLineTop, lineBottom = s.geometry.systemLineBottom;
  // Both edges are measured before kind and tablature are changed, while the staff still counts as
  // a tablature staff.
  s.geometry.systemLineTop = GetStaffEdgeY(staff, 1);
  s.geometry.systemLineBottom = GetStaffEdgeY(staff, 2);
  s.kind = kStandardStaff;
  s.tablature = nullptr;
  const int16_t reached = DrawStandardMeasureFrame(staff, measure, x, unused, drawBarLine);
  (*staff)->kind = kind;
  (*staff)->tablature = tablature;
  (*staff)->geometry.systemLineTop = lineTop;
  (*staff)->geometry.systemLineBottom = lineBottom;
  return reached;
}
