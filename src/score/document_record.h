// The loaded document: its scores, the current score, identifiers and the
// score views' state that the measure edits keep consistent.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/measure_table.h"

struct ScoreRecord;
using ScoreHandle = ScoreRecord**;

// A view's own state as far as the score model keeps it: the view's copy of
// the working measure table and its measure count. The rest of a view's
// record (pages, format, staff entries) joins it with the score views.
struct ScoreViewRecord {
  uint32_t viewId;
  int16_t measureCount;
  MeasureTableHandle measureTable;
};

struct DocumentRecord {
  FourCharTag documentTag;  // 'SDoc'
  Handle engravePositions;  // engraving's position table set; passed on only
  ScoreHandle currentScore;
  int16_t scoreCount;
  int16_t currentScoreIndex;
  ScoreHandle* scoreList;  // pointer block 'T065' of scoreCount handles
  int32_t lastIdentifier;
  ScoreViewRecord** scoreViews;  // null: no views
  int16_t scoreViewCount;
  int16_t currentViewIndex;  // -1: the main layout
  int16_t savedViewIndex;
  ScoreViewRecord mainLayoutState;
  int32_t savedPlayPosition;  // play tick kept while the view changes; 0 none
};

constexpr FourCharTag kDocumentTag = MakeTag("SDoc");

// A document zero-filled as the player makes it, with its tag and the main
// layout current.
void InitDocumentRecord(DocumentRecord* document);
// The next identifier for a staff or a view.
int32_t NewDocumentIdentifier(DocumentRecord* document);
// The view state of an index: -1 the main layout; null outside the list.
ScoreViewRecord* GetScoreViewState(DocumentRecord* document, int32_t viewIndex);
