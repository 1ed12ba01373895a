#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/engrave_spacing.h"

#include <algorithm>
#include <functional>
#include <cmath>
#include <string>
#include <vector>

#include "engraving/drawing/chord_diagram_drawing.h"
#include "engraving/engraving_init.h"
#include "engraving/drawing/hidden_staff_objects.h"
#include "engraving/drawing/mirror.h"
#include "engraving/page_items/rehearsal_mark_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/resolution.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/drawing/styled_lines.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/float/float_drawing.h"
#include "graphics/float/float_shapes.h"
#include "graphics/graphics_port.h"
#include "graphics/drawing/pen.h"
#include "engraving/drawing/drawn_tally.h"
#include "graphics/fonts/port_text.h"
#include "graphics/regions/region.h"
#include "graphics/drawing/shapes.h"
#include "score/links/element_links.h"
#include "score/links/link_geometry.h"
#include "score/score_host.h"
#include "score/symbol_attributes.h"
#include "score/time/measure_attributes.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "score/staff_symbols.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/drawing/styled_text_rect.h"
#include "graphics/geometry.h"
#include "score/instruments/staff_effects.h"
#include "score/objects/staff_objects.h"
#include "text/lyrics/lyrics_import.h"
#include "text/staff_texts/staff_text_drawing.h"
#include "text/staff_texts/staff_texts.h"
#include "text/strings/text_edit_record.h"

