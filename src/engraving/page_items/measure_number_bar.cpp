/*
 * Draws the strip of numbered cells, one for each measure, above the music, both in the scrolling
 * window and over each system of a page. The drawing routine works from a time range: it finds the
 * measures covered, places them by the score's measure positions, and adds labels and icons from
 * the first measure table. The page version reuses it by lending the score a scaled copy of the
 * page layout's table for the length of the call. That swap has to stay inside a held score update
 * and be undone before the copy is freed.
 */
#include "engraving/page_items/measure_number_bar.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/page_items/image_cache.h"
#include "engraving/drawing/mirror.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/resolution.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/colors/colors.h"
#include "graphics/drawing/pen.h"
#include "graphics/drawing/shapes.h"
#include "graphics/drawing/text_runs.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "pictures/picture_recorder.h"
#include "score/score_handles.h"
#include "score/score_record.h"
#include "score/score_resolution.h"
#include "score/structure/score_maintenance.h"
#include "score/time/measure_table.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int32_t kBlack = 33;  // the classic colour constant
constexpr int16_t kBarHeight = 19;
// Off leaves the frames and numbers but drops the icons and tick marks inside the bar.
bool gMarkers = true;
const RGBColor kWhiteRGB{0xFFFF, 0xFFFF, 0xFFFF};

// A null clip means no limit, so everything meets it.
bool Meets(const Rect& a, const Rect* clip) {
  Rect out;
  return !clip || SectRect(&a, clip, &out);
}

// Positions are computed in 32 bits and can leave the 16-bit drawing plane in a long score, so
// they are held to its range instead of wrapping.
void TextAt(const char* text, int32_t x, int32_t y) {
  MoveTo(SaturateToPlaneInt16(x), SaturateToPlaneInt16(y));
  DrawText(text, 0, static_cast<int32_t>(std::strlen(text)));
}

}  // namespace

void FormatMeasureBarLabel(int32_t m, int32_t n, char* text, int32_t size) {
  // For m = 4: a displayed number of 5 gives "5", 3 gives "3 (5)", and 0 or less gives "(5)".
  const int32_t i = m + 1;
  if (n == i) std::snprintf(text, static_cast<size_t>(size), "%d", i);
  else if (n >= 1) std::snprintf(text, static_cast<size_t>(size), "%d (%d)", n, i);
  else std::snprintf(text, static_cast<size_t>(size), "(%d)", i);
}

void GetMeasureNumberBarCornerRect(DocumentRecord* document, Rect* out) {
  if (!out) return;
  *out = Rect{};
  if (!document || IsDocumentInViewMode1(document)) return;
  const Rect& v = document->viewRect;
  *out = Rect{v.top, v.left, static_cast<int16_t>(v.top + 18), static_cast<int16_t>(v.left + 12)};
}

void SetMeasureNumberBarMarkers(bool on) { gMarkers = on; }

void MeasureCountChanged() {}

