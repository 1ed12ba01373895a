#include "notation/staff_kinds/chromatic_staff.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
#include "notation/staff_kinds/drum_staff.h"
#include "notation/format_fields.h"
#include "notation/staff_kinds/standard_staff.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "score/time/accidentals.h"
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
int32_t DeviceUnits(int32_t quarterPoints) { return MulDivRound(quarterPoints, GetResolution(), 288); }
int32_t CellTicks(StaffHandle staff, int32_t measure) {
  return std::max(1, GetMeasureDuration(ScoreOf(staff), measure) / DrumGridCells(staff, measure));
}

void DoNothing(StaffHandle) {}
void NoStaffHeader(StaffHandle, const Rect*, const Rect*, int32_t, uint8_t) {}
int16_t NoNote(StaffHandle, int16_t, int32_t, uint8_t, StaffSymbol*, int32_t) { return 0; }

}  // namespace

bool InstallChromaticStaffHandlers(StaffHandle staff) {
  if (!staff || !*staff) return false;
  ApplyStaffKindFields(staff, kChromaticStaff);
  StaffRecord& s = **staff;
  s.kind = kChromaticStaff;
  StaffKindHandlers& h = s.kindHandlers;
  h = NeutralStaffKindHandlers();
  h.UpdateMetrics = UpdateChromaticStaffMetrics;
  h.DrawStaffLines = DrawChromaticStaffLines;
  h.DrawStaffHeader = NoStaffHeader;
  h.NoteY = ChromaticNoteY;
  h.NoteYLayout = ChromaticNoteYLayout;
  h.YToNote = NoNote;
  h.PointToNote = ChromaticPointToNote;
  h.DrawNotes = DrawChromaticStaffNotes;
  h.DrawMeasureFrame = DrawChromaticMeasureFrame;
  h.Reserved10 = DoNothing;
  h.GetStaffSymbolBounds = GetChromaticSymbolBounds;
  s.notifyChanges = 0;
  return true;
}

void UpdateChromaticStaffMetrics(StaffHandle staff) {
  if (!staff || !*staff) return;
  ScopedPort saved;
  UseSharedOffscreenPort();
  UpdateStaffMetrics(staff);
  const TextStyle& style = (*staff)->nameStyle;
  SetTextFontSizeStyle(style.tsFont, style.tsFace, static_cast<float>(style.tsSize == 0 ? 12 : style.tsSize));
  const char* name = (*staff)->name;
  const int32_t width = TextWidth(name, 0, static_cast<int32_t>(strnlen(name, sizeof(StaffRecord::name))));
  (*staff)->headerWidth = static_cast<int16_t>(ScaleToResolution(width + 4));
}

