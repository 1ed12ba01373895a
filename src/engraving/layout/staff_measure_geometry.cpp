/*
 * Converts between ticks, measures, base-table x, layout y and window coordinates. Horizontal
 * queries read the base measure table (mode 0), and the page-like views carry that x part by part
 * into their own table. Vertical conversions read frames that must be placed first:
 * ComputeScoreLayoutMetrics stacks the staves at the layout resolution, PlaceStaffFramesFrom in
 * the scrolling window. While a page is drawn, a factor and a tick callback in file-level
 * variables override the window x. Some page conversions borrow the staff's frame or the score's
 * view mode for one call and then put it back.
 */
#include "engraving/layout/staff_measure_geometry.h"

#include "engraving/layout/engrave_spacing.h"

#include <algorithm>
#include <cmath>

#include "engraving/drawing/drawing_helpers.h"
#include "engraving/drawing/mirror.h"
#include "engraving/layout/page_layout.h"
#include "engraving/music_font/music_font.h"
#include "engraving/resolution.h"
#include "engraving/drawing/staff_group_drawing.h"
#include "engraving/layout/view_modes.h"
#include "foundation/saturate.h"
#include "graphics/graphics_port.h"
#include "score/time/measure_table.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"
#include "score/document_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "score/links/symbol_geometry.h"
#include "score/structure/view_positions.h"

namespace {

// Saturates, so positions summed in 64 bits stop at the int32 limits instead of wrapping.
int32_t To32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// A borrowed view: entries points into the handle's storage, so it must not be kept across
// anything that may rebuild the table. With count 0 there is nothing to read and entries may be
// null.
struct Table {
  const MeasureEntry* entries = nullptr;
  int32_t count = 0;
};

// Takes the smaller of the stored record count and the score's measure count, so a table that is
// longer or shorter than the score is not read past either: 12 records for 10 measures give 10.
// Does not refresh anything.
Table TableOf(ScoreHandle score, int32_t mode) {
  Table t;
  if (!score || !*score || mode < 0 || mode > 3) return t;
  MeasureTableHandle handle = (*score)->measureTables[mode];
  if (!handle || !*handle) return t;
  const int32_t stored = RecordCount(handle);
  const int32_t count = (*score)->measureCount;
  t.entries = *handle;
  t.count = std::max(0, std::min(stored, count));
  return t;
}

// The refresh comes before the pointer is taken, so the view shows the table as the refresh leaves
// it.
Table BaseTable(ScoreHandle score, uint16_t refresh) {
  if (score && *score) RefreshDirtyScore(score, refresh);
  return TableOf(score, 0);
}

// Ten points for 10080 ticks, rounded to whole points before scaling: 40320 ticks give 40 points,
// 500 ticks give 0.
int32_t DurationWidth(ScoreHandle score, int32_t ticks) {
  return ScaleToScoreResolution(score, MulDivRound(ticks, 10, 10080));
}

// Measures past the table repeat the last one: as wide as its fixed width
// plus the width of its duration, the notes 16 points after the start (never
// past the measure's end). The same definition serves every query here, so
// conversions past the end agree with each other.
struct VirtualMeasure {
  int32_t firstX;  // x start of the first virtual measure
  int32_t width;
  int32_t notesOffset;
};

// Needs at least one entry; the callers return early on an empty table. At 72 dpi a fixed width of
// 16 and a duration of 40320 ticks make a width of 16 + 40 = 56. The width is at least 1 because
// FindMeasureAtX divides by it.
VirtualMeasure VirtualOf(ScoreHandle score, const Table& t) {
  const MeasureEntry& last = t.entries[t.count - 1];
  VirtualMeasure v;
  v.firstX = To32(static_cast<int64_t>(last.xStart) + last.totalWidth);
  const int32_t fixed = GetMeasureFixedWidth(score, t.count - 1);
  v.width = std::max(1, fixed + DurationWidth(score, GetTimeSignatureDuration(&last.timeSig)));
  v.notesOffset = std::min(ScaleToScoreResolution(score, 16), fixed > 0 ? fixed : 1);
  return v;
}

// The measure holding the tick: the last one starting at or before it, then
// virtual measures of the last one's duration.
int32_t MeasureOfTick(const Table& t, int32_t tick) {
  // The search starts at entry 1 with 0 as the fallback, so a tick before the first measure
  // belongs to measure 0.
  int32_t low = 1, high = t.count - 1, found = 0;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    if (static_cast<int64_t>(t.entries[middle].startTick) <= tick) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  // Only the last entry can be left behind by the tick; for the others the next start bounds it.
  if (found < t.count - 1) return found;
  const MeasureEntry& last = t.entries[found];
  const int64_t duration = GetTimeSignatureDuration(&last.timeSig);
  // With 10 measures, the last starting at 362880 and lasting 40320, tick 443520 is 40320 past the
  // end and falls in measure 10 + 1 = 11. A duration of zero or less stays on the last entry,
  // which also avoids dividing by it.
  const int64_t past = static_cast<int64_t>(tick) - last.startTick - duration;
  if (duration <= 0 || past < 0) return found;
  return To32(t.count + past / duration);
}

// The counterpart of MeasureOfTick: measure t.count starts one duration after the last entry's
// start. Negative measures give the first start.
int64_t StartOfMeasure(const Table& t, int32_t m) {
  if (m < t.count) return t.entries[std::max(m, 0)].startTick;
  const MeasureEntry& last = t.entries[t.count - 1];
  return last.startTick + static_cast<int64_t>(m - t.count + 1) * GetTimeSignatureDuration(&last.timeSig);
}

// Note scales are in thousandths, 1000 being natural width. Zero, negative, huge and NaN values
// fall back to 1000, so the division in GetTimeOfX cannot be by zero.
double UsableScale(float scale) { return scale > 0.0f && scale < 1.0e6f ? scale : 1000.0; }

// The last entry whose x start is at or below x (0 before the first).
int32_t EntryAtX(const Table& t, int32_t x) {
  // Halving relies on the x starts not decreasing; among entries with equal starts the last one
  // wins.
  int32_t low = 1, high = t.count - 1, found = 0;
  while (low <= high) {
    const int32_t middle = low + (high - low) / 2;
    if (t.entries[middle].xStart <= x) {
      found = middle;
      low = middle + 1;
    } else {
      high = middle - 1;
    }
  }
  return found;
}

// The five parts of a measure, left to right.
void SegmentsOf(const MeasureEntry& e, int32_t bounds[6]) {
  // Each bound is at least the one before it, so negative or inconsistent widths collapse to empty
  // parts. Jump mark 0, change 10, notes offset 26, note area 100 and total 130 give 0, 0, 10, 26,
  // 126, 130.
  const int32_t lead = std::max(0, e.jumpMarkWidth);
  const int32_t change = std::max(lead, lead + e.changeWidth);
  const int32_t notes = std::max(change, e.notesOffset);
  const int32_t area = std::max(notes, notes + e.noteAreaWidth);
  const int32_t total = std::max(area, e.totalWidth);
  const int32_t b[6] = {0, lead, change, notes, area, total};
  std::copy(b, b + 6, bounds);
}

// Finds the measure in one table, stretches the offset linearly within its part, and adds the
// result to the same measure's start in the other table. If either table is empty, x comes back
// unchanged.
int32_t MapBetweenTables(const Table& from, const Table& to, int32_t x) {
  if (from.count <= 0 || to.count <= 0) return x;
  int32_t m = EntryAtX(from, x);
  int64_t offset = static_cast<int64_t>(x) - from.entries[m].xStart;
  int64_t whole = 0;
  const int32_t count = std::min(from.count, to.count);
  // A measure that the target table lacks is measured from the last one both tables have, and the
  // step below turns the excess into repeats of that measure.
  if (m >= count) {
    m = count - 1;
    offset = static_cast<int64_t>(x) - from.entries[m].xStart;
  }
  const MeasureEntry& f = from.entries[m];
  const MeasureEntry& g = to.entries[m];
  // Past the last shared measure, that measure repeats. With a width of 100 and an offset of 250,
  // past is 150, so whole becomes 2 and the offset 50: two target widths plus the mapped position
  // of 50.
  if (m == count - 1 && f.totalWidth > 0 && offset >= f.totalWidth) {
    const int64_t past = offset - f.totalWidth;
    whole = past / f.totalWidth + 1;
    offset = past % f.totalWidth;
  }
  // Left of the first measure there is no part to stretch, so the distance is kept as it is.
  if (offset < 0) return To32(g.xStart + offset);
  int32_t a[6], b[6];
  SegmentsOf(f, a);
  SegmentsOf(g, b);
  // The value for an offset beyond the last bound: the excess is carried over unscaled. The loop
  // replaces it when a part holds the offset.
  int64_t mapped = b[5] + (offset - a[5]);
  for (int32_t s = 0; s < 5; ++s) {
    if (offset < a[s + 1]) {
      const int32_t span = a[s + 1] - a[s];
      // If the note area runs from 26 to 126 here and from 26 to 76 in the target, offset 76
      // becomes 26 + 50 * 50 / 100 = 51.
      mapped = b[s] + (span > 0 ? MulDivRound(To32(offset - a[s]), b[s + 1] - b[s], span) : 0);
      break;
    }
  }
  return To32(g.xStart + whole * g.totalWidth + mapped);
}

// In the other views the base-table x serves the window directly.
bool MapsBetweenTables(ScoreHandle score) { return IsScoreInViewMode1(score) || IsScorePageView(score); }

// While a page is drawn (above 0), its systems stand at the page table's x
// times this factor; the window conversions follow them.
float gPageDrawingXFactor = 0;

// While a page's system is drawn: where its notes stand at a tick (NaN
// outside the system).
double (*gPageXOfTime)(int32_t tick) = nullptr;

// The last tick of the measure whose base x is not right of x, found by
// halving: engraved spacing has no closed inverse.
int32_t BaseTickAtX(ScoreHandle score, int32_t x) {
  const Table t = TableOf(score, 0);
  if (t.count <= 0) return 0;
  const int32_t m = std::clamp(EntryAtX(t, x), 0, t.count - 1);
  int64_t lo = t.entries[m].startTick;
  // The range ends one tick before the next measure. The last measure has no next start, so 4 *
  // 40320 ticks bound the search there.
  int64_t hi = m + 1 < t.count ? t.entries[m + 1].startTick - 1 : lo + 4 * 40320;
  // An x in the measure's header lies left of its first note position and gives the measure's
  // start tick.
  if (GetXOfTime(score, To32(lo)) > x) return To32(lo);
  while (lo < hi) {
    // The midpoint rounds up because lo may be set to it: with lo 5 and hi 6, rounding down would
    // give 5 again and the loop would not end. The search relies on x not decreasing with the
    // tick.
    const int64_t mid = lo + (hi - lo + 1) / 2;
    if (GetXOfTime(score, To32(mid)) <= x) lo = mid;
    else hi = mid - 1;
  }
  return To32(lo);
}

// The window x of a base x inside the system being drawn on a page, placed
// as its notes are; false outside it.
bool PagePlacedX(ScoreHandle score, int32_t x, double* out) {
  // On false, *out is left alone; callers store the table-mapped x there first and simply keep it.
  if (!gPageXOfTime || gPageDrawingXFactor <= 0 || IsMirrorDrawing()) return false;
  const int32_t tick = BaseTickAtX(score, x);
  // The callback knows ticks only, so the remaining distance from the tick's base x to x is added
  // with the page factor.
  const double at = gPageXOfTime(tick);
  if (!std::isfinite(at)) return false;
  *out = at + (static_cast<double>(x) - GetXOfTime(score, tick)) * gPageDrawingXFactor;
  return true;
}

// A base-table x in the current view's (or the page's) units.
double BaseXToViewX(ScoreHandle score, int32_t x) {
  // A page being drawn takes its x from table 3 whatever the current view mode is.
  if (gPageDrawingXFactor > 0) return MapBetweenTables(TableOf(score, 0), TableOf(score, 3), x) * static_cast<double>(gPageDrawingXFactor);
  return MapBaseXToCurrentX(score, x);
}

}  // namespace

