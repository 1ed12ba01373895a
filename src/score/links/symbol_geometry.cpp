/*
 * Turns a symbol index into horizontal positions, note heights and the stem length that reaches a
 * shared beam. Horizontal lookups prefer the engraving hooks and fall back on the measure table,
 * while heights come from the staff's own kind handlers. The beam calculation builds on both: it
 * draws a line between the plain stem ends of the group's first and last members, limits its
 * slope, pushes it clear of the inner stems, and measures one member's distance to it. Nothing is
 * cached, so each call reflects the staff as it stands.
 */
#include "score/links/symbol_geometry.h"

#include <cmath>
#include <cstdlib>

#include "score/time/measure_table.h"
#include "score/score_host.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"

namespace {

// Output resolution: a beam spacing is stored in 1/288 inch.
constexpr int32_t kBeamSpacingUnit = 288;
// Also stands in for the setting when the slope hook is absent, so the line then keeps its natural
// slope.
constexpr int16_t kNoSlopeLimit = 100;
constexpr uint16_t kShiftedHead = 0x100;

// Tests the handle before dereferencing it, because callers fetch the score before they check the
// symbol.
ScoreHandle ScoreOf(StaffHandle staff) { return staff ? (*staff)->score : nullptr; }

int32_t XOfTime(ScoreHandle score, int32_t tick) {
  if (auto x = ScoreEngraving().GetXOfTime) return x(score, tick);
  return TimeToXPosition(score, tick);
}

int32_t NoteXOffset(StaffHandle staff, int32_t index) {
  if (auto offset = ScoreEngraving().GetNoteXOffset) return offset(staff, index);
  return 0;
}

int32_t MeasureEntryWidth(ScoreHandle score, int32_t m) {
  if (auto width = ScoreEngraving().GetMeasureEntryWidth) return width(score, m);
  return GetMeasureWidth(score, m);
}

int32_t MeasureRight(ScoreHandle score, int32_t m) {
  if (auto right = ScoreEngraving().GetMeasureRight) return right(score, m);
  return GetMeasureXStart(score, m) + MeasureEntryWidth(score, m);
}

int32_t RestArea(ScoreHandle score, int32_t m) {
  if (auto area = ScoreEngraving().GetMeasureRestArea) return area(score, m);
  return GetMeasureNotesX(score, m);
}

// Without the hook, the width is what remains between the area's left edge and the trailing space:
// a right edge of 300, trailing space of 20 and a left edge of 40 give 240.
int32_t RestAreaWidth(ScoreHandle score, int32_t m) {
  if (auto width = ScoreEngraving().GetMeasureRestAreaWidth) return width(score, m);
  return MeasureRight(score, m) - GetMeasureTrailingSpace(score, m) - RestArea(score, m);
}

// A rest that fills its measure (or the multi-measure rest it opens), not
// within a multi-measure rest begun earlier: it is centred, not placed by time.
bool IsWholeMeasureRest(StaffHandle staff, int32_t index, int32_t* measure) {
  // The measure is written only on success. The rest must start exactly on the barline and last
  // exactly the duration reported for that measure; a shorter or longer one is placed by its time.
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol || symbol->pitch != kRestPitch) return false;
  ScoreHandle score = ScoreOf(staff);
  const int32_t tick = GetSymbolTime(staff, index);
  const int32_t m = FindMeasureAtTime(score, tick);
  if (GetMeasureStartTime(score, m) != tick) return false;
  if (m > 0 && IsMultiRestContinued(score, m - 1)) return false;
  if (static_cast<int64_t>(symbol->duration) != GetMultiRestDuration(score, m)) return false;
  *measure = m;
  return true;
}

int32_t NoteY(StaffHandle staff, int32_t index, bool layout) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return 0;
  const StaffSymbol copy = *symbol;  // the handler may move the symbols
  // A staff kind may leave either slot empty; the height is then 0, as for a missing symbol.
  auto slot = layout ? (*staff)->kindHandlers.NoteYLayout : (*staff)->kindHandlers.NoteY;
  uint8_t flags = 0;
  return slot ? slot(staff, GetSymbolTime(staff, index), 0, &copy, &flags) : 0;
}

