/*
 * Keeps the default slur and tie shapes, copies them into symbols' attribute records, and works
 * out where a slur's middle must lie to clear the notes. The two templates are process-wide and
 * are filled by the first ApplyDefaultLinkShape; until then SetDefaultSlurShape has no effect and
 * GetDefaultSlurShape rebuilds the built-in shape. The fitting functions at the end touch no
 * shared state: FitSlurMiddle yields a middle y, and SlurMiddleHeight turns such a y into a height
 * relative to the two ends.
 */
#include "score/slur_shapes.h"

#include <algorithm>
#include <cmath>

#include "score/element_links.h"
#include "score/score_host.h"
#include "score/staff_symbols.h"

namespace {

constexpr const char* kSource = "GamLiaisonCoule";

SlurBlock gSlurTemplate;
TieBlock gTieTemplate;
bool gTemplatesSet = false;

// The numbers that callers pass as line are fixed values for the report and do not follow the
// lines of this file.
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
  gSlurTemplate.middlePosition = 500;
  gSlurTemplate.middleHeight = 1000;
  gSlurTemplate.thickness = 10;
  gSlurTemplate.endY = 8;
  // The tie defaults come from a freshly initialised attribute record, and its ends are cleared so
  // that the template carries no link.
  SymbolAttributeRecord scratch;
  InitSymbolAttributeRecord(staff, &scratch);
  gTieTemplate = scratch.tie;
  gTieTemplate.ends = LinkEnds{};
}

void GetDefaultSlurShape(SlurBlock* out) {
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
    // The ends hold this symbol's link ids and partner staves. The template's are blank, so
    // copying it whole would cut the tie.
    const LinkEnds ends = r->tie.ends;
    r->tie = gTieTemplate;
    r->tie.ends = ends;
    return;
  }
  const LinkEnds ends = r->slur.ends;
  r->slur = gSlurTemplate;
  r->slur.ends = ends;
  const bool down = GetStaffSymbol(staff, symbolIndex)->flags & kStemDown;
  // The stem alone decides the sign: a template value of 8 or -8 becomes -8 with the stem down and
  // 8 with it up.
  auto side = [down](auto v) { return static_cast<decltype(v)>(down ? -std::abs(v) : std::abs(v)); };
  r->slur.startY = side(r->slur.startY);
  r->slur.endY = side(r->slur.endY);
  r->slur.middleHeight = side(r->slur.middleHeight);
}

void SetSlurStartOffsets(StaffHandle staff, int32_t symbolIndex, int8_t x, int8_t y) {
  if (SymbolAttributeRecord* r = RecordOrReport(staff, symbolIndex, 256)) {
    r->slur.startX = x;
    r->slur.startY = y;
  }
}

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
  // The second note must start exactly where the first one ends; the sum is made in 64 bits so
  // that a late time plus a long duration cannot overflow.
  return static_cast<int64_t>(GetSymbolTime(staff, b)) == static_cast<int64_t>(GetSymbolTime(staff, a)) + sa->duration;
}

bool IsTieLikeSlur(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  if (!r || r->slur.ends.outId < 1 || r->slur.style != 2 || r->slur.secondStyle != 0) return false;
  const int32_t end = FindElementLinkIn(staff, r->slur.ends.outId, staff, kLinkSlur);
  return end >= 0 && IsTieLikePair(staff, symbolIndex, end);
}

bool SlurHasStyle(StaffHandle staff, int32_t symbolIndex) {
  const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, symbolIndex);
  return r && r->slur.ends.outId && r->slur.style != 0;
}

