// The score view's page and view commands: turn pages, switch score views, show a view's own staves, the singing switch. Main
// thread only.
#pragma once
#include <cstdint>

struct PlayerInstance;

// ---- Pages and views ----
bool StepPage(PlayerInstance* instance, int16_t delta);
bool GoToPage(PlayerInstance* instance, int16_t page);
void SwitchScoreView(PlayerInstance* instance, int16_t delta);
void ToggleViewStavesOnly(PlayerInstance* instance);
void ToggleSinging(PlayerInstance* instance);