void DrawChromaticStaffLines(StaffHandle staff, const Rect* area, int16_t startX, const Rect* clip, int32_t startTick,
                             uint8_t) {
  if (!staff || !*staff || !area) return;
  ScoreHandle score = ScoreOf(staff);
  const StaffRecord& s = **staff;
  const int32_t tx = score ? GetTimeX(score, startTick) : 0;
  SetScaledPen(1, StaffLineWidth(), 288, s.geometry.colorIndex);
  Rect r = *area;
  r.left = startX;
  if (clip) {
    r.left = std::max(r.left, clip->left);
    r.top = std::max(r.top, clip->top);
    r.right = std::min(r.right, clip->right);
    r.bottom = std::min(r.bottom, clip->bottom);
  }
  const int16_t w = static_cast<int16_t>(r.right - r.left);
  // A spacing below one pixel would never move the row: each row steps at least one.
  const double step = std::max(1.0, static_cast<double>(s.lineSpacingOut));
  if (w > 0) {
    for (double y = std::trunc(ReferenceY(staff)); y > r.top; y = std::trunc(y - step)) {
      MirrorMoveTo(r.left, SaturateToInt16(std::trunc(y)));
      MirrorMove(w, 0);
    }
    for (double y = std::trunc(ReferenceY(staff) + step); y < r.bottom; y = std::trunc(y + step)) {
      MirrorMoveTo(r.left, SaturateToInt16(std::trunc(y)));
      MirrorMove(w, 0);
    }
  }
  if (score && (*score)->measureCount > 0) {
    for (int32_t m = std::max(0, FindMeasureAtTime(score, startTick)); m < (*score)->measureCount; ++m) {
      const int32_t cells = DrumGridCells(staff, m), sub = std::max(1, GetDrumSubdivisions(staff, m));
      const int64_t base = TimeToXPosition(score, GetMeasureStartTime(score, m)) + (startX - tx);
      const int64_t areaWidth = GetMeasureNoteAreaWidth(score, m);
      int64_t gx = base;
      for (int32_t u = 0; u < cells; ++u) {
        gx = base + areaWidth * u / cells;
        if (gx < startX || gx < r.left || gx >= r.right) continue;
        const int16_t width = (u % sub == 0) ? DrumBeatLineWidth() : DrumGridLineWidth();
        if (width == 0) continue;
        SetScaledPen(width, 1, 288, kGridColourIndex);
        MirrorMoveTo(static_cast<int16_t>(gx), s.frame.top);
        MirrorLineTo(static_cast<int16_t>(gx), s.frame.bottom);
      }
      if (gx >= area->right) break;
    }
  }
  (*staff)->headWidthOut = 2.0f;
  PenNormal();
}

int16_t ChromaticNoteY(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* flags) {
  if (flags) *flags = 2;
  if (!staff || !*staff || !symbol) return 0;
  return SaturateToInt16(
      std::trunc(ReferenceY(staff) - (symbol->pitch - kChromaticReferencePitch) * (*staff)->lineSpacingOut));
}

int16_t ChromaticNoteYLayout(StaffHandle staff, int32_t, int32_t, const StaffSymbol* symbol, uint8_t* flags) {
  if (flags) *flags = 2;
  if (!staff || !*staff || !symbol) return 0;
  return SaturateToInt16(
      std::trunc(LayoutReferenceY(staff) - (symbol->pitch - kChromaticReferencePitch) *
                                               static_cast<double>((*staff)->geometry.layoutLineSpacing)));
}

int16_t ChromaticPointToNote(StaffHandle staff, Point point, char mode, StaffSymbol* symbol) {
  int32_t pitch = -1;
  if (mode != 'c') {
    const double spacing = staff && *staff ? (*staff)->geometry.layoutLineSpacing : 0.0;
    // A point far above or below the rows is the highest or lowest pitch,
    // never a value that wraps round to a rest.
    const double rows = spacing > 0 ? (LayoutReferenceY(staff) - point.v) / spacing : 0.0;
    pitch = static_cast<int32_t>(std::clamp(std::trunc(kChromaticReferencePitch + rows), 0.0, 127.0));
  }
  if (symbol) {
    symbol->pitch = static_cast<int8_t>(pitch);
    symbol->voice = static_cast<uint8_t>((symbol->voice & ~kSpellingCodeMask) | 2);
  }
  return static_cast<int16_t>(pitch);
}

