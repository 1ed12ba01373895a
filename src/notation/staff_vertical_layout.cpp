/*
 * Keeps a staff's heights and offsets in 72 dpi, output and layout units, works out defaults by
 * staff kind, and places a staff and its name for drawing. The setters go through Store, which
 * derives the other copies from the 72 dpi value. InitStaffVerticalLayout sets the body and top
 * margin first, because the band defaults can depend on the reference line or the tablature's top,
 * and grows the body last, once the band offsets are known. LocateStaffInView replaces the staff's
 * frame and output offsets in page view, so drawing after it uses the page's position.
 */
#include "notation/staff_vertical_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/resolution.h"
#include "engraving/drawing/styled_text_rect.h"
#include "foundation/saturate.h"
#include "graphics/fonts/fonts.h"
#include "graphics/geometry.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"
#include "engraving/drawing/mirror.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "engraving/layout/view_modes.h"
#include "graphics/drawing/shapes.h"
#include "notation/tablature/tablature_record.h"
#include "text/staff_texts/text_bands.h"
#include "score/native/score_format.h"
#include "score/structure/score_maintenance.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "text/staff_texts/text_bands.h"

namespace {

// One value in its three forms, from an output-resolution value.
void Store(StaffHandle staff, int32_t value, int16_t* at72, int16_t* out, int16_t* layout) {
  // A negative value is stored as 0. The other two copies are scaled from this 72 dpi figure, not
  // from value, so the output copy can differ from what the caller passed by the rounding of that
  // trip.
  const int32_t stored = ScaleFromResolution(std::max(value, 0));
  *at72 = SaturateToInt16(stored);
  if (layout) *layout = SaturateToInt16(ScaleToScoreResolution((*staff)->score, stored));
  if (out) *out = SaturateToInt16(ScaleToResolution(stored));
  MarkScoreDirty((*staff)->score, kDirtyPages);
}

// Output units for n staff spaces, cut toward zero: 2 spaces of 7.6 give 15.
int32_t Spacings(StaffHandle staff, double n) {
  return static_cast<int32_t>(std::trunc(n * (*staff)->lineSpacingOut));
}

// Output resolution.
int32_t TablatureHeight(StaffHandle staff) {
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  if (!tab) return 0;
  if (tab->handlers.TabGetBodyHeight) return tab->handlers.TabGetBodyHeight(staff, 1);
  return ScaleToResolution(GetTablatureBodyHeight(GetStaffTablature(staff)));
}

// Each band that is on reserves four of its text lines.
int32_t BandsHeight(StaffHandle staff) {
  const StaffTextBands& b = (*staff)->textBands;
  int32_t h = 0;
  if (b.lyricsBandOn) h += ScaleToResolution(4 * b.lyricsBand.lineHeight);
  if (b.chordBandOn) h += ScaleToResolution(4 * b.chordBand.lineHeight);
  return h;
}

// Runs fn with the output resolution of the staff's score.
template <class Fn>
void AtScoreResolution(StaffHandle staff, Fn fn) {
  // The scaling calls read one current resolution, so it is saved here and put back after fn.
  const int16_t saved = GetResolution();
  SetResolutionFromScore((*staff)->score);
  fn();
  SetResolution(saved);
}

// A value measured at the current output resolution, at the score's: the
// band setters store from there (a page view's smaller score resolution
// would otherwise take a default measured at 72 dpi as much larger).
int32_t AtScoreResolutionValue(StaffHandle staff, int32_t value) {
  // With the output at 144 dpi and the score at 72, a value of 40 becomes 20 points and comes back
  // as 20.
  const int32_t at72 = ScaleFromResolution(value);
  int32_t out = value;
  AtScoreResolution(staff, [&] { out = ScaleToResolution(at72); });
  return out;
}

}  // namespace

void SetStaffBodyHeight(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  StaffGeometry& g = (*staff)->geometry;
  Store(staff, value, &g.bodyHeight, &g.bodyHeightOut, &g.layoutBodyHeight);
}

