// What the text-edit files share among themselves: character steps, line
// queries, the saved drawing state around an operation, and the installed
// click loop. Not for other callers.
#pragma once
#include <cstdint>

#include "graphics/drawing/pen.h"
#include "graphics/graphics_port.h"
#include "ui/text_editing/te_record.h"

inline const uint8_t* TETextBytes(TERecord* r) {
  return r->hText && *r->hText ? reinterpret_cast<const uint8_t*>(*r->hText) : nullptr;
}
inline bool TEIsBreakByte(uint8_t byte) { return byte == 13 || byte == 10; }

// One character forward or back, by whole UTF-8 characters in a UTF-8
// record, by bytes otherwise; clamped to 0..teLength.
int32_t TENextCharOffset(TERecord* r, int32_t offset);
int32_t TEPreviousCharOffset(TERecord* r, int32_t offset);
// Either word slot says the byte at offset belongs to a word.
bool TEIsWordChar(TEHandle te, int32_t offset);
int32_t PreviousBreakPosition(TEHandle te, int32_t offset);
int32_t NextBreakPosition(TEHandle te, int32_t offset);
// The text ends with a line break, so an empty line follows the last one.
bool TEEndsWithBreak(TERecord* r);
// Height and ascent of one line (a styled record's table, scaled).
float TELineHeight(TEHandle te, int32_t line);
float TELineAscent(TEHandle te, int32_t line);
// The top of a line from destTop.
float TELineTop(TEHandle te, int32_t line);
// The line the caret of an offset stands on (TEGetPoint's rule).
int32_t TECaretLine(TEHandle te, int32_t offset);
// The end of a line without its trailing CR and LF bytes.
int32_t TELineContentEnd(TERecord* r, int32_t line);
float TEWrapWidth(TERecord* r);
// The plain record's font, face, size and mode through its slots.
void TEApplyPlainFont(TEHandle te);
// Resizes the record for lines + 1 starts (at least two); false when the
// memory is short (the record is then unchanged).
bool TEResizeLineStarts(TEHandle te, int32_t lines);
int16_t TEDefaultClickLoop(Point point, TEHandle te);

// The current port, its pen, colours and text state, kept around an
// operation and put back.
struct TESavedDrawing {
  GraphicsPort* port;
  PenColorState pen;
  TEPortTextState text;
  RegionHandle clip;  // null when the clip was not changed
};
// Switches to the record's port (when it has one).
void TEBeginDrawing(TEHandle te, TESavedDrawing* saved);
void TEEndDrawing(TEHandle te, TESavedDrawing* saved);
// Sets the clip to the view (no bottom limit with noClip) within the current
// clip; false when the view does not meet it.
bool TEClipToView(TEHandle te, TESavedDrawing* saved);
