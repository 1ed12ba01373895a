// Keyboard modifier tests over the key map of the window services. Kept apart
// from the logs so that the clock, which polls them, needs nothing of the logs.
#pragma once
#include <cstdint>

int16_t IsKeyDown(uint16_t virtualKey);
int16_t IsCommandKeyDown();
int16_t IsShiftKeyDown();
int16_t IsEscapeKeyDown();
int16_t IsControlKeyDownForButtonWait();  // the fourth modifier test: always 0
