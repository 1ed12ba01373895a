/*
 * Reads the view mode from the score record; a null or empty score handle counts as mode 0.
 */
#include "engraving/view_modes.h"

int32_t GetScoreViewMode(ScoreHandle score) { return score && *score ? (*score)->scoreViewMode : 0; }

bool IsScoreInViewMode1(ScoreHandle score) { return GetScoreViewMode(score) == 1; }
