// The alert sink: the one place where a modal alert meets the desktop.
#pragma once

// Shows text with the buttons and returns the index of the button chosen.
using PlatformAlertSink = int (*)(const char* text, const char* const* buttons, int buttonCount,
                                  int defaultButton);

// Headless (the default, and what tests and CI use): the text goes to standard
// error and the default button is the answer. The window layer installs an
// interactive sink once it exists.
int PlatformShowAlert(const char* text, const char* const* buttons, int buttonCount, int defaultButton);
void PlatformSetAlertSink(PlatformAlertSink sink);  // null puts the headless sink back

// One line to the system log (never used as a format).
void PlatformWriteSystemLog(const char* text);

// The interactive sink: an SDL message box over the desktop, titled, with the
// text and the buttons. When no box can be shown (no display) the headless
// sink answers instead.
int PlatformMessageBoxAlert(const char* text, const char* const* buttons, int buttonCount, int defaultButton);
