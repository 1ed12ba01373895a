/*
 * Deletes staves in bulk, either those found empty or those generated under a known tag. Empty
 * staves first pass two filters, their place in the staff group and their use in a score view, and
 * the score is marked dirty and refreshed once after the last deletion. Generated staves are
 * removed one tag at a time.
 */
#include "score/structure/staff_cleanup.h"

#include "score/document_record.h"
#include "score/score_host.h"
#include "score/structure/score_views.h"
#include "score/structure/score_maintenance.h"
#include "score/staff_record.h"

namespace {

// Generated-staff tags.
constexpr uint32_t kPatternStaff = 1;
constexpr uint32_t kAccompanimentStaff = 2;
constexpr uint32_t kStandardInstrumentCopy = 4;
constexpr uint32_t kPlaybackCopy = 5;
constexpr uint32_t kMeasureRepeatCopy = 6;

// A staff that some score view of the document still shows is kept.
bool UsedByAView(ScoreHandle score, int32_t index) {
  DocumentRecord* document = (*score)->document;
  StaffHandle staff = GetScoreStaff(score, index);
  // The views describe only the document's current score, so the staves of another score count as
  // unused.
  if (!document || document->currentScore != score || !staff) return false;
  // Asks the numbered views only; being shown in the main layout does not keep an empty staff.
  for (int32_t v = 0; v < CountScoreViews(document); ++v)
    if (FindViewStaffEntry(document, v, staff) >= 0) return true;
  return false;
}

}  // namespace

void DeleteEmptyStaves(ScoreHandle score, int32_t mode) {
  if (!score) return;
  // Last first, so the indexes still to visit do not move.
  for (int32_t i = (*score)->staffCount - 1; i >= 0; --i) {
    StaffHandle staff = GetScoreStaff(score, i);
    if (!staff || !IsStaffEmpty(staff)) continue;
    if (mode == 1 && GetStaffGroupFirstIndex(score, i) == i) continue;
    if (UsedByAView(score, i)) continue;
    DeleteStaff(score, i, false);
  }
  MarkScoreDirty(score, kDirtyContent | kDirtyPages);
  RefreshDirtyScore(score, kDirtyContent | kDirtyPages);
}

void DeleteAllGeneratedStaves(ScoreHandle score) {
  if (!score) return;
  // The host's function is called in place of the deletion by tag, not in addition to it.
  if (auto clear = ScorePlayback().ClearAccompanimentStaffRefs)
    clear(score);
  else
    DeleteGeneratedStaves(score, kAccompanimentStaff);
  DeleteGeneratedStaves(score, kPatternStaff);
  // The standard-instrument copies: the measure-repeat copies first.
  DeleteGeneratedStaves(score, kMeasureRepeatCopy);
  DeleteGeneratedStaves(score, kStandardInstrumentCopy);
  DeleteGeneratedStaves(score, kPlaybackCopy);
}
