// Staves generated for playback: a hidden expanded copy of each staff that
// holds measure-repeat signs (pitch -3 repeats the previous measure, -4 the
// previous two), tag 6. The copies are removed with the other generated
// staves before the score is shown or saved. Main thread only.
#pragma once
#include <cstdint>

#include "score/score_record.h"

constexpr int8_t kRepeatOneMeasure = -3;
constexpr int8_t kRepeatTwoMeasures = -4;
constexpr uint32_t kStandardCopyTag = 4;
constexpr uint32_t kRepeatCopyTag = 6;

// Nothing to do answers 1 (a generated, empty, silenced staff, or one
// without repeat signs); 0 when the copy could not be made in full.
int32_t ExpandMeasureRepeats(ScoreHandle score, StaffHandle staff, bool forPlayback);
// Every staff; 0 at the first failure.
int32_t ExpandMeasureRepeatsForPlayback(ScoreHandle score);
void DeleteMeasureRepeatCopies(ScoreHandle score);
void DeleteStandardInstrumentCopies(ScoreHandle score);
