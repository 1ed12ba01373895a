#include "staff_drawing_harness.h"

#include "engraving/engraving_test_support.h"
#include "score/score_resolution.h"

GraphicsPort* DrawStaffThroughSlots(StaffHandle staff, const StaffDrawing& d, int16_t* headerEnd) {
  GraphicsPort* port = NewWhitePort(d.width, d.height);
  if (!port) return nullptr;
  SetResolution(d.resolution);
  StaffRecord& s = **staff;
  s.kindHandlers.UpdateMetrics(staff);
  s.geometry.refLineDistanceOut = d.referenceDistance;
  s.frame = Rect{d.frameTop, 10, static_cast<int16_t>(d.height - 10), static_cast<int16_t>(d.width - 10)};
  const double reference = d.frameTop + d.referenceDistance;
  s.geometry.systemLineTop = static_cast<float>(reference - 4 * s.lineSpacingOut);
  s.geometry.systemLineBottom = static_cast<float>(reference);
  const Rect area = s.frame;
  SetGWorld(port);
  s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
  s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
  int16_t x = 0;
  for (int32_t m = 0; m < d.measures; ++m)
    x = (*staff)->kindHandlers.DrawMeasureFrame(staff, m + 1, static_cast<int16_t>(area.right - (d.measures - m) * d.measureWidth), 0, 1);
  (void)x;
  if (headerEnd) *headerEnd = 0;
  return port;
}
