// A system's staves, top to bottom, the hidden empty ones left out. A line
// that runs past the page's end moves to a new page: the rest of the system
// with it, or the whole system when the settings keep systems whole. A page
// break after the system starts the next one on a new page.
#include <algorithm>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"
#include "engraving/layout/staff_measure_geometry.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"

namespace page_passes {

namespace {

bool PageHoldsMusic(PageRecord* page) {
  for (int32_t b = 0; b < CountPageBlocks(page); ++b)
    if ((*page->systems)[b].kind == kBlockMusicSystem) return true;
  return false;
}

bool SystemHasJumpMark(ScoreHandle score, int32_t first, int32_t end) {
  for (int32_t m = first; m < end; ++m)
    if (HasJumpMark(score, m)) return true;
  return false;
}

}  // namespace

void PlaceSystemStaves(LayoutPassState& state) {
  ScoreHandle score = state.score;
  PageSettingsRecord* settings = state.settings;
  MeasureTableHandle table = state.table;
  const std::vector<StaffMeasureContent>& contents = state.contents;
  const int32_t m = state.first, j = state.last, end = state.end;
  const int16_t gap = state.gap;
  int32_t& pageIndex = state.pageIndex;
  PageRecord* page = GetScorePage(score, pageIndex);
  auto startSystem = [&](PageSystemRecord* rec) {
    ClearSystemRecord(rec);
    rec->kind = kBlockMusicSystem;
    rec->firstMeasure = SaturateToSymmetricInt16(m);
    rec->endMeasure = SaturateToSymmetricInt16(j);
    rec->firstSystem = state.firstSystem;
    rec->lastSystem = j >= end;
    const int32_t top = page->nextFree;
    const int32_t bottom = top + (settings->measureNumberBar ? state.Scaled(20) : 0);
    rec->layoutRect = Rect{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(page->printable.left + state.indent), SaturateToSymmetricInt16(bottom),
                           SaturateToSymmetricInt16(page->printable.left + state.indent + state.systemWidth)};
  };
  auto finishSystem = [&](PageSystemRecord* rec) {
    if (RecordCount(rec->staves) == 0) {
      DisposeRecordHandle(rec->staves);
      return;
    }
    page = GetScorePage(score, pageIndex);
    bool hasMusic = false;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) hasMusic |= (*page->systems)[b].kind == kBlockMusicSystem;
    if (!hasMusic) {
      page->countBeforeFirstSystem = SaturateToSymmetricInt16(CountPageBlocks(page));
      rec->firstOfPage = 1;
      StaffHandle first = GetScoreStaff(score, (*rec->staves)[0].staffIndex);
      const int32_t offset =
          StaffEvent(first, 'M', rec->firstMeasure, std::max<int32_t>(rec->firstMeasure, rec->endMeasure - 1));
      // The room its drawn ink asked for under the texts over it.
      const int32_t room = std::max(0, StaffEvent(first, kTopRoomEvent, rec->firstMeasure, rec->firstMeasure));
      if (offset != 0 || room > 0) {
        if (offset != 0) page->firstSystemOffset = SaturateToSymmetricInt16(offset);
        const int32_t dy = ScaleToResolution(offset) + state.Scaled(room);
        rec->layoutRect.top = SaturateToSymmetricInt16(rec->layoutRect.top + dy);
        rec->layoutRect.bottom = SaturateToSymmetricInt16(rec->layoutRect.bottom + dy);
        for (int32_t k = 0; k < RecordCount(rec->staves); ++k) {
          (*rec->staves)[k].layoutRect.top = SaturateToSymmetricInt16((*rec->staves)[k].layoutRect.top + dy);
          (*rec->staves)[k].layoutRect.bottom = SaturateToSymmetricInt16((*rec->staves)[k].layoutRect.bottom + dy);
        }
      }
    }
    AddSystemToPage(score, pageIndex, rec, gap, false);
    DisposeRecordHandle(rec->staves);
  };
  PageSystemRecord rec;
  startSystem(&rec);
  rec.staves = NewRecordHandle<PageSystemStaffEntry>(0, kStavesTag);
  bool lineStart = true;
  const bool jumpMarked = SystemHasJumpMark(score, m, j);
  auto placeAnyway = [&]() { return !settings->keepEmptyOnlyWithJumpMark || jumpMarked; };
  int32_t placed = 0;
  for (int32_t pass = 0; pass < 2 && placed == 0; ++pass)
    for (int32_t i = 0; i < (*score)->staffCount; ++i) {
      StaffHandle staff = GetScoreStaff(score, i);
      if (!staff || !StaffTakesPart(staff)) continue;
      bool textOnly = false;
      if (pass == 0 && !StaffHasContentInRange(score, settings, contents, i, m, j, &textOnly)) continue;
      if (pass == 1 && !placeAnyway()) break;  // no staff took part: the first shown one stands in
      // The room the drawn ink asks for goes above the lines.
      const int32_t room = textOnly ? 0 : std::max(0, StaffEvent(staff, kInkRoomEvent, m, m));
      const int32_t bodyHeight =
          textOnly ? 4 : (*staff)->geometry.bodyHeight + StaffEvent(staff, 'H', m, std::max(m, j - 1)) + room;
      const int32_t height = state.Scaled(bodyHeight);
      // A line that does not fit starts a new page; only a page that holds no
      // music yet keeps it, since a fresh page would not hold it either.
      const bool overflows = lineStart && rec.layoutRect.bottom + height >= page->printable.bottom;
      if (overflows && !settings->keepSystemsWhole && (RecordCount(rec.staves) > 0 || PageHoldsMusic(page))) {
        finishSystem(&rec);
        pageIndex = AddPage(score, settings, nullptr);
        page = GetScorePage(score, pageIndex);
        startSystem(&rec);
        rec.staves = NewRecordHandle<PageSystemStaffEntry>(0, kStavesTag);
      } else if (overflows && settings->keepSystemsWhole) {
        if (PageHoldsMusic(page)) {
          // The whole system moves to a new page, its lines with it.
          pageIndex = AddPage(score, settings, nullptr);
          page = GetScorePage(score, pageIndex);
          const int32_t dy = page->nextFree - rec.layoutRect.top;
          rec.layoutRect.top = SaturateToSymmetricInt16(rec.layoutRect.top + dy);
          rec.layoutRect.bottom = SaturateToSymmetricInt16(rec.layoutRect.bottom + dy);
          for (int32_t k = 0; k < RecordCount(rec.staves); ++k) {
            (*rec.staves)[k].layoutRect.top = SaturateToSymmetricInt16((*rec.staves)[k].layoutRect.top + dy);
            (*rec.staves)[k].layoutRect.bottom = SaturateToSymmetricInt16((*rec.staves)[k].layoutRect.bottom + dy);
          }
        }
      }
      PageSystemStaffEntry entry{};
      entry.staffIndex = SaturateToSymmetricInt16(i);
      entry.joinedWithNext = (*staff)->joinedToNext;
      entry.firstOfLine = lineStart;
      entry.bodyHeight = SaturateToSymmetricInt16(bodyHeight);
      entry.textOnly = textOnly;
      // A system whose lines stand deeper or higher in their band than the
      // staff's usual ('B', as an imported layout gives each system).
      entry.topLineOffset = SaturateToSymmetricInt16((*staff)->geometry.refLineDistance +
                                                     StaffEvent(staff, 'B', m, std::max(m, j - 1)) + room);
      entry.upperDistance = (*staff)->geometry.spaceAbove;
      int16_t tablatureTop = 0;
      if (auto top = StaffGeometryTablatureTable().Get().GetTopOffset72)
        if (top(staff, &tablatureTop))
          entry.tablatureHeight = SaturateToSymmetricInt16(tablatureTop + StaffEvent(staff, 'T', m, std::max(m, j - 1)));
      entry.display = (*staff)->geometry.displayMode;
      entry.numberDistance =
          SaturateToSymmetricInt16((*staff)->geometry.measureNumberDy + StaffEvent(staff, 'N', m, std::max(m, j - 1)));
      entry.layoutRect = Rect{rec.layoutRect.bottom, rec.layoutRect.left, SaturateToSymmetricInt16(rec.layoutRect.bottom + height),
                              rec.layoutRect.right};
      const int32_t n = RecordCount(rec.staves);
      if (!rec.staves || !ResizeRecordHandle(rec.staves, n + 1)) break;
      (*rec.staves)[n] = entry;
      ++placed;
      (*staff)->appearedInLayout = 1;
      if (!entry.joinedWithNext) rec.layoutRect.bottom = SaturateToSymmetricInt16(rec.layoutRect.bottom + height);
      lineStart = !entry.joinedWithNext;
      if (pass == 1) break;
    }
  finishSystem(&rec);
  if (PageBreakAfter((*table)[j - 1]) && j < end) pageIndex = AddPage(score, settings, nullptr);
}

}  // namespace page_passes
