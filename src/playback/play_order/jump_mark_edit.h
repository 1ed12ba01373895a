// Adding, changing, finding and removing a score's jump marks, from 22
// templates: bar lines, repeat signs, voltas, segno and coda, Fine, To Coda,
// D.C. and D.S. with their "al Fine" and "al Coda" forms.
#pragma once
#include <cstdint>

#include "score/objects/jump_marks.h"
#include "score/score_record.h"

constexpr int32_t kJumpMarkTemplateCount = 22;
constexpr int32_t kEraserTemplate = 21;
constexpr int32_t kMaxJumpMarkBar = 7998;

const JumpMark& GetJumpMarkTemplate(int32_t index);
JumpMark* GetJumpMarks(ScoreHandle score);
int32_t CountJumpMarks(ScoreHandle score);

int32_t AllocateJumpMark(ScoreHandle score);
int32_t AddJumpMark(ScoreHandle score, int32_t templateIndex, int32_t tick, bool snap);
void DeleteJumpMark(ScoreHandle score, int32_t index, bool adjustSpacing);
int32_t SortJumpMarks(ScoreHandle score, int32_t followIndex);
int32_t FindJumpMarkOfClass(ScoreHandle score, int32_t anchorClass, int32_t bar);
int32_t FindJumpMarkFrom(ScoreHandle score, int32_t start, int32_t bar, int32_t kind, int32_t number);
int32_t FindNextJumpMarkAtBar(ScoreHandle score, int32_t start, int32_t bar);
int32_t FindFirstJumpMarkAtBar(ScoreHandle score, int32_t bar);
int32_t FindJumpMarkInMeasure(ScoreHandle score, int32_t start, int32_t bar, int32_t side);
int32_t NextSegnoCodaNumber(ScoreHandle score, bool coda);
void SetMarkNumber(JumpMark* mark, int32_t number);
void SetMarkPassLimit(JumpMark* mark, int32_t limit);
void RemoveTextCode(JumpMark* mark, char letter);
void MoveEndMarksToNextBar(ScoreHandle score, int32_t bar);
void RemoveJumpMarksInRange(ScoreHandle score, int32_t first, int32_t count);
// The score's largest bar among its marks (lastMeasureMark), recomputed.
void RecomputeLastMarkBar(ScoreHandle score);
