/*
 * Forwards font lookups to the theme layer; the interface language is shared state, so one lookup
 * swaps it and restores it.
 */
#include "graphics/fonts/system_font.h"

#include "foundation/resources/language.h"
#include "graphics/graphics_port.h"

int16_t GetSystemFontNumber(int16_t kind) { return OxelGetThemeFontNumber(kind); }

int16_t GetSystemFontNumberDefaultLanguage() {
  const int16_t saved = GetInterfaceLanguage();
  SetInterfaceLanguage(0);
  const int16_t font = OxelGetThemeFontNumber(1);
  SetInterfaceLanguage(saved);
  return font;
}
