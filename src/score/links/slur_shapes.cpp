/*
 * Keeps the default shapes of slurs and ties and fits slurs to the notes they span. The reshaping
 * functions pick slurs by symbol, by crossing, by range or by score and pass each to
 * AutoShapeSlur, which gives a tie-like slur fixed values and fits others in two passes. The end
 * offsets come first, because the middle height is measured from the ends they produce. Fitting
 * runs between BeginSlurBatch and EndSlurBatch, which switch the score's resolution and must be
 * paired, with the saved value handed back. The sign of middleHeight records the side a slur bends
 * to, and later reshaping reads the side from it.
 */
#include "score/links/slur_shapes.h"

#include <algorithm>
#include <cmath>

#include "foundation/saturate.h"
#include "score/links/element_links.h"
#include "score/links/link_geometry.h"
#include "score/native/score_format.h"
#include "score/structure/score_maintenance.h"
#include "score/score_record.h"
#include "score/score_host.h"
#include "score/staff_symbols.h"
#include "score/links/symbol_geometry.h"

namespace {

constexpr const char* kSource = "GamLiaisonCoule";

SlurBlock gSlurTemplate;
TieBlock gTieTemplate;
// Set by the first ApplyDefaultLinkShape. Until then SetDefaultSlurShape ignores its block and
// GetDefaultSlurShape rebuilds the built-in values on each call.
bool gTemplatesSet = false;

// The number is a fixed tag that tells the callers' reports apart, so each caller needs its own.
// The caller must still handle the null that is returned.
SymbolAttributeRecord* RecordOrReport(StaffHandle staff, int32_t index, int32_t line) {
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
  if (!r) ReportBigBadError(kSource, line);
  return r;
}

}  // namespace

void InitDefaultSlurShape(StaffHandle staff) {
  gSlurTemplate = SlurBlock{};
  gSlurTemplate.startX = 6;  // 72 dpi units
  gSlurTemplate.startY = -8;
  // Halfway between the ends, with a height of one line spacing; both fields count in thousandths.
  gSlurTemplate.middlePosition = 500;
  gSlurTemplate.middleHeight = 1000;
  gSlurTemplate.thickness = 10;
  gSlurTemplate.endY = 8;
  SymbolAttributeRecord scratch;
  InitSymbolAttributeRecord(staff, &scratch);
  gTieTemplate = scratch.tie;
  // Link ids belong to a single note, so the template carries none.
  gTieTemplate.ends = LinkEnds{};
}

void GetDefaultSlurShape(SlurBlock* out) {
  // The flag stays unset here, so the first ApplyDefaultLinkShape builds the templates again with
  // a real staff.
  if (!gTemplatesSet) InitDefaultSlurShape(nullptr);
  *out = gSlurTemplate;
}

void SetDefaultSlurShape(const SlurBlock* block) {
  if (gTemplatesSet && block) gSlurTemplate = *block;
}

void ApplyDefaultLinkShape(StaffHandle staff, int32_t symbolIndex, int32_t kind) {
  if (!gTemplatesSet) {
    gTemplatesSet = true;
    InitDefaultSlurShape(staff);
  }
  SymbolAttributeRecord* r = RecordOrReport(staff, symbolIndex, 257);
  if (!r) return;
  if (kind == kLinkTie) {
    const LinkEnds ends = r->tie.ends;
    r->tie = gTieTemplate;
    r->tie.ends = ends;
    return;
  }
  // The template replaces the whole block, so the link's ids are saved and put back; without them
  // the slur would lose its end.
  const LinkEnds ends = r->slur.ends;
  r->slur = gSlurTemplate;
  r->slur.ends = ends;
  const bool down = GetStaffSymbol(staff, symbolIndex)->flags & kStemDown;
  // Only the signs follow the stem, whatever signs the template has. The built-in -8, 8 and 1000
  // become 8, 8 and 1000 for a stem up, which puts the slur below, and -8, -8 and -1000 for a stem
  // down. The cast restores the field's narrow type after std::abs.
  auto side = [down](auto v) { return static_cast<decltype(v)>(down ? -std::abs(v) : std::abs(v)); };
  r->slur.startY = side(r->slur.startY);
  r->slur.endY = side(r->slur.endY);
  r->slur.middleHeight = side(r->slur.middleHeight);
}