// Zero, negative, infinite and NaN factors are stored as 0, which turns the page override off.
void SetPageDrawingXFactor(float factor) { gPageDrawingXFactor = factor > 0 && std::isfinite(factor) ? factor : 0; }

// The callback stays in force until the next call, so whoever sets it must pass null when the
// system is done; otherwise later window conversions would still use it.
void SetPageSystemXOfTime(double (*xOfTime)(int32_t tick)) { gPageXOfTime = xOfTime; }

// Each procedure in this table may be missing; the callers here test for null before the call.
InstalledTable<StaffGeometryTablatureProcs>& StaffGeometryTablatureTable() {
  static InstalledTable<StaffGeometryTablatureProcs> table;
  return table;
}

// ---- Measure geometry in the base table ---------------------------------------

int16_t GetMeasureFixedWidth(ScoreHandle score, int32_t measure) {
  // Read without a refresh, since VirtualOf calls this while holding a reference into the same
  // table.
  const Table t = TableOf(score, 0);
  if (measure < 0 || measure >= t.count) return SaturateToInt16(ScaleToScoreResolution(score, 16));
  const MeasureEntry& e = t.entries[measure];
  // The part of the header that is there without a change: a notes offset of 40 with a change
  // width of 24 gives 16.
  return SaturateToInt16(static_cast<int64_t>(e.notesOffset) - e.changeWidth);
}

// Accepts x beyond the score: with 10 measures ending at 1000 and a virtual width of 56, x 1120
// gives 10 + 120 / 56 = 12. A negative x or an empty table gives 0.
int32_t FindMeasureAtX(ScoreHandle score, int32_t x) {
  const Table t = BaseTable(score, kDirtyContent);
  if (t.count <= 0 || x < 0) return 0;
  const MeasureEntry& last = t.entries[t.count - 1];
  const int64_t end = static_cast<int64_t>(last.xStart) + last.totalWidth;
  if (x >= end) {
    const VirtualMeasure v = VirtualOf(score, t);
    return To32(t.count + (x - end) / v.width);
  }
  return EntryAtX(t, x);
}

// A measure equal to the count gives the score's right end, so the difference between the lefts of
// m + 1 and m is a usable width for the last measure and the virtual ones too.
int32_t GetMeasureLeft(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  if (t.count <= 0) return 0;
  if (measure < 0) measure = 0;
  if (measure < t.count) return t.entries[measure].xStart;
  const VirtualMeasure v = VirtualOf(score, t);
  return To32(v.firstX + static_cast<int64_t>(measure - t.count) * v.width);
}