namespace {

bool gDrawingPage = false;
// The staves DrawPage draws by their place on the page (-1 all).
int gStaffParity = -1;
int32_t gStaffPlace = -1;

// Whether the staff's name stands left of this system.
bool ShowsName(const StaffRecord& s, const PageSystemRecord& system) {
  return s.nameDisplayMode == 2 || (s.nameDisplayMode == 1 && system.firstSystem);
}

void DrawStaffNameOfEntry(StaffHandle staff, const PageSystemRecord& system, const PageSystemStaffEntry& e) {
  if (EmptyRect(&e.nameRect) || e.textOnly) return;
  const StaffRecord& s = **staff;
  const bool full = system.firstSystem || !s.shortName[0];
  const char* name = full ? s.name : s.shortName;
  const TextStyle style = full ? s.nameStyle : s.shortNameStyle;
  RGBColor saved;
  GetForeColor(&saved);
  TextStyle drawn = style;
  if (e.greyName) drawn.tsColor = RGBColor{0xD000, 0xD000, 0xD000};
  DrawStyledTextInRect(name, static_cast<int32_t>(strnlen(name, sizeof s.name)), &e.nameRect, e.nameJustification,
                       &drawn, 0, false, false);
  RGBForeColor(&saved);
}

// The courtesy signs right of a system, announcing the next system's
// changes: staff lines over the room the layout kept for them, and the next
// measure's clef, key and time there, unnumbered.
void DrawCourtesySigns(const PageSettingsRecord* settings, const PageSystemRecord* s, StaffHandle staff, float f) {
  ScoreHandle score = (*staff)->score;
  MeasureTableHandle laidOut = (*score)->measureTables[3];
  const int32_t m = s->endMeasure;
  if (!laidOut || m >= RecordCount(laidOut) || m >= (*score)->measureCount) return;
  const int32_t reserve = (*laidOut)[m].courtesyReserve;
  if (reserve <= 0) return;
  const Rect frame = (*staff)->frame;
  const int16_t left = s->unmirroredViewRect.right;
  const Rect area{frame.top, left, frame.bottom, SaturateToPlaneInt16(std::lround(left + reserve * f))};
  (*staff)->kindHandlers.DrawStaffLines(staff, &area, area.left, &area, GetMeasureStartTime(score, m), 0);
  const int32_t index = FindAttributeChangeAt(staff, m);
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  if (!GetAttributeChange(staff, index) || !table || m >= RecordCount(table)) return;
  const MeasureEntry entry = (*table)[m];
  const uint32_t flags = GetAttributeChange(staff, index)->changeFlags;
  const int32_t numbers = (*staff)->geometry.measureNumberSetting;
  (*table)[m].changeWidth = area.right - area.left - entry.jumpMarkWidth;
  if (!settings->changeFlagMode) GetAttributeChange(staff, index)->changeFlags = GetAttributeChange(staff, index)->courtesyFlags;
  (*staff)->geometry.measureNumberSetting = 0;
  RegionHandle saved = NewRgn();
  GetClip(saved);
  ClipRect(&area);
  (*staff)->kindHandlers.DrawMeasureFrame(staff, m, area.left, 0, 0);
  SetClip(saved);
  DisposeRgn(saved);
  (*staff)->geometry.measureNumberSetting = numbers;
  if (MeasureAttributeRecord* change = GetAttributeChange(staff, index)) change->changeFlags = flags;
  if (table && m < RecordCount(table)) (*table)[m] = entry;
}

// Runs of joined measures: one numbered mark over the room the run takes,
// from its first measure's notes to the next measure's bar.
void DrawMultiMeasureMarks(const PageSettingsRecord* settings, const PageSystemRecord* s, StaffHandle staff,
                           const int16_t* xs, float f) {
  const auto mark = EngravingNotationTable().Get().DrawMultiMeasureMark;
  if (!mark || settings->multiRestMode == 0 || (*staff)->kind == kLyricsLineStaff) return;
  MeasureTableHandle laidOut = (*(*staff)->score)->measureTables[3];
  const int32_t count = laidOut ? std::min<int32_t>(RecordCount(laidOut), s->endMeasure) : 0;
  for (int32_t m = s->firstMeasure; m < count; ++m) {
    const int32_t code = (*laidOut)[m].emptyWidth;
    if (code != 2 && code != 3) continue;
    int32_t k = m + 1;
    while (k < count && (*laidOut)[k].emptyWidth == 1) ++k;
    const bool repeated = code == 3;
    if (k == m + 1 || !(settings->multiRestMode & (repeated ? 2 : 1)) || !IsStaffShownAtMeasure(staff, m)) continue;
    const int32_t x1 = xs[m - s->firstMeasure] + static_cast<int32_t>((*laidOut)[m].notesOffset * f);
    const int32_t x2 = xs[k - s->firstMeasure] - static_cast<int32_t>((*laidOut)[m].trailingSpace * f);
    mark(staff, repeated, static_cast<int16_t>(std::min<int32_t>(k - m - 1, INT16_MAX - 1)),
         SaturateToPlaneInt16(std::lround(x1)), SaturateToPlaneInt16(std::lround(std::max(x2, x1))));
    m = k - 1;
  }
}

void FlushSystemLinks(ScoreHandle score, const PageSystemRecord* s, const int16_t* xs);

// One music system: every staff takes its frame in the system (a staff the
// system does not show an empty one, so that the bar-line selectors find the
// neighbours that are shown), then the staves, their names, the system line
// and the groups are drawn, and the frames put back.
void DrawMusicSystem(DocumentRecord* document, const PageSettingsRecord* settings, PageSystemRecord* s, PageRecord* page,
                     const int16_t* xs) {
  ScoreHandle score = document->currentScore;
  const int32_t staffCount = (*score)->staffCount;
  std::vector<Rect> savedFrames(static_cast<size_t>(std::max(staffCount, 0)));
  for (int32_t i = 0; i < staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) {
      savedFrames[static_cast<size_t>(i)] = (*staff)->frame;
      (*staff)->frame = Rect{0, 0, 0, 0};
    }
  const int16_t left = GetSystemDrawnLeft(score, s);
  std::vector<int16_t> savedNumberDistances(static_cast<size_t>(std::max(staffCount, 0)));
  for (int32_t i = 0; i < staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i))
      savedNumberDistances[static_cast<size_t>(i)] = (*staff)->geometry.measureNumberDy;
  std::vector<int16_t> nameShifts(static_cast<size_t>(std::max(CountSystemStaves(s), 0)));
  for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
    PageSystemStaffEntry* e = GetSystemStaff(s, k);
    if (StaffHandle staff = GetScoreStaff(score, e->staffIndex)) {
      Rect frame = e->viewRect;
      // Later systems keep their clef and key left of the measures.
      frame.left = left;
      // A system whose lines stand deeper or higher in their band than the
      // staff's usual: the staff and all it draws move with them.
      if (const int32_t moved = e->topLineOffset - (*staff)->geometry.refLineDistance;
          moved != 0 && (*staff)->geometry.refLineDistance > 0) {
        const double shift = static_cast<double>(moved) * (*staff)->geometry.refLineDistanceOut /
                             (*staff)->geometry.refLineDistance;
        frame.top = SaturateToPlaneInt16(std::lround(frame.top + shift));
        frame.bottom = SaturateToPlaneInt16(std::lround(frame.bottom + shift));
        nameShifts[static_cast<size_t>(k)] = SaturateToPlaneInt16(std::lround(shift));
      }
      (*staff)->frame = frame;
      PlaceStaffTextBands(staff);
      // The line's measure-number distance, with its change over the system.
      (*staff)->geometry.measureNumberDy = e->numberDistance;
    }
  }
  float lineTop = 0, lineBottom = 0, topSpace = 0;
  bool anyLine = false;
  for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
    PageSystemStaffEntry* e = GetSystemStaff(s, k);
    StaffHandle staff = GetScoreStaff(score, e->staffIndex);
    if (!staff) continue;
    SetStaffBarLineEndsFromJoins(staff, e->barlineJoin);
    const Rect& frame = (*staff)->frame;
    const float reference = frame.top + (*staff)->geometry.refLineDistanceOut;
    const float top = reference - (*staff)->lineSpacingOut * std::max<int16_t>((*staff)->geometry.heightInSpaces, 0);
    (*staff)->geometry.systemLineTop = top;
    (*staff)->geometry.systemLineBottom = reference;
    if (!anyLine) lineTop = top, topSpace = (*staff)->lineSpacingOut;
    lineBottom = reference;
    anyLine = true;
    // One parity of places only: the staves with lines of their own count
    // top to bottom over the page; a staff sharing the lines above goes with
    // that place, one without lines is drawn either way.
    const bool joinedAbove = k > 0 && GetSystemStaff(s, k - 1)->joinedWithNext;
    const bool ownLines = !joinedAbove && !e->textOnly && (*staff)->lineCount > 0 && (*staff)->geometry.heightInSpaces > 0;
    if (ownLines) ++gStaffPlace;
    if (gStaffParity >= 0 && (ownLines || joinedAbove) && (gStaffPlace & 1) != gStaffParity) continue;
    const Rect clip{page->printableWindow.top, frame.left, page->printableWindow.bottom, s->viewRect.right};
    if (k > 0 && GetSystemStaff(s, k - 1)->joinedWithNext)
      DrawStaffRangeOverLines(staff, &clip, s->firstMeasure, s->endMeasure, xs, s->firstSystem, true);
    else if ((*staff)->geometry.displayMode == 2)
      DrawStaffRangeWithoutNotes(staff, &clip, s->firstMeasure, s->endMeasure, xs, true, true);
    else
      DrawStaffRange(staff, &clip, s->firstMeasure, s->endMeasure, xs, s->firstSystem, true);
    DrawCourtesySigns(settings, s, staff, GetPageViewFactor(document));
    DrawMultiMeasureMarks(settings, s, staff, xs, GetPageViewFactor(document));
    if (ShowsName(**staff, *s)) {
      ComputeStaffNameRect(staff, s, (*staff)->geometry.refLineDistanceOut + nameShifts[static_cast<size_t>(k)],
                           (*staff)->nameJustification, &e->nameRect,
                           &e->nameJustification);
      e->greyName = 0;
    } else if (document->showScreenMarksInPages) {
      ComputeStaffNameRect(staff, s, (*staff)->geometry.refLineDistanceOut + nameShifts[static_cast<size_t>(k)],
                           (*staff)->nameJustification, &e->nameRect,
                           &e->nameJustification);
      e->greyName = 1;
    } else {
      e->nameRect = Rect{};
    }
    DrawStaffNameOfEntry(staff, *s, *e);
  }
  // Ties and slurs to later staves, now that every staff of the system is placed.
  FlushSystemLinks(score, s, xs);
  if (anyLine) DrawSystemRehearsalMarks(document, s->firstMeasure, s->endMeasure, xs, lineTop, topSpace);
  // The line joining the system's staves, and the brackets of its groups.
  const int32_t systemLine = (*score)->format.thicknesses6[9];
  if (anyLine && systemLine > 0 && CountSystemStaves(s) > 1) {
    const float width = std::max(1.0f, systemLine * GetResolution() / 288.0f);
    const float e = std::max(1.0f, (*score)->format.thicknesses6[0] * GetResolution() / 288.0f) / 4;
    SetScaledPenSize(288, static_cast<float>(systemLine), 1);
    DrawLineWithWidth(left + width / 2, lineTop - e / 2, left + width / 2, lineBottom + e / 2, width);
  }
  if (anyLine) DrawStaffGroupBrackets(document, s);
  for (int32_t i = 0; i < staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) {
      (*staff)->frame = savedFrames[static_cast<size_t>(i)];
      PlaceStaffTextBands(staff);
      (*staff)->geometry.measureNumberDy = savedNumberDistances[static_cast<size_t>(i)];
    }
}

}  // namespace

