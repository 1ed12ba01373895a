// Draws a staff the way page drawing does, through its kind slots (metrics,
// lines, header, measure frames), onto a white offscreen port; reused by the
// notation drawing tests.
#pragma once
#include <cstdint>

#include "graphics/graphics_port.h"
#include "score/staff_record.h"

struct StaffDrawing {
  int16_t width = 400, height = 160;
  int16_t resolution = 144;
  int16_t frameTop = 20;            // the staff frame's top
  int16_t referenceDistance = 80;   // frame top to line 0
  int32_t measures = 1;             // measure frames drawn after the header
  int16_t measureWidth = 150;
};

// The port (current, white) holding the drawing; the caller disposes it.
// Returns the x the header reached through *headerEnd when asked.
GraphicsPort* DrawStaffThroughSlots(StaffHandle staff, const StaffDrawing& d, int16_t* headerEnd = nullptr);