// Follows the same virtual measures as GetMeasureLeft, so past the end the two differ by the
// virtual notes offset.
int32_t GetBaseMeasureNotesX(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  if (t.count <= 0) return 0;
  if (measure < 0) measure = 0;
  if (measure < t.count) return To32(static_cast<int64_t>(t.entries[measure].xStart) + t.entries[measure].notesOffset);
  const VirtualMeasure v = VirtualOf(score, t);
  return To32(v.firstX + static_cast<int64_t>(measure - t.count) * v.width + v.notesOffset);
}

int16_t GetBaseMeasureNotesOffset(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  return measure >= 0 && measure < t.count ? SaturateToInt16(t.entries[measure].notesOffset) : 0;
}

// Past the end this repeats the last measure's note area, unlike the notes offset and change width
// queries, which give 0 there.
int16_t GetBaseMeasureNoteAreaWidth(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  if (measure < 0 || t.count <= 0) return 0;
  return SaturateToInt16(t.entries[std::min(measure, t.count - 1)].noteAreaWidth);
}

int16_t GetBaseMeasureChangeWidth(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  return measure >= 0 && measure < t.count ? SaturateToInt16(t.entries[measure].changeWidth) : 0;
}

// An index outside the table, a negative one included, gives the width of a virtual measure; an
// empty table gives 0.
int16_t GetBaseMeasureTotalWidth(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  if (t.count <= 0) return 0;
  if (measure >= 0 && measure < t.count) return SaturateToInt16(t.entries[measure].totalWidth);
  return SaturateToInt16(VirtualOf(score, t).width);
}

// The width given is the notes offset, from the measure's start to its notes, and not the total
// width. Outside the table it is 16 points.
int16_t GetMeasureWidthOrDefault(ScoreHandle score, int32_t measure) {
  const Table t = BaseTable(score, kDirtyContent);
  if (measure >= 0 && measure < t.count) return SaturateToInt16(t.entries[measure].notesOffset);
  return SaturateToInt16(ScaleToScoreResolution(score, 16));
}

// With engrave spacing on, a tick inside the measures stands at its engrave
// x within its measure's note area.
int32_t GetXOfTime(ScoreHandle score, int32_t tick) {
  // Timing is refreshed as well as content, because the start ticks decide which measure is found.
  const Table t = BaseTable(score, kDirtyContent | kDirtyTiming);
  if (t.count <= 0) return 0;
  const int32_t m = MeasureOfTick(t, tick);
  // Virtual measures are spaced at natural width, without note scale or engrave spacing.
  if (m >= t.count) {
    const VirtualMeasure v = VirtualOf(score, t);
    const int64_t d = static_cast<int64_t>(tick) - StartOfMeasure(t, m);
    return To32(v.firstX + static_cast<int64_t>(m - t.count) * v.width + v.notesOffset +
                DurationWidth(score, To32(std::max<int64_t>(d, 0))));
  }
  const MeasureEntry& e = t.entries[m];
  const int64_t d = static_cast<int64_t>(tick) - e.startTick;
  int64_t x0 = 0;
  // A tick before the first measure's start leaves x0 at 0, so its negative width counts left from
  // the score's origin and not from the notes.
  if (d >= 0) x0 = static_cast<int64_t>(e.xStart) + e.notesOffset;
  if (d >= 0 && IsEngraveSpacingOn(score, nullptr)) {
    const MeasureEntry entry = e;  // the positions may be computed on the way
    return To32(static_cast<int64_t>(entry.xStart) + entry.notesOffset +
                EngraveXOfTimeInMeasure(score, false, m, To32(d), entry.noteAreaWidth));
  }
  // At 72 dpi, 10080 ticks with a note scale of 1500 give 10 * 1.5 = 15 units.
  const double width = DurationWidth(score, To32(d)) * UsableScale(e.noteScale) / 1000.0;
  return To32(x0 + std::llround(width));
}

// Goes from x back to a tick through the measure found at x. Header positions snap to the start of
// the measure or to just before it; note positions are divided by the note scale.
int32_t GetTimeOfX(ScoreHandle score, int32_t x) {
  const Table t = BaseTable(score, kDirtyContent | kDirtyTiming);
  if (t.count <= 0) return 0;
  const int32_t m = std::max(0, FindMeasureAtX(score, x));
  int64_t t0, dx;
  double scale = 1000.0;
  if (m >= t.count) {
    t0 = StartOfMeasure(t, m);
    dx = static_cast<int64_t>(x) - GetBaseMeasureNotesX(score, m);
  } else {
    const MeasureEntry& e = t.entries[m];
    // The header is split in two: its first half gives the start tick minus 2, which lies before
    // this measure, and its second half reaches the dx < 0 test below and gives the start tick
    // itself.
    dx = static_cast<int64_t>(x) - e.xStart;
    // The first half of the header stands for the bar itself.
    if (dx < e.notesOffset / 2) return To32(static_cast<int64_t>(e.startTick) - 2);
    dx -= e.notesOffset;
    // The space after the note area gives the same tick as the area's last unit.
    if (e.noteAreaWidth > 0 && dx >= e.noteAreaWidth) dx = e.noteAreaWidth - 1;
    t0 = e.startTick;
    scale = UsableScale(e.noteScale);
  }
  if (dx < 0) return To32(t0);
  // Multiplying by 1008 before leaving the score's resolution keeps fractions of a point. At 72
  // dpi, 15 units give 15120 ticks, and a note scale of 1500 brings them back to 10080.
  const int32_t ticks = ScaleFromScoreResolution(score, MulDivRound(To32(dx), 10080, 10));
  return To32(t0 + std::llround(ticks * 1000.0 / scale));
}

// Reads the pitch of the symbol at a measure's start as a kind. Kind -3 goes back one measure.
// Kind -4 goes back two, or four when the measure before is -4 too: 7 becomes 5 or 3. That result
// is not allowed below 0.
int32_t StepBackOverSpecialMeasures(StaffHandle staff, int32_t measure) {
  if (!staff || !*staff || !(*staff)->score || measure < 1) return measure;
  ScoreHandle score = (*staff)->score;
  auto kindAt = [&](int32_t m) -> int32_t {
    // A negative measure or one without a symbol at its start counts as kind 0, so looking at
    // measure - 1 needs no check of its own.
    if (m < 0) return 0;
    const int32_t i = FindSymbolAtMeasureStart(score, staff, m);
    const StaffSymbol* s = GetStaffSymbol(staff, i);
    return s ? s->pitch : 0;
  };
  const int32_t kind = kindAt(measure);
  if (kind == -3) return measure - 1;
  if (kind == -4) {
    int32_t m = measure - 2;
    if (kindAt(measure - 1) == -4) m -= 2;
    return std::max(m, 0);
  }
  return measure;
}

// ---- Staff geometry at the layout resolution ----------------------------------