bool ComputeStaffNameRect(StaffHandle staff, const PageSystemRecord* system, int32_t yOffset, int16_t justification,
                          Rect* out, int16_t* outJustification) {
  if (out) *out = Rect{};
  if (!staff || !*staff || !system || !out) return false;
  const StaffRecord& s = **staff;
  if (!s.name[0]) return false;
  const bool full = system->firstSystem || !s.shortName[0];
  const char* name = full ? s.name : s.shortName;
  const TextStyle style = full ? s.nameStyle : s.shortNameStyle;
  ScoreHandle score = s.score;
  const SystemStaves shown = GetSystemStaves(system);
  const SystemStaffList list = shown.list();
  const int32_t anchor =
      GetSystemDrawnLeft(score, system) - ScaleToResolution(GetStaffGroupBracketWidth(score, &list, s.index, s.index));
  int16_t w = 0, h = 0;
  MeasureStyledText(name, static_cast<int32_t>(strnlen(name, sizeof s.name)), &style, &w, &h, 0);
  int32_t left = anchor - w;
  if (justification == kJustifyRight) left = anchor;
  else if (justification != kJustifyLeft) left = anchor - w / 2;
  const PageSystemStaffEntry* entry = nullptr;
  for (int32_t k = 0; k < CountSystemStaves(system) && !entry; ++k)
    if (GetSystemStaff(const_cast<PageSystemRecord*>(system), k)->staffIndex == s.index)
      entry = GetSystemStaff(const_cast<PageSystemRecord*>(system), k);
  const int32_t staffTop = entry ? entry->viewRect.top : s.frame.top;
  const double centre = staffTop + yOffset - std::max<int16_t>(s.lineCount, 0) * s.lineSpacingOut * 0.5;
  const int32_t dx = ScaleToResolution(full ? s.nameDx : s.shortNameDx);
  const int32_t dy = ScaleToResolution(full ? s.nameDy : s.shortNameDy);
  Rect r{SaturateToPlaneInt16(std::lround(centre - h / 2.0 + dy)), SaturateToPlaneInt16(std::lround(left + dx)),
         SaturateToPlaneInt16(std::lround(centre - h / 2.0 + dy + h)),
         SaturateToPlaneInt16(std::lround(left + dx + w))};
  MirrorRect(&r);
  *out = r;
  if (outJustification) *outJustification = s.nameJustification;
  return true;
}

