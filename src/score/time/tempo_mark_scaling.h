// Keeping the tempo marks in proportion when the score's base tempo changes.
#pragma once

#include "score/score_record.h"

// Called right after a new integer base tempo was stored in the score.
void ScaleTempoMarks(ScoreHandle score, float oldBaseTempo);