void ComputeStaffLayoutMetrics(ScoreHandle score, StaffHandle staff) {
  if (!staff || !*staff) return;
  // Declared before the port switch, so it is constructed while the caller's port is still
  // current.
  ScopedPort saved;
  UseSharedOffscreenPort();
  const int16_t size = SaturateToInt16(ScaleToScoreResolution(score, (*staff)->staffSize));
  SelectMusicFontNumber();
  TextSize(static_cast<float>(size));
  TextFace(0);
  // The width depends on the font, size and face, so these must be set before the glyph is
  // measured.
  const float glyph = MusicCharWidthF(207);
  StaffGeometry& g = (*staff)->geometry;
  // A glyph 20 wide gives (20 * 613 + 356) / 713, about 17.7. The result stays a float and is not
  // rounded.
  g.layoutHeadWidth = (glyph * 613.0f + 356.0f) / 713.0f;
  const int32_t k = (*staff)->kind == kFourLineStaff ? 8 : 6;
  const int16_t resolution = score && *score ? (*score)->resolutionH : 72;
  // 5184 is 72 * 72. A staff size of 24 at 72 dpi gives 72 * 24 * 6 / 5184 = 2; a four-line staff,
  // with 8 in place of 6, gets a third more.
  g.layoutLineSpacing = static_cast<float>(resolution) * (*staff)->staffSize * k / 5184.0f;
  g.layoutSize8 = static_cast<int16_t>(size / 8);
  g.layoutSize15 = static_cast<int16_t>(size / 15);
  g.layoutBodyHeight = SaturateToInt16(ScaleToScoreResolution(score, g.bodyHeight));
  g.layoutRefLineDistance = SaturateToInt16(ScaleToScoreResolution(score, g.refLineDistance));
  g.layoutChordBandOffset = SaturateToInt16(ScaleToScoreResolution(score, g.chordBandOffset));
  g.layoutLyricsBandOffset = SaturateToInt16(ScaleToScoreResolution(score, g.lyricsBandOffset));
  g.layoutSpaceAbove = SaturateToInt16(ScaleToScoreResolution(score, g.spaceAbove));
  // The two fields ending in Out follow the output resolution in force at the call, while their
  // neighbours follow the score's own. A caller that changes the output resolution has to compute
  // them again.
  g.spaceAboveOut = SaturateToInt16(ScaleToResolution(g.spaceAbove));
  g.layoutSpaceBelow = SaturateToInt16(ScaleToScoreResolution(score, g.spaceBelow));
  g.spaceBelowOut = SaturateToInt16(ScaleToResolution(g.spaceBelow));
  // Comes last, so the procedure finds the common metrics already filled in.
  if (auto tab = StaffGeometryTablatureTable().Get().UpdateLayout) tab(score, staff);
}

// Takes a distance in output units and stores it without the resolution, so it does not depend on
// the one in force now.
void SetMeasureNumberStart(StaffHandle staff, int32_t value) {
  if (!staff || !*staff) return;
  (*staff)->geometry.measureNumberDy = SaturateToInt16(ScaleFromResolution(value));
}

// Gives the follower the leader's place and vertical sizes, so both cover the same band. It must
// run after the follower's own metrics are computed, as those would overwrite the copied values.
void CopyStaffLayoutGeometry(StaffHandle leader, StaffHandle follower) {
  if (!leader || !follower || !*leader || !*follower || leader == follower) return;
  const StaffGeometry& a = (*leader)->geometry;
  StaffGeometry& b = (*follower)->geometry;
  b.spaceAbove = a.spaceAbove;
  b.bodyHeight = a.bodyHeight;
  b.layoutFrame = a.layoutFrame;
  b.layoutRefLineDistance = a.layoutRefLineDistance;
  b.layoutBodyHeight = a.layoutBodyHeight;
  b.layoutLineSpacing = a.layoutLineSpacing;
  if (auto tab = StaffGeometryTablatureTable().Get().CopyLayoutSizes) tab(leader, follower);
}

// The bands hold copies of the staff's positions and offsets, so this must run again after either
// frame moves. Both stacking functions end with it.
void PlaceStaffTextBands(StaffHandle staff) {
  if (!staff || !*staff) return;
  StaffRecord& s = **staff;
  StaffTextBands& b = s.textBands;
  b.viewPosition = s.frame.top;
  b.layoutPosition = SaturateToInt16(s.geometry.layoutFrame.top);
  b.lyricsBand.viewOffset = s.geometry.lyricsBandOffsetOut;
  b.lyricsBand.layoutOffset = s.geometry.layoutLyricsBandOffset;
  b.chordBand.viewOffset = s.geometry.chordBandOffsetOut;
  b.chordBand.layoutOffset = s.geometry.layoutChordBandOffset;
  b.noteHeadValue = s.headWidthOut;
}

// Stacks the staves from y 0 in index order: body heights of 100 and 80 give frames 0 to 100 and
// 100 to 180. Grouped staves share one frame.
void ComputeScoreLayoutMetrics(ScoreHandle score) {
  if (!score || !*score) return;
  int32_t y = 0;
  StaffHandle leader = nullptr;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !*staff) continue;
    ComputeStaffLayoutMetrics(score, staff);
    StaffGeometry& g = (*staff)->geometry;
    // A hidden staff keeps its place in the order as an empty frame at the current y and adds no
    // height. It does not end an open group.
    if (!(*staff)->visible) {
      g.layoutFrame = Rect32{0, 0x0FFFFFFF, y, y};
      g.layoutBodyHeight = 0;
      continue;
    }
    if (leader) {
      CopyStaffLayoutGeometry(leader, staff);
      // The group's height is added once, by the member not joined to the next staff. A leader of
      // height 100 at y 50 with two followers leaves y at 150.
      if (!(*staff)->joinedToNext) {
        y += (*leader)->geometry.layoutBodyHeight;
        leader = nullptr;
      }
      continue;
    }
    g.layoutFrame = Rect32{0, 0x0FFFFFFF, y, y + g.layoutBodyHeight};
    // A nonzero display mode opens a group, so y waits here until the group closes.
    if (g.displayMode != 0) leader = staff;
    else y += g.layoutBodyHeight;
  }
  // Done after the loop, when the layout frames that the bands copy are final.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) PlaceStaffTextBands((*score)->staves[i]);
}

// ---- Conversions to the window ------------------------------------------------

int16_t StaffXToViewX(ScoreHandle score, StaffHandle staff, int32_t scrollX, int32_t x) {
  // x is in 32nds of a layout unit. With a header of 40, a frame left of 12, x 640 and a scroll of
  // 5, the result is 40 + 12 + 20 - 5 = 67.
  if (!staff || !*staff) return 0;
  const int32_t header = score && *score ? (*score)->headerWidth : 0;
  return RoundToPlaneInt16(static_cast<double>(header) + (*staff)->frame.left + x / 32.0 - scrollX);
}

// Takes the base-table x unmapped; the page-like views go through BaseXToViewX instead.
int16_t TimeToViewX(ScoreHandle score, StaffHandle staff, int32_t scrollX, int32_t tick) {
  if (!staff || !*staff) return 0;
  const int32_t header = score && *score ? (*score)->headerWidth : 0;
  return RoundToPlaneInt16(static_cast<double>(GetXOfTime(score, tick)) - scrollX + (*staff)->frame.left + header);
}

// Both tables are read without a refresh, so they must be up to date by now.
int32_t MapBaseXToCurrentX(ScoreHandle score, int32_t x) {
  if (!MapsBetweenTables(score)) return x;
  return MapBetweenTables(TableOf(score, 0), TableOf(score, (*score)->scoreViewMode), x);
}

// The reverse of MapBaseXToCurrentX: from the current view's table back to the base table.
int32_t LayoutXToPageX(ScoreHandle score, int32_t x) {
  if (!MapsBetweenTables(score)) return x;
  return MapBetweenTables(TableOf(score, (*score)->scoreViewMode), TableOf(score, 0), x);
}

