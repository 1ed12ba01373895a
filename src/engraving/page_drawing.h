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

// The staff over measures first..end-1 in its frame (device units): lines,
// the header when asked, and a measure frame at each measure's x (measureX[i]
// for measure first + i, end - first + 1 values, the last the closing
// barline). Returns the staff's height.
int16_t DrawStaffMeasures(StaffHandle staff, const Rect* clip, int32_t first, int32_t end, const int16_t* measureX,
                          bool firstSystem, bool withHeader, bool overLines);

// The rectangle of the staff's name left of a system: the full name in the
// score's first system, else the short one when there is one; empty (false)
// without a full name. justification -1: the name starts at the anchor left
// of the brackets, 0 it ends there, else it is centred on it. yOffset: from
// the staff's top in the system to its reference line.
bool ComputeStaffNameRect(StaffHandle staff, const PageSystemRecord* system, int32_t yOffset, int16_t justification,
                          Rect* out, int16_t* outJustification);
