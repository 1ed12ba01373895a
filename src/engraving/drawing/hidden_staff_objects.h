// A score view can show, on its first staff, the tempo marks, dynamics and
// texts of the staves it hides (a part that keeps the conductor's tempo
// marks, say). Main thread only.
#pragma once
#include <cstdint>

#include "score/document_record.h"
#include "score/staff_record.h"

// When `staff` holds the current view's first entry: the objects of every
// staff the view hides, in the tick range, drawn on `staff` (each hidden
// staff takes its frame and geometry for the drawing, then gets its own
// back). `scrollX` is the view's horizontal origin along the staff's
// system. Nothing for the main layout or a view that shows none of them.
void DrawHiddenStaffObjects(DocumentRecord* document, StaffHandle staff, const Rect* clip, int32_t scrollX,
                            int32_t fromTick, int32_t toTick);