void StaffPointToViewPoint(DocumentRecord*, StaffHandle staff, int32_t scrollX, Point32 point, Point* out) {
  if (!out) return;
  *out = Point{0, 0};
  if (!staff || !*staff) return;
  const StaffRecord& s = **staff;
  const StaffGeometry& g = s.geometry;
  ScoreHandle score = s.score;
  // Here layout and window share one scale, so the point is moved and not stretched: its distance
  // from the layout frame's top becomes the distance from the window frame's top.
  if (!MapsBetweenTables(score)) {
    const int32_t header = score && *score ? (*score)->headerWidth : 0;
    out->h = RoundToPlaneInt16(static_cast<double>(s.frame.left) - scrollX + header + point.x);
    out->v = RoundToPlaneInt16(static_cast<double>(s.frame.top) + point.y - g.layoutFrame.top);
    return;
  }
  const double x = BaseXToViewX(score, point.x);
  int32_t y = 0;
  bool onTablature = false;
  // The tablature procedure is asked first; the general rule below applies only when it declines
  // the point.
  if (auto map = StaffGeometryTablatureTable().Get().MapLayoutY) onTablature = map(staff, point.y, &y);
  if (!onTablature) {
    // A staff without spacing is placed unscaled rather than at infinity.
    const double ratio = s.lineSpacingOut > 0 && g.layoutLineSpacing > 0 ? g.layoutLineSpacing / s.lineSpacingOut : 1.0;
    // Heights are measured from the reference line, so that line meets its window position
    // exactly. With a layout spacing of 12 and a window spacing of 6, a point 20 above the line is
    // drawn 10 above it.
    const double above = static_cast<double>(g.layoutFrame.top) + g.layoutRefLineDistance - point.y;
    y = To32(static_cast<int64_t>(s.frame.top) + g.refLineDistanceOut - std::llround(above / ratio));
  }
  // When mirrored, x counts leftwards from the frame's right edge.
  double h = IsMirrorDrawing() ? static_cast<double>(s.frame.right) - (x - scrollX)
                               : static_cast<double>(s.frame.left) + (x - scrollX);
  // The result is ignored on purpose: on false, h keeps the value computed above.
  PagePlacedX(score, point.x, &h);
  out->h = RoundToPlaneInt16(h);
  out->v = RoundToPlaneInt16(y);
}

void ScoreSpanToViewRect(DocumentRecord* document, StaffHandle staff, int32_t scrollX, const Rect32* span, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (!span) return;
  Point a{}, b{};
  StaffPointToViewPoint(document, staff, scrollX, Point32{span->left, span->top}, &a);
  // right and bottom are exclusive, so the last point inside is converted and 1 is added
  // afterwards. At equal scale a span from 0 to 10 converts 0 and 9 and ends at 10 again.
  StaffPointToViewPoint(document, staff, scrollX, Point32{span->right - 1, span->bottom - 1}, &b);
  *out = Rect{a.v, a.h, RoundToPlaneInt16(b.v + 1.0), RoundToPlaneInt16(b.h + 1.0)};
  MirrorRect(out);
}

void GetAnchoredObjectViewRect(DocumentRecord*, StaffHandle staff, int32_t scrollX, int32_t x1, int32_t x2,
                               int32_t y1, int32_t y2, int32_t dx1, int32_t dx2, bool xMode, Rect* out) {
  if (!out) return;
  *out = Rect{0, 0, 0, 0};
  if (!staff || !*staff) return;
  const StaffRecord& s = **staff;
  ScoreHandle score = s.score;
  const double spacing72 = s.lineSpacing72 > 0 ? s.lineSpacing72 : 6.0;
  // Vertical offsets are at 72 dpi from the reference line and scale with the line spacing: an
  // offset of 12 with spacings of 6 at 72 dpi and 8 in the window gives 16.
  auto yOf = [&](int32_t offset) {
    return RoundToPlaneInt16(std::round(offset * 100.0 / spacing72 * s.lineSpacingOut / 100.0 + s.frame.top +
                                        s.geometry.refLineDistanceOut));
  };
  int16_t left, right;
  if (!MapsBetweenTables(score)) {
    if (xMode) {
      left = RoundToPlaneInt16(static_cast<double>(StaffXToViewX(score, staff, scrollX, x1)) + ScaleToResolution(dx1));
      right = RoundToPlaneInt16(static_cast<double>(StaffXToViewX(score, staff, scrollX, x2)) + ScaleToResolution(dx2));
    } else {
      left = RoundToPlaneInt16(static_cast<double>(TimeToViewX(score, staff, scrollX, x1)) + ScaleToResolution(dx1));
      right = RoundToPlaneInt16(static_cast<double>(TimeToViewX(score, staff, scrollX, x2)) + ScaleToResolution(dx2));
    }
  } else if (xMode) {
    const int32_t base = ScaleToScoreResolution(score, x1) / 32;
    double h = static_cast<double>(s.frame.left) + BaseXToViewX(score, base) - scrollX;
    PagePlacedX(score, base, &h);
    left = RoundToPlaneInt16(h);
    // The right edge is the left one plus the plain distance, so the object's width is not
    // stretched by the table mapping.
    right = RoundToPlaneInt16(static_cast<double>(left) + ScaleToResolution((x2 - x1) / 32));
  } else {
    auto at = [&](int32_t tick, int32_t dx) {
      double x = BaseXToViewX(score, GetXOfTime(score, tick)) - scrollX + s.frame.left;
      // A tick inside the system being drawn stands where its notes do; a NaN from the callback
      // keeps the table-mapped x.
      if (const double placed = gPageXOfTime && !IsMirrorDrawing() ? gPageXOfTime(tick) : NAN; std::isfinite(placed))
        x = placed;
      // Rounded before the offset is added, so objects at the same tick start from the same pixel.
      return RoundToPlaneInt16(static_cast<double>(RoundToPlaneInt16(x)) + ScaleToResolution(dx));
    };
    left = at(x1, dx1);
    right = at(x2, dx2);
  }
  *out = Rect{yOf(y1), left, yOf(y2), right};
  MirrorRect(out);
}

// The same anchors as GetAnchoredObjectViewRect, but in base-table x and layout y: no scroll, view
// mapping or mirroring enters, so the result does not depend on the window.
void GetAnchoredObjectLayoutRect(StaffHandle staff, int32_t x1, int32_t x2, int32_t y1, int32_t y2, bool xMode,
                                 int32_t dx1, int32_t dx2, Rect32* out) {
  if (!out) return;
  *out = Rect32{0, 0, 0, 0};
  if (!staff || !*staff) return;
  const StaffRecord& s = **staff;
  ScoreHandle score = s.score;
  const StaffGeometry& g = s.geometry;
  const double spacing72 = s.lineSpacing72 > 0 ? s.lineSpacing72 : 6.0;
  auto yOf = [&](int32_t offset) {
    return To32(std::llround(offset * 100.0 / spacing72 * g.layoutLineSpacing / 100.0 + g.layoutFrame.top +
                             g.layoutRefLineDistance));
  };
  if (xMode) {
    out->left = ScaleToScoreResolution(score, x1) / 32 + ScaleToScoreResolution(score, dx1);
    out->right = ScaleToScoreResolution(score, x2) / 32 + ScaleToScoreResolution(score, dx2);
  } else {
    out->left = GetXOfTime(score, x1) + ScaleToScoreResolution(score, dx1);
    out->right = GetXOfTime(score, x2) + ScaleToScoreResolution(score, dx2);
  }
  out->top = yOf(y1);
  out->bottom = yOf(y2);
}