// Works with y growing downwards. Each obstacle gives a bound on the middle, the tightest bound is
// kept, and its slope against the line between the ends must lie between two limits. Outside them
// the middle moves to the nearer limit, and shift tells how far the whole slur must then move to
// clear the notes.
SlurFit FitSlurMiddle(int32_t x0, int32_t y0, int32_t xm, int32_t x1, int32_t y1, bool above,
                      const SlurObstacle* obstacles, int32_t count, int32_t slopeMin, int32_t slopeMax,
                      int32_t flattening) {
  SlurFit fit{(y0 + y1) / 2, 0};
  const int32_t L = x1 - x0;
  if (L <= 0) return fit;
  // The limits shrink as the slur gets longer: with flattening 0 and slopeMax 50, a length of 200
  // gives W 1000 and sMax 0.3, while a length of 1200 gives W 2000 and sMax 0.15.
  const double W = (100.0 - flattening) * 8 + L;
  const double sMax = (slopeMax * 0.6 / 100) * (100 - flattening) * 10 / W;
  const double sMin = (slopeMin * 0.6 / 100) * (100 - flattening) * 10 / W;
  double limit = above ? 99999 : -999999;
  auto project = [&](const SlurObstacle& o) {
    const bool left = o.x < xm;
    const double px = left ? x0 : x1, py = left ? y0 : y1;
    // An obstacle at the end's own x says nothing about the middle.
    if (o.x == px) return;
    // Extends the line from the end through the obstacle as far as xm: an end at (0, 100) and an
    // obstacle at (25, 80) give 60 at xm 50.
    const double y = py + (xm - px) * (o.y - py) / (o.x - px);
    limit = above ? std::min(limit, y) : std::max(limit, y);
  };
  for (int32_t i = 0; i < count; ++i) project(obstacles[i]);
  const int32_t base = static_cast<int32_t>(static_cast<int64_t>(xm - x0) * (y1 - y0) / L);
  double dev = limit - y0 - base;
  // Notes that the straight line between the ends already clears do not pull the middle.
  if ((above && dev > 0) || (!above && dev < 0) || count == 0) dev = 0;
  const double slope = std::abs(dev / L);
  if (slope >= sMin && slope <= sMax) {
    fit.middleY = static_cast<int32_t>(std::lround(limit));
    return fit;
  }
  // Too flat a slope takes its sign from the slur's side, because dev may be 0 and have none; too
  // steep a slope keeps the sign of dev.
  double used;
  if (slope < sMin)
    used = above ? -sMin : sMin;
  else
    used = dev < 0 ? -sMax : sMax;
  fit.middleY = static_cast<int16_t>(std::lround(base + y0 + used * L));
  // How far the curve through the new middle misses the notes.
  double shift = 0;
  for (int32_t i = 0; i < count; ++i) {
    const SlurObstacle& o = obstacles[i];
    const bool left = o.x < xm;
    const double px = left ? x0 : x1, py = left ? y0 : y1;
    if (xm == px) continue;
    const double curve = py + (o.x - px) * (fit.middleY - py) / (xm - px);
    // Positive means a miss: for a slur above, a curve at 70 over a note at 60 gives 10, and the
    // final shift is -10, upwards.
    const double clearance = above ? curve - o.y : o.y - curve;
    shift = std::max(shift, clearance);
  }
  fit.shift = static_cast<int32_t>(std::lround(above ? -shift : shift));
  return fit;
}

int16_t SlurMiddleHeight(int32_t middleY, int32_t y0, int32_t y1, int32_t lineSpacing, bool above) {
  if (lineSpacing <= 0) lineSpacing = 1;  // a damaged staff's spacing of 0
  // Thousandths of lineSpacing from the midpoint of the ends: a middle at 60, ends at 100 and a
  // spacing of 8 give -5000.
  int32_t h = static_cast<int32_t>(static_cast<int64_t>(middleY - (y0 + y1) / 2) * 1000 / lineSpacing);
  // A height of 0 or on the wrong side becomes the smallest one on the right side, so the sign
  // still tells which way the slur bends.
  if (above && h >= 0) h = -1;
  if (!above && h <= 0) h = 1;
  return static_cast<int16_t>(std::clamp(h, -32768, 32767));
}
