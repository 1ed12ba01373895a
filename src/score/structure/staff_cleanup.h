// Removing the staves a score no longer needs: empty staves, and the
// staves generated for playback before a score is shown.
#pragma once
#include <cstdint>

#include "score/score_record.h"

// Mode 1 keeps the first staff of each group; any other mode deletes every
// empty staff.
void DeleteEmptyStaves(ScoreHandle score, int32_t mode);
void DeleteAllGeneratedStaves(ScoreHandle score);