int16_t DrawMeasureNumberBar(DocumentRecord* document, const Rect* bar, int32_t, int32_t startTick, int32_t endTick,
                             const Rect* clip, bool pageFlag, bool tickMarks) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  // The height is returned even when nothing is drawn, and is the same for page drawing, where it
  // is not scaled.
  if (!score || !bar) return kBarHeight;
  // Done before any table or position is read, since a refresh can replace them.
  RefreshDirtyScore(score, 7);
  if (!pageFlag) {
    Rect corner;
    GetMeasureNumberBarCornerRect(document, &corner);
    if (!EmptyRect(&corner) && Meets(corner, clip)) DrawIcon32(121, corner.left, corner.top);
  }
  // Tested after the corner, which has its own rectangle and may need drawing when the bar
  // doesn't.
  if (!Meets(*bar, clip)) return kBarHeight;
  if (pageFlag) SetScaledPenSize(72, 1, 1);
  else PenSize(1, 1);
  const TextStyle& style = TextStylePrefs().styles[9];
  TextFont(style.tsFont);
  TextFace(style.tsFace);
  TextSize(pageFlag ? ScaleToResolutionF(style.tsSize) : static_cast<float>(style.tsSize));
  RegionHandle savedClip = ClipToRect(bar);
  BackColorIndex(247);
  const int32_t d = pageFlag ? ScaleToResolution(2) : 2;
  // Shifts score positions so that the start time falls on the bar's left edge: with the edge at
  // 50 and the time at 400 it is -350.
  const int32_t offset = bar->left - GetTimeX(score, startTick);
  MeasureTableHandle base = (*score)->measureTables[0];
  const int32_t count = (*score)->measureCount;
  const int32_t first = FindMeasureAtTime(score, startTick), last = FindMeasureAtTime(score, endTick);
  // The x of the notes less their distance from the measure's start gives its left edge. Each cell
  // ends where the next begins, so no gaps appear.
  auto cellX = [&](int32_t m) { return GetMeasureNotesX(score, m) + offset - GetMeasureNotesStart(score, m); };
  for (int32_t m = std::max(first, 0); m <= last; ++m) {
    Rect cell{bar->top, SaturateToPlaneInt16(cellX(m)), static_cast<int16_t>(bar->bottom - 4),
              SaturateToPlaneInt16(cellX(m + 1))};
    if (cell.right <= cell.left || !Meets(cell, clip)) continue;
    // A range running past the last measure gets blank white cells. The bar's background colour is
    // then set again for the cells that follow.
    if (m >= count || m >= RecordCount(base)) {
      RGBBackColor(&kWhiteRGB);
      EraseRect(&cell);
      BackColorIndex(247);
      continue;
    }
    const MeasureEntry& e = (*base)[m];
    char label[32];
    FormatMeasureBarLabel(m, e.displayedNumber, label, sizeof label);
    // From here on the cell is the mirrored one, and the label and icons are placed from it.
    MirrorRect(&cell);
    DrawBevelFrame(&cell, true);
    const int32_t width = TextWidth(label, 0, static_cast<int32_t>(std::strlen(label)));
    const int32_t x = (cell.left + cell.right - width) / 2, y = cell.bottom - d;
    ForeColorIndex(246);
    // The label is drawn twice, the second time one unit up and left in the main colour, so the
    // first shows as an edge behind it.
    TextAt(label, x, y);
    // The first bound counts from 1 and the end is inclusive in that count: 3 and 5 highlight m =
    // 2 to 4, the third to fifth measures.
    const bool highlighted = m >= document->highlightFirstMeasure - 1 && m < document->highlightEndMeasure;
    if (highlighted) ForeColor(kBlack);
    else ForeColorIndex(273);
    TextAt(label, x - 1, y - 1);
    ForeColor(kBlack);
    if (!gMarkers) continue;
    int32_t iconX = cell.left + 3;
    if (e.changeMark) {
      DrawIcon32(844, SaturateToPlaneInt16(iconX), static_cast<int16_t>(cell.top + 2));
      // Makes room for the marked measure's icon, so both can show in one cell.
      iconX += 15;
    }
    if (m == (*score)->markedMeasure) {
      DrawIcon32(97, SaturateToPlaneInt16(iconX), static_cast<int16_t>(cell.top + 2));
      // Passes count from 0 and are shown from 1; a negative one shows no number.
      if ((*score)->markedPass >= 0) {
        char pass[16];
        std::snprintf(pass, sizeof pass, "%d", (*score)->markedPass + 1);
        ForeColorIndex(409);
        TextAt(pass, iconX + 9, cell.bottom - 3);
        ForeColor(kBlack);
      }
    }
    // These flags belong to the barline ending the previous measure, so their icons straddle this
    // cell's left edge. The first measure has none before it.
    if (m > 0) {
      const MeasureEntry& before = (*base)[m - 1];
      if (before.barFlagC) DrawIcon32(391, static_cast<int16_t>(cell.left - 8), static_cast<int16_t>(cell.top + 4));
      if (before.notCounted || before.numberWhenUncounted || before.numberHidden)
        DrawIcon32(390, static_cast<int16_t>(cell.left - 8), static_cast<int16_t>(cell.top + 8));
    }
    // Both icons share one place, so barFlagB hides barFlagA.
    if (e.barFlagB) DrawIcon32(387, static_cast<int16_t>(cell.right - 14), static_cast<int16_t>(cell.top + 2));
    else if (e.barFlagA) DrawIcon32(95, static_cast<int16_t>(cell.right - 14), static_cast<int16_t>(cell.top + 2));
    if (e.multiRest) DrawIcon32(83, static_cast<int16_t>(cell.right - 22), static_cast<int16_t>(cell.top + 2));
    if (tickMarks) {
      // Just below the cell, in the 4 units left free at the bottom of the bar, where the notes
      // begin and where the trailing space starts.
      DrawIcon32(87, SaturateToPlaneInt16(cell.left + e.notesOffset - 3), static_cast<int16_t>(cell.bottom + 1));
      DrawIcon32(87, SaturateToPlaneInt16(cell.right - 3 - e.trailingSpace), static_cast<int16_t>(cell.bottom + 1));
    }
  }
  RGBBackColor(&kWhiteRGB);
  RestoreClip(savedClip);
  PenNormal();
  return kBarHeight;
}