namespace {

// The symbol that holds the tick: the one starting there, else the one
// before it; -1 when none starts at or before it.
int32_t SymbolHoldingTick(StaffHandle staff, int32_t tick) {
  // The index found may equal the symbol count or name a symbol after the tick, so the time is
  // checked before it is accepted. Only then is the symbol before it tried.
  if (!staff || !*staff || (*staff)->symbolCount <= 0) return -1;
  const int32_t index = FindSymbolIndexAtTime(staff, tick);
  if (index < (*staff)->symbolCount && GetSymbolTime(staff, index) <= tick) return index;
  return index > 0 && GetSymbolTime(staff, index - 1) <= tick ? index - 1 : -1;
}

// Identities start at 1, so zero and below find nothing. The search is linear and the first match
// wins.
int32_t SymbolWithIdentity(StaffHandle staff, int32_t id) {
  if (!staff || !*staff || id <= 0) return -1;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetSymbolIdentity((*(*staff)->symbols)[i]) == id) return i;
  return -1;
}

}  // namespace

// Turns a position into something that survives new spacing. With element set, it is the identity
// of the symbol holding the position, plus an offset; otherwise an x becomes a measure anchor, and
// a tick gives -1.
int32_t AnchorFromPosition(ScoreHandle score, StaffHandle staff, bool xMode, int32_t value, bool element,
                           int32_t* offset) {
  if (offset) *offset = 0;
  if (!element) return xMode ? MeasureAnchorFromX(score, value) : -1;
  const int32_t x = xMode ? ScaleToScoreResolution(score, value) / 32 : 0;
  const int32_t tick = xMode ? GetTimeOfX(score, x) : value;
  const int32_t index = SymbolHoldingTick(staff, tick);
  if (index < 0) return -1;
  const int32_t id = GetSymbolIdentity((*(*staff)->symbols)[index]);
  if (id <= 0) return -1;
  // The offset is in layout units for an x and in ticks otherwise. Tick 10500 on a symbol at 10080
  // stores 420, and PositionFromAnchor adds it back.
  if (offset) *offset = xMode ? To32(int64_t{x} - GetSymbolX(staff, index)) : To32(int64_t{tick} - GetSymbolTime(staff, index));
  return id;
}

// The reverse of AnchorFromPosition. On false, *position is unchanged, for instance when no symbol
// of the staff has the identity any more.
bool PositionFromAnchor(ScoreHandle score, StaffHandle staff, bool xMode, bool element, int32_t anchor,
                        int32_t offset, int32_t* position) {
  if (anchor < 0 || !position) return false;
  if (!element) {
    if (!xMode) return false;
    *position = XFromMeasureAnchor(score, anchor);
    return true;
  }
  const int32_t index = SymbolWithIdentity(staff, anchor);
  if (index < 0) return false;
  const int64_t time = GetSymbolTime(staff, index);
  if (xMode) {
    // The x is worked out afresh from the symbol's present time, so the position follows the
    // symbol when the spacing changes.
    const int64_t x = int64_t{GetXOfTime(score, To32(time))} + offset;
    *position = To32(int64_t{ScaleFromScoreResolution(score, To32(x))} * 32);
  } else {
    *position = To32(time + offset);
  }
  return true;
}

// An anchor is the measure times 10000 plus the place inside it in ten-thousandths. At 72 dpi,
// with measure 3 from 400 to 500, a value of 425 * 32 = 13600 gives 3 * 10000 + 2500 = 32500.
int32_t MeasureAnchorFromX(ScoreHandle score, int32_t value) {
  const int32_t x = ScaleToScoreResolution(score, value);
  const int32_t m = FindMeasureAtX(score, x / 32);
  const int64_t left = GetMeasureLeft(score, m);
  const int64_t width = (GetMeasureLeft(score, m + 1) - left) * 32;
  // A measure without width keeps the anchor at its start.
  const int64_t fraction = width > 0 ? std::llround((x - left * 32) * 10000.0 / width) : 0;
  // The cap at 9999 keeps a fraction that rounds up to 10000 from naming the next measure.
  return To32(static_cast<int64_t>(m) * 10000 + std::clamp<int64_t>(fraction, 0, 9999));
}

// Splits the anchor again: 32500 is measure 3 and 2500 ten-thousandths, so between 400 and 500 it
// gives 425, or 13600 in 32nds at 72 dpi. Negative anchors give 0.
int32_t XFromMeasureAnchor(ScoreHandle score, int32_t anchor) {
  if (anchor < 0) return 0;
  const int32_t m = anchor / 10000;
  const int32_t f = anchor - m * 10000;
  const int64_t left = GetMeasureLeft(score, m);
  const int64_t right = GetMeasureLeft(score, m + 1);
  const int64_t x = std::llround(left + f * static_cast<double>(right - left) / 10000.0);
  return To32(static_cast<int64_t>(ScaleFromScoreResolution(score, To32(x * 32))));
}

// ---- Staff placement in the scrolling view ------------------------------------

int16_t GetScrollingLeftMargin(bool wideMargin) { return wideMargin ? 24 : 12; }

// Stacks the window frames from top downwards using the staves' output body heights, which must be
// computed beforehand. y runs on in 32 bits, and only the copy stored in a frame is clamped to 16.
void PlaceStaffFramesFrom(ScoreHandle score, int32_t top, int32_t viewTop, int32_t viewBottom, int16_t left,
                          int16_t right) {
  if (!score || !*score) return;
  int32_t y = top;
  StaffHandle leader = nullptr;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !*staff) continue;
    StaffRecord& s = **staff;
    const int16_t y16 = SaturateToInt16(y);
    if (!s.visible) {
      s.frame = Rect{y16, left, y16, left};
      continue;
    }
    if (leader) {
      CopyStaffGroupSettings(leader, staff);
      if (!s.joinedToNext) {
        y += (*leader)->geometry.bodyHeightOut;
        leader = nullptr;
      }
      continue;
    }
    const int32_t height = s.geometry.bodyHeightOut;
    // A staff outside the view gets an empty frame but still takes up its height. With viewTop 19,
    // a staff 40 high at y -30 ends at 10 and is left empty.
    if (y + height >= viewTop && y < viewBottom) {
      s.frame = Rect{y16, left, SaturateToInt16(y + height), right};
      SetStaffGroupEdges(staff);
      if (s.geometry.displayMode != 0) leader = staff;
      else y += height;
    } else {
      s.frame = Rect{y16, left, y16, left};
      // With the leader gone, the rest of the group is tested staff by staff at the same y, which
      // moves on at the first staff not joined to the next.
      leader = nullptr;
      if (!s.joinedToNext) y += height;
    }
  }
  // The bands copy the frame tops, so they are placed once the loop has settled them.
  for (int32_t i = 0; i < (*score)->staffCount; ++i) PlaceStaffTextBands((*score)->staves[i]);
}

// ---- The scrolling view ---------------------------------------------------------

