// Pattern accompaniment: named multi-track drum patterns placed over ranges
// of measures, written out before playback into drum staves, one per
// instrument, tagged as generated (tag 1). Main thread only.
#pragma once
#include <cstdint>
#include <vector>

#include "score/objects/patterns.h"
#include "score/score_record.h"

struct PatternPlacement {
  int32_t pattern;       // index in the score's pattern list
  int32_t firstMeasure;
  int32_t lastMeasure;   // inclusive
  int32_t startOffset;   // in pattern measures
  bool disabled;
};

// 1 on success, 0 when a staff or a note could not be made ("No more mem").
int16_t GeneratePatternAccompaniment(ScoreHandle score, const std::vector<PatternPlacement>& placements, bool visible);
// The score's own placements: the ranges of its kind-1 range list, whose id
// names the pattern (docs/native-format.md).
int16_t GeneratePatternAccompaniment(ScoreHandle score, bool visible);
std::vector<PatternPlacement> GetPatternPlacements(ScoreHandle score);
void DeletePatternStaves(ScoreHandle score);
