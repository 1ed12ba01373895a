// Drawing and measuring the program's 8-bit strings (UTF-8 in the Unicode text
// mode) in a port, with the music font's private-use shift.
#pragma once
#include <cstdint>

#include "graphics/graphics_port.h"

// The Unicode text mode: 8-bit strings are UTF-8 (switched on at start-up).
void EnableUnicodeTextComments(int16_t on);
bool IsUnicodeTextMode();

// The music-symbol font: text in it is moved to U+F000 + code.
void SetMusicSymbolFontNumber(int16_t number);
void ClearMusicSymbolFont();

float MeasurePortText(GraphicsPort* port, const char* text, int32_t offset, int32_t length);
// angle: degrees, counter-clockwise on the screen.
void DrawPortText(GraphicsPort* port, const char* text, int32_t offset, int32_t length, int16_t angle);
float MeasureUTF8TextWidth(const char* text, int32_t offset, int32_t length);
void DrawUTF8Text(const char* text, int32_t offset, int32_t length);
void DrawUTF8CString(const char* text);
float MeasureUTF8CStringWidth(const char* text);
