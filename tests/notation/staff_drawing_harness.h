// Draws a staff the way page drawing does, through its kind slots (metrics,
// lines, header, measure frames), onto a white offscreen port; reused by the
// notation drawing tests.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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

// Whatever `draw` draws on a white port of that size, recorded as a text picture.
std::string RecordDrawing(int16_t width, int16_t height, const std::function<void()>& draw);
// The same drawing recorded as a text picture: its lines.
std::string RecordStaffThroughSlots(StaffHandle staff, const StaffDrawing& d);

// The glyphs of a recorded drawing: each TEXT line's first code and the pen
// at which it was drawn.
struct RecordedGlyph {
  int32_t code;
  float x, y;
};
std::vector<RecordedGlyph> RecordedGlyphs(const std::string& picture);

// The LINE operations of a recorded drawing, in order.
struct RecordedLine {
  float x1, y1, x2, y2;
};
std::vector<RecordedLine> RecordedLines(const std::string& picture);