void SetStaffTopMargin(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  StaffGeometry& g = (*staff)->geometry;
  Store(staff, value, &g.refLineDistance, &g.refLineDistanceOut, &g.layoutRefLineDistance);
}

void SetStaffBottomSpace(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  StaffGeometry& g = (*staff)->geometry;
  Store(staff, value, &g.spaceBelow, &g.spaceBelowOut, &g.layoutSpaceBelow);
}

void SetTablatureTopOffset(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  if (!tab) return;
  Store(staff, value, &tab->topOffset, &tab->topOffsetOut, &tab->topOffsetLayout);
}

void SetLyricsBandTop(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  // Store scales with the score's resolution here, so value must already be in that resolution;
  // the reset functions convert theirs with AtScoreResolutionValue first.
  AtScoreResolution(staff, [&] {
    StaffGeometry& g = (*staff)->geometry;
    Store(staff, value, &g.lyricsBandOffset, &g.lyricsBandOffsetOut, &g.layoutLyricsBandOffset);
  });
}

void SetChordBandTop(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  AtScoreResolution(staff, [&] {
    StaffGeometry& g = (*staff)->geometry;
    Store(staff, value, &g.chordBandOffset, &g.chordBandOffsetOut, &g.layoutChordBandOffset);
  });
  UpdateChordBand(staff);
}

void ResetLyricsBandTop(StaffHandle staff) {
  if (!staff || !*staff) return;
  const uint32_t kind = (*staff)->kind;
  int32_t top;
  // The lyrics start at the frame's top for these two kinds, three spaces below the tablature when
  // there is one, and otherwise two spaces below the reference line.
  if (kind == kLyricsLineStaff || kind == kAudioTrackStaff) top = 0;
  else if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
    top = TablatureHeight(staff) + tab->topOffsetOut + Spacings(staff, 3);
  else top = (*staff)->geometry.refLineDistanceOut + Spacings(staff, 2);
  SetLyricsBandTop(staff, AtScoreResolutionValue(staff, top));
}

void ResetChordBandTop(StaffHandle staff) {
  if (!staff || !*staff) return;
  TablatureRecord* tab = TablatureOf(GetStaffTablature(staff));
  int32_t top;
  // On a staff of the tablature kind the chords go directly below its body. Elsewhere they go six
  // spaces and 4 points above the reference line, but no nearer the frame's top than 4 points: at
  // 72 dpi with spaces of 10 and a distance of 50, 50 - 60 - 4 is raised to 4.
  if ((*staff)->kind == kTablatureStaff && tab) top = TablatureHeight(staff) + tab->topOffsetOut;
  else top = std::max((*staff)->geometry.refLineDistanceOut - Spacings(staff, 6) - ScaleToResolution(4), ScaleToResolution(4));
  SetChordBandTop(staff, AtScoreResolutionValue(staff, top));
}

void InitChordBandPosition(StaffHandle staff) {
  if (!staff || !*staff) return;
  (*staff)->textBands.chordBandOn = 1;
  ResetChordBandTop(staff);
}

// Works in output units. A tablature attached to a four-line or default kind adds its height,
// while a staff of the tablature kind returns the tablature's height alone, without the bands.
int32_t GetDefaultStaffBodyHeight(StaffHandle staff) {
  if (!staff || !*staff) return 0;
  const int32_t bands = BandsHeight(staff);
  const bool tab = GetStaffTablature(staff) != nullptr;
  switch ((*staff)->kind) {
    case kDrumStaff: return Spacings(staff, 2) + bands + ScaleToResolution(2);
    case kLyricsLineStaff: return ScaleToResolution(24) + bands;
    case kTablatureStaff: return TablatureHeight(staff);
    case kFourLineStaff: return Spacings(staff, 8) + bands + (tab ? TablatureHeight(staff) : 0);
    case kAudioTrackStaff: return ScaleToResolution(64) + bands;
    default: return Spacings(staff, 12) + bands + (tab ? TablatureHeight(staff) : 0);
  }
}

