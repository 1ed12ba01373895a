// Positions in the document's view: score x to view x, the measures and
// ticks of the current score in view coordinates, and the staff under a
// point.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct DocumentRecord;
struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

int32_t ScoreXToViewX(DocumentRecord* document, int32_t x);
int32_t GetMeasureViewX(DocumentRecord* document, int32_t measure);
int32_t GetMeasureNotesViewX(DocumentRecord* document, int32_t measure);
int32_t GetTimeViewX(DocumentRecord* document, int32_t tick);
// The staff index under a y of the score, -1 for none.
int32_t FindStaffAtY(ScoreHandle score, int32_t y);
int32_t FindStaffAtPoint(DocumentRecord* document, Point point, bool hitPages, bool exact);
