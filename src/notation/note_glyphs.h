// Drawing single-note pieces: note heads in their 28 styles, tuplet numbers,
// staff line segments and the colours of objects on a staff. Output
// resolution, mirrored calls, the current port. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "notation/note_values.h"
#include "score/staff_record.h"

// Draws a head with its left at x and its centre at y and leaves the pen
// after it (the style's own place for shapes). staff may be null.
void DrawNoteHead(StaffHandle staff, int16_t style, int32_t value, bool flag, int16_t size, int16_t x, int16_t y);
// Width drawn; out (may be null) gets the number's box.
int16_t DrawTupletNumber(const TupletBlock* block, Rect* out, int16_t x, int16_t y);
// One stroke from x over length (leftward when mirrored) at y; colour
// negative: the current foreground index.
void DrawStaffLineSegment(StaffHandle staff, float x, float length, int16_t colour, float y, float thickness);
void SetObjectColour(StaffHandle staff, int16_t colour);
void SetObjectRGBColour(StaffHandle staff, const RGBColor* colour);
// 1 when a symbol of the chord at index has a link out or in.
int16_t IsChordLinked(StaffHandle staff, const StaffSymbol* symbols, int32_t index);
// The lowest and highest note pitch of the staff and the staves joined to
// it (9999 and -1 without notes), kept in the staff until its range-known
// flag is cleared.
void FindStaffPitchRange(StaffHandle staff, int16_t* lowest, int16_t* highest);
