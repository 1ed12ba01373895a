// Drawing and measuring the program's 8-bit strings (UTF-8 in the Unicode text
// mode) in a port, with the music font's private-use shift.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/graphics_port.h"
#include "graphics/regions/region.h"

// The Unicode text mode: 8-bit strings are UTF-8 (switched on at start-up).
void EnableUnicodeTextComments(int16_t on);
bool IsUnicodeTextMode();

// The music-symbol font: text in it is moved to U+F000 + code.
void SetMusicSymbolFontNumber(int16_t number);
void ClearMusicSymbolFont();
// False while no music font is chosen.
bool GetMusicSymbolFontNumber(int16_t* number);

float MeasurePortText(GraphicsPort* port, const char* text, int32_t offset, int32_t length);
// angle: degrees, counter-clockwise on the screen.
void DrawPortText(GraphicsPort* port, const char* text, int32_t offset, int32_t length, int16_t angle);
float MeasureUTF8TextWidth(const char* text, int32_t offset, int32_t length);
void DrawUTF8Text(const char* text, int32_t offset, int32_t length);
void DrawUTF8CString(const char* text);
float MeasureUTF8CStringWidth(const char* text);

// What the rotation calls read of a text-edit record: the editor
// (ui/text_editing) keeps the whole record and hands them this head.
struct TextEditRecord {
  int32_t frame[4];  // the horizontal pair, then the vertical pair
  int16_t rotation;  // degrees, counter-clockwise on the screen
  Handle auxBlock;   // floats; null when the record has none
};
using TextEditHandle = TextEditRecord**;

// The point turned by the record's rotation about the centre of its frame.
void RotatePointAboutTextCentre(TextEditHandle record, Point in, Point* out);
// A new region of the rectangle turned like its points; the caller frees it.
RegionHandle RotatedTextRectRegion(TextEditHandle record, const Rect* rect);
// The seventh float of the auxiliary block (byte 24).
void SetTextEditAuxFloat(TextEditHandle record, float value);
