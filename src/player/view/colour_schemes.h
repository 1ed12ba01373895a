// The view's colour schemes: eight built-in sets of the instance's view
// colours, and the defaults. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

// The colour numbers a scheme sets, in the order its strings list them.
constexpr int16_t kSchemeColourNumbers[] = {0, 1, 2, 5, 6, 7, 8, 9, 10, 11, 13};
constexpr int32_t kSchemeColourCount = 11;

// The keyboard panel's colour (and the play-mode button's background):
// colour 13 of the scheme chosen last.
extern RGBColor KeyboardPanelColour;

int16_t CountColourSchemes();
void CopySchemeColours(PlayerInstance* instance, int16_t scheme);
// The view colours of a new instance.
void SetDefaultViewColours(PlayerInstance* instance);
// Schemes 0..7 answer true; any other value, the default 65535 (-1) among
// them, gives the defaults and false.
bool SelectColourScheme(PlayerInstance* instance, uint16_t scheme);
