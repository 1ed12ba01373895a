// The page table: a copy of the base table, the range the settings lay out,
// and the whole table laid out once before the systems are cut from it.
#include <algorithm>
#include <cmath>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"
#include "score/score_handles.h"
#include "score/structure/score_maintenance.h"

namespace page_passes {

namespace {

// The widest header (clef and key) of the staves that take part, at the layout resolution.
int32_t SystemHeaderWidth(ScoreHandle score) {
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && StaffTakesPart(staff)) widest = std::max<int32_t>(widest, (*staff)->headerWidth);
  }
  return widest;
}

}  // namespace

// Lays out part of the page table at the layout resolution; passes call it again after changing
// widths, so that later start positions follow.
void LayOutFrom(const LayoutPassState& state, int32_t first, int32_t end) {
  ScoreHandle score = state.score;
  LayoutMeasures(score, nullptr, (*score)->measureTables[3], first, end, state.resolution, -1);
}

// Works on a duplicate so that joined runs and justified widths stay out of the base table. It
// must run before the passes that read table, count, start or end from the state.
void CopyPageMeasureTable(LayoutPassState& state) {
  ScoreHandle score = state.score;
  PageSettingsRecord* settings = state.settings;
  MeasureTableHandle base = (*score)->measureTables[0];
  MeasureTableHandle table = DuplicateRecordHandle(base);
  (*score)->measureTables[3] = table;
  (*score)->scoreViewMode = 3;
  const int32_t count = std::min<int32_t>(RecordCount(table), (*score)->measureCount);
  // The settings count measures from 1 with the last included, while the state counts from 0 with
  // the end excluded: 5 to 8 becomes start 4 and end 8.
  int32_t end = std::min<int32_t>(settings->lastMeasure, count);
  const int32_t start = std::max(settings->firstMeasure - 1, 0);
  // A first measure past the end gives an empty range, not a negative one: with 10 measures, a
  // first of 21 gives 20 and 20.
  end = std::max(end, start);
  settings->startMeasure = SaturateToSymmetricInt16(start);
  settings->endMeasure = SaturateToSymmetricInt16(end);
  state.table = table;
  state.count = count;
  state.start = start;
  state.end = end;
}

void LayOutPageMeasures(LayoutPassState& state) {
  ScoreHandle score = state.score;
  const PageSettingsRecord* settings = state.settings;
  MeasureTableHandle table = state.table;
  for (int32_t i = state.start; i < state.end && i < RecordCount(table); ++i) {
    (*table)[i].firstOfSystem = (*table)[i].firstOfPage = (*table)[i].relaidOut = 0;
    (*table)[i].courtesyReserve = 0;
  }
  // The layout covers the whole table, not just the chosen range, because system widths are
  // differences between start positions.
  if (table) LayOutFrom(state, 0, state.count);
  // Clears what an earlier layout recorded, so each staff's first appearance is found anew.
  if (settings->hideEmptyStaves && settings->keepUntilFirstAppearance)
    for (int32_t i = 0; i < (*score)->staffCount; ++i)
      if (StaffHandle staff = GetScoreStaff(score, i)) (*staff)->appearedInLayout = 0;
  // At scale 1 and 300 dpi, an indent of 150 becomes 177 units, the fraction dropped.
  state.indentFirst = static_cast<int32_t>(
      std::trunc(settings->firstSystemIndent / state.scale * state.info->horizontalResolution / 2.54 / 100));
  state.headerWidth = SystemHeaderWidth(score);
  state.lineWidth = (*score)->format.thicknesses6[9] * state.resolution / 288;
}

}  // namespace page_passes