void InitStaffVerticalLayout(StaffHandle staff) {
  if (!staff || !*staff) return;
  const int32_t body = GetDefaultStaffBodyHeight(staff);
  const int32_t stored = ScaleToResolution((*staff)->geometry.bodyHeight);
  int32_t distance;
  switch ((*staff)->kind) {
    case kDrumStaff: distance = Spacings(staff, 2); break;
    case kLyricsLineStaff:
    case kAudioTrackStaff: distance = 16; break;
    case kTempoStaff: distance = 0; break;
    case kFourLineStaff: distance = Spacings(staff, 8); break;
    default: distance = Spacings(staff, 10) - ScaleToResolution(11); break;
  }
  // A larger height already stored is kept, and half of the excess goes above the reference line:
  // with a default of 80 and a stored 100, the distance grows by 10 and the body stays 100.
  if (stored > body) distance += (stored - body) / 2;
  SetStaffBodyHeight(staff, std::max(body, stored));
  SetStaffTopMargin(staff, distance);
  if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff))) {
    if ((*staff)->kind == kTablatureStaff) SetTablatureTopOffset(staff, distance + ScaleToResolution(16));
    else SetTablatureTopOffset(staff, static_cast<int32_t>(body + tab->staffGap));
  }
  // Both resets read the reference distance and tablature offset stored above, and the final
  // update reads the band offsets they store, so this order matters.
  ResetChordBandTop(staff);
  ResetLyricsBandTop(staff);
  UpdateStaffBodyHeight(staff);
}

int16_t UpdateStaffBodyHeight(StaffHandle staff) {
  if (!staff || !*staff) return 0;
  Handle tablature = GetStaffTablature(staff);
  TablatureRecord* tab = TablatureOf(tablature);
  // The callback runs before the tablature's height is read, so that height reflects the updated
  // metrics. The record is looked up again afterwards rather than keeping the earlier pointer.
  if (tab && tab->handlers.TabUpdateMetrics) tab->handlers.TabUpdateMetrics(staff);
  tab = TablatureOf(tablature);
  const StaffRecord& s = **staff;
  const int32_t tabNeeds = tab ? GetTablatureBodyHeight(tablature) + tab->topOffset : 0;
  int32_t needed;  // 72 dpi
  switch (s.kind) {
    // The grid is two spaces high: two more above it and below it, as a
    // five-line staff keeps about its own height around its lines.
    case kDrumStaff: needed = s.staffSize / 2 + 2; break;
    case kLyricsLineStaff: needed = 24; break;
    case kTempoStaff: needed = 32; break;
    case kTablatureStaff: needed = tabNeeds; break;
    case kAudioTrackStaff: needed = 2; break;
    default: needed = std::max<int32_t>(s.staffSize + 4, tabNeeds); break;
  }
  const StaffTextBands& b = s.textBands;
  const StaffGeometry& g = s.geometry;
  // The needs overlap instead of adding up: each reaches from the frame's top down to its own
  // bottom, and the lowest bottom wins. A lyrics offset of 70 with a 12-point line needs 82, so a
  // body of 60 grows to 82.
  if (b.lyricsBandOn) needed = std::max<int32_t>(needed, g.lyricsBandOffset + b.lyricsBand.lineHeight);
  if (b.chordBandOn)
    needed = std::max<int32_t>(needed, b.chordBand.lineHeight * std::max<int16_t>(b.chordBand.lineCount, 1) + g.chordBandOffset);
  if (g.measureNumberSetting != 0) needed = std::max<int32_t>(needed, g.measureNumberDy + g.measureNumberSize);
  if (needed <= g.bodyHeight) return 0;
  StaffGeometry& w = (*staff)->geometry;
  w.bodyHeight = SaturateToInt16(needed);
  w.bodyHeightOut = SaturateToInt16(ScaleToResolution(needed));
  return 1;
}