namespace {

// The notes of the measures [first, end), chord by chord (the slot draws a
// beamed group at once and answers the next index). A symbol's x is its
// place in the current table's measure, stretched to the measure as drawn.
// On pages that table is the layout's, whose widths are at the layout
// resolution while the note distances come at the drawing one; measures a
// multi-measure rest takes in are skipped.
// The range DrawRangeNotes draws, for the window's DrawnX.
struct DrawnRange {
  ScoreHandle score = nullptr;
  int32_t first = 0, end = 0, joinCount = 0;
  const int16_t* measureX = nullptr;
  MeasureTableHandle joins = nullptr;
  double drawnPerLayout = 1.0;
  bool engraved = false;
} gDrawnRange;

double DrawnXInRange(int32_t m, double tableX) {
  const DrawnRange& r = gDrawnRange;
  if (!r.score || !r.measureX || r.end <= r.first) return tableX;
  m = std::clamp(m, r.first, r.end - 1);
  const int32_t left = GetMeasureXStart(r.score, m), right = GetMeasureXStart(r.score, m + 1);
  const int32_t drawnLeft = r.measureX[m - r.first], drawnRight = r.measureX[m + 1 - r.first];
  const double stretch = right > left ? static_cast<double>(drawnRight - drawnLeft) / (right - left) : 1.0;
  const int32_t lead = m < r.joinCount ? (*r.joins)[m].notesOffset : 0;
  return drawnLeft + (lead + (tableX - left - lead) / r.drawnPerLayout) * stretch;
}

// Where an engraved head at the tick stands (as DrawRangeNotes places it);
// NaN off engraved pages or outside the range.
double DrawnXOfTimeInRange(int32_t tick) {
  const DrawnRange& r = gDrawnRange;
  if (!r.score || !r.measureX || !r.engraved) return NAN;
  const int32_t m = FindMeasureAtTime(r.score, tick);
  if (m < r.first || m >= r.end) return NAN;
  const int32_t left = GetMeasureXStart(r.score, m), right = GetMeasureXStart(r.score, m + 1);
  const int32_t drawnLeft = r.measureX[m - r.first], drawnRight = r.measureX[m + 1 - r.first];
  const double stretch = right > left ? static_cast<double>(drawnRight - drawnLeft) / (right - left) : 1.0;
  return drawnLeft + static_cast<double>(GetEngraveLayoutXOfTime(r.score, tick) - left) * stretch;
}

void DrawRangeNotes(StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX, int32_t startTick,
                    int32_t endTick) {
  ScoreHandle score = (*staff)->score;
  MeasureTableHandle joins = gDrawingPage ? (*score)->measureTables[3] : nullptr;
  const int32_t joinCount = joins ? RecordCount(joins) : 0;
  // On a page the symbols are placed from the table the page was laid out in.
  const int32_t savedMode = (*score)->scoreViewMode;
  if (gDrawingPage) (*score)->scoreViewMode = 3;
  const auto scale = EngravingNotationTable().Get().SetNotesXScale;
  const int16_t layoutResolution = GetPageLayoutResolution(score);
  const double drawnPerLayout =
      gDrawingPage && layoutResolution > 0 ? static_cast<double>(GetResolution()) / layoutResolution : 1.0;
  // Where a tick of measure m (of the range) is drawn, and the stretch of m.
  // Engraved pages place a note at its position's share of the note area.
  const bool engraved = gDrawingPage && IsEngraveSpacingOn(score, staff);
  auto placeTick = [&](int32_t m, int32_t tick, double* stretch) {
    const int32_t left = GetMeasureXStart(score, m), right = GetMeasureXStart(score, m + 1);
    const int32_t drawnLeft = measureX[m - first], drawnRight = measureX[m + 1 - first];
    *stretch = right > left ? static_cast<double>(drawnRight - drawnLeft) / (right - left) : 1.0;
    const int32_t lead = m < joinCount ? (*joins)[m].notesOffset : 0;
    if (engraved) return drawnLeft + static_cast<double>(GetEngraveLayoutXOfTime(score, tick) - left) * *stretch;
    const double distance = static_cast<double>(TimeToXPosition(score, tick)) - left - lead;
    return drawnLeft + (lead + distance / drawnPerLayout) * *stretch;
  };
  // The scale of the distances inside the chord or beamed group at symbol
  // i: engraved, its first and last notes stand at their positions.
  auto groupScale = [&](int32_t i, double stretch) {
    const double plain = stretch / drawnPerLayout;
    if (!engraved) return plain;
    int32_t j = i;
    while (j + 1 < (*staff)->symbolCount && (GetStaffSymbol(staff, j)->flags & (chordNext | kBeamedToNext))) ++j;
    const int32_t t0 = GetSymbolTime(staff, i), t1 = GetSymbolTime(staff, j);
    const double proportional = static_cast<double>(TimeToXPosition(score, t1)) - TimeToXPosition(score, t0);
    if (t1 <= t0 || proportional <= 0) return plain;
    return stretch * (GetEngraveLayoutXOfTime(score, t1) - GetEngraveLayoutXOfTime(score, t0)) / proportional;
  };
  // Engraved, every head and split piece stands at its own spacing position.
  const auto placeAll = EngravingNotationTable().Get().SetNotesXOfTime;
  std::function<double(int32_t)> placeAt = [&](int32_t tick) {
    const int32_t m = FindMeasureAtTime(score, tick);
    if (m < first || m >= end) return static_cast<double>(NAN);
    double stretch = 1.0;
    return placeTick(m, tick, &stretch);
  };
  // Pieces of a note held over a bar line stand where their tick is drawn.
  if (gDrawingPage && placeAll)
    placeAll([](int32_t tick, void* f) { return (*static_cast<std::function<double(int32_t)>*>(f))(tick); }, &placeAt);
  const auto window = EngravingNotationTable().Get().SetNoteSystemWindow;
  // The range's tuplets are drawn once all its groups are: a tuplet of
  // unbeamed notes spans several calls.
  const auto tuplets = EngravingNotationTable().Get().SetTupletRange;
  if (tuplets) tuplets(true);
  const int32_t begin = std::max(FindSymbolIndexAtTime(staff, startTick), 0);
  if (gDrawingPage && window && end > first) {
    gDrawnRange = DrawnRange{score, first, end, joinCount, measureX, joins, drawnPerLayout, engraved};
    NoteSystemWindow w{startTick, endTick, static_cast<float>(measureX[0]), static_cast<float>(measureX[end - first])};
    w.DrawnX = DrawnXInRange;
    w.DrawnXOfTime = DrawnXOfTimeInRange;
    w.firstMeasure = first;
    w.endMeasure = end;
    window(&w);
    // Notes of the measure before that last into this system: their later
    // pieces and the ties' second halves are drawn here.
    const bool shown = !(first < joinCount && (*joins)[first].emptyWidth != 0);
    const int32_t before = first > 0 ? static_cast<int32_t>(GetMeasureStartTime(score, first - 1)) : startTick;
    int32_t j = begin;
    while (shown && j > 0 && GetSymbolTime(staff, j - 1) >= before) --j;
    while (shown && j < begin) {
      const StaffSymbol* symbol = GetStaffSymbol(staff, j);
      int32_t chordEnd = j + 1;
      while (chordEnd < begin && (GetStaffSymbol(staff, chordEnd - 1)->flags & chordNext)) ++chordEnd;
      const int32_t tick = GetSymbolTime(staff, j);
      if (tick + static_cast<int64_t>(symbol->duration) > startTick) {
        double stretch = 1.0;
        const double x = placeTick(first, startTick, &stretch);
        if (scale) scale(stretch / drawnPerLayout);
        (*staff)->kindHandlers.DrawNotes(staff, SaturateToPlaneInt16(std::lround(x)), measureX[0], *(*staff)->symbols,
                                         tick, j, chordEnd, FindMeasureAtTime(score, tick), symbol->attrIndex, 0);
      }
      j = chordEnd;
    }
    // Slurs and beams from an earlier system into this one: their parts
    // here. A link is looked for over the eight measures before the system;
    // beams wait, as the staves' own do, until the system's staves are placed.
    if (auto curve = ScoreNotation().DrawLinkCurve) {
      const int32_t from = std::max(FindSymbolIndexAtTime(staff, GetMeasureStartTime(score, std::max(0, first - 8))), 0);
      for (int32_t k = from; k < begin && k < (*staff)->symbolCount; ++k) {
        const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, k);
        uint16_t partner = 0xFFFF;
        if (!r || r->freeSlot) continue;
        if (GetRecordLinkOut(r, kLinkSlur, &partner))
          curve(staff, static_cast<uint32_t>(measureX[0]), k, 0, -1, kLinkSlur, INT32_MIN);
        if (GetRecordLinkOut(r, kLinkTie, &partner))
          AddPendingLink(staff, static_cast<uint32_t>(measureX[0]), k, 0, kLinkTie);
      }
    }
  }
  int32_t i = begin;
  while (i < (*staff)->symbolCount) {
    const int32_t tick = GetSymbolTime(staff, i);
    if (tick >= endTick) break;
    const int32_t m = FindMeasureAtTime(score, tick);
    if (tick < startTick || m < first || m >= end || (m < joinCount && (*joins)[m].emptyWidth != 0)) {
      ++i;
      continue;
    }
    double stretch = 1.0;
    const double x = placeTick(m, tick, &stretch);
    const int16_t attr = GetStaffSymbol(staff, i)->attrIndex;
    if (scale) scale(groupScale(i, stretch));
    const int32_t next = (*staff)->kindHandlers.DrawNotes(staff, SaturateToPlaneInt16(std::lround(x)),
                                                          static_cast<int16_t>(measureX[m - first]), *(*staff)->symbols,
                                                          tick, i, (*staff)->symbolCount, m, attr, 0);
    i = std::max(next, i + 1);
  }
  if (tuplets) tuplets(false);
  if (scale) scale(1.0);
  if (gDrawingPage && placeAll) placeAll(nullptr, nullptr);
  if (window) window(nullptr);
  gDrawnRange = DrawnRange{};
  (*score)->scoreViewMode = savedMode;
}

