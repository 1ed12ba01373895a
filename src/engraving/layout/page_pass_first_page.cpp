// The blank pages the settings ask for, then the first page of music, which
// takes the document texts (title, composer, remarks) above its first system
// when the settings show them there.
#include <algorithm>

#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_passes.h"

namespace page_passes {

// Adds blankPages + 1 pages, so the last one added carries the first music: a setting of 2 gives
// three pages and pageIndex names the third. Only that last index is tested for failure.
bool AddFirstPages(LayoutPassState& state) {
  ScoreHandle score = state.score;
  PageSettingsRecord* settings = state.settings;
  int32_t& pageIndex = state.pageIndex;
  for (int32_t b = 0; b <= settings->blankPages; ++b) pageIndex = AddPage(score, settings, nullptr);
  if (pageIndex < 0) return false;
  PageRecord* page = GetScorePage(score, pageIndex);
  if (!settings->textsOnFirstPage) return true;
  int32_t lowest = page->nextFree;
  bool placed = false;
  for (int k = 0; k < 3; ++k) {
    const DocumentTextBlock& text = state.document->texts[k];
    if (!text.text[0]) continue;
    const int16_t dx = static_cast<int16_t>(settings->kind == 1 ? text.values[2] : text.values[0]);
    const int16_t dy = static_cast<int16_t>(settings->kind == 1 ? text.values[3] : text.values[1]);
    PageSystemRecord block{};
    block.kind = kBlockTitle + k;
    // Offsets count 254 to the inch: at scale 1 and resolution 300, a dy of 254 moves the text
    // down 300 units from the printable top.
    const int32_t top = page->printable.top + dy / state.scale * state.resolution / 254;
    const int32_t left = page->printable.left + dx / state.scale * state.resolution / 254;
    // The right edge shifts by the same amount as the left, which keeps the full printable width,
    // so centred and right-justified texts move with dx too.
    const Rect area{SaturateToSymmetricInt16(top), SaturateToSymmetricInt16(left), SaturateToSymmetricInt16(page->printable.bottom),
                    SaturateToSymmetricInt16(page->printable.right + left - page->printable.left)};
    Rect taken{};
    DrawDocumentTextBlock(false, &area, top, &text, &taken);
    block.layoutRect = Rect{SaturateToSymmetricInt16(top), area.left, taken.bottom, area.right};
    block.rotation = text.value5;
    AddSystemToPage(score, pageIndex, &block, 0, false);
    // Fetched again because the page pointer is not held across a call that changes the page's
    // blocks.
    page = GetScorePage(score, pageIndex);
    lowest = std::max<int32_t>(lowest, block.layoutRect.bottom);
    placed = true;
  }
  // Texts are placed by their own offsets and may overlap, so the music starts below the lowest
  // bottom, with one gap added only if a text was placed.
  page->nextFree = SaturateToSymmetricInt16(lowest + (placed ? state.gap : 0));
  return true;
}

}  // namespace page_passes