namespace {

const ScrollingViewProcs& View() { return ScrollingViewTable().Get(); }

// Without an installed procedure the view is empty and the scroll below is 0, so the geometry
// still works before a window exists.
Rect ViewRectOf(DocumentRecord* document) {
  Rect r{0, 0, 0, 0};
  if (auto get = View().GetViewRect) get(document, &r);
  return r;
}

int32_t VerticalScroll(DocumentRecord* document) {
  auto get = View().GetVerticalScroll;
  return get ? get(document) : 0;
}

int16_t LeftMargin() {
  auto wide = View().IsWideMarginOn;
  return GetScrollingLeftMargin(wide && wide());
}

ScoreHandle ScoreOf(DocumentRecord* document) { return document ? document->currentScore : nullptr; }

}  // namespace

// The window side supplies these procedures, and each is tested for null before use.
InstalledTable<ScrollingViewProcs>& ScrollingViewTable() {
  static InstalledTable<ScrollingViewProcs> table;
  return table;
}

int16_t GetMeasureNumberBarHeight(DocumentRecord* document) {
  auto shown = View().IsMeasureNumberBarShown;
  return shown && shown(document) ? 19 : 0;
}

int16_t GetTopBarsHeight(DocumentRecord* document) {
  auto others = View().GetOtherTopBarsHeight;
  return SaturateToInt16(static_cast<int64_t>(GetMeasureNumberBarHeight(document)) + (others ? others(document) : 0));
}

// Flags leave parts out of the origin: 8 the header, 2 the left margin, 4 the top bars. With a
// view left of 0, a header of 40 and a margin of 12, flags 0 give a left of 52 and flags 8 give
// 12. Insets apply in view mode 0 only.
void GetScoreViewOrigin(DocumentRecord* document, int16_t flags, Rect* out) {
  if (!out) return;
  ScoreHandle score = ScoreOf(document);
  if (score && IsScorePageView(score)) {
    *out = Rect{0, 0, 32767, 32767};
    return;
  }
  *out = ViewRectOf(document);
  if (score && (*score)->scoreViewMode == 0) {
    if (!(flags & 8)) out->left = SaturateToInt16(static_cast<int64_t>(out->left) + (*score)->headerWidth);
    if (!(flags & 2)) out->left = SaturateToInt16(static_cast<int64_t>(out->left) + LeftMargin());
    if (!(flags & 4)) out->top = SaturateToInt16(static_cast<int64_t>(out->top) + GetTopBarsHeight(document));
  }
}

// Gives hidden staves a frame of no height at the y where they would stand. Visible staves only
// move y on, and their frames stay as they are.
void CollapseHiddenStaffFrames(DocumentRecord* document) {
  ScoreHandle score = ScoreOf(document);
  if (!score || !*score) return;
  const Rect view = ViewRectOf(document);
  const int16_t left = SaturateToInt16(static_cast<int64_t>(LeftMargin()) + view.left);
  int64_t y = static_cast<int64_t>(GetTopBarsHeight(document)) - VerticalScroll(document);
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = (*score)->staves[i];
    if (!staff || !*staff) continue;
    if (!(*staff)->visible) {
      const int16_t y16 = SaturateToInt16(y);
      (*staff)->frame = Rect{y16, left, y16, view.right};
    } else {
      y += (*staff)->geometry.bodyHeightOut;
    }
  }
}

void PlaceStaffFramesInView(DocumentRecord* document) {
  ScoreHandle score = ScoreOf(document);
  if (!score || !*score) return;
  // The score's resolution is in force for the placement only; the saved one must be put back
  // because it is shared state.
  const int16_t saved = GetResolution();
  SetResolutionFromScore(score);
  const Rect view = ViewRectOf(document);
  const int32_t bar = GetMeasureNumberBarHeight(document);
  // The first staff starts below the measure number bar, less the scroll: a bar of 19 and a scroll
  // of 100 give -81. The view's top is lowered by the bar too, so staves hidden behind it get
  // empty frames.
  PlaceStaffFramesFrom(score, bar - VerticalScroll(document), view.top + bar, view.bottom,
                       SaturateToInt16(static_cast<int64_t>(LeftMargin()) + view.left), view.right);
  SetResolution(saved);
}

namespace {

// From 72 dpi to the window in the page views.
float PagePointsToWindow(DocumentRecord* document) {
  // A page view factor of 0.5 at a page resolution of 144 gives 1 window unit per point. A
  // resolution below 1 counts as 1.
  return GetPageViewFactor(document) * std::max<int16_t>(GetPageLayoutResolution(ScoreOf(document)), 1) / 72.0f;
}

// A base-table point on the page line that hit names, in the window: the
// line's staff takes the line's frame for the call.
void PagePointOnLine(DocumentRecord* document, const PageHit& hit, Point32 point, Point* out) {
  ScoreHandle score = ScoreOf(document);
  // Without a block or staff, *out stays as the caller set it.
  const PageSystemRecord* system = GetPageBlock(GetScorePage(score, hit.page), hit.block);
  StaffHandle staff = GetScoreStaff(score, hit.entryCopy.staffIndex);
  if (!system || !staff) return;
  StaffRecord& r = **staff;
  const Rect frame = r.frame;
  const int16_t header = r.headerWidth, reference = r.geometry.refLineDistanceOut;
  // StaffPointToViewPoint reads the staff's frame, so the line's rectangle and reference distance
  // stand in for it. All three fields must be put back before returning, as the staff belongs to
  // the whole score.
  r.frame = hit.entryCopy.viewRect;
  r.headerWidth = 0;
  r.geometry.refLineDistanceOut =
      RoundToPlaneInt16(std::round(hit.entryCopy.topLineOffset * PagePointsToWindow(document)));
  StaffPointToViewPoint(document, staff, 0, point, out);
  r.frame = frame;
  r.headerWidth = header;
  r.geometry.refLineDistanceOut = reference;
  // The system's rectangle begins at its first measure, so that measure's x in table 3 is the zero
  // point. It is 0 if the table has no such entry.
  MeasureTableHandle table = (*score)->measureTables[3];
  const double start = table && system->firstMeasure < RecordCount(table) ? (*table)[system->firstMeasure].xStart : 0;
  // The pages' x are those of the table they were laid out in.
  const int32_t mode = (*score)->scoreViewMode;
  (*score)->scoreViewMode = 3;
  const int32_t x = MapBaseXToCurrentX(score, point.x);
  (*score)->scoreViewMode = mode;
  // Replaces the h from the call above; only its v is kept. With start 1000, x 1200, factor 0.5
  // and a system left of 50, h is 50 + 100 = 150.
  out->h = RoundToPlaneInt16(system->unmirroredViewRect.left + (x - start) * GetPageViewFactor(document));
}

}  // namespace

// Returns 1 when the rectangle was converted. On pages its top left corner picks the system line,
// and both corners are placed on that line, so the result is not split over systems.
int16_t ScoreRectToViewRect(DocumentRecord* document, const Rect32* r, Rect* out) {
  if (!out || !r) return 0;
  *out = Rect{0, 0, 0, 0};
  ScoreHandle score = ScoreOf(document);
  if (!score || !*score) return 0;
  if (IsScorePageView(score) || IsScoreInViewMode1(score)) {
    PageHit hit;
    // A top above the score is raised to 0 for the search only; the corners are converted with
    // their real values.
    if (!FindPageOfLayoutX(document, Point32{r->left, std::max(r->top, 0)}, &hit)) return 0;
    Point a{}, b{};
    PagePointOnLine(document, hit, Point32{r->left, r->top}, &a);
    PagePointOnLine(document, hit, Point32{r->right, r->bottom}, &b);
    *out = Rect{a.v, a.h, b.v, b.h};
    return 1;
  }
  const Rect view = ViewRectOf(document);
  // The scrolling view just shifts the rectangle; right and bottom are added as sizes, so width
  // and height carry over up to the int16 limits.
  const int64_t left = static_cast<int64_t>(view.left) + r->left + LeftMargin() + (*score)->headerWidth;
  const int64_t top = static_cast<int64_t>(view.top) + r->top + GetTopBarsHeight(document) - VerticalScroll(document);
  *out = Rect{RoundToPlaneInt16(static_cast<double>(top)), RoundToPlaneInt16(static_cast<double>(left)),
              RoundToPlaneInt16(static_cast<double>(top) + (static_cast<int64_t>(r->bottom) - r->top)),
              RoundToPlaneInt16(static_cast<double>(left) + (static_cast<int64_t>(r->right) - r->left))};
  return 1;
}