// The links the system's staves put off (slurs to a later staff) are drawn
// into the system's measures as drawn, as the staves' own links are.
void FlushSystemLinks(ScoreHandle score, const PageSystemRecord* s, const int16_t* xs) {
  const auto window = EngravingNotationTable().Get().SetNoteSystemWindow;
  StaffHandle first = (*score)->staffCount > 0 ? GetScoreStaff(score, 0) : nullptr;
  if (!gDrawingPage || !window || !first || s->endMeasure <= s->firstMeasure || CountPendingLinks() == 0) {
    FlushPendingTies(score);
    return;
  }
  MeasureTableHandle joins = (*score)->measureTables[3];
  const int16_t layoutResolution = GetPageLayoutResolution(score);
  const double drawnPerLayout = layoutResolution > 0 ? static_cast<double>(GetResolution()) / layoutResolution : 1.0;
  const int32_t savedMode = (*score)->scoreViewMode;
  (*score)->scoreViewMode = 3;
  gDrawnRange = DrawnRange{score,          s->firstMeasure, s->endMeasure, joins ? RecordCount(joins) : 0, xs, joins,
                           drawnPerLayout, IsEngraveSpacingOn(score, first)};
  NoteSystemWindow w{static_cast<int32_t>(GetMeasureStartTime(score, s->firstMeasure)),
                     static_cast<int32_t>(GetMeasureStartTime(score, s->endMeasure)), static_cast<float>(xs[0]),
                     static_cast<float>(xs[s->endMeasure - s->firstMeasure])};
  w.DrawnX = DrawnXInRange;
  w.DrawnXOfTime = DrawnXOfTimeInRange;
  w.firstMeasure = s->firstMeasure;
  w.endMeasure = s->endMeasure;
  window(&w);
  FlushPendingTies(score);
  window(nullptr);
  gDrawnRange = DrawnRange{};
  (*score)->scoreViewMode = savedMode;
}

// Where the notes of the page's system being drawn stand at a tick, as
// DrawRangeNotes places them.
double PageXOfTimeInRange(int32_t tick) {
  const DrawnRange& r = gDrawnRange;
  if (!r.score || !r.measureX || r.end <= r.first) return NAN;
  const int32_t m = FindMeasureAtTime(r.score, tick);
  // Past the system's ends the page's scale goes on from its edges: what
  // lies there is clipped, whatever reaches in stands on its own side.
  if (m < r.first || m >= r.end) {
    const bool before = m < r.first;
    const int32_t edge = static_cast<int32_t>(GetMeasureStartTime(r.score, before ? r.first : r.end));
    const double f = GetPageViewFactor((*r.score)->document);
    auto baseX = ScoreEngraving().GetBaseXOfTime;
    if (!baseX) return NAN;
    return r.measureX[before ? 0 : r.end - r.first] + (baseX(r.score, tick) - baseX(r.score, edge)) * f;
  }
  const int32_t savedMode = (*r.score)->scoreViewMode;
  (*r.score)->scoreViewMode = 3;
  const double x = r.engraved ? DrawnXOfTimeInRange(tick) : DrawnXInRange(m, TimeToXPosition(r.score, tick));
  (*r.score)->scoreViewMode = savedMode;
  return x;
}

// While it lives, the staff objects and texts of a page's system are placed
// where its notes stand (the window conversions ask PageXOfTimeInRange), and
// what lies past the system at the page's scale.
class SystemPlacement {
 public:
  SystemPlacement(StaffHandle staff, int32_t first, int32_t end, const int16_t* measureX) {
    ScoreHandle score = (*staff)->score;
    if (!gDrawingPage || gDrawnRange.score || end <= first) return;
    MeasureTableHandle joins = (*score)->measureTables[3];
    const int16_t layoutResolution = GetPageLayoutResolution(score);
    const double drawnPerLayout = layoutResolution > 0 ? static_cast<double>(GetResolution()) / layoutResolution : 1.0;
    gDrawnRange = DrawnRange{score, first, end, joins ? RecordCount(joins) : 0, measureX, joins, drawnPerLayout,
                             IsEngraveSpacingOn(score, staff)};
    SetPageSystemXOfTime(PageXOfTimeInRange);
    SetPageDrawingXFactor(GetPageViewFactor((*score)->document));
    active_ = true;
  }
  ~SystemPlacement() {
    if (!active_) return;
    SetPageDrawingXFactor(0);
    SetPageSystemXOfTime(nullptr);
    gDrawnRange = DrawnRange{};
  }
  SystemPlacement(const SystemPlacement&) = delete;
  SystemPlacement& operator=(const SystemPlacement&) = delete;