int32_t DrawChromaticStaffNotes(StaffHandle staff, int16_t x, int16_t measureX, StaffSymbol* symbols, int32_t,
                                int32_t index, int32_t count, int32_t measure, int32_t, uint8_t) {
  if (!staff || !*staff || !symbols || index < 0 || index >= count) return index + 1;
  const StaffSymbol& symbol = symbols[index];
  if (symbol.pitch < 0) return index + 1;
  ScoreHandle score = ScoreOf(staff);
  if (!score) return index + 1;
  const int32_t s = DeviceUnits(StaffLineWidth()), e = DeviceUnits(DrumEventStroke());
  const int32_t t = GetSymbolTime(staff, index);
  const int32_t m = (measure >= 0 && measure < (*score)->measureCount) ? measure : FindMeasureAtTime(score, t);
  const int32_t cells = DrumGridCells(staff, m), d = CellTicks(staff, m);
  const double cw = static_cast<double>(GetMeasureNoteAreaWidth(score, m)) / cells;
  double left = x;
  if (measureX != -32768)
    left = std::trunc((t - GetMeasureStartTime(score, m)) / d * cw + GetMeasureNotesStart(score, m) + measureX);
  uint8_t flags = 0;
  const double y = (*staff)->kindHandlers.NoteY(staff, t, 0, &symbol, &flags);
  const double spacing = (*staff)->lineSpacingOut;
  Rect box{SaturateToInt16(std::trunc(y - spacing + s)), SaturateToInt16(std::trunc(left + s)),
           SaturateToInt16(std::trunc(y + spacing)), SaturateToInt16(std::trunc(std::trunc(left + cw) - e))};
  box.left = static_cast<int16_t>(box.left + ScaleToResolution(1));
  box.top = static_cast<int16_t>(box.top + ScaleToResolution(1));
  const int32_t colour = (symbol.flags & kHighlightFlag) ? GetSymbolHighlightColour()
                         : symbol.colourIndex > 0       ? symbol.colourIndex
                         : (*staff)->noteColorIndex > 0 ? (*staff)->noteColorIndex
                                                        : (*staff)->geometry.colorIndex;
  if (colour >= 0) {
    RGBColor rgb{};
    GetIndexedColor(colour, &rgb);
    RGBForeColor(&rgb);
  }
  PenSize(static_cast<int16_t>(std::max(1, e)), static_cast<int16_t>(std::max(1, e)));
  MirrorFrameRoundRect(&box, static_cast<int16_t>(e), static_cast<int16_t>(e));
  PenSize(1, 1);
  return index + 1;
}

int16_t DrawChromaticMeasureFrame(StaffHandle staff, int32_t measure, int16_t x, int32_t, uint8_t) {
  if (!staff || !*staff) return x;
  ScoreHandle score = ScoreOf(staff);
  if (!score || measure < 0 || measure >= (*score)->measureCount) return x;
  const StaffRecord& s = **staff;
  // The bar line and the zones have colours of their own; what is drawn
  // next keeps the colour it had.
  RGBColor foreground{};
  GetForeColor(&foreground);
  BackColorIndex(kFrameBackgroundIndex);
  const int16_t barWidth = DrumBarLineWidth();
  if (barWidth != 0) {
    SetScaledPen(barWidth, 1, 288, s.geometry.colorIndex);
    MirrorMoveTo(x, s.frame.top);
    MirrorLineTo(x, s.frame.bottom);
  }
  return PaintGridMeasureZones(staff, measure, x, barWidth, foreground);
}

int16_t GetChromaticSymbolBounds(StaffHandle staff, int32_t index, Rect32* bounds) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol || !bounds || symbol->pitch < 0) return 0;
  ScoreHandle score = ScoreOf(staff);
  if (!score) return 0;
  const int32_t m = GetSymbolMeasure(staff, index);
  const int32_t cells = DrumGridCells(staff, m), d = CellTicks(staff, m);
  const double cw = static_cast<double>(GetBaseMeasureNoteAreaWidth(score, m)) / cells;
  const int32_t k = static_cast<int16_t>((GetSymbolTime(staff, index) - GetMeasureStartTime(score, m) + d / 2) / d);
  const double left0 = std::trunc(k * cw + GetBaseMeasureNotesX(score, m));
  uint8_t flags = 0;
  const double y = (*staff)->kindHandlers.NoteYLayout(staff, GetSymbolTime(staff, index), 0, symbol, &flags);
  const double spacing = (*staff)->geometry.layoutLineSpacing;
  bounds->left = static_cast<int32_t>(left0) + 1;
  bounds->top = static_cast<int32_t>(std::trunc(y - spacing));
  bounds->right = static_cast<int32_t>(std::trunc(left0 + cw));
  bounds->bottom = static_cast<int32_t>(std::trunc(y + spacing));
  return 1;
}
