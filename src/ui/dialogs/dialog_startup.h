// What the layer's start-up calls of the dialogs, declared apart so that the
// start-up's includes stay clear of the dialog manager's (no include cycle).
// The definitions are in dialog_manager.cpp and alerts.cpp.
#pragma once
#include <cstdint>

// Empties the four substitution strings, installs the click-outside sound
// and the item list's upward table. Called once at start-up.
void InitDialogs();

// The foundation's Alert slot: the resource alert, or -1 (the foundation
// then shows its built-in form) when it cannot be shown here.
int16_t LayerAlert(int16_t alertId, void* filterProc);
