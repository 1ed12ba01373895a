/*
 * Releases a score's tempo list and both time maps, and does nothing for a null score.
 */
#include "score/tempo_map.h"

#include "score/score_internal.h"

void DisposeTempoList(ScoreHandle score) {
  if (score) DisposeRecordHandle((*score)->tempoList);
}

void DisposeTimeMaps(ScoreHandle score) {
  if (!score) return;
  DisposeRecordHandle((*score)->playTimeMap);
  DisposeRecordHandle((*score)->scoreTimeMap);
}
