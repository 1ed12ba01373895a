// Keyboard and mouse state as the classic calls read them.
#pragma once
#include <cstdint>

// The four 32-bit words of the key map: classic virtual key code k is bit
// ((k mod 32) XOR 24) of word k / 32. Headless: no key is down.
void PlatformGetKeyMap(uint32_t words[4]);

// Mouse buttons (0 up, 1 primary, 2 secondary; negative when the state cannot
// be read) after pumping pending native events once, and the mouse position in
// global coordinates.
int PlatformMouseButton();
void PlatformMousePosition(int16_t* h, int16_t* v);

// Whether one of the program's windows has the input focus. Headless: yes.
// A wait on the mouse button ends when the focus goes, because the release
// may then be seen by another program only.
bool PlatformHasInputFocus();

// Test and event-pump hooks: the event pump feeds key and mouse state here.
void PlatformSetKeyDown(uint16_t virtualKey, bool down);
void PlatformSetMouseState(int button, int16_t h, int16_t v);
void PlatformSetInputFocus(bool focused);
