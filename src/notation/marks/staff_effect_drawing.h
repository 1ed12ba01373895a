// The label of a staff's effect entry: its name in the entry's text style
// beside its 32 x 32 icon, in the entry's view rectangle. Drawn by the effect
// list drawing (score/instruments/staff_effects.h) through the ScoreNotation slot that
// InitNotationLayer fills. Main thread only.
#pragma once
#include "foundation/types.h"
#include "score/instruments/staff_effects.h"
#include "score/staff_record.h"

// Nothing is drawn unless the entry is shown or screen markup is visible for
// the staff's score. The name's lines (split at returns) start 36 points in
// from the rectangle's left; the icon fills the square of 32 points at its
// top-left corner, palette colours with every component at 254 or more
// being transparent. Clipped to the rectangle; the clip and colours are put back.
void DrawStaffEffectLabel(StaffHandle staff, const StaffEffectEntry* entry, const Rect* rect);
