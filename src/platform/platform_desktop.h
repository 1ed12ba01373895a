// The desktop's services for the program: starting and stopping the native
// event and window system, and handing addresses and files to the desktop's
// own applications (through SDL_OpenURL, which runs xdg-open directly: no
// shell ever parses the text).
#pragma once

// Starts SDL's video and event subsystems; false when no display can be had.
bool PlatformStartDesktop();
void PlatformStopDesktop();

// Hands a URL to the desktop. False when it was refused or could not be handed.
bool PlatformOpenURL(const char* url);
// Asks the desktop's file manager, over the session bus
// (org.freedesktop.FileManager1.ShowItems), to show the file at the absolute
// path selected in its folder. False when no file manager answers within
// a few seconds.
bool PlatformRevealFile(const char* path);