int32_t StemLength(StaffHandle staff, int32_t index) {
  if (auto length = ScoreNotation().GetStemLengthPixels) return length(staff, index);
  return 0;
}

int32_t HeadWidth(StaffHandle staff) {
  if (auto width = ScoreNotation().GetNoteHeadWidth) return width(staff);
  return 0;
}

bool IsBeamedToNext(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  return s && (s->flags & kBeamedToNext);
}

bool IsStemDown(StaffHandle staff, int32_t index) {
  const StaffSymbol* s = GetStaffSymbol(staff, index);
  return s && (s->flags & kStemDown);
}

// The stem's side of a note: the head's right edge for a stem up.
int32_t StemX(StaffHandle staff, int32_t index) {
  return GetSymbolX(staff, index) + (IsStemDown(staff, index) ? 0 : HeadWidth(staff));
}

// Where the plain stem of a member ends; y grows downwards.
int32_t PlainStemEnd(StaffHandle staff, int32_t index) {
  // With a note at y 100 and a stem of 28, a stem up ends at 72 and a stem down at 128.
  const int32_t y = GetSymbolNoteY(staff, index);
  return IsStemDown(staff, index) ? y + StemLength(staff, index) : y - StemLength(staff, index);
}

}  // namespace

int32_t GetSymbolX(StaffHandle staff, int32_t index) {
  ScoreHandle score = ScoreOf(staff);
  if (!GetStaffSymbol(staff, index)) return 0;
  int32_t measure = 0;
  if (IsWholeMeasureRest(staff, index, &measure))
    return RestArea(score, measure) + RestAreaWidth(score, measure) / 2 + NoteXOffset(staff, index);
  return XOfTime(score, GetSymbolTime(staff, index)) + NoteXOffset(staff, index);
}

// Uses the measure table even where engraving supplies its own positions; only the note offset
// still goes through the hook.
int32_t GetSymbolLayoutX(StaffHandle staff, int32_t index) {
  ScoreHandle score = ScoreOf(staff);
  if (!GetStaffSymbol(staff, index)) return 0;
  int32_t measure = 0;
  if (IsWholeMeasureRest(staff, index, &measure))
    return GetMeasureNotesX(score, measure) + GetMeasureNoteAreaWidth(score, measure) / 2 +
           NoteXOffset(staff, index);
  return TimeToXPosition(score, GetSymbolTime(staff, index)) + NoteXOffset(staff, index);
}

int32_t GetSymbolDisplayX(StaffHandle staff, int32_t index) {
  const StaffSymbol* symbol = GetStaffSymbol(staff, index);
  if (!symbol) return 0;
  // Copied before the position lookup calls out to hooks, so the symbol pointer isn't needed
  // afterwards.
  const uint16_t flags = symbol->flags;
  const int32_t x = GetSymbolX(staff, index);
  if (!(flags & (kHiddenFiller | kShiftedHead))) return x;
  auto offset = ScoreNotation().GetNoteHeadOffset;
  const int32_t shift = offset ? offset(staff) : 0;
  return flags & kStemDown ? x - shift : x + shift;
}

int32_t GetSymbolNoteY(StaffHandle staff, int32_t index) { return NoteY(staff, index, false); }

int32_t GetSymbolNoteYLayout(StaffHandle staff, int32_t index) { return NoteY(staff, index, true); }

