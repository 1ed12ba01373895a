// Preparing a score for playback: generated staves, the play order, the
// devices, which staves are stepped and which are heard; and placing every
// staff on its next symbol for a seek, helped by a cache of the measures
// that jumps land on.
#pragma once
#include <cstdint>

#include "score/score_record.h"
#include "score/structure/staff_cleanup.h"  // DeleteAllGeneratedStaves: the staves made for playback

// The jump-target cache lives in the score (JumpTargetCache): per entry a
// measure, then for each staff the symbol index and symbol time at its
// start, as 32-bit values.
int16_t PreparePlayback(ScoreHandle score, int16_t mode);
int16_t PrepareDocumentForPlayback(ScoreHandle score);
void SeekStavesToPosition(ScoreHandle score, int32_t scoreTick);
void MarkPlayableStaves(ScoreHandle score);
void ComputeStaffPlayMutes(ScoreHandle score);
void SortStaffEffectLists(ScoreHandle score);
uint8_t HasSampledStaves(ScoreHandle score);
void LockScoreHandles(ScoreHandle score);
void UnlockScoreHandles(ScoreHandle score);
int32_t GetPlaybackStartTick(ScoreHandle score);
void BuildJumpTargetCache(ScoreHandle score);
void AddJumpTarget(ScoreHandle score, int32_t measure);
void CloseStaffDevices(ScoreHandle score);
void DisposeJumpTargetCache(ScoreHandle score);
