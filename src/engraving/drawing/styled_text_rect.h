// Styled or plain text measured in its styles and drawn wrapped in a
// rectangle: the names of staves and groups, tempo marks, page texts. The
// text is a styled string (its own runs) or plain bytes in the style given;
// sizes are points at 72 dpi, drawn at the output resolution. Lines end at
// a return or line feed and wrap at blanks to the rectangle's width.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/document_record.h"
#include "score/text_style.h"

// Justification as the text editor numbers it.
enum : int16_t { kJustifyLeft = 0, kJustifyCentre = 1, kJustifyRight = -1 };

// In the shared offscreen port, without wrapping: the width (the furthest
// pen position + 1) and the height from the first line's top to the last
// line's bottom. Either output may be null; an empty text measures 0 x 0.
// textMode is the port's text encoding mode (0 the port's own).
void MeasureStyledText(const char* text, int32_t length, const TextStyle* style, int16_t* width, int16_t* height,
                       int16_t textMode);

// The height of the text wrapped to `width`, laid out at 72 dpi (the
// resolution is put back); 0 for an empty text.
int16_t MeasureStyledTextHeight(const char* text, int32_t length, int32_t width, const TextStyle* style,
                                int16_t textMode);

// Draws the text wrapped to the rectangle, every line drawn even below its
// bottom; -1 flush right, 0 left, any other value centred. With an angle
// (degrees counter-clockwise) the lines turn about the rectangle's centre.
// erase: each line's band of the rectangle is erased before it is drawn.
// The port's font, face, size and colour are put back afterwards.
void DrawStyledTextInRect(const char* text, int32_t length, const Rect* rect, int16_t justification,
                          const TextStyle* style, int16_t angle, bool erase, bool cut);

// The same with the output resolution at 72 for the call: the rectangle is
// already in device pixels.
void DrawStyledTextAt72(const char* text, int32_t length, const Rect* rect, int16_t justification,
                        const TextStyle* style, int16_t angle, bool erase, bool cut);
// In the shared port, the text wrapped to the rectangle's width and placed
// by the justification as DrawStyledTextInRect places it: the bottom becomes
// top + its height and the right edge the furthest x a line reaches + 1.
void MeasureStyledTextBounds(const char* text, int32_t length, const TextStyle* style, Rect* rect,
                             int16_t justification);
// The same for text laid out from the rectangle's left edge: the right edge
// becomes the furthest pen position a line reaches + 1, as MeasureStyledText
// measures it; an empty text leaves left + 1 by top.
void FitRectToStyledText(const char* text, int32_t length, const TextStyle* style, Rect* rect, int16_t textMode);
// Plain text in the port's font, wrapped to the rectangle's width: the first
// baseline at top + the font's ascent, each next one lower by the line's
// height and the extra leading (truncated); -1 flush right, 0 left, any
// other value centred (leading blanks dropped). Nothing without a line.
void DrawTextLinesInRect(const char* text, int32_t length, const Rect* rect, int16_t justification,
                         int16_t extraLeading);
// The same into the mirrored copy of the rectangle while mirrored drawing
// is on (the lines themselves read left to right).
void MirrorDrawTextLines(const char* text, int32_t length, const Rect* rect, int16_t justification,
                         int16_t extraLeading);
// In the port's text style, clipped to the rectangle: centred, the block
// moved down by half the height the wrapped text leaves free.
void DrawTextCentredInRect(const char* text, const Rect* rect);
// In the port's text style: the rectangle erased with the dialog background
// first when erase is set and the theme draws none, then the whole text.
void DrawTextInRectWithStyle(const char* text, const Rect* rect, int16_t justification, bool erase, bool passedOn,
                             bool themeDrawn);

// A joined lyrics text laid out over pages of the rectangle's size, lines
// wrapped to its width and left-justified. Draws page `page` (from 1) and
// returns 1, or with page 9999 draws nothing and returns minus the number
// of pages the text needs (at least one line a page). 0 without a text.
struct StyledTextRecord;
int32_t DrawLyricsTextPage(DocumentRecord* document, const StyledTextRecord* text, int32_t page, const Rect* rect);

