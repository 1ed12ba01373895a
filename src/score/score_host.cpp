#include "score/score_host.h"

#include <cstdio>

#include "foundation/host/logs.h"

InstalledTable<ScoreEngravingProcs>& ScoreEngravingTable() {
  static InstalledTable<ScoreEngravingProcs> table;
  return table;
}

InstalledTable<ScorePlaybackProcs>& ScorePlaybackTable() {
  static InstalledTable<ScorePlaybackProcs> table;
  return table;
}

InstalledTable<ScoreNotationProcs>& ScoreNotationTable() {
  static InstalledTable<ScoreNotationProcs> table;
  return table;
}

InstalledTable<ScoreVoiceProcs>& ScoreVoiceTable() {
  static InstalledTable<ScoreVoiceProcs> table;
  return table;
}

InstalledTable<ScoreLyricsProcs>& ScoreLyricsTable() {
  static InstalledTable<ScoreLyricsProcs> table;
  return table;
}

void ReportBigBadError(const char* source, int32_t line) {
  char text[255];
  std::snprintf(text, sizeof text, "BIG_BAD_ERROR %s %d", source, static_cast<int>(line));
  Collapse("%s", text);
}
