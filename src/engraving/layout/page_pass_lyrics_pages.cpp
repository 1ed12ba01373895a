// The lyrics after the score: each staff's lyrics on pages of their own, a
// page block each, numbered from 1.
#include "engraving/drawing/styled_text_rect.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"
#include "score/score_handles.h"
#include "text/strings/text_edit_record.h"

namespace page_passes {

namespace {

constexpr int32_t kMaxLyricsPages = 999;

}  // namespace

// Works staff by staff: the joined lyrics are measured against a printable rectangle to learn
// their page count, then that many pages are added, each holding one block that names the staff
// and the lyrics page.
void AddLyricsPages(LayoutPassState& state) {
  ScoreHandle score = state.score;
  DocumentRecord* document = state.document;
  PageSettingsRecord* settings = state.settings;
  if (!settings->lyricsPagesAfter) return;
  document->pageSettings[PageSettingsIndexOfKind(5)].scale = settings->scale;
  for (int32_t i = 0; i < (*score)->staffCount; ++i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || !(*staff)->textBands.lyricsBandOn || (*staff)->hiddenInLayout) continue;
    StyledTextRecord* lyrics = BuildLyricsPagesText(staff);
    if (!lyrics) continue;
    // Measuring needs some page's printable rectangle, so an empty score gets a page first. On
    // failure the lyrics text is released before the staff loop ends.
    if (GetScorePageCount(score) == 0 && AddPage(score, settings, nullptr) < 0) {
      DisposeStyledTERecord(lyrics);
      break;
    }
    const Rect32& r = GetScorePage(score, GetScorePageCount(score) - 1)->printable;
    const Rect area{SaturateToSymmetricInt16(r.top), SaturateToSymmetricInt16(r.left), SaturateToSymmetricInt16(r.bottom), SaturateToSymmetricInt16(r.right)};
    // The count comes back negative from this call, so a result of -3 means three pages, numbered
    // 1 to 3 below. Zero or a positive result adds none.
    const int32_t pages = -DrawLyricsTextPage(document, lyrics, 9999, &area);
    DisposeStyledTERecord(lyrics);
    for (int32_t n = 1; n <= pages && n <= kMaxLyricsPages; ++n) {
      const int32_t index = AddPage(score, settings, nullptr);
      if (index < 0) break;
      PageSystemRecord block{};
      block.kind = kBlockLyricsPage;
      block.lyricsPage = SaturateToSymmetricInt16(n);
      const Rect32& p = GetScorePage(score, index)->printable;
      block.layoutRect = Rect{SaturateToSymmetricInt16(p.top), SaturateToSymmetricInt16(p.left), SaturateToSymmetricInt16(p.bottom), SaturateToSymmetricInt16(p.right)};
      // A one-entry staff list carries the staff index with the block. The list belongs to this
      // function, which disposes of it once the block has been added.
      block.staves = NewRecordHandle<PageSystemStaffEntry>(1, kStavesTag);
      if (!block.staves) break;
      (*block.staves)[0].staffIndex = SaturateToSymmetricInt16(i);
      AddSystemToPage(score, index, &block, 0, false);
      DisposeRecordHandle(block.staves);
    }
  }
}

}  // namespace page_passes
