// Symbol note scheduling: the note's span; ornaments, trills, tremolos and
// runs; the two-note tremolo.
#include "playback/symbol_scheduling.h"

#include <algorithm>
#include <cmath>

#include "playback/staff_device.h"
#include "playback/transport.h"
#include "score/measure_table.h"

namespace {

int64_t QuarterFraction(int32_t value) { return MulDivRound(value, kQuarterTicks, 256); }

}  // namespace

void ScheduleSymbolNotes(StaffHandle staff, StaffPlayState* state, int32_t symbolIndex, const StaffSymbol* symbol,
                         int32_t delay, int16_t) {
  if (!staff || !state || !symbol || symbol->pitch < 0) return;
  const TransportState& t = Transport();
  const bool plain = symbol->attrIndex < 0;
  int64_t d = 0;
  if (plain && ((*staff)->kind == kDrumStaff || (*staff)->kind == kStaffKind8)) {
    d = 10080;
  } else {
    d = std::max<int64_t>(1, MulDivRound(static_cast<int32_t>(std::min<uint32_t>(symbol->duration, INT32_MAX)),
                                         symbol->playPercent, 100));
  }
  // 32767 marks a symbol without an offset.
  const int32_t rawOffset = (*staff)->kind == kTempoStaff || symbol->playOffset == 32767 ? 0 : symbol->playOffset;
  const int64_t offset = QuarterFraction(rawOffset);
  int64_t start = int64_t{t.MeasureStart} + state->NextSymbolTime + std::max<int64_t>(0, offset + delay);
  int64_t end = start + d;
  // FIXME: the attribute records' ornaments, trills, tremolos, runs and
  // two-note tremolos expand here once the symbol attribute records exist.
  if (end <= start) return;
  AddPendingNote(state, staff, symbolIndex, 0, start, end, -1, -1, 0);
}