void DrawSystemMeasureNumberBar(DocumentRecord* document, const PageSettingsRecord* settings,
                                const PageSystemRecord* s, const PageRecord* page) {
  ScoreHandle score = document ? document->currentScore : nullptr;
  if (!score || !settings || !s || !page || !settings->measureNumberBar) return;
  MeasureTableHandle laidOut = (*score)->measureTables[3];
  const int32_t mode = (*score)->scoreViewMode;
  // The mode is used as an index into measureTables below, so other values stop here.
  if (!laidOut || mode < 0 || mode > 3) return;
  const int32_t count = RecordCount(laidOut);
  MeasureTableHandle drawn = NewRecordHandle<MeasureEntry>(count, MakeTag("T110"));
  if (!drawn) return;
  const float f = GetPageViewFactor(document);
  auto scaled = [f](int32_t v) { return static_cast<int32_t>(std::lround(v * static_cast<double>(f))); };
  for (int32_t m = 0; m < count; ++m) {
    MeasureEntry e = (*laidOut)[m];
    // The end is scaled, not the width, so neighbours still meet after rounding. At 0.5, a measure
    // from 3 to 6 becomes 2 to 3 and the next starts at 3. It must be computed before xStart is
    // overwritten.
    const int32_t end = scaled(e.xStart + e.totalWidth);
    e.xStart = scaled(e.xStart);
    e.notesOffset = scaled(e.notesOffset);
    e.trailingSpace = scaled(e.trailingSpace);
    e.totalWidth = end - e.xStart;
    e.noteAreaWidth = std::max(0, e.totalWidth - e.notesOffset - e.trailingSpace);
    (*drawn)[m] = e;
  }
  // The end measure of the last system may lie just past the table; its time is then asked of the
  // score.
  auto tickOf = [&](int32_t m) {
    return m < count ? static_cast<int32_t>((*laidOut)[m].startTick) : static_cast<int32_t>(GetMeasureStartTime(score, m));
  };
  const int32_t start = tickOf(s->firstMeasure), end = tickOf(s->endMeasure);
  const Rect bar{s->viewRect.top, s->viewRect.left, SaturateToPlaneInt16(s->viewRect.top + ScaleToResolution(20)),
                 s->viewRect.right};
  // Held for the call: a refresh would lay the pages out again under the
  // page being drawn, and copy over the table put in the slot.
  BeginScoreUpdate(score);
  MeasureTableHandle saved = (*score)->measureTables[mode];
  (*score)->measureTables[mode] = drawn;
  DrawMeasureNumberBar(document, &bar, 0, start, end, &page->printableWindow, true, false);
  (*score)->measureTables[mode] = saved;
  // The score's own table is back in its slot by now, so neither a later refresh nor the score
  // itself can meet the copy disposed of next.
  EndScoreUpdate(score);
  DisposeRecordHandle(drawn);
  // A mark for the screen only, left out while a picture is being recorded.
  if (document->screenMarks && !IsRecordingPict())
    DrawIconAtOwnSize(121, static_cast<int16_t>(s->viewRect.left - 12), bar.top);
}
