// The desktop's displays: their rectangles in global coordinates (pixels, y
// down, the main display first) and whether each is a high-resolution one.
//
// The displays are asked of SDL's video subsystem, which is started for the
// query and stopped again. Headless (no display can be opened): one screen of
// 1600 x 1000 at (0, 0), at 100 percent.
#pragma once
#include <cstdint>

struct PlatformScreenInfo {
  int32_t left, top, right, bottom;
  int32_t scalePercent;  // 100, or 200 on a high-resolution display
  // The usable part (without panels and docks); all zero reads as the bounds.
  int32_t usableLeft = 0, usableTop = 0, usableRight = 0, usableBottom = 0;
};

constexpr int32_t kPlatformMaxScreens = 16;

// Fills at most `capacity` records and returns how many there are (at least 1).
int32_t PlatformListScreens(PlatformScreenInfo* out, int32_t capacity);

// Test hook: answer these screens instead of the desktop's (count < 0: the
// desktop's again; count 0: the headless answer).
void PlatformSetScreensForTesting(const PlatformScreenInfo* screens, int32_t count);
