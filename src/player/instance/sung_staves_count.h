// The staves a document's karaoke can show: staves that sing (their sung
// flag, or their lyric band on) and carry lyrics.
#pragma once
#include <cstdint>

#include "score/score_record.h"
#include "score/staff_record.h"

bool IsKaraokeStaff(StaffHandle staff);
// The `index`-th karaoke staff (from 0), or null.
StaffHandle FindSungStaff(ScoreHandle score, int32_t index);
int16_t CountSungStaves(ScoreHandle score);
