// The native cursor: colour images (32-bit, 0xAARRGGBB per pixel, straight
// alpha) and one-bit cursors become SDL cursors; hiding and showing it. With
// no video the calls keep their state, so the headless tests see what would
// be shown.
#pragma once
#include <cstdint>

// Makes a native cursor of a side x side image with the hot spot (x, y) and
// makes it the current one. False when the image is refused (side outside
// 1..64, no pixels) or SDL cannot make the cursor.
bool PlatformSetColorCursor(const uint32_t* pixels, int side, int hotX, int hotY);

// A 16 x 16 one-bit cursor: image and mask rows, most significant bit left.
bool PlatformSetBitmapCursor(const uint16_t image[16], const uint16_t mask[16], int hotX, int hotY);

// One of the system's own shapes, for the layer's placeholder cursors.
enum class PlatformSystemCursor { kArrow, kIBeam, kCrosshair, kWait, kHand };
bool PlatformSetSystemCursor(PlatformSystemCursor shape);

// Hides or shows the native cursor.
void PlatformShowNativeCursor(bool shown);
bool PlatformIsNativeCursorShown();

// When the system's current cursor is not the one the layer made last, makes
// it current again. True when it had to.
bool PlatformReassertCursor();

// What the platform did, for tests: how many native cursors were made, and
// the last colour image (side, hot spot, pixels; side 0 before any).
struct PlatformCursorStats {
  int cursorsMade;
  int side;
  int hotX, hotY;
  const uint32_t* pixels;
};
PlatformCursorStats PlatformCursorStatsForTesting();
void ResetPlatformCursorsForTesting();
