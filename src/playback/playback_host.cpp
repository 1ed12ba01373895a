#include "playback/playback_host.h"

#include "playback/jump_mark_edit.h"
#include "playback/play_order.h"
#include "playback/transport.h"
#include "score/document_record.h"
#include "score/score_host.h"

InstalledTable<PlaybackHostProcs>& PlaybackHostTable() {
  static InstalledTable<PlaybackHostProcs> table;
  return table;
}

bool IsStaffSungNow(StaffHandle staff) {
  const PlaybackHostProcs& host = PlaybackHost();
  return host.IsSingingEnabled && host.IsSungStaff && host.IsSingingEnabled() && host.IsSungStaff(staff);
}

namespace {

void RemovePlayOrderRangeOfDocument(DocumentRecord* document, int32_t first, int32_t count) {
  if (!document) return;
  for (int32_t i = 0; i < document->scoreCount; ++i) RemoveMeasuresFromUserOrder(document->scoreList[i], first, count);
}

}  // namespace

void InstallPlaybackLayer() {
  ScorePlaybackProcs procs;
  procs.IsDocumentPlaying = IsDocumentPlaying;
  procs.StopPlayback = StopPlayback;
  procs.RemoveJumpMarksInRange = RemoveJumpMarksInRange;
  procs.RemovePlayOrderRange = RemovePlayOrderRangeOfDocument;
  InstallScorePlaybackProcs(procs);
}