// The offsets are in 72 dpi units. shapeFixed is not set here, so a later automatic shaping may
// replace them.
void SetSlurStartOffsets(StaffHandle staff, int32_t symbolIndex, int8_t x, int8_t y) {
  if (SymbolAttributeRecord* r = RecordOrReport(staff, symbolIndex, 256)) {
    r->slur.startX = x;
    r->slur.startY = y;
  }
}

// A slur's end offsets are stored with its start, so symbolIndex is the note where the slur
// starts, not the one where it ends.
void SetSlurEndOffsets(StaffHandle staff, int32_t symbolIndex, int8_t x, int8_t y) {
  if (SymbolAttributeRecord* r = RecordOrReport(staff, symbolIndex, 260)) {
    r->slur.endX = x;
    r->slur.endY = y;
  }
}

int16_t GetSlurHeight(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = RecordOrReport(staff, symbolIndex, 263);
  return r ? r->slur.middleHeight : 0;
}

bool IsTieLikePair(StaffHandle staff, int32_t a, int32_t b) {
  const StaffSymbol* sa = GetStaffSymbol(staff, a);
  const StaffSymbol* sb = GetStaffSymbol(staff, b);
  if (!sa || !sb || sa->pitch < 0 || sb->pitch != sa->pitch) return false;
  // The second note must begin on the exact tick where the first one stops: for a note at 1000
  // lasting 500 that is 1500, and 1501 fails. The sum is made in 64 bits, as a long duration could
  // overflow 32.
  return static_cast<int64_t>(GetSymbolTime(staff, b)) == static_cast<int64_t>(GetSymbolTime(staff, a)) + sa->duration;
}

bool IsTieLikeSlur(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->slur.ends.outId < 1 || r->slur.style != 2 || r->slur.secondStyle != 0) return false;
  // The end is searched on this staff only, so a slur to another staff does not count as tie-like.
  const int32_t end = FindElementLinkInNear(staff, r->slur.ends.outId, staff, kLinkSlur, symbolIndex);
  return end >= 0 && IsTieLikePair(staff, symbolIndex, end);
}

bool SlurHasStyle(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  return r && r->slur.ends.outId && r->slur.style != 0;
}

namespace {
constexpr int16_t kShapingResolution = 200;
}  // namespace

double SlurSlopeLimit(double length, int32_t slopeFactor, int32_t flattening) {
  // Longer slurs get a smaller limit. With a factor of 50 and no flattening, a length of 200 gives
  // W = 1000 and a slope of 0.3, while a length of 1800 gives W = 2600 and about 0.115. A
  // flattening of 100 brings the limit to 0, and the test on W keeps the division defined.
  const double W = (100.0 - flattening) * 8 + length;
  return W > 0 ? (slopeFactor * 0.6 / 100) * (100 - flattening) * 10 / W : 0;
}

// Treats the curve as two straight lines that meet at xm. Each obstacle is projected from the end
// on its side onto xm, and the outermost projection is the height needed there. That height is
// kept if its slope lies within the limits; otherwise the slope is clamped and shift tells how far
// the ends must move to clear the notes.
SlurFit FitSlurMiddle(int32_t x0, int32_t y0, int32_t xm, int32_t x1, int32_t y1, bool above,
                      const SlurObstacle* obstacles, int32_t count, int32_t slopeMin, int32_t slopeMax,
                      int32_t flattening) {
  SlurFit fit{(y0 + y1) / 2, 0};
  const int32_t L = x1 - x0;
  if (L <= 0) return fit;
  const double sMax = SlurSlopeLimit(L, slopeMax, flattening);
  const double sMin = SlurSlopeLimit(L, slopeMin, flattening);
  // Start values that the first projection replaces. If no obstacle gives one, they lie on the
  // side where dev is set to 0 below.
  double limit = above ? 99999 : -999999;
  auto project = [&](const SlurObstacle& o) {
    const bool left = o.x < xm;
    const double px = left ? x0 : x1, py = left ? y0 : y1;
    // An obstacle at the end's own x says nothing about the middle.
    if (o.x == px) return;
    // With ends (0, 100) and (200, 100), xm at 100 and an obstacle at (50, 80), the line from the
    // start reaches 100 + 100 * -20 / 50 = 60 at xm.
    const double y = py + (xm - px) * (o.y - py) / (o.x - px);
    limit = above ? std::min(limit, y) : std::max(limit, y);
  };
  for (int32_t i = 0; i < count; ++i) project(obstacles[i]);
  // Height of the straight line between the ends at xm, relative to y0. dev then measures only how
  // far the curve must leave that line, so a slanted slur is not taken for a steep one.
  const int32_t base = static_cast<int32_t>(static_cast<int64_t>(xm - x0) * (y1 - y0) / L);
  double dev = limit - y0 - base;
  // Notes that do not reach past the straight line ask for no bend, so the slope counts as 0.
  if ((above && dev > 0) || (!above && dev < 0) || count == 0) dev = 0;
  const double slope = std::abs(dev / L);
  if (slope >= sMin && slope <= sMax) {
    fit.middleY = static_cast<int32_t>(std::lround(limit));
    return fit;
  }
  double used;
  if (slope < sMin)
    used = above ? -sMin : sMin;
  else
    used = dev < 0 ? -sMax : sMax;
  // An obstacle at (50, 20) in the same layout projects to -60, a slope of 0.8. With a limit of
  // 0.3 over a length of 200, the middle stops at 100 - 60 = 40.
  fit.middleY = static_cast<int16_t>(std::lround(base + y0 + used * L));
  // How far the curve through the new middle misses the notes.
  double shift = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SlurObstacle& o = obstacles[i];
    const bool left = o.x < xm;
    const double px = left ? x0 : x1, py = left ? y0 : y1;
    if (xm == px) continue;
    const double curve = py + (o.x - px) * (fit.middleY - py) / (xm - px);
    const double clearance = above ? curve - o.y : o.y - curve;
    // Continuing that case, the clamped curve passes x = 50 at 70, which is 50 short of the note
    // at 20, so the result is a shift of -50. Starting from 0 means the ends move only away from
    // the notes, never toward them.
    shift = std::max(shift, clearance);
  }
  fit.shift = static_cast<int32_t>(std::lround(above ? -shift : shift));
  return fit;
}

