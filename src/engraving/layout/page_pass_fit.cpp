// The measures that fit on a system's line, up to a break the score asks
// for, and the system's width: the line's when it is justified, a justified
// system's rounding taken up by its last measures.
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"

namespace page_passes {

int32_t XStart(const LayoutPassState& state, int32_t m) {
  MeasureTableHandle table = (*state.score)->measureTables[3];
  const int32_t count = RecordCount(table);
  if (m < count) return (*table)[m].xStart;
  if (count == 0) return 0;
  return (*table)[count - 1].xStart + (*table)[count - 1].totalWidth;
}

void FitSystem(LayoutPassState& state) {
  MeasureTableHandle table = state.table;
  const int32_t m = state.first, end = state.end;
  int32_t j = m;
  int32_t remaining = state.available;
  while (j < end) {
    const MeasureEntry& e = (*table)[j];
    const bool fits = remaining - e.totalWidth > 0;
    if (!fits) break;
    remaining -= e.totalWidth;
    ++j;
    if (SystemBreakAfter(e) || PageBreakAfter(e)) break;
  }
  while (j > m + 1 && KeepWithNext((*table)[j - 1])) --j;
  const bool nothingFits = j == m;
  if (nothingFits) j = m + 1;
  const PageSettingsRecord* settings = state.settings;
  const bool justified = nothingFits || (settings->justifySystems && (j < end || settings->justifyLastSystem));
  if (justified) {
    JustifySystemMeasures(state.score, m, j, state.available);
    LayOutFrom(state, m, state.count);
  }
  state.last = j;
  state.justified = justified;
}

void SettleSystemWidth(LayoutPassState& state) {
  MeasureTableHandle table = state.table;
  const int32_t m = state.first, j = state.last;
  int32_t systemWidth = state.lineWidth + XStart(state, j) - XStart(state, m);
  if (state.justified) {
    // The rounding left by the width factors goes into the last measures' note areas.
    int32_t d = systemWidth - state.available;
    for (int32_t i = j - 1; i >= m && d != 0; --i) {
      MeasureEntry& e = (*table)[i];
      if (d < 0 || e.noteAreaWidth >= d) {
        e.noteAreaWidth -= d;
        e.totalWidth -= d;
        d = 0;
      } else {
        d -= e.noteAreaWidth;
        e.totalWidth -= e.noteAreaWidth;
        e.noteAreaWidth = 0;
      }
    }
    for (int32_t i = m + 1; i < state.count; ++i)
      (*table)[i].xStart = (*table)[i - 1].xStart + (*table)[i - 1].totalWidth;
    systemWidth = state.available;
  }
  state.systemWidth = systemWidth;
}

}  // namespace page_passes
