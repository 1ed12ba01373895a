// The measure-number bar: 19 units above the scrolling score (and, when the
// page settings ask, above each printed system), a cell per measure with
// its number and, on screen, marker icons for the layout marks. Main thread
// only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/document_record.h"

// The 12-unit square left of the bar (view left, top, left + 12, top + 18);
// empty in view mode 1.
void GetMeasureNumberBarCornerRect(DocumentRecord* document, Rect* out);
// The marker icons on or off (on at start); the page renderer draws pages without them.
void SetMeasureNumberBarMarkers(bool on);
// The cells of the measures from the start tick's to the end tick's in the
// bar rectangle, within the clip; pageFlag: scaled for a printed page.
// Returns 19.
int16_t DrawMeasureNumberBar(DocumentRecord* document, const Rect* bar, int32_t flags, int32_t startTick,
                             int32_t endTick, const Rect* clip, bool pageFlag, bool tickMarks);
// The label of measure index m (from 0) shown with displayed number n:
// "m+1", "n (m+1)" when renumbered, "(m+1)" for a number of 0.
void FormatMeasureBarLabel(int32_t m, int32_t n, char* text, int32_t size);
// Told when the measure count changes; the bar needs nothing then.
void MeasureCountChanged();
