// The box of a staff's effect entry: its name in the entry's text style
// beside its 32 x 32 icon, in the entry's view rectangle. Drawn by the effect
// list drawing (score/instruments/staff_effects.h) through the ScoreNotation slot that
// InitNotationLayer fills. Main thread only.
#pragma once
#include "foundation/types.h"
#include "score/instruments/staff_effects.h"
#include "score/staff_record.h"

// Nothing is drawn unless the entry is shown or screen markup is visible for
// the staff's score. The name is wrapped, left-justified, to the box less
// its first 36 points; the icon fills the square of 32 points at the box's
// top-left corner, palette colours with every component at 254 or more
// being transparent. Clipped to the box; the clip and colours are put back.
void DrawStaffEffectBox(StaffHandle staff, const StaffEffectEntry* entry, const Rect* box);
// An entry's label is its box: the same drawing.
inline void DrawStaffEffectLabel(StaffHandle staff, const StaffEffectEntry* entry, const Rect* rect) {
  DrawStaffEffectBox(staff, entry, rect);
}