double SlurShapingLength(StaffHandle staff, double spaces) {
  const int32_t lineSpacing = staff && *staff ? (*staff)->lineSpacing : 60;
  // Four spaces on a staff with a spacing of 60 give 4 * 60 * 200 / 720, about 66.7 units.
  return spaces * lineSpacing * kShapingResolution / 720.0;
}

int16_t SlurMiddleHeight(int32_t middleY, int32_t y0, int32_t y1, int32_t lineSpacing, bool above) {
  if (lineSpacing <= 0) lineSpacing = 1;  // a damaged staff's spacing of 0
  // The inverse of the middle height in SlurCurvePoints: a middle at 47 between ends at 50 and 60
  // with a spacing of 8 gives -8 * 1000 / 8 = -1000.
  int32_t h = static_cast<int32_t>(static_cast<int64_t>(middleY - (y0 + y1) / 2) * 1000 / lineSpacing);
  // The sign must survive even for a flat curve, since it is the only record of the side. A height
  // of 0 or on the wrong side becomes the smallest value on the right one.
  if (above && h >= 0) h = -1;
  if (!above && h <= 0) h = 1;
  return SaturateToInt16(h);
}

// ---- Automatic shaping ----

namespace {

// Checked by the reshaping functions, not by AutoShapeSlur, which shapes the slur it is given
// whatever this says.
bool gAutomaticShaping = true;
constexpr uint16_t kBatchDirt = 1 | 2 | 4;
constexpr uint16_t kNoSlurObstacle = 0x200;

ScoreHandle ScoreOf(StaffHandle staff) { return staff && *staff ? (*staff)->score : nullptr; }
bool Down(StaffHandle staff, int32_t i) { return GetStaffSymbol(staff, i)->flags & kStemDown; }

// Layout units back to 72 dpi.
int32_t Scale(StaffHandle staff, int32_t value) {
  ScoreHandle score = ScoreOf(staff);
  const int32_t resolution = score && *score && (*score)->resolutionH > 0 ? (*score)->resolutionH : 72;
  if (value == 0) return 0;
  // Undoes ToLayout's scaling, and also keeps a nonzero value from vanishing: at 200 dpi 10
  // becomes 4, and 1 gives 0.36 but returns 1.
  const int32_t r = static_cast<int32_t>(std::lround(static_cast<double>(value) * 72.0 / resolution));
  return r != 0 ? r : (value > 0 ? 1 : -1);
}

// The offsets are stored in 8 bits. Clamping keeps a far end on its own side, where a plain cast
// would turn 200 into -56.
int8_t To8(int32_t v) { return static_cast<int8_t>(std::clamp(v, -128, 127)); }

// A symbol's bounds at 16 bits, through the staff kind's bounds handler
// (GetStaffSymbolBounds); without one, the symbol's point.
Rect GetSymbolBounds(StaffHandle staff, int32_t i) {
  Rect r{};
  if (auto bounds = (*staff)->kindHandlers.GetStaffSymbolBounds) {
    Rect32 wide{};
    bounds(staff, i, &wide);
    r.left = SaturateToInt16(wide.left);
    r.right = SaturateToInt16(wide.right);
    r.top = SaturateToInt16(wide.top);
    r.bottom = SaturateToInt16(wide.bottom);
    return r;
  }
  const int32_t x = GetSymbolDisplayX(staff, i), y = GetSymbolNoteYLayout(staff, i);
  r.left = r.right = SaturateToInt16(x);
  r.top = r.bottom = SaturateToInt16(y);
  return r;
}

int32_t LayoutLineSpacing(StaffHandle staff) {
  ScoreHandle score = ScoreOf(staff);
  const int32_t resolution = score && *score && (*score)->resolutionH > 0 ? (*score)->resolutionH : 72;
  // Must truncate exactly as the layout spacing in SlurCurvePoints does, or a fitted height would
  // be drawn at a different y.
  return static_cast<int32_t>(static_cast<int64_t>((*staff)->lineSpacing) * resolution / 720);
}

bool IsPowerOfTwo(int64_t v) { return v > 0 && (v & (v - 1)) == 0; }

// The first pass: the end offsets from the notes' stems, marks and beams
// (no anchors: the slur's curve cannot be found).
void FitSlurEnds(StaffHandle staff, int32_t s, int32_t e, bool above, SymbolAttributeRecord* r,
                 const SlurAnchors* anchors) {
  // For a note without marks these values drop out of the min and max below: 999 loses against a
  // negative offset and 0 against the head or stem distance.
  int32_t upS = 999, downS = 0, upE = 999, downE = 0;
  const bool tieLike = IsTieLikePair(staff, s, e);
  if (!tieLike) {
    GetNoteSymbolExtent(staff, s, &upS, &downS);
    GetNoteSymbolExtent(staff, e, &upE, &downE);
  } else {
    upS = downS = upE = downE = 0;
  }
  if (!anchors) {
    ApplyDefaultLinkShape(staff, s, kLinkSlur);
    return;
  }
  const double k = tieLike ? 5.0 : 8.0;
  const int32_t level = GetStaffSymbol(staff, s)->level2 > 0 ? GetStaffSymbol(staff, s)->level2 : 100;
  // Distance from a bare head, scaled by the note's size and truncated: 8 at level 100 and 6 at
  // level 75, or 5 and 3 for a tie-like pair.
  const int32_t h = static_cast<int32_t>(k * level / 100);
  const bool tab = (*staff)->kind == kTablatureStaff;
  const int32_t As = tab || tieLike ? 0 : Scale(staff, GetBeamStemOffset(staff, s));
  const int32_t Ae = tab || tieLike ? 0 : Scale(staff, GetBeamStemOffset(staff, e));
  const bool sDown = Down(staff, s), eDown = Down(staff, e);
  // Below a down stem the end clears whichever reaches lower, marks or stem. With a stem offset of
  // 20, marks down to 25 give 27, and marks down to 10 give 24.
  auto belowDownEnd = [&] { return Ae + 2 < downE ? downE + 2 : Ae + 4; };
  int32_t startY = 0, endY = 0;
  // The side asked for decides where the ends go: a start still on the
  // other side (the default shape follows the stem) would put the ends
  // below a curve that bends up.
  if (!sDown && above) {
    // Above an up stem the start has to pass both the stem tip and any marks. A stem offset of 20
    // without marks gives -26; marks reaching up to -40 give -42.
    startY = std::min(upS - 2, -6 - As);
    endY = !eDown ? std::min(upE - 2, -6 - Ae) : std::min(upE - 2, -h);
  } else if (!sDown) {
    startY = std::max(h, downS + 2);
    endY = !eDown ? std::max(h, downE + 2) : belowDownEnd();
  } else if (!above) {
    startY = downS >= As + 2 ? downS + 2 : As + 4;
    endY = eDown ? belowDownEnd() : std::max(downE + 2, h);
  } else {
    startY = std::min(upS - 2, -h);
    endY = !eDown ? std::min(upE - 2, -7 - Ae) : std::min(-h, upE - 2);
  }
  r = GetSymbolAttributeRecordPtr(staff, s);
  r->slur.startY = To8(startY);
  r->slur.endY = To8(endY);
  const bool below = !above;
  // The anchor is the head's left edge, where a down stem stands, so a curve below such a stem
  // needs no shift. On the side away from the stem 4 moves it over the head, and above an up stem
  // it moves further right toward the stem.
  r->slur.startX = below && sDown ? (tieLike ? 4 : 0) : (sDown == above ? 4 : (tieLike ? 9 : 7));
  r->slur.endX = below && eDown ? (tieLike ? -2 : 0) : (eDown == above ? 4 : (tieLike ? 5 : 7));
}

// A slur to another staff: each end at its own head, on the side that faces
// the other staff, so that the curve runs between the staves and not
// through the heads (the same-staff fit leaves such a slur alone).
void FitCrossStaffEnds(StaffHandle staff, int32_t s, StaffHandle endStaff, SymbolAttributeRecord* r) {
  const int32_t level = GetStaffSymbol(staff, s)->level2 > 0 ? GetStaffSymbol(staff, s)->level2 : 100;
  const int32_t h = static_cast<int32_t>(6.0 * level / 100);
  const bool down = (*endStaff)->index > (*staff)->index;
  // For an end staff with a higher index and notes at level 100, the start gets 6 and the end -6,
  // so both ends face the gap. The middle height keeps its earlier value, as FitSlurHeight leaves
  // such slurs alone.
  r->slur.startY = To8(down ? h : -h);
  r->slur.endY = To8(down ? -h : h);
  r->slur.startX = 4;
  r->slur.endX = 4;
}

// The second pass: the middle height over the notes under the slur.
void FitSlurHeight(StaffHandle staff, int32_t s, bool above, const SlurAnchors* anchors) {
  if (!anchors) return;
  LinkPoint a{}, m{}, z{};
  // Reads the record afresh, so the curve already includes the end offsets written by the first
  // pass.
  SlurCurvePoints(false, staff, *anchors, GetSymbolAttributeRecordPtr(staff, s)->slur, &a, &m, &z);
  const StaffHandle endStaff = anchors->endStaff;
  const int32_t e = anchors->end;
  if (endStaff != staff || e < 0 || (*staff)->kind == kTablatureStaff) return;
  // The middle needs more than 4 units of room on both sides; closer to an end, the projection
  // onto it would be far too steep.
  if (!(a.x + 4 < m.x && m.x < z.x - 4)) return;
  const StaffSymbol* ss = GetStaffSymbol(staff, s);
  const StaffSymbol* se = GetStaffSymbol(staff, e);
  // A note repeated at the same pitch without a gap keeps its height. Unlike IsTieLikePair this
  // also covers overlapping notes.
  if (ss->pitch == se->pitch &&
      static_cast<int64_t>(GetSymbolTime(staff, e)) <= static_cast<int64_t>(GetSymbolTime(staff, s)) + ss->duration)
    return;
  std::vector<SlurObstacle> notes;
  notes.reserve(static_cast<size_t>(std::max(s, e) - std::min(s, e)));
  // Only the notes strictly between the two ends are obstacles. min and max allow for an end
  // stored before its start.
  for (int32_t i = std::min(s, e) + 1; i < std::max(s, e); ++i) {
    const StaffSymbol* n = GetStaffSymbol(staff, i);
    if (n->pitch < 0 || (n->flags & kNoSlurObstacle)) continue;
    const Rect b = GetSymbolBounds(staff, i);
    int32_t up = 999, down = 0;
    GetNoteSymbolExtent(staff, i, &up, &down);
    const int32_t half = (b.bottom - b.top) / 2;
    int32_t y;
    if (!above) {
      // Half a head of space is kept beyond the bounds. A head from 40 to 48 without marks gives
      // 52, and a down stem with an offset of 30 lowers it to 86.
      y = down + half + b.bottom;
      if (n->flags & kStemDown) y += 4 + GetBeamStemOffset(staff, i);
    } else {
      y = up + b.top - half;
      if (!(n->flags & kStemDown)) y -= GetBeamStemOffset(staff, i);
    }
    notes.push_back({(b.left + b.right) / 2, y});
  }
  const ScoreFormatRecord* format = CurrentScoreFormat();
  const SlurFit fit = FitSlurMiddle(a.x, a.y, m.x, z.x, z.y, above, notes.data(), static_cast<int32_t>(notes.size()),
                                    format->values15[0], format->values15[1], format->values15[2]);
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, s);
  r->slur.middleHeight = SlurMiddleHeight(fit.middleY, a.y, z.y, LayoutLineSpacing(staff), above);
  // Both ends move by the same amount and the middle is measured from their midpoint, so the whole
  // curve moves without changing its height. The shift is in layout units and goes back to 72 dpi
  // first.
  if (fit.shift != 0) {
    r->slur.startY = To8(r->slur.startY + Scale(staff, fit.shift));
    r->slur.endY = To8(r->slur.endY + Scale(staff, fit.shift));
  }
}