void SetStaffFrame(StaffHandle staff, const Rect* frame) {
  if (!staff || !*staff || !frame) return;
  (*staff)->frame = *frame;
  UpdateStaffBodyHeight(staff);
}

// The bare height in layout units, without bands or an attached tablature: the default kind gives
// 6 spaces here and 12 in GetDefaultStaffBodyHeight.
int32_t GetStaffNaturalHeightLayout(StaffHandle staff) {
  if (!staff || !*staff) return 0;
  ScoreHandle score = (*staff)->score;
  const float spacing = (*staff)->geometry.layoutLineSpacing;
  auto spacings = [&](double n) { return static_cast<int32_t>(std::trunc(n * spacing)); };
  switch ((*staff)->kind) {
    case kDrumStaff: return ScaleToScoreResolution(score, 2) + spacings(2);
    case kLyricsLineStaff: return ScaleToScoreResolution(score, 24);
    case kTablatureStaff: return ScaleToScoreResolution(score, GetTablatureBodyHeight(GetStaffTablature(staff)));
    case kFourLineStaff: return spacings(5);
    case kAudioTrackStaff: return ScaleToScoreResolution(score, 64);
    default: return spacings(6);
  }
}

// In page view, out and the clip are set after the last check that can fail, so callers must not
// use out when the answer is 0.
int16_t LocateStaffInView(StaffHandle staff, int32_t measure, bool clip, int32_t* out) {
  if (!staff || !*staff || !(*staff)->score || !*(*staff)->score) return 0;
  ScoreHandle score = (*staff)->score;
  if (IsScorePageView(score)) {
    DocumentRecord* document = (*score)->document;
    RefreshDirtyScore(score, kDirtyContent | kDirtyPages);
    PageHit hit{};
    // The measure's start in the base table, whose ticks the pages are found by.
    MeasureTableHandle base = (*score)->measureTables[0];
    // The table and the score may hold different numbers of measures, so the smaller count bounds
    // the index, and a measure out of range is moved to the nearest valid one.
    const int32_t n = std::min<int32_t>(RecordCount(base), (*score)->measureCount);
    if (n <= 0) return 0;
    const int32_t tick = static_cast<int32_t>((*base)[std::clamp(measure, 0, n - 1)].startTick);
    if (!FindPageSystemOfStaff(document, (*staff)->index, tick, false, &hit)) return 0;
    PageRecord* page = GetScorePage(score, hit.page);
    PageSystemRecord* system = page ? GetPageBlock(page, hit.block) : nullptr;
    if (!system || EmptyRect(&system->viewRect) || EmptyRect(&page->paperWindow)) return 0;
    PageSystemStaffEntry* entry = nullptr;
    for (int32_t k = 0; k < CountSystemStaves(system); ++k)
      if (GetSystemStaff(system, k)->staffIndex == (*staff)->index) entry = GetSystemStaff(system, k);
    if (!entry) return 0;
    SetMirrorAxisForPage(score, &page->paperWindow);
    // Measure x at the page view's scale from the system's left.
    MeasureTableHandle table = (*score)->measureTables[3];
    const int32_t first = system->firstMeasure;
    const double start = table && first < RecordCount(table) ? (*table)[first].xStart : 0;
    // The offset turns a scaled measure x into a view x: with the system's left at 50, its first
    // measure at 1000 and a factor of 0.5, out is -450, and that measure lands at 500 - 450 = 50.
    if (out) *out = static_cast<int32_t>(std::lround(system->viewRect.left - start * GetPageViewFactor(document)));
    if (clip) ClipRect(&system->viewRect);
    (*staff)->frame = entry->viewRect;
    (*staff)->geometry.refLineDistanceOut = SaturateToInt16(ScaleToResolution(entry->topLineOffset));
    // The tablature's top offset, with its 'T' change over the system, from the entry.
    if (TablatureRecord* tab = TablatureOf(GetStaffTablature(staff)))
      tab->topOffsetOut = SaturateToInt16(ScaleToResolution(entry->tablatureHeight));
    return 1;
  }
  // The player's score area starts at the window's top (offset 0).
  if (out) *out = (*staff)->frame.left + (*score)->headerWidth;
  if (clip) {
    Rect view{};
    GetScoreViewOrigin((*score)->document, 0, &view);
    ClipRect(&view);
  }
  return 1;
}

