// Framing a rectangle with the current pen on the current port.
#pragma once
#include "foundation/rect32.h"
#include "foundation/types.h"

// Draws the outline inside the rectangle, pen-size thick, with the pen's mode
// and pattern; an empty rectangle draws nothing. Records the frame when the
// port is recording a picture.
void FrameRect(const Rect* rect);
// The same for a 32-bit rectangle; nothing is drawn when any coordinate lies
// outside the 16-bit range, rather than a frame at the wrong place.
void FrameRect32(const Rect32* rect);
