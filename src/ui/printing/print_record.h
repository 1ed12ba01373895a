// The print record's resolutions and its page and paper rectangles. The
// record is a handle the player makes; the layer owns only the fields below,
// after the player's two leading words. Print sessions are not here.
// Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"

struct PrintRecord {
  int16_t playerWords[2];        // the player's
  int16_t verticalResolution;    // dots per inch
  int16_t horizontalResolution;
  Rect pageRect;                 // dots, relative to the printable area
  Rect paperRect;                // dots, same origin (top and left usually negative)
  uint16_t firstPage;
  uint16_t lastPage;
  uint16_t copies;
  uint8_t documentLoop;
};

// The shared sheet's page (imageable area, origin at its top left) and paper
// rectangles in points, as reals: top, left, bottom, right. Without a
// printing system the sheet is A4 with a half-inch unprintable margin; with
// one, the sheet the page setup chose (platform_print.h).
// False when the sheet cannot be had (out untouched).
bool GetAdjustedPageRect(double out[4]);
bool GetAdjustedPaperRect(double out[4]);

// Fills the record's page and paper rectangles at its resolutions: each edge
// truncated to whole points, then scaled by resolution / 72 and truncated
// (kept within 16 bits). When the page rectangle cannot be had the paper
// rectangle is not filled either. False for a handle too small for the
// record, or when nothing was filled.
bool FillPrintRecordRects(Handle record);

// Both resolutions set to 300 (or 72) and the rectangles filled; 0. A null
// or too small handle is left alone.
int16_t SetPrintRecord300Dpi(Handle record);
int16_t SetPrintRecord72Dpi(Handle record);

// The start-up's entry points for the player: the same as the two above.
int16_t SetPrintResolution72(Handle printRecord);
int16_t SetPrintResolution300(Handle printRecord);
