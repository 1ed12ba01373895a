// What each staff holds per measure, and the runs of empty measures joined
// into multi-measure rests by the settings' multi-rest mode.
#include <algorithm>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"

namespace page_passes {

namespace {

// A measure's stored flag joins it with the next one into a multi-measure
// rest, so a group the file marks is a chain of flagged measures and the
// unflagged one they lead into. Its last measure closes a run with itself;
// its first ends a run that reaches it from before.
bool EndsJoinedRun(MeasureTableHandle table, int32_t m) {
  return m > 0 && (*table)[m].restJoin == 0 && (*table)[m - 1].restJoin != 0;
}
bool StartsStoredGroup(MeasureTableHandle table, int32_t m) {
  return (*table)[m].restJoin != 0 && (m == 0 || (*table)[m - 1].restJoin == 0);
}

// Measures outside the range take no room. With the settings' multi-rest
// mode, runs of measures that hold only rests (bit 0) or only repeat signs
// (bit 1) become one measure: the first gets code 2 (rests) or 3 (repeat
// signs), the others code 1.
void JoinRuns(ScoreHandle score, const PageSettingsRecord* settings, const std::vector<StaffMeasureContent>& contents,
              int32_t start, int32_t end) {
  MeasureTableHandle table = (*score)->measureTables[3];
  const int32_t count = RecordCount(table);
  for (int32_t i = 0; i < count; ++i) (*table)[i].emptyWidth = i < start || i >= end ? 1 : 0;
  const uint8_t mode = settings->multiRestMode;
  if (mode == 0) return;
  const int32_t minimum = std::max<int32_t>(settings->multiRestMinimum, 2);
  std::vector<uint8_t> all(static_cast<size_t>(count), 0);
  for (const StaffMeasureContent& c : contents)
    for (int32_t m = 0; m < count; ++m) all[static_cast<size_t>(m)] |= c.At(m);
  end = std::min(end, count);
  for (int32_t m = start; m < end;) {
    const uint8_t first = all[static_cast<size_t>(m)];
    if (first & kContentNotes) {
      ++m;
      continue;
    }
    const bool repeated = (first & kContentRepeatSign) != 0;
    bool closed = EndsJoinedRun(table, m);
    int32_t k = m + 1;
    for (; !closed && k < end; ++k) {
      const uint8_t c = all[static_cast<size_t>(k)];
      if ((c & kContentNotes) || ((c & kContentRepeatSign) != 0) != repeated || (c & kContentNoJoin) ||
          HasJumpMark(score, k) || StartsStoredGroup(table, k))
        break;
      closed = EndsJoinedRun(table, k);
    }
    if (k - m >= minimum && (mode & (repeated ? 2 : 1))) {
      (*table)[m].emptyWidth = repeated ? 3 : 2;
      for (int32_t i = m + 1; i < k; ++i) (*table)[i].emptyWidth = 1;
    }
    m = k;
  }
}

}  // namespace

void JoinMeasureRuns(LayoutPassState& state) {
  ScoreHandle score = state.score;
  const PageSettingsRecord* settings = state.settings;
  // Kept for the hidden staves; freed with the state at the end of the layout.
  std::vector<StaffMeasureContent>& contents = state.contents;
  contents.assign(static_cast<size_t>(std::max<int32_t>((*score)->staffCount, 0)), StaffMeasureContent{});
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (staff && (*staff)->kind != kLyricsLineStaff && (*staff)->kind != kTempoStaff && (*staff)->generatedTag == 0 &&
        !(*staff)->hiddenInLayout)
      ComputeStaffMeasureContent(score, staff, settings->multiRestMode, &contents[static_cast<size_t>(i)]);
  }
  if (state.table) JoinRuns(score, settings, contents, state.start, state.end);
}

}  // namespace page_passes