bool AboveOf(const SymbolAttributeRecord* r) { return r->slur.middleHeight < 0; }

}  // namespace

void SetAutomaticSlurShaping(bool on) { gAutomaticShaping = on; }
bool AutomaticSlurShapingOn() { return gAutomaticShaping; }

// The layout metrics live in engraving; a score without it keeps its own.
static void RefreshStaffLayoutMetrics(ScoreHandle score, StaffHandle staff) {
  if (!score || !*score) return;
  auto one = ScoreEngraving().ComputeLayoutMetricsOfStaff;
  if (staff) {
    if (one) one(score, staff);
    return;
  }
  // Without a given staff the single call for the whole score is preferred, and the staves are
  // done one by one only when that slot is empty.
  if (auto all = ScoreEngraving().ComputeScoreLayoutMetrics) {
    all(score);
    return;
  }
  if (one)
    for (int32_t i = 0; i < (*score)->staffCount; ++i) one(score, GetScoreStaff(score, i));
}

// The resolution changes first, so the metrics and the refresh already use it. Batches may nest:
// an inner one saves and restores the shaping resolution, and only the outermost brings back the
// original.
int16_t BeginSlurBatch(ScoreHandle score, StaffHandle staff) {
  if (!score || !*score) return 0;
  const int16_t saved = (*score)->resolutionH;
  (*score)->resolutionH = kShapingResolution;
  RefreshStaffLayoutMetrics(score, staff);
  MarkScoreDirty(score, kBatchDirt);
  RefreshDirtyScore(score, 1 | 4);
  ++(*score)->updateLock;
  return saved;
}

