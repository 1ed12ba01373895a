// The desktop's own toolkit, started on first use for its panels (file
// choosers, printing). The program's windows stay SDL's: each panel runs
// its own modal loop, and GTK's pending events are pumped after it closes.
// Main thread only.
#pragma once

// GTK started on the display (once; the locale is left as the program set
// it). False when it cannot open a display; later calls answer the same.
bool PlatformGtkReady();

// Whether GTK was started (its libraries then share cairo and fontconfig).
bool PlatformGtkStarted();

// Runs GTK's pending events (a closed panel's unmapping, its clipboard).
void PlatformGtkPumpEvents();