 private:
  bool active_ = false;
};

// The view's horizontal origin along the staff for its objects and texts:
// what puts the range's first measure at its drawn x (never below 0).
int32_t ObjectScrollX(StaffHandle staff, int32_t first, const int16_t* measureX) {
  ScoreHandle score = (*staff)->score;
  Point at{};
  StaffPointToViewPoint((*score)->document, staff, 0, Point32{GetMeasureLeft(score, first), 0}, &at);
  return std::max(0, at.h - measureX[0]);
}

}  // namespace

int16_t DrawStaffMeasures(StaffHandle staff, const Rect* clip, int32_t first, int32_t end, const int16_t* measureX,
                          bool firstSystem, bool withHeader, bool overLines) {
  if (!staff) return 0;
  StaffRecord& s = **staff;
  const Rect area = s.frame;
  const Rect& c = clip ? *clip : area;
  ScoreHandle score = s.score;
  const int32_t startTick =
      score && first < RecordCount((*score)->measureTables[0]) ? (*(*score)->measureTables[0])[first].startTick : 0;
  // Read when used: drawing the staff can bring its measure table up to date.
  auto endTickNow = [&] { return score ? static_cast<int32_t>(GetMeasureStartTime(score, end)) : startTick; };
  auto drawObjects = EngravingNotationTable().Get().DrawGraphicObjects;
  // The objects' view rectangles are placed so that the range's first measure lies at measureX[0].
  int32_t scrollX = 0;
  if (drawObjects) {
    Rect at;
    GetAnchoredObjectViewRect(score ? (*score)->document : nullptr, staff, 0, startTick, startTick, 0, 0, 0, 0, false,
                              &at);
    scrollX = std::max(0, at.left - measureX[0]);
    drawObjects(staff, &c, scrollX, startTick, endTickNow(), -1);
  }
  bool headerDrawn = false;
  if (!overLines) {
    s.kindHandlers.DrawStaffLines(staff, &area, area.left, &c, startTick, 1);
    // A page's first measure that shows its own clef, key or time has no header band before it.
    MeasureTableHandle laidOut = gDrawingPage && score ? (*score)->measureTables[3] : nullptr;
    const bool ownHeader = firstSystem && laidOut && first >= 0 && first < RecordCount(laidOut) &&
                           (*laidOut)[first].changeWidth > 0;
    headerDrawn = withHeader && !ownHeader;
    if (headerDrawn) s.kindHandlers.DrawStaffHeader(staff, &area, &c, startTick, firstSystem ? 1 : 0);
    // Pages draw their names from the system entries.
    if (withHeader && !gDrawingPage)
      if (auto name = EngravingNotationTable().Get().DrawStaffName) name(staff, &c, firstSystem, c.left, area.left);
  }
  if (drawObjects) drawObjects(staff, &c, scrollX, startTick, endTickNow(), 0);
  if (!overLines)
    for (int32_t m = first; m <= end; ++m) {
      if (score) DrawLayoutBreakMark((*score)->document, staff, m, measureX[m - first]);
      // The closing bar line numbers no measure: the next one is numbered where it is drawn.
      const int32_t numbers = s.geometry.measureNumberSetting;
      if (m == end) s.geometry.measureNumberSetting = 0;
      // A clef or key change at the range's start is shown by the header drawn
      // before it. On a page, the closing bar's changes belong to the next
      // system: its header shows them, and the courtesy signs announce them.
      const bool closing = m == end && m != first && gDrawingPage;
      MeasureAttributeRecord* change =
          (m == first && headerDrawn) || closing ? GetAttributeChange(staff, FindAttributeChangeAt(staff, m)) : nullptr;
      const uint32_t flags = change ? change->changeFlags : 0;
      if (change)
        change->changeFlags &= closing ? 0u : ~static_cast<uint32_t>(kClefChangeShown | kKeyChangeShown);
      s.kindHandlers.DrawMeasureFrame(staff, m, measureX[m - first], 0, m == first ? 0 : 1);
      if (change)
        if (MeasureAttributeRecord* again = GetAttributeChange(staff, FindAttributeChangeAt(staff, m)))
          again->changeFlags = flags;
      s.geometry.measureNumberSetting = numbers;
    }
  if (auto brackets = EngravingNotationTable().Get().DrawEndingBrackets; brackets && !overLines && score)
    brackets(score, staff, first, end, measureX);
  // The view's horizontal origin along this staff: what puts the first
  // measure at its drawn x.
  if (score && *score) {
    DocumentRecord* document = (*score)->document;
    const int32_t objectScrollX = ObjectScrollX(staff, first, measureX);
    const SystemPlacement placement(staff, first, end, measureX);
    const int32_t objectEndTick = end < RecordCount((*score)->measureTables[0])
                                      ? (*(*score)->measureTables[0])[end].startTick
                                      : INT32_MAX;
    // Objects are drawn right of the header band, within the clip.
    const Rect band{c.top, static_cast<int16_t>(std::max<int32_t>(c.left, area.left + s.headerWidth)), c.bottom,
                    c.right};
    RegionHandle saved = NewRgn();
    RegionHandle narrowed = NewRgn();
    GetClip(saved);
    RectRgn(narrowed, &band);
    SectRgn(saved, narrowed, narrowed);
    SetClip(narrowed);
    DrawDynamicsObjects(staff, &band, objectScrollX, startTick, objectEndTick);
    // The effect list's range is closed: it ends on the range's last tick.
    DrawStaffEffects(staff, document, objectScrollX, startTick,
                     objectEndTick == INT32_MAX ? INT32_MAX : objectEndTick - 1);
    SetClip(saved);
    DisposeRgn(narrowed);
    DisposeRgn(saved);
    if (document) DrawHiddenStaffObjects(document, staff, &c, objectScrollX, startTick, objectEndTick);
  }
  if (score && s.kindHandlers.DrawNotes && s.symbols && s.symbolCount > 0)
    DrawRangeNotes(staff, first, end, measureX, startTick, endTickNow());
  if (score && s.kind == kAudioTrackStaff)
    if (auto track = EngravingNotationTable().Get().DrawAudioTrackMeasures) track(score, staff, first, end, measureX);
  // The lyrics, then the chord names and free texts, over the notes.
  if (score && *score && CountStaffTexts(staff) > 0) {
    DocumentRecord* document = (*score)->document;
    const int32_t pageMode = gDrawingPage ? ObjectScrollX(staff, first, measureX) : -1;
    const SystemPlacement placement(staff, first, end, measureX);
    const int32_t lastTick = endTickNow() - 1;
    DrawStaffTexts(document, staff, &c, pageMode, startTick, lastTick, true);
    DrawStaffTexts(document, staff, &c, pageMode, startTick, lastTick, false);
  }
  // After the notes and the band texts, before the graphic objects in front.
  if (score && s.diagramCount > 0) {
    // measureX[0] is the first measure's left; the diagrams are placed from the x of its start tick.
    const double x = measureX[0] + (static_cast<double>(MapBaseXToCurrentX(score, GetXOfTime(score, startTick))) -
                                    MapBaseXToCurrentX(score, GetMeasureLeft(score, first))) *
                                       ChordDiagramPageFactor(score);
    DrawChordDiagram(staff, &c, SaturateToPlaneInt16(std::lround(x)), startTick, endTickNow());
  }
  if (drawObjects) drawObjects(staff, &c, scrollX, startTick, endTickNow(), 1);
  ForeColor(33);
  return static_cast<int16_t>(area.bottom - area.top);
}

