// Courtesy signs: the changes at the next system's start are announced at
// this one's end, in room kept from the available width. An unjustified
// system that has no room left for them gives up measures to the next.
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"

namespace page_passes {

void ReserveCourtesySigns(LayoutPassState& state) {
  ScoreHandle score = state.score;
  const PageSettingsRecord* settings = state.settings;
  MeasureTableHandle table = state.table;
  const int32_t m = state.first, end = state.end;
  const bool justified = state.justified;
  int32_t& j = state.last;
  int32_t& available = state.available;
  int32_t courtesyReserve = 0;
  while (j < end) {
    const MeasureEntry& next = (*table)[j];
    const bool announced = settings->changeFlagMode
                               ? AnyStaffHasChangeFlags(score, j) || AnyStaffHasExtraChangeFlags(score, j)
                               : AnyStaffHasExtraChangeFlags(score, j);
    courtesyReserve = 0;
    if (!announced) break;
    const int16_t courtesy =
        static_cast<int16_t>((settings->changeFlagMode ? next.changeWidth : next.endChangeWidth) + 1);
    courtesyReserve = courtesy + next.jumpMarkWidth;
    if (justified || j <= m + 1 ||
        state.lineWidth + XStart(state, j) - XStart(state, m) + courtesyReserve <= available)
      break;
    --j;
  }
  if (j < end) (*table)[j].courtesyReserve = courtesyReserve;
  if (courtesyReserve > 0 && justified) {
    available -= courtesyReserve;
    JustifySystemMeasures(score, m, j, available);
    LayOutFrom(state, m, state.count);
  }
}

}  // namespace page_passes
