// The systems spread down their pages when the settings ask for it: the
// room left over is shared out evenly between them.
#include <algorithm>
#include <climits>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"

namespace page_passes {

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
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      const PageSystemRecord& s = (*page->systems)[b];
      if (s.kind != kBlockMusicSystem) continue;
      ++n;
      t = std::min<int32_t>(t, s.layoutRect.top);
      h += s.layoutRect.bottom - s.layoutRect.top;
    }
    // A page of one system, or less than half filled by its systems, keeps
    // them packed under the texts: a lone system is not pushed down the paper.
    if (n < 2) continue;
    const int32_t free = page->printable.bottom - (t + (n - 1) * gap) - (h - page->firstSystemOffset);
    if (2 * free > page->printable.bottom - t) continue;
    const int32_t step = free / (n + 1);
    if (step <= 0) continue;
    int32_t i = 0;
    for (int32_t b = 0; b < CountPageBlocks(page); ++b) {
      PageSystemRecord& s = (*page->systems)[b];
      if (s.kind != kBlockMusicSystem) continue;
      const int32_t dy = ++i * step;
      s.layoutRect.top = SaturateToSymmetricInt16(s.layoutRect.top + dy);
      s.layoutRect.bottom = SaturateToSymmetricInt16(s.layoutRect.bottom + dy);
      for (int32_t k = 0; k < RecordCount(s.staves); ++k) {
        (*s.staves)[k].layoutRect.top = SaturateToSymmetricInt16((*s.staves)[k].layoutRect.top + dy);
        (*s.staves)[k].layoutRect.bottom = SaturateToSymmetricInt16((*s.staves)[k].layoutRect.bottom + dy);
      }
    }
  }
}

}  // namespace page_passes