int16_t DrawStaffRange(StaffHandle staff, const Rect* clip, int32_t first, int32_t end, const int16_t* measureX,
                       bool firstSystem, bool withHeader) {
  return DrawStaffMeasures(staff, clip, first, end, measureX, firstSystem, withHeader, false);
}

int16_t DrawStaffRangeOverLines(StaffHandle staff, const Rect* clip, int32_t first, int32_t end,
                                const int16_t* measureX, bool firstSystem, bool withHeader) {
  return DrawStaffMeasures(staff, clip, first, end, measureX, firstSystem, withHeader, true);
}

namespace {
int32_t SkipNotes(StaffHandle, int16_t, int16_t, StaffSymbol*, int32_t, int32_t index, int32_t, int32_t, int32_t,
                  uint8_t) {
  return index + 1;
}
}  // namespace

int16_t DrawStaffRangeWithoutNotes(StaffHandle staff, const Rect* clip, int32_t first, int32_t end,
                                   const int16_t* measureX, bool firstSystem, bool withHeader) {
  if (!staff) return 0;
  const auto notes = (*staff)->kindHandlers.DrawNotes;
  (*staff)->kindHandlers.DrawNotes = SkipNotes;
  const int16_t height = DrawStaffRange(staff, clip, first, end, measureX, firstSystem, withHeader);
  (*staff)->kindHandlers.DrawNotes = notes;
  return height;
}

namespace {

// n in base 26 whose higher digits count from 1: 1 A, 26 Z, 27 AA, 703 AAA.
std::string MeasureNumberLetters(int32_t n) {
  std::string out;
  for (int64_t k = n; k > 0; k = (k - 1) / 26) out.insert(out.begin(), static_cast<char>('A' + (k - 1) % 26));
  return out;
}

// Plain text from (x, y), its left end mirrored with the rest.
void DrawNumberText(const std::string& text, float x, float y, float width) {
  MirrorMoveToF(x, y);
  if (IsMirrorDrawing()) MoveF(-width, 0);
  DrawUTF8CString(text.c_str());
}

}  // namespace

void DrawMeasureNumber(StaffHandle staff, int16_t x, int32_t measure) {
  ScoreHandle score = staff && *staff ? (*staff)->score : nullptr;
  if (!score || measure < 0 || measure >= (*score)->measureCount) return;
  MeasureTableHandle table = GetCurrentMeasureTable(score);
  if (!table || measure >= RecordCount(table)) return;
  const MeasureEntry& e = (*table)[measure];
  StaffGeometry& g = (*staff)->geometry;
  if (g.measureNumberInterval < 1) g.measureNumberInterval = 1;
  const int32_t shown = e.displayedNumber;
  // A measure given its own number always shows it.
  if (e.explicitNumber == 0) {
    if (shown < g.measureNumberFirst) return;
    if (g.measureNumberAtSystemStarts) {
      if (!e.firstOfSystem) return;
    } else if ((shown - g.measureNumberFirst) % g.measureNumberInterval != 0) {
      return;
    }
  }
  const int32_t n = shown + g.measureNumberOffset;
  if (n <= 0) return;
  ForeColor(33);
  const TextStyle& style = g.measureNumberStyle;
  const TextStyleRecord record{style.tsFont, style.tsFace, style.tsSize, style.tsColor};
  ApplyTextStyleRecord(score, &record);
  std::string text = g.measureNumberSetting == 1 ? std::to_string(n) : MeasureNumberLetters(n);
  if (g.measureNumberPrefix) text.insert(text.begin(), static_cast<char>(g.measureNumberPrefix));
  FontInfoF info{};
  GetFontInfo(&info);
  const float width = MeasureUTF8CStringWidth(text.c_str());
  const int32_t pt = ScaleToResolution(1);
  const int32_t left = x + (g.measureNumberFollowsNotes ? e.notesOffset : 0) + pt;
  const int32_t top = (*staff)->frame.top + ScaleToResolution(g.measureNumberDy);
  const Rect box{SaturateToPlaneInt16(std::lround(top)), SaturateToPlaneInt16(std::lround(left + pt)),
                 SaturateToPlaneInt16(std::lround(top + info.ascent + info.descent)),
                 SaturateToPlaneInt16(std::lround(left + width + 4 * pt))};
  if (g.measureNumberBoxed) {
    RGBColor saved;
    GetForeColor(&saved);
    ForeColor(30);
    MirrorPaintRect(&box);
    RGBForeColor(&saved);
    DrawNumberText(text, (box.left + box.right - width) / 2.0f, box.top + info.ascent, width);
    SetScaledPenSize(288, 4, 4);
    MirrorFrameRect(&box);
  } else {
    DrawNumberText(text, static_cast<float>(left + 2 * pt), box.top + info.ascent + pt, width);
  }
}

