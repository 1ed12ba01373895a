// The theme's standard system font, as the value texts, the staff headers and
// the text bands ask for it.
#pragma once
#include <cstdint>

// The font number OxelGetThemeFontNumber gives for the kind. The kind is
// passed on but does not steer the choice: the interface language does (the
// theme font of kind 100 in Japanese, else of kind 1). 0 until the theme
// layer answers.
int16_t GetSystemFontNumber(int16_t kind);
// The same for kind 1, asked while the interface language is French (0);
// the language is restored afterwards.
int16_t GetSystemFontNumberDefaultLanguage();
