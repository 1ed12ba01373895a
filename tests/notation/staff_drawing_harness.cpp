/*
 * Draws a staff, or whatever a callback draws, on a white offscreen port and reads recorded
 * drawings back as lists of glyphs and lines. Both staff entry points end in DrawInto; the
 * recording one goes through RecordDrawing, which opens a text picture around the callback and
 * returns its bytes as a string. RecordedGlyphs and RecordedLines then scan that string for its
 * text and line entries.
 */
#include "staff_drawing_harness.h"

#include <cstdio>

#include "engraving/engraving_test_support.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "pictures/fpct_writer.h"
#include "pictures/pictures_init.h"
#include "score/score_resolution.h"

namespace {

void DrawInto(GraphicsPort* port, StaffHandle staff, const StaffDrawing& d);

}  // namespace

GraphicsPort* DrawStaffThroughSlots(StaffHandle staff, const StaffDrawing& d, int16_t* headerEnd) {
  GraphicsPort* port = NewWhitePort(d.width, d.height);
  if (!port) return nullptr;
  DrawInto(port, staff, d);
  if (headerEnd) *headerEnd = 0;
  return port;
}

std::string RecordStaffThroughSlots(StaffHandle staff, const StaffDrawing& d) {
  return RecordDrawing(d.width, d.height, [&] {
    // RecordDrawing has already made its port current, so the callback fetches it here instead of
    // creating a second one.
    GraphicsPort* port = nullptr;
    GetGWorld(&port);
    DrawInto(port, staff, d);
  });
}

std::string RecordDrawing(int16_t width, int16_t height, const std::function<void()>& draw) {
  InitPicturesLayer();
  GraphicsPort* port = NewWhitePort(width, height);
  if (!port) return {};
  const FRect frame{0, 0, static_cast<float>(width), static_cast<float>(height)};
  Handle picture = OpenFPCT(&frame);
  draw();
  // The callback may leave another port current, so the recording port is put back before the
  // picture is closed.
  SetGWorld(port);
  CloseFPCT();
  std::string text;
  // The bytes are copied before the handle is disposed; without a picture the result stays empty.
  if (picture) text.assign(*picture, static_cast<size_t>(GetHandleSize(picture)));
  if (picture) DisposeHandle(picture);
  DisposeGWorld(port);
  return text;
}

namespace {

void DrawInto(GraphicsPort* port, StaffHandle staff, const StaffDrawing& d) {
  // A staff without a colour of its own draws in the current foreground: black here.
  const RGBColor black{0, 0, 0};
  ForeColorIndex(FindNearestIndexedColor(&black));
  SetResolution(d.resolution);
  StaffRecord& s = **staff;
  // Metrics are updated at the new resolution and before the fields below are overwritten, so the
  // requested reference distance and frame stand whatever the handler computed.
  s.kindHandlers.UpdateMetrics(staff);
  s.geometry.refLineDistanceOut = d.referenceDistance;
  s.frame = Rect{d.frameTop, 10, static_cast<int16_t>(d.height - 10), static_cast<int16_t>(d.width - 10)};
  const double reference = d.frameTop + d.referenceDistance;
  // With the default frame top 20 and distance 80 the reference is 100; a line spacing of 8 would
  // put the system line's top at 68.
  s.geometry.systemLineTop = static_cast<float>(reference - 4 * s.lineSpacingOut);
  s.geometry.systemLineBottom = static_cast<float>(reference);
  const Rect area = s.frame;
  SetGWorld(port);
  s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
  s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
  int16_t x = 0;
  // Measures are placed back from the frame's right edge: at width 400 that edge is 390, so two
  // measures of 150 get x 90 and 240.
  for (int32_t m = 0; m < d.measures; ++m)
    x = (*staff)->kindHandlers.DrawMeasureFrame(staff, m + 1, static_cast<int16_t>(area.right - (d.measures - m) * d.measureWidth), 0, 1);
  (void)x;
}

}  // namespace

std::vector<RecordedGlyph> RecordedGlyphs(const std::string& picture) {
  std::vector<RecordedGlyph> glyphs;
  size_t at = 0;
  while ((at = picture.find("\nTEXT ", at)) != std::string::npos) {
    // Stepping past the newline lets the next search move on, also after an entry skipped for an
    // unreadable pen position.
    ++at;
    const size_t tab = picture.find('\t', at);
    const size_t quote = picture.find('"', at);
    if (tab == std::string::npos || quote == std::string::npos) break;
    RecordedGlyph g{};
    if (std::sscanf(picture.c_str() + tab + 1, "%f %f", &g.x, &g.y) != 2) continue;
    // The first character: UTF-8, the music font's private-area codes stand for their low byte.
    const auto* p = reinterpret_cast<const unsigned char*>(picture.c_str() + quote + 1);
    // A leading backslash is an escape, so the character after it is the one taken.
    if (*p == '\\') ++p;
    int32_t code = *p;
    if (code >= 0xE0) code = ((p[0] & 0x0F) << 12) | ((p[1] & 0x3F) << 6) | (p[2] & 0x3F);
    else if (code >= 0xC0) code = ((p[0] & 0x1F) << 6) | (p[1] & 0x3F);
    // The bytes EF 81 8C decode to 0xF04C, which is reported as 0x4C.
    g.code = code >= 0xF000 ? code & 0xFF : code;
    glyphs.push_back(g);
  }
  return glyphs;
}

std::vector<RecordedLine> RecordedLines(const std::string& picture) {
  std::vector<RecordedLine> lines;
  size_t at = 0;
  // The 4 is part of the search text, so a LINE entry with another first number is not collected.
  while ((at = picture.find("\nLINE 4 ", at)) != std::string::npos) {
    ++at;
    const size_t tab = picture.find('\t', at);
    if (tab == std::string::npos) break;
    RecordedLine l{};
    if (std::sscanf(picture.c_str() + tab + 1, "%f %f %f %f", &l.x1, &l.y1, &l.x2, &l.y2) == 4) lines.push_back(l);
  }
  return lines;
}
