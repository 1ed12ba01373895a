// The systems spread down their pages when the settings ask for it: the
// room left over is shared out evenly between the places above each system
// and below the last one. A place that already holds room its ink asked for
// (a system's first staff's ink room) takes from the share only what goes
// beyond that room: the ink room is part of its share, not added to it.
#include <algorithm>
#include <climits>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"
#include "score/score_handles.h"

namespace page_passes {

namespace {

// The share s with sum over the places of max(room, s) - room = free.
double EvenShare(std::vector<int32_t> rooms, int64_t free) {
  std::sort(rooms.begin(), rooms.end());
  int64_t below = 0;  // the rooms under the share
  for (size_t k = 0; k < rooms.size(); ++k) {
    // With the share between rooms[k-1] and rooms[k], the places 0..k-1 take it.
    const double s = static_cast<double>(free + below) / static_cast<double>(k == 0 ? 1 : k);
    if (k > 0 && s <= rooms[k]) return s;
    below += rooms[k];
  }
  return static_cast<double>(free + below) / static_cast<double>(std::max<size_t>(rooms.size(), 1));
}

}  // namespace

void SpreadSystems(LayoutPassState& state) {
  ScoreHandle score = state.score;
  const PageSettingsRecord* settings = state.settings;
  const int32_t gap = state.gap;
  if (!settings->spreadSystems) return;
  const int32_t pageCount = GetScorePageCount(score);
  for (int32_t p = 0; p < pageCount; ++p) {
    if (settings->dontSpreadLastPage && p == pageCount - 1) continue;
    PageRecord* page = GetScorePage(score, p);
    int32_t n = 0, t = INT32_MAX, h = 0;
    // The ink room above each system (layout units), then 0 below the last.
    std::vector<int32_t> rooms;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      const PageSystemRecord& s = (*page->systems)[b];
      if (s.kind != kBlockMusicSystem) continue;
      ++n;
      t = std::min<int32_t>(t, s.layoutRect.top);
      h += s.layoutRect.bottom - s.layoutRect.top;
      int32_t room = 0;
      if (RecordCount(s.staves) > 0 && !(*s.staves)[0].textOnly)
        room = state.Scaled(std::max(0, StaffEvent(GetScoreStaff(score, (*s.staves)[0].staffIndex), kInkRoomEvent,
                                                   s.firstMeasure, s.firstMeasure)));
      rooms.push_back(room);
    }
    // A page of one system, or less than half filled by its systems, keeps
    // them packed under the texts: a lone system is not pushed down the paper.
    if (n < 2) continue;
    rooms.push_back(0);
    const int32_t free = page->printable.bottom - (t + (n - 1) * gap) - (h - page->firstSystemOffset);
    if (2 * free > page->printable.bottom - t) continue;
    if (free <= 0) continue;
    const int32_t share = static_cast<int32_t>(EvenShare(rooms, free));
    if (share <= 0) continue;
    page->spreadPoints = static_cast<float>(share * 72.0 / std::max<int16_t>(state.resolution, 1));
    int32_t i = 0;
    int32_t dy = 0;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord& s = (*page->systems)[b];
      if (s.kind != kBlockMusicSystem) continue;
      dy += std::max(0, share - rooms[static_cast<size_t>(i++)]);
      const int32_t move = dy;
      s.layoutRect.top = SaturateToSymmetricInt16(s.layoutRect.top + move);
      s.layoutRect.bottom = SaturateToSymmetricInt16(s.layoutRect.bottom + move);
      for (int32_t k = 0; k < RecordCount(s.staves); ++k) {
        (*s.staves)[k].layoutRect.top = SaturateToSymmetricInt16((*s.staves)[k].layoutRect.top + move);
        (*s.staves)[k].layoutRect.bottom = SaturateToSymmetricInt16((*s.staves)[k].layoutRect.bottom + move);
      }
    }
  }
}

}  // namespace page_passes
