// The score's rehearsal marks on a printed system: each mark's label, in
// the score's rehearsal style, boxed over the system's top staff at the bar
// that opens its measure. Output resolution, the current port; main thread.
#pragma once
#include <cstdint>

#include "score/document_record.h"

// The measures first..end-1 of a system, measureX[m - first] the x of each
// measure's opening bar, topLine the y of the top staff's top line and
// space its line spacing (both at the output resolution). The marks of one
// measure stand side by side. Nothing when the score's rehearsal settings
// hide the marks.
void DrawSystemRehearsalMarks(DocumentRecord* document, int32_t first, int32_t end, const int16_t* measureX,
                              float topLine, float space);
