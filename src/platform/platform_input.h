// Keyboard and mouse state as the classic calls read them.
#pragma once
#include <cstdint>

// The four 32-bit words of the key map: classic virtual key code k is bit
// ((k mod 32) XOR 24) of word k / 32. Headless: no key is down.
void PlatformGetKeyMap(uint32_t words[4]);

// Mouse buttons (0 up, 1 primary, 2 secondary) after pumping pending native
// events once, and the mouse position in global coordinates.
int PlatformMouseButton();
void PlatformMousePosition(int16_t* h, int16_t* v);

// Test and event-pump hooks: the event pump feeds key and mouse state here.
void PlatformSetKeyDown(uint16_t virtualKey, bool down);
void PlatformSetMouseState(int button, int16_t h, int16_t v);
