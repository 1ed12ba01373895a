/*
 * Keeps rectangles in tagged handles, a 16-bit size at byte 0 and the bounds at byte 2, and
 * copies, intersects and tests them. Changes to the contents go through WriteRect, which stores an
 * empty rectangle as zeros and brings the handle to ten bytes. Readers test a region with Valid
 * before ReadBounds dereferences it. A longer valid source contributes its bounds alone.
 */
#include "graphics/region.h"

#include <cstring>

#include "foundation/memory/memory.h"
#include "graphics/geometry.h"

namespace {

constexpr FourCharTag kRegionTag = MakeTag("Arm2");

Rect ReadBounds(RegionHandle region) {
  Rect r{};
  std::memcpy(&r, *region + 2, sizeof r);
  return r;
}

void WriteRect(RegionHandle region, Rect r) {
  if (!region || !*region) return;
  if (EmptyRect(&r)) r = Rect{0, 0, 0, 0};
  if (GetHandleSize(region) != kRectRegionSize) {
    SetHandleSize(region, kRectRegionSize);
    // Without the exact size nothing is written, so the size word and bounds already there are
    // left alone.
    if (GetHandleSize(region) != kRectRegionSize) return;
  }
  const int16_t size = kRectRegionSize;
  std::memcpy(*region, &size, 2);
  std::memcpy(*region + 2, &r, sizeof r);
}

bool Valid(RegionHandle region) { return region && *region && GetHandleSize(region) >= 10; }

}  // namespace

RegionHandle NewRgn() {
  RegionHandle region = NewHandleClearTagged(kRectRegionSize, kRegionTag);
  if (region) WriteRect(region, Rect{0, 0, 0, 0});
  return region;
}

void DisposeRgn(RegionHandle region) { DisposeHandle(region); }

void SetRectRgn(RegionHandle region, int16_t left, int16_t top, int16_t right, int16_t bottom) {
  WriteRect(region, Rect{top, left, bottom, right});
}

void RectRgn(RegionHandle region, const Rect* rect) {
  if (rect) WriteRect(region, *rect);
}

void SetEmptyRgn(RegionHandle region) { WriteRect(region, Rect{0, 0, 0, 0}); }

void CopyRgn(RegionHandle source, RegionHandle destination) {
  if (!Valid(source) || !destination || source == destination) return;
  WriteRect(destination, ReadBounds(source));
}

void SectRgn(RegionHandle a, RegionHandle b, RegionHandle destination) {
  if (!Valid(a) || !Valid(b)) return;
  // Both bounds are read before the write, so the destination may be a or b.
  const Rect ra = ReadBounds(a), rb = ReadBounds(b);
  Rect out{};
  SectRect(&ra, &rb, &out);
  WriteRect(destination, out);
}

bool EmptyRgn(RegionHandle region) {
  if (!Valid(region)) return true;
  const Rect r = ReadBounds(region);
  return EmptyRect(&r);
}

void CopyRegionBounds(RegionHandle region, Rect* out) {
  if (!Valid(region) || !out) return;
  *out = ReadBounds(region);
}
