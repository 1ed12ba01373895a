// Where a system's measures start: the first system's indent, the staves'
// names, the clef and key header, and the width left for the measures.
#include <algorithm>
#include <cstring>

#include "engraving/drawing/styled_text_rect.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"

namespace page_passes {

namespace {

StaffHandle FirstShownStaff(ScoreHandle score) {
  for (int32_t i = 0; i < (*score)->staffCount; ++i)
    if (StaffHandle staff = GetScoreStaff(score, i); staff && StaffTakesPart(staff)) return staff;
  return nullptr;
}

// The room the staves' names take left of a system's header: the widest
// name shown there, the group bracket beside it and a gap, at the current
// resolution; 0 when no name is shown.
int32_t NameColumnWidth(ScoreHandle score, bool firstSystem) {
  constexpr int32_t kNameGapPoints = 6;
  int32_t widest = 0;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || (*staff)->kind == kTempoStaff || (*staff)->generatedTag != 0 || (*staff)->hiddenInLayout ||
        !IsStaffDisplayed(score, i))
      continue;
    const StaffRecord& s = **staff;
    if (!s.name[0] || !(s.nameDisplayMode == 2 || (s.nameDisplayMode == 1 && firstSystem))) continue;
    if (s.nameJustification == kJustifyRight) continue;  // it starts at the bracket and runs right
    const bool full = firstSystem || !s.shortName[0];
    const char* name = full ? s.name : s.shortName;
    const TextStyle style = full ? s.nameStyle : s.shortNameStyle;
    int16_t w = 0, h = 0;
    MeasureStyledText(name, static_cast<int32_t>(strnlen(name, sizeof s.name)), &style, &w, &h, 0);
    if (w <= 0) continue;
    const int32_t dx = ScaleToResolution(full ? s.nameDx : s.shortNameDx);
    const int32_t needed = (s.nameJustification == kJustifyLeft ? w : w / 2) - std::min(dx, 0);
    widest = std::max(widest, needed + ScaleToResolution(GetStaffGroupBracketWidth(score, nullptr, i, i)) +
                                  ScaleToResolution(kNameGapPoints));
  }
  // Group names end left of their bracket.
  for (int32_t i = 0; i < CountStaffGroups((*score)->staffGroups); ++i) {
    const StaffGroupRecord* g = GetStaffGroup(score, i);
    const char* name = firstSystem ? g->name : g->shortName;
    const TextStyle style = firstSystem ? g->nameStyle : g->shortNameStyle;
    const int32_t length = static_cast<int32_t>(strnlen(name, sizeof g->name));
    if (length == 0) continue;
    int16_t w = 0, h = 0;
    MeasureStyledText(name, length, &style, &w, &h, 0);
    if (w <= 0) continue;
    const int32_t x = ScaleToResolution((firstSystem ? g->nameX : g->shortNameX) - kNameGapPoints);
    widest = std::max(widest, w - std::min(x, 0) +
                                  ScaleToResolution(GetStaffGroupBracketWidth(score, nullptr, g->firstStaff, g->lastStaff)));
  }
  return widest;
}

}  // namespace

void IndentSystem(LayoutPassState& state) {
  ScoreHandle score = state.score;
  MeasureTableHandle table = state.table;
  const int32_t m = state.first;
  const bool firstSystem = state.firstSystem;
  PageRecord* page = GetScorePage(score, state.pageIndex);
  (*table)[m].firstOfSystem = 1;
  if (firstSystem) (*table)[m].firstOfPage = 1;
  // A first measure that shows its own clef, key or time takes no header before it.
  const bool ownHeader = firstSystem && (*table)[m].changeWidth > 0;
  // The names stand in the indent; a wider name column widens it.
  state.indent = std::max(firstSystem ? state.indentFirst : 0, NameColumnWidth(score, firstSystem)) +
                 (ownHeader ? 0 : state.headerWidth) + state.Scaled(StaffEvent(FirstShownStaff(score), 'G', m, m));
  state.available = page->printable.right - 1 - page->printable.left - state.indent;
}

}  // namespace page_passes
