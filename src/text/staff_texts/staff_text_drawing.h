// Drawing a staff's text items: its lyric items, chord-name items and free
// texts with their "$" fields and frames.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/document_record.h"
#include "score/staff_record.h"
#include "score/text_style.h"

// The item's rectangle in view coordinates; false when it is not visible.
// pageMode: negative for the score view, else the view's horizontal origin
// along the staff's system in a page.
bool GetTextItemViewRect(DocumentRecord* document, StaffHandle staff, int32_t index, int32_t pageMode, Rect* out);
// Whether an item of that view tag is shown in the document's current view.
bool MatchesViewTag(DocumentRecord* document, int32_t viewTag);
// The staff's lyric items (lyrics set) or its other items that meet the tick range.
void DrawStaffTexts(DocumentRecord* document, StaffHandle staff, const Rect* viewRect, int32_t pageMode,
                    int32_t fromTick, int32_t toTick, bool lyrics);
// Draws a free text, expanding its fields.
void ExpandTextFields(DocumentRecord* document, StaffHandle staff, const Rect* rect, int32_t index);

struct StyledTextRecord;
// Draws one page (from 1) of a text block (a staff's lyrics as running
// text) in the rectangle less 18 on every side, wrapped at blanks. Returns
// the next page's number, or minus the last page's number when the text
// ends on or before the page asked for; page 9999 draws nothing and counts.
int32_t DrawTextBlockPage(DocumentRecord* document, const StyledTextRecord* record, int32_t page, bool unused,
                          const Rect* rect, const TextStyle* style);
