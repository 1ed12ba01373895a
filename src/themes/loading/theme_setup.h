// The theme description file "Setup.txt": a word-by-word text file whose
// commands become tagged items of the theme's collection. Lenient: unknown
// commands are skipped (reported only after "DEBUG"); an unknown word where a
// command has a fixed vocabulary stops the parse. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>

#include "themes/theme_manager.h"

// Room of the word and rest-of-line buffers, terminator included.
constexpr int32_t kThemeTokenSize = 255;

// A bounded cursor over the file's bytes.
struct ThemeSetupReader {
  const uint8_t* bytes = nullptr;
  size_t size = 0;
  size_t position = 0;
};

// The next word (bytes of value 33 or more, at most 254 of them) into
// buffer; empty at the end of the file. A line end that ends a word stays
// unread.
void ReadThemeToken(ThemeSetupReader* file, char* buffer);
// The rest of the line (at most 254 bytes, trailing blanks kept), its line
// end consumed; with no buffer the whole line is skipped.
void ReadThemeRestOfLine(ThemeSetupReader* file, char* buffer);

int32_t ParseWindowEffectName(const char* word);
int16_t ParseThemeLanguageTag(const char* word);

// Opens "<theme>/Setup.txt" in the current folder and adds its items to the
// collection. True when the file was read to its end; false when it cannot
// be opened or a command stopped the parse (the items so far stay).
bool ParseThemeSetup(const char* themeName, ThemeCollection collection);
// The same over bytes already read; themeName only names the theme in the
// messages.
bool ParseThemeSetupBytes(const uint8_t* bytes, size_t size, const char* themeName,
                          ThemeCollection collection);

// Item layouts (host order, as every reader of the collection takes them).
struct ThemeTextEffectLayer {
  uint16_t red, green, blue;
  int16_t vertical, horizontal;
};
struct ThemeTextEffect {  // 'ttxe', 52 bytes
  int16_t count;
  ThemeTextEffectLayer layers[5];
};
static_assert(sizeof(ThemeTextEffect) == 52);

#pragma pack(push, 2)
struct WindowClassEffects {  // 'ttra', 16 bytes
  int32_t openEffect;
  int16_t openDuration;
  int32_t closeEffect;
  int16_t closeDuration;
  int16_t transparency;
  int16_t fadeLevel;
};
#pragma pack(pop)
static_assert(sizeof(WindowClassEffects) == 16);

struct WindowClassShadow {  // 'tsha', 16 bytes
  int16_t values[5];
  uint16_t red, green, blue;
};
static_assert(sizeof(WindowClassShadow) == 16);

struct ThemeSystemIcons {  // 'tstg' 3, 32 bytes
  uint8_t zoom, shadow, overlayAppIcon, shadowedOverlay;
  int32_t sources[6];
  uint8_t reserved[4];
};
static_assert(sizeof(ThemeSystemIcons) == 32);
