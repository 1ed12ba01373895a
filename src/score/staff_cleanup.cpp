#include "score/staff_cleanup.h"

#include "score/score_host.h"
#include "score/score_maintenance.h"
#include "score/staff_record.h"

namespace {

// Generated-staff tags.
constexpr uint32_t kPatternStaff = 1;
constexpr uint32_t kAccompanimentStaff = 2;
constexpr uint32_t kStandardInstrumentCopy = 4;
constexpr uint32_t kPlaybackCopy = 5;
constexpr uint32_t kMeasureRepeatCopy = 6;

// FIXME: a staff that a score view still shows is kept once the views
// carry their staff entries (score views issue).
bool UsedByAView(ScoreHandle, int32_t) { return false; }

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