void EndSlurBatch(ScoreHandle score, StaffHandle staff, int16_t savedResolution) {
  if (!score || !*score) return;
  if ((*score)->updateLock > 0) --(*score)->updateLock;
  (*score)->resolutionH = savedResolution;
  // Comes after the resolution is restored, or the metrics would stay at the shaping scale. Pass
  // the same staff as to BeginSlurBatch, because null there means that all staves were changed.
  // The score is only marked dirty here; refreshing it is left to the caller.
  RefreshStaffLayoutMetrics(score, staff);
  MarkScoreDirty(score, kBatchDirt);
}

void GetNoteSymbolExtent(StaffHandle staff, int32_t symbolIndex, int32_t* top, int32_t* bottom) {
  int32_t up = 999, down = 0;
  if (auto extent = ScoreNotation().GetNoteMarkExtent; extent && GetStaffSymbol(staff, symbolIndex))
    extent(staff, symbolIndex, &up, &down);
  if (top) *top = up;
  if (bottom) *bottom = down;
}

int32_t GetBeamStemOffset(StaffHandle staff, int32_t symbolIndex) {
  if (!GetStaffSymbol(staff, symbolIndex)) return 0;
  int32_t first = symbolIndex;
  // A beam group is bounded by the staff, so a damaged run of flags ends.
  while (first > 0 && (GetStaffSymbol(staff, first - 1)->flags & kBeamedToNext)) --first;
  // The duration of the group's first note decides for the whole group, so every note of one beam
  // is treated alike.
  return GetStaffSymbol(staff, first)->duration < 161280 ? GetBeamedStemEnd(staff, symbolIndex) : 0;
}

