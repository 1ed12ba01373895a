// Pictures played with their Unicode text: a recorded picture carries its
// text twice, as 8-bit text opcodes and, just before them, as comment 100
// (creator "Gaml", 1, 0, the angle, then UTF-8 text). Played this way, the
// comment's text, drawn as Unicode at its angle, replaces the 8-bit text.
// Also the small character conversions of keyboard input. Main thread only;
// one playback at a time.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct EncodedString;

constexpr int16_t kUnicodeTextCommentKind = 100;

// Plays the picture into the rectangle of the current port with the text
// and comment procedures below; a stored text left unused is freed.
void DrawPictureWithTextComments(Handle picture, const Rect* rect);

// The procedures, with the slots' own signatures. A kind-100 comment of at
// least 8 bytes starting "Gaml", 1, 0 is stored while the port records no
// picture; other comments go to the standard procedure when it records one
// and are dropped otherwise.
void TextCommentProc(int16_t kind, int16_t size, Handle data);
// Draws the stored text instead of the 8-bit one (when Unicode text is on and
// the port records no picture); otherwise the standard text procedure.
void UnicodeTextProc(int16_t count, const void* text, Point numer, Point denom);
// Whether a Unicode text is stored (tests).
bool HasStoredUnicodeText();

uint16_t MacRomanCharToUnicode(uint8_t byte);
// Shift-JIS pairs typed as two bytes: a lead byte answers 0 and is kept for
// 60 ticks; the next byte within them completes the pair.
uint16_t KeyByteToUnicode(uint8_t byte);
EncodedString* NewUnicodeStringFromCString(const char* text);