// *page stays 65535 unless a page line was found, and *out starts as {0, -1}. In the scrolling
// view 1 is returned even when no staff lies at that y, and *out then keeps this start value.
int16_t ScorePointToViewPoint(DocumentRecord* document, Point32 point, Point* out, int32_t* page) {
  if (page) *page = 65535;
  if (!out) return 0;
  *out = Point{0, -1};
  ScoreHandle score = ScoreOf(document);
  if (!score || !*score) return 0;
  if (IsScorePageView(score) || IsScoreInViewMode1(score)) {
    PageHit hit;
    if (!FindPageOfLayoutX(document, point, &hit)) return 0;
    PagePointOnLine(document, hit, point, out);
    if (page) *page = hit.page;
    return 1;
  }
  StaffHandle staff = GetScoreStaff(score, FindStaffAtY(score, point.y));
  if (!staff) return 1;
  StaffPointToViewPoint(document, staff, 0, point, out);
  return 1;
}

// Like ScorePointToViewPoint, but the staff is given: the page search is held to its index, and y
// does not choose another staff.
int16_t ScorePointToViewPointOnStaff(DocumentRecord* document, StaffHandle staff, Point32 point, Point* out,
                                     int32_t* page) {
  if (page) *page = 65535;
  if (!out) return 0;
  *out = Point{0, -1};
  ScoreHandle score = ScoreOf(document);
  if (!score || !*score || !staff || !*staff) return 0;
  if (IsScorePageView(score) || IsScoreInViewMode1(score)) {
    PageHit hit;
    if (!FindPageOfLayoutX(document, point, &hit, (*staff)->index)) return 0;
    PagePointOnLine(document, hit, point, out);
    if (page) *page = hit.page;
    return 1;
  }
  StaffPointToViewPoint(document, staff, 0, point, out);
  return 1;
}

// The way back from the window to base-table x and layout y. On pages it needs a staff and looks
// for that staff's nearest line; *out stays {-1, -1} when none is found.
void ViewPointToLayoutPoint(DocumentRecord* document, StaffHandle staff, Point point, Point32* out,
                            int16_t searchMode) {
  if (!out) return;
  *out = Point32{-1, -1};
  ScoreHandle score = ScoreOf(document);
  if (!score || !*score) return;
  if (IsScorePageView(score) || IsScoreInViewMode1(score)) {
    if (!staff || !*staff) return;
    // The staff's line on the pages under the point: mode 0 the nearest at
    // or above it, 1 the nearest at or below it, else the nearest at all.
    const PageSystemRecord* system = nullptr;
    const PageSystemStaffEntry* line = nullptr;
    double best = -1;
    for (int32_t p = 0; p < GetScorePageCount(score); ++p) {
      PageRecord* page = GetScorePage(score, p);
      const Rect& r = page->paperWindow;
      // Right and bottom edges are exclusive, so a point on an edge shared by two pages belongs to
      // one of them.
      if (!page->visible || point.h < r.left || point.h >= r.right || point.v < r.top || point.v >= r.bottom) continue;
      for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
        const PageSystemRecord* s = GetPageBlock(page, b);
        if (s->kind != kBlockMusicSystem) continue;
        for (int32_t k = 0; k < CountSystemStaves(s); ++k) {
          const PageSystemStaffEntry& e = (*s->staves)[k];
          if (e.staffIndex != (*staff)->index) continue;
          double d;
          if (searchMode == 0) {
            if (e.viewRect.top > point.v) continue;
            d = point.v - e.viewRect.top;
          } else if (searchMode == 1) {
            if (e.viewRect.bottom < point.v) continue;
            d = e.viewRect.bottom - point.v;
          } else {
            // Inside the line's rectangle the distance is 0; outside it is the gap to the nearer
            // edge.
            d = point.v < e.viewRect.top ? e.viewRect.top - point.v
                : point.v > e.viewRect.bottom ? point.v - e.viewRect.bottom : 0;
          }
          // A negative best means nothing has been found yet. On equal distances the earlier line
          // stays.
          if (best < 0 || d < best) best = d, system = s, line = &e;
        }
      }
    }
    if (!line) return;
    const float f = GetPageViewFactor(document), k = PagePointsToWindow(document);
    MeasureTableHandle table = (*score)->measureTables[3];
    const double start = table && system->firstMeasure < RecordCount(table) ? (*table)[system->firstMeasure].xStart : 0;
    // A system was mirrored if its two rectangles have different lefts; x then counts from the
    // right edge.
    const bool mirrored = system->viewRect.left != system->unmirroredViewRect.left;
    const double dx = mirrored ? system->viewRect.right - point.h : point.h - system->unmirroredViewRect.left;
    const int32_t mode = (*score)->scoreViewMode;
    (*score)->scoreViewMode = 3;
    // Undoes PagePointOnLine, with table 3 chosen for the call: h 150, left 50, factor 0.5 and
    // start 1000 give 1000 + 100 / 0.5 = 1200, which is then mapped to the base table.
    out->x = LayoutXToPageX(score, static_cast<int32_t>(std::lround(start + dx / f)));
    (*score)->scoreViewMode = mode;
    const StaffRecord& r = **staff;
    const double points = r.lineSpacing72 > 0 ? r.lineSpacing72 : r.lineSpacing / 10.0;
    // Layout units per window unit. If either spacing is missing, the distance is taken over
    // unscaled.
    const double ratio = points > 0 && r.geometry.layoutLineSpacing > 0 ? r.geometry.layoutLineSpacing / (points * k) : 1;
    // The distance of the point above the reference line: with the line at 300, the point at 290
    // and a ratio of 2, out->y lies 20 above the layout reference line.
    const double below = line->viewRect.top + line->topLineOffset * k - point.v;
    out->y = static_cast<int32_t>(
        std::lround(r.geometry.layoutFrame.top + r.geometry.layoutRefLineDistance - below * ratio));
    return;
  }
  const Rect view = ViewRectOf(document);
  out->x = point.h - view.left - LeftMargin() - (*score)->headerWidth;
  // A point over the top bars counts as the first visible row, since the clamp comes before the
  // scroll is added.
  out->y = std::max<int32_t>(point.v - GetTopBarsHeight(document) - view.top, 0) + VerticalScroll(document);
}

// Does nothing until the window side has installed the procedure.
void RedrawScoreWindowParts(DocumentRecord* document, int32_t parts) {
  if (auto redraw = ScrollingViewTable().Get().RedrawScoreWindowParts) redraw(document, parts);
}