void SetMeasureNumberDistance(StaffHandle staff, int32_t distance) {
  if (staff)
    (*staff)->geometry.measureNumberDy = SaturateToPlaneInt16(std::lround(ScaleFromResolution(std::max(distance, 0))));
}

void DrawLayoutBreakMark(DocumentRecord* document, StaffHandle staff, int32_t measure, int16_t x) {
  ScoreHandle score = staff ? (*staff)->score : nullptr;
  if (!document || !document->showLayoutBreaks || !score || GetScoreViewMode(score) != 0) return;
  MeasureTableHandle table = (*score)->measureTables[0];
  if (measure < 0 || measure >= RecordCount(table)) return;
  const MeasureEntry& e = (*table)[measure];
  if (!e.firstOfSystem && !e.firstOfPage) return;
  const float width = static_cast<float>(ScaleToResolution(e.firstOfPage ? 4 : 1));
  const Rect& frame = (*staff)->frame;
  RGBColor saved;
  GetForeColor(&saved);
  const RGBColor mark{0x4000, 0x8000, 0xFFFF};
  RGBForeColor(&mark);
  const FRect line{static_cast<float>(x), static_cast<float>(frame.top), x + width, static_cast<float>(frame.bottom)};
  PaintRectF(&line);
  RGBForeColor(&saved);
}

void ConvertOldStaffNameOffsets(StaffHandle staff) {
  if (!staff) return;
  StaffRecord& s = **staff;
  const TextStyle plain{0, 0, 0, 12, {0, 0, 0}};
  auto grow = [&](const char* name, const TextStyle& style) {
    const int32_t n = static_cast<int32_t>(strnlen(name, 256));
    if (n == 0) return 0;
    int16_t styled = 0, bare = 0;
    MeasureStyledText(name, n, &style, &styled, nullptr, 0);
    MeasureStyledText(name, n, &plain, &bare, nullptr, 0);
    return ScaleFromResolution(styled - (bare + ScaleToResolution(6)));
  };
  s.nameDx = SaturateToPlaneInt16(std::lround(s.nameDx + grow(s.name, s.nameStyle)));
  s.shortNameDx = SaturateToPlaneInt16(std::lround(s.shortNameDx + grow(s.shortName, s.shortNameStyle)));
  s.shortNameDy = SaturateToPlaneInt16(std::lround(s.shortNameDy - 4));
}

void SetPageStaffParity(int parity) { gStaffParity = parity < 0 ? -1 : (parity & 1); }

int32_t DrawPage(DocumentRecord* document, int32_t pageNumber, int32_t displayedPage, int32_t lastPage) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score) return 0;
  const int32_t count = GetScorePageCount(score);
  if (pageNumber < 1) return 1;
  if (pageNumber > count) return -count;
  if (IsDocumentInPageView(document))
    for (int32_t p = 0; p < count; ++p) GetScorePage(score, p)->visible = p == pageNumber - 1;
  PageRecord* page = GetScorePage(score, pageNumber - 1);
  gDrawingPage = true;
  gStaffPlace = -1;
  const PageSettingsRecord* settings = page->settings ? page->settings : &document->pageSettings[0];
  document->currentPageScale = settings->scale;
  const float f = GetPageViewFactor(document);
  const int16_t savedResolution = GetResolution();
  const int16_t drawResolution = SaturateToPlaneInt16(std::lround(GetViewResolution(score) * settings->scale));
  SetResolution(std::max<int16_t>(drawResolution, 1));
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
  const int16_t savedAxis = GetMirrorAxis();
  SetMirrorAxisForPage(score, &page->paperWindow);
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t measures = RecordCount(table);

  for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
    PageSystemRecord* s = GetPageBlock(page, b);
    switch (s->kind) {
      case kBlockTitle:
      case kBlockComposer:
      case kBlockRemarks:
        DrawDocumentTextBlock(true, &s->viewRect, s->viewRect.top, &document->texts[s->kind - kBlockTitle], nullptr);
        TallyDrawnText(document->texts[s->kind - kBlockTitle].text, s->viewRect);
        break;
      case kBlockLyricsPage: {
        StaffHandle staff = CountSystemStaves(s) > 0 ? GetScoreStaff(score, GetSystemStaff(s, 0)->staffIndex) : nullptr;
        if (!staff) break;
        if (StyledTextRecord* lyrics = BuildLyricsPagesText(staff)) {
          DrawLyricsTextPage(document, lyrics, s->lyricsPage, &page->printableWindow);
          DisposeStyledTERecord(lyrics);
        }
        break;
      }
      case kBlockHeader:
      case kBlockFooter:
        DrawHeaderFooter(document, s->kind == kBlockHeader ? &settings->header : &settings->footer,
                         document->firstNumberedPage, displayedPage, lastPage, pageNumber, count, &s->viewRect);
        break;
      case kBlockPageObject:
        DrawPageObjectText(document, pageNumber - 1, settings, s);
        break;
      case kBlockMusicSystem: {
        if (s->firstMeasure >= measures || CountSystemStaves(s) == 0) break;
        const int32_t origin = (*table)[s->firstMeasure].xStart;
              std::vector<int16_t> xs;
        for (int32_t m = s->firstMeasure; m <= s->endMeasure; ++m) {
          const int32_t x = m < measures ? (*table)[m].xStart
                                         : (*table)[measures - 1].xStart + (*table)[measures - 1].totalWidth;
          xs.push_back(SaturateToPlaneInt16(std::lround(s->viewRect.left + (x - origin) * f)));
        }
        xs.back() = s->viewRect.right;
        DrawSystemMeasureNumberBar(document, settings, s, page);
        SetScaledPenSize(288, (*score)->format.thicknesses6[0], 1);
        DrawMusicSystem(document, settings, s, page, xs.data());
        PenNormal();
        break;
      }
      default:
        break;
    }
  }
  gDrawingPage = false;
  SetMirrorAxis(savedAxis);
  SetResolution(savedResolution);
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->kindHandlers.UpdateMetrics(staff);
  return pageNumber >= count ? -count : pageNumber + 1;
}
