// Theme fonts: the font of each theme font id (system, menu title, push
// button ...) as the theme's FONT lines name it, derived from another id, or
// the built-in defaults of hand-drawn and skin themes; the descriptor
// grammar "name[,size[px][,style]]" with alternatives after ';' or ','.
// Results name a font-table alias "~" + name, registered on first use, so
// that a font that is not installed draws in the table's default font.
// Main thread only.
#pragma once
#include <cstdint>

#include "themes/theme_manager.h"

// Room of every font name buffer here, terminator included.
constexpr int32_t kThemeFontNameSize = 256;
// The longest descriptor read from a theme item.
constexpr int32_t kThemeFontDescriptorMax = 1024;

// Style bits of a descriptor's style word, matched by substring.
enum : uint16_t {
  kThemeFontBold = 1,
  kThemeFontItalic = 2,
  kThemeFontUnderline = 4,
  kThemeFontOutline = 8,
  kThemeFontShadow = 16,
  kThemeFontCondensed = 32,
  kThemeFontExtended = 64,
};

// Parses one alternative at `position` into name (kThemeFontNameSize bytes;
// an empty field keeps it; a longer one is cut), size (negative: pixels;
// positive: points; an empty or unreadable field keeps it) and style (an
// empty word keeps it). Returns the position after the alternative and its
// ';' or ',' terminator, or null when `position` is at the end.
const char* ParseFontDescriptor(const char* position, char* name, float* size, uint16_t* style);

// The first installed alternative: its name, size in pixels (points x 4/3,
// rounded) and style; "", 11, 0 when none is. Each result may be null.
void ResolveFontDescriptor(const char* descriptor, char* name, int16_t* pixelSize, uint16_t* style);

// The theme's font of a theme font id, with its derivations and built-in
// defaults; the name is the alias "~" + font name (registered in the font
// table once). Each result may be null.
void GetThemeFontDescriptor(ThemeCollection theme, int16_t fontId, char* name, int16_t* pixelSize,
                            uint16_t* style);

// Makes the current theme's font of the id the current port's font, size
// and face. Always 0.
int16_t SetPortThemeFont(int16_t fontId);
