// Drawing single-note pieces: note heads in their 28 styles, tuplet numbers,
// staff line segments and the colours of objects on a staff. Output
// resolution, mirrored calls, the current port. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "notation/notes/note_values.h"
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

// What a score view sets for the pitch ranges it shows at system starts:
// the notes' distance d from the x given (points at the output resolution),
// the connecting stroke's line style (0: 5, a straight line) and width.
struct PitchRangeView {
  int16_t offset;
  int16_t lineStyle;
  int16_t lineWidth;
};
// With the staff's show-range option: its lowest note at x - d and its
// highest at x + d, joined by a stroke; nothing for fewer than two pitches.
// tick: where the clef that places them is read (the system's start).
void DrawPitchRange(const PitchRangeView* view, StaffHandle staff, int16_t x, int32_t tick = 0);
// One range note: the head of the pitch where the staff's NoteY slot puts
// it, its accidental after it. Its y.
int16_t DrawRangeNote(StaffHandle staff, int16_t pitch, int16_t x, int32_t tick);

// The one-measure repeat sign (one slanted bar between two dots) centred on
// (x, y) in the same square as the two-measure sign; without a staff only
// its picture is made (kept for the run).
void DrawMeasureRepeatSign(StaffHandle staff, int16_t x, int16_t y);
// Its picture in a 1000 x 1000 frame, made on first use; null when it could
// not be recorded.
Handle MeasureRepeatPicture();

// The two-measure repeat sign centred on (x, y) with its figure "2" above
// the staff; without a staff only its picture is made (kept for the run).
void DrawTwoMeasureRepeatSign(StaffHandle staff, int16_t x, int16_t y);
// The sign's picture in a 1000 x 1000 frame, made on first use; null when
// it could not be recorded.
Handle TwoMeasureRepeatPicture();

// A duration as a row of note-value glyphs in the current music font, from
// (x, y + 1 point): tuplet figures above, dots after; size is the height
// that the breve's glyph is raised by half of. The text size and font are
// the system's afterwards.
void DrawDurationGlyphs(int16_t x, int16_t y, int32_t duration, int16_t size);
// The duration from the tick cut at the beats, each piece drawn at its own
// tick's x (moved as x is from the tick's), in the staff's line spacing.
void DrawDurationPieces(StaffHandle staff, int32_t tick, int16_t x, int16_t y, int32_t duration);
