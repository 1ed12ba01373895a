// The inline text field: a one-line (or, with kInlineMultiLine, a wrapped)
// text record laid over a rectangle of the current port, with its own event
// loop until a key or a click outside ends it. Used to edit a play-list cell
// in place. Main thread only.
#pragma once
#include <cstdint>
#include <string>

#include "foundation/types.h"

inline constexpr int32_t kInlineMultiLine = 0x200;  // Return breaks the line
// What ended the editing.
inline constexpr int16_t kInlineClickedOutside = 0;
inline constexpr int16_t kInlineTab = 9;
inline constexpr int16_t kInlineReturn = 13;
inline constexpr int16_t kInlineEnter = 3;
inline constexpr int16_t kInlineEscape = 27;
inline constexpr int16_t kInlineDownArrow = 0x7D;
inline constexpr int16_t kInlineUpArrow = 0x7E;

// A key's part in the field: the answer that ends the editing, or -1 when
// the key goes to the text (keyCode: the virtual key; character: its byte).
int16_t InlineFieldEndingKey(uint8_t character, uint8_t keyCode, bool command, int32_t flags);

// Edits text (UTF-8) in place: the text is put in, all selected when
// selectAll, else the caret at its end. Whatever ends it, the text as edited
// (at most capacity - 1 bytes, never half a character) comes back in text;
// the caller decides whether to keep it. lastPoint, when given, gets the
// last click (local). The answer is the ending key, or kInlineEscape when no
// field could be made.
int16_t EditTextInline(const Rect& rect, bool framed, std::string* text, Point* lastPoint, size_t capacity,
                       bool selectAll, int32_t flags);