// ---- The staff's name in the scrolling view ----

void DrawStaffName(StaffHandle staff, const Rect* clip, bool firstSystem, int16_t x, int16_t rightX) {
  if (!staff || !*staff || !(*staff)->score) return;
  ScoreHandle score = (*staff)->score;
  // The name, style and alignment are the group leader's.
  StaffHandle leader = GetScoreStaff(score, GetStaffGroupLeader(score, (*staff)->index));
  if (!leader) leader = staff;
  const StaffRecord& l = **leader;
  // A missing short name falls back on the full one, in the full name's style.
  const bool full = firstSystem || !l.shortName[0];
  const char* name = full ? l.name : l.shortName;
  const int32_t length = static_cast<int32_t>(strnlen(name, sizeof l.name));
  if (length == 0) return;
  const TextStyle style = full ? l.nameStyle : l.shortNameStyle;
  const StaffRecord& s = **staff;
  Rect r{};
  if (firstSystem) {
    int16_t width = 0;
    MeasureStyledText(name, length, &style, &width, nullptr, 0);
    const int32_t end = rightX - ScaleToResolution(GetStaffGroupBracketWidth(score, nullptr, s.index, s.index));
    // The name starts its width plus 6 points before its end, but at least 3 points right of x. At
    // 72 dpi with x 0, rightX 100, no bracket and a width of 40, it runs from 54 to 100.
    int32_t start = std::max(end - width - ScaleToResolution(6), x + ScaleToResolution(3));
    // When the brackets leave no room right of x, the name takes the 64 points before its end and
    // may pass x.
    if (start > end) start = end - ScaleToResolution(64);
    FontMetricsF m{};
    {
      ScopedPort saved;
      UseSharedOffscreenPort();
      SetTextFontSizeStyle(style.tsFont, static_cast<uint8_t>(style.tsFace & 0x7F),
                           static_cast<float>(ScaleToResolution(style.tsSize == 0 ? 12 : style.tsSize)));
      GetFontMetrics(GetCurrentTextFont(), GetCurrentTextSize(), &m);
    }
    // Half the staff's height is taken off the reference line's y: at 100 with 4 spaces of 10, the
    // middle is 80. The font's ascent above and descent below it then give the text's rectangle.
    const double middle = s.frame.top + s.geometry.refLineDistanceOut -
                          std::max<int16_t>(s.geometry.heightInSpaces, 0) * s.lineSpacingOut / 2;
    r = Rect{SaturateToInt16(std::lround(middle - m.ascent)), SaturateToInt16(start),
             SaturateToInt16(std::lround(middle + m.descent)), SaturateToInt16(end)};
  } else {
    r = Rect{s.frame.top, SaturateToInt16(x + ScaleToResolution(2)),
             SaturateToInt16(s.frame.top + s.geometry.bodyHeightOut),
             SaturateToInt16(static_cast<int64_t>((*score)->headerWidth) + s.frame.left)};
  }
  // This rectangle just narrows the clip; the text is still laid out in r, so a partial redraw
  // puts the letters where a full one would.
  Rect shown = r;
  if (clip && !SectRect(&r, clip, &shown)) return;
  shown.bottom = std::min<int16_t>(shown.bottom, SaturateToInt16(s.frame.top + s.geometry.bodyHeightOut));
  if (EmptyRect(&shown)) return;
  RegionHandle savedClip = NewRgn();
  if (savedClip) GetClip(savedClip);
  ClipRect(&shown);
  DrawStyledTextInRect(name, length, &r, l.nameJustification, &style, 0, false, false);
  if (savedClip) {
    SetClip(savedClip);
    DisposeRgn(savedClip);
  }
}