int32_t GetBeamedStemEnd(StaffHandle staff, int32_t index) {
  if (!GetStaffSymbol(staff, index)) return 0;
  const bool beamedToNext = IsBeamedToNext(staff, index);
  // The flag sits on the earlier symbol of each beamed pair, so a group's last member is
  // recognised only by its predecessor.
  const bool endsABeam = index > 0 && IsBeamedToNext(staff, index - 1);
  if (!beamedToNext && !endsABeam) return StemLength(staff, index);
  // A tied note draws its own stem (the tie's stem link), not the beam's.
  if (const SymbolAttributeRecord* r = GetSymbolAttributeRecordPtr(staff, index);
      r && !r->freeSlot && (r->tie.ends.outId != 0 || r->tie.ends.inId != 0))
    return StemLength(staff, index);

  int32_t first = index;
  while (first > 0 && IsBeamedToNext(staff, first - 1)) --first;
  // The extra symbol test stops the walk at the staff's end if the final symbol still carries the
  // flag.
  int32_t last = index;
  while (IsBeamedToNext(staff, last) && GetStaffSymbol(staff, last + 1)) ++last;
  const int32_t members = last - first + 1;
  // The first member decides the direction for the whole group.
  const bool down = IsStemDown(staff, first);
  // Away from the notes: up the page (smaller y) for stems up.
  const int32_t away = down ? 1 : -1;

  const double x1 = StemX(staff, first);
  const double x2 = StemX(staff, last);
  double y1 = PlainStemEnd(staff, first);
  double y2 = PlainStemEnd(staff, last);

  auto slope = ScoreNotation().GetBeamSlopeSetting;
  const int16_t setting = slope ? slope(staff) : kNoSlopeLimit;
  if (setting != kNoSlopeLimit) {
    // The product is divided in integers before the cast, so fractions are dropped: 4 members, a
    // setting of 10 and a head width of 7 give 350 / 50 = 7.
    const double limit = static_cast<double>((members + 1) * setting * HeadWidth(staff) / 50);
    // The end further from the notes comes within the limit of the other.
    if (std::fabs(y1 - y2) > limit) {
      // For stems up with y1 = 80, y2 = 100 and a limit of 12, the first end lies further out, so
      // y1 becomes 88.
      if ((y1 - y2) * away > 0)
        y1 = y2 + away * limit;
      else
        y2 = y1 + away * limit;
    }
  }
  // Captures the ends by reference, so later shifts of y1 and y2 carry into each call. Equal x
  // values would divide by zero, hence the flat case.
  auto lineAt = [&](double x) { return x2 == x1 ? y1 : y1 + (y2 - y1) * (x - x1) / (x2 - x1); };

  double shortfall = 0;
  for (int32_t k = first + 1; k < last; ++k) {
    // Members with opposite stems meet the beam from its other side and must not push it.
    if (IsStemDown(staff, k) != down) continue;
    // How far the line falls short of the member's own stem end, towards the notes.
    const double gap = (PlainStemEnd(staff, k) - lineAt(StemX(staff, k))) * away;
    if (gap > shortfall) shortfall = gap;
  }
  // Both ends move by the same amount, which clears the worst inner stem and keeps the slope.
  y1 += away * shortfall;
  y2 += away * shortfall;

  int32_t levels = 1;
  auto beams = ScoreNotation().GetSymbolBeamCount;
  // Without the hook the loop never runs, levels stays 1 and no extra length is added.
  for (int32_t k = first; beams && k <= last; ++k) {
    const int16_t n = beams(staff, k);
    if (n > levels) levels = n;
  }
  if (levels >= 3) {
    auto spacing = ScoreNotation().GetBeamSpacing;
    // Two levels fit the plain stem; each further one adds a spacing converted to 1/72 inch. Four
    // levels at a spacing of 24 add 2 * 24 * 72 / 288 = 12.
    const int32_t extra = static_cast<int32_t>(
        std::lround(static_cast<double>(levels - 2) * (spacing ? spacing(staff) : 0) * 72 / kBeamSpacingUnit));
    y1 += away * extra;
    y2 += away * extra;
  }
  const double y = GetSymbolNoteY(staff, index);
  // The absolute value makes this a length for either stem direction, like the plain stem length
  // returned earlier.
  return static_cast<int32_t>(std::lround(std::fabs(lineAt(StemX(staff, index)) - y)));
}
