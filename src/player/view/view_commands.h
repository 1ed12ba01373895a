// The score view's control bar: what a click on its slots does to a player
// instance (each slot runs a command of the playback, slider, page and
// document command files), and the idle step of every pass of the main
// loop. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PlayerInstance;

void GetInstanceMouse(PlayerInstance* instance, Point* point);
// Runs the instance's idle work while the mouse button is down.
void WaitButtonUp(PlayerInstance* instance);

// ---- The control bar's clicks and the idle step ----
// Carries out slot `slot`'s command.
void RunControlSlotCommand(PlayerInstance* instance, int16_t slot);
// A click at a point in window coordinates: true when the control bar took it.
bool ClickControlBar(PlayerInstance* instance, Point point);
// The same with a point in global coordinates, taken into the instance's
// window port.
bool PlugInClick(PlayerInstance* instance, Point where);
// Called at every pass of the main loop while the score view is shown.
void InstanceIdle(PlayerInstance* instance);