int32_t GetNoteDotCount(StaffHandle staff, int32_t symbolIndex) {
  const StaffSymbol* s = GetStaffSymbol(staff, symbolIndex);
  if (!s || s->pitch < -1) return 0;
  if (auto written = ScoreNotation().GetWrittenDotCount) return written(staff, symbolIndex);
  const int64_t d = s->duration;
  // One dot makes a duration 3780 times a power of two, two dots 4410 times one: 60480 / 3780 = 16
  // gives one dot and 70560 / 4410 = 16 gives two. 40320 divides by neither and has none. A
  // duration of 0 passes the remainder test but is refused by IsPowerOfTwo.
  if (d % 3780 == 0 && IsPowerOfTwo(d / 3780)) return 1;
  if (d % 4410 == 0 && IsPowerOfTwo(d / 4410)) return 2;
  return 0;
}

void SetSlurShapeDefaults(SlurBlock* block, bool above, int32_t dots, bool startStemDown, bool endStemDown,
                          bool forcedEnd, int32_t v) {
  if (!block) return;
  const bool even = v % 2 == 0;
  if (above) {
    // Dots stand to the right of the head and push the start along, from 8 to 15 or 19. Above,
    // they matter only for a stem up; below, only for a stem down.
    block->startX = startStemDown ? (forcedEnd ? 9 : 5) : (dots == 1 ? 15 : dots >= 2 ? 19 : 8);
    block->endX = forcedEnd ? -2 : 2;
    // v only chooses between two heights: an even value within the range gives the higher arc.
    // AutoShapeSlur passes 10, which lies outside both ranges and so gives -460 or 490.
    block->middleHeight = static_cast<int16_t>(even && v >= -10 && v <= -2 ? -700 : -460);
    block->startY = block->endY = -4;
  } else {
    const int32_t dotted = dots == 1 ? 12 : dots >= 2 ? 16 : 5;
    block->startX = To8(startStemDown ? dotted + (forcedEnd ? 4 : 0) : (forcedEnd ? 8 : 4));
    block->endX = endStemDown ? -2 : (forcedEnd ? -1 : 3);
    block->middleHeight = static_cast<int16_t>(even && v >= -5 && v <= 2 ? 750 : 490);
    block->startY = block->endY = 5;
  }
  block->middlePosition = 500;
  // IsTieLikeSlur requires style 2, so the slur still qualifies when it is shaped again.
  block->style = 2;
  block->shapeFixed = 0;
}

