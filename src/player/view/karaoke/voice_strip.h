// The voice strip's music: one staff drawn as a single line of music that
// scrolls under a fixed cursor as the tune plays. The line is drawn once into
// a cached image a few strips wide; each play time only copies the visible
// stretch out of it and paints the cursor, and the image is drawn again when
// the stretch leaves it. Main thread only.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"
#include "score/staff_record.h"

// Where a strip `width` wide shows a line position x: the line's stretch
// from `left` and the cursor's distance from the strip's left edge. Until
// half a strip of music has played the line stands still and the cursor
// moves from the left; afterwards the cursor stays in the middle.
struct VoiceStripPlace {
  int32_t left;
  int32_t cursor;
};
VoiceStripPlace PlaceVoiceStrip(int32_t x, int32_t width);

// The line position of a play tick in the staff's single-line layout at the
// strip's resolution (72 dpi), its header included.
int32_t VoiceStripLineX(ScoreHandle score, StaffHandle staff, int32_t playTick);

// The staff's stretch at playTick drawn into rect of the current port on
// `background`, with a 2-pixel cursor blended in `cursorColour` (0xRRGGBB).
// displaySize is the drawing resolution. The staff's own drawing state, the
// score's view mode and the resolution are left as they were.
void DrawStaffStrip(ScoreHandle score, StaffHandle staff, int16_t displaySize, const Rect* rect, int32_t playTick,
                    uint32_t background, uint32_t cursorColour);

// Forgets the cached line (the staff, its score or the strip changed).
void DisposeStaffStripCache();
// How many times the cached line has been drawn since the start (to show
// that the image is reused between play times).
int32_t StaffStripCacheBuilds();
