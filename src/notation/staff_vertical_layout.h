// A staff's vertical layout kept three times (72 dpi as stored, the output
// resolution and the layout resolution): its body height, the distance from
// its frame top to the reference line, its band offsets and its tablature's
// top; defaults by kind, and growth to what the staff holds.
#pragma once
#include <cstdint>

#include "score/staff_record.h"

// Setters take output-resolution values, store all three copies and mark
// the score's page layout dirty.
void SetStaffBodyHeight(StaffHandle staff, int32_t value);
void SetStaffTopMargin(StaffHandle staff, int32_t value);
void SetStaffBottomSpace(StaffHandle staff, int32_t value);
void SetTablatureTopOffset(StaffHandle staff, int32_t value);
// The name the importers ask it by.
inline void SetStaffTablatureOffset(StaffHandle staff, int32_t value) { SetTablatureTopOffset(staff, value); }
void SetLyricsBandTop(StaffHandle staff, int32_t value);
void SetChordBandTop(StaffHandle staff, int32_t value);
void ResetLyricsBandTop(StaffHandle staff);
void ResetChordBandTop(StaffHandle staff);
// Switches the chord-name band on at its default top (under a tablature's
// top, else two spaces above the staff's top line).
void InitChordBandPosition(StaffHandle staff);

int32_t GetDefaultStaffBodyHeight(StaffHandle staff);
void InitStaffVerticalLayout(StaffHandle staff);
// Grows the stored body height to what the kind, the bands and the measure
// numbers need; never shrinks it. 1 when it changed.
int16_t UpdateStaffBodyHeight(StaffHandle staff);
void SetStaffFrame(StaffHandle staff, const Rect* frame);
int32_t GetStaffNaturalHeightLayout(StaffHandle staff);
// Positions the staff for drawing measure `measure` in the current view; the
// x offset through *out. 1 on success.
int16_t LocateStaffInView(StaffHandle staff, int32_t measure, bool clip, int32_t* out);

// The staff's name left of a line of the scrolling view (the group leader's
// name, style and alignment): on the first system the full name, ending the
// group brackets' width before rightX and starting no further left than x;
// on later ones the short name over the header, from x to the header's end.
// Drawn in the part inside the clip, down to the staff's body bottom.
void DrawStaffName(StaffHandle staff, const Rect* clip, bool firstSystem, int16_t x, int16_t rightX);