void AutoShapeSlur(StaffHandle staff, int32_t symbolIndex, bool above, bool force) {
  SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->freeSlot || !r->slur.ends.outId) return;
  if (r->slur.shapeFixed && !force) return;
  // Fixed values need no measuring, so this case is finished before the costly batch is opened.
  if (IsTieLikeSlur(staff, symbolIndex)) {
    const int32_t end = FindElementLinkInNear(staff, r->slur.ends.outId, staff, kLinkSlur, symbolIndex);
    SetSlurShapeDefaults(&r->slur, above, GetNoteDotCount(staff, symbolIndex), Down(staff, symbolIndex),
                         end >= 0 && Down(staff, end), false, 10);
    return;
  }
  ScoreHandle score = ScoreOf(staff);
  const int16_t saved = BeginSlurBatch(score, staff);
  // The record is looked up again, because opening the batch refreshes the score and the earlier
  // pointer is not relied on after that.
  r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  const uint32_t second = r->slur.secondStyle;
  if (second == 0 || second == 4 || second == 6 || second == 7) {
    // The notes do not move while the offsets change: their anchors serve both passes.
    SlurAnchors anchors;
    const SlurAnchors* found = ComputeSlurAnchors(false, staff, symbolIndex, 0, &anchors) ? &anchors : nullptr;
    const int32_t end = FindElementLinkInNear(staff, r->slur.ends.outId, staff, kLinkSlur, symbolIndex);
    if (end >= 0) FitSlurEnds(staff, symbolIndex, end, above, r, found);
    else if (found && found->endStaff && found->endStaff != staff && found->end >= 0)
      FitCrossStaffEnds(staff, symbolIndex, found->endStaff, r);
    // Does nothing when the anchors were not found or the slur ends on another staff. No path may
    // return between here and the start of the batch, or the score would keep the shaping
    // resolution and the lock.
    FitSlurHeight(staff, symbolIndex, above, found);
  }
  EndSlurBatch(score, staff, saved);
}

void ReshapeSlursAtSymbol(StaffHandle staff, int32_t symbolIndex, bool force) {
  if (!gAutomaticShaping) return;
  if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
      r && r->slur.ends.outId && !r->slur.shapeFixed)
    AutoShapeSlur(staff, symbolIndex, AboveOf(r), force);
  StaffHandle other = nullptr;
  // A slur that ends here keeps its shape in the record of its start, possibly on another staff,
  // so the start is found through the link's id.
  const uint32_t id = GetElementLinkIn(staff, symbolIndex, &other, kLinkSlur);
  const int32_t start = id && other ? FindElementLinkOut(other, id, staff, kLinkSlur) : -1;
  if (const SymbolAttributeRecord* r = start >= 0 ? GetSymbolAttributeRecordPtr(other, start) : nullptr;
      r && !r->slur.shapeFixed)
    AutoShapeSlur(other, start, AboveOf(r), force);
}

