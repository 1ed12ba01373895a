// The control bar: 32 command slots under the status line, their states
// recomputed from the instance and its document before every drawing, laid
// out in as many rows as the view's width needs, drawn in one of four
// styles. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;
struct ControlBarSlot;

// The slots' base icons (styles 1 to 3); + 1 pressed, + 2 disabled in styles 1 and 2.
extern const int16_t kControlSlotIcons[32];

// False only when the bar is hidden.
bool UpdateControlBar(PlayerInstance* instance);
// The layout part of the update, with n slots shown.
void LayOutControlBar(PlayerInstance* instance, int32_t shownCount);
bool ControlBarRect(const PlayerInstance* instance, Rect* rect);
void ControlSlotRect(const PlayerInstance* instance, int16_t displayIndex, Rect* rect);
void DrawControlBarBackground(PlayerInstance* instance);
void DrawControlSlot(PlayerInstance* instance, int16_t displayIndex, int16_t slot);
void DrawControlBar(PlayerInstance* instance);

// The shown slot under a point (window coordinates), enabled unless
// anyState; its state in *state; -1 when none.
int16_t FindControlBarButton(PlayerInstance* instance, Point point, bool anyState, uint8_t* state);
