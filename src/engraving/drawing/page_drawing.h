// One laid-out page drawn block by block into the current port (music
// systems through each staff's kind slots, document texts, header, footer),
// at the page view's placement (RelayoutPageView). Main thread only.
#pragma once
#include <cstdint>

#include "score/document_record.h"
#include "score/staff_record.h"

struct PageSystemRecord;

// page: from 1. Answers minus the page count when page is at least the count,
// else page + 1 (1 for page 0, which draws nothing).
int32_t DrawPage(DocumentRecord* document, int32_t page, int32_t displayedPage, int32_t lastPage);
// From then on DrawPage draws, of the staves with lines of their own counted
// top to bottom over the page from 0, those of this parity only (with the
// staves sharing their lines), so that two neighbours' ink comes apart;
// -1 draws them all again. What belongs to the system (brackets, ties to
// later staves, texts) is drawn either way.
void SetPageStaffParity(int parity);

// The staff over measures first..end-1 in its frame (device units): lines,
// the header when asked, and a measure frame at each measure's x (measureX[i]
// for measure first + i, end - first + 1 values, the last the closing
// barline). Returns the staff's height.
int16_t DrawStaffMeasures(StaffHandle staff, const Rect* clip, int32_t first, int32_t end, const int16_t* measureX,
                          bool firstSystem, bool withHeader, bool overLines);

// DrawStaffMeasures with and without the lines, header and frames drawn
// again (a staff sharing the previous one's lines draws over them), and a
// range drawn with everything but its notes.
int16_t DrawStaffRange(StaffHandle staff, const Rect* clip, int32_t first, int32_t end, const int16_t* measureX,
                       bool firstSystem, bool withHeader);
int16_t DrawStaffRangeOverLines(StaffHandle staff, const Rect* clip, int32_t first, int32_t end,
                                const int16_t* measureX, bool firstSystem, bool withHeader);
int16_t DrawStaffRangeWithoutNotes(StaffHandle staff, const Rect* clip, int32_t first, int32_t end,
                                   const int16_t* measureX, bool firstSystem, bool withHeader);
// The measure's number above the staff at x, by the staff's measure-number
// settings (digits, or letters A..Z, AA.. for any mode but 1); callers skip
// staves whose mode is 0.
void DrawMeasureNumber(StaffHandle staff, int16_t x, int32_t measure);
// The staff's measure-number distance from a device distance (at least 0).
void SetMeasureNumberDistance(StaffHandle staff, int32_t distance);
// In the scrolling view with layout breaks shown: a line of the staff's
// height at x where the measure begins a page (4 points wide) or a system (1 point).
void DrawLayoutBreakMark(DocumentRecord* document, StaffHandle staff, int32_t measure, int16_t x);
// Files before 2320 placed names from their plain width: the offsets are
// brought to the styled width.
void ConvertOldStaffNameOffsets(StaffHandle staff);

// The rectangle of the staff's name left of a system: the full name in the
// score's first system, else the short one when there is one; empty (false)
// without a full name. justification -1: the name starts at the anchor left
// of the brackets, 0 it ends there, else it is centred on it. yOffset: from
// the staff's top in the system to its reference line.
bool ComputeStaffNameRect(StaffHandle staff, const PageSystemRecord* system, int32_t yOffset, int16_t justification,
                          Rect* out, int16_t* outJustification);

// ---- The measure-number bar above a system (page_items/measure_number_bar.cpp) ----
struct PageRecord;
struct PageSettingsRecord;
// When the settings ask for it, the bar in the room the layout kept above
// the system's staves (the layout's 20 points), its cells at the system's
// measures as the page draws them; with screen marks, icon 121 left of it.
// The bar measures its cells in the view mode's table: for the call that
// slot holds the page table at the page's drawn scale, and the score's
// update lock is held, so no refresh lays the pages out under the drawing.
void DrawSystemMeasureNumberBar(DocumentRecord* document, const PageSettingsRecord* settings,
                                const PageSystemRecord* system, const PageRecord* page);