namespace {

// The index of the end on the same staff of a slur that starts at i; -1 none.
int32_t SameStaffSlurEnd(StaffHandle staff, int32_t i) {
  StaffHandle other = nullptr;
  const uint32_t id = GetElementLinkOut(staff, i, &other, kLinkSlur);
  return id && other == staff ? FindElementLinkInNear(staff, id, staff, kLinkSlur, i) : -1;
}

}  // namespace

void ReshapeSlursCrossing(StaffHandle staff, int32_t symbolIndex) {
  if (!gAutomaticShaping || !GetStaffSymbol(staff, symbolIndex)) return;
  ReshapeSlursAtSymbol(staff, symbolIndex, false);
  // Finds slurs that begin before the symbol and end beyond it. For symbol 5 a slur from 2 to 8 is
  // caught here, while one from 2 to 5 was already handled by ReshapeSlursAtSymbol.
  for (int32_t j = 0; j < symbolIndex; ++j)
    if (SameStaffSlurEnd(staff, j) > symbolIndex) ReshapeSlursAtSymbol(staff, j, false);
  RefreshDirtyScore(ScoreOf(staff), 1);
}

void ReshapeSlursInRange(StaffHandle staff, int32_t first, int32_t last, bool force) {
  if (!gAutomaticShaping || !staff || !*staff) return;
  last = std::min(last, (*staff)->symbolCount - 1);
  first = std::min(first, last);
  if (first < 0) return;
  ScoreHandle score = ScoreOf(staff);
  bool open = false;
  int16_t saved = 0;
  auto openBatch = [&] {
    // The batch opens with the first slur found and only once, so a range without slurs skips the
    // metrics and leaves the score unmarked.
    if (!open) saved = BeginSlurBatch(score, staff);
    open = true;
  };
  bool crossed = false;
  // One crossing slur is enough to decide, so the search stops there. A range that starts at 0 has
  // nothing before it to cross.
  for (int32_t j = 0; j < first && first > 0 && !crossed; ++j) crossed = SameStaffSlurEnd(staff, j) >= first;
  if (crossed) {
    openBatch();
    ReshapeSlursCrossing(staff, first);
    ReshapeSlursCrossing(staff, last - 1);
  }
  for (int32_t i = first; i < last; ++i) {
    const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, i);
    if (!r || !r->slur.ends.outId) continue;
    openBatch();
    AutoShapeSlur(staff, i, AboveOf(r), force);
  }
  if (open) EndSlurBatch(score, staff, saved);
}

// The range is the whole staff, from 0 to its symbol count. An index outside the score gives null
// and a count of 0.
StaffHandle GetStaffSelection(ScoreHandle score, int32_t n, int32_t* first, int32_t* count) {
  StaffHandle staff = score && *score && n >= 0 && n < (*score)->staffCount ? GetScoreStaff(score, n) : nullptr;
  if (first) *first = 0;
  if (count) *count = staff ? (*staff)->symbolCount : 0;
  return staff;
}

void ReshapeSlursInSelection(ScoreHandle score) {
  if (!gAutomaticShaping || !score || !*score) return;
  // One batch with a null staff covers all staves, so the batches inside it restore only the
  // shaping resolution.
  const int16_t saved = BeginSlurBatch(score, nullptr);
  for (int32_t n = 0; n < (*score)->staffCount; ++n) {
    int32_t first = 0, count = 0;
    StaffHandle staff = GetStaffSelection(score, n, &first, &count);
    if (!staff || count <= 0) continue;
    ReshapeSlursCrossing(staff, first);
    ReshapeSlursCrossing(staff, first + count - 1);
    for (int32_t i = first; i < first + count; ++i) ReshapeSlursAtSymbol(staff, i, false);
  }
  EndSlurBatch(score, nullptr, saved);
}

void ReshapeAllSlurs(ScoreHandle score) {
  if (!score || !*score) return;
  const int16_t saved = BeginSlurBatch(score, nullptr);
  // force is off, so slurs with a fixed shape keep it.
  for (int32_t n = 0; n < (*score)->staffCount; ++n)
    if (StaffHandle staff = GetScoreStaff(score, n)) ReshapeSlursInRange(staff, 0, (*staff)->symbolCount, false);
  EndSlurBatch(score, nullptr, saved);
}
