// Integer rectangles and points: the geometry under every drawing and window call.
// Points passed by value are packed as h << 16 | v (both signed 16-bit).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "graphics/regions/region.h"

// +-32000 marks an unbounded side; regions and clips use +-32767 for the plane.
constexpr int16_t kUnboundedCoordinate = 32000;

void SetRect(Rect* rect, int16_t left, int16_t top, int16_t right, int16_t bottom);
bool EqualRect(const Rect* a, const Rect* b);
// A rectangle from its edges in reading order (the record keeps the top
// first); edges past the plane stick at +-32767.
Rect MakeRect(int left, int top, int right, int bottom);
inline int16_t RectWidth(const Rect& r) { return static_cast<int16_t>(r.right - r.left); }
inline int16_t RectHeight(const Rect& r) { return static_cast<int16_t>(r.bottom - r.top); }
bool EmptyRect(const Rect* rect);
void OffsetRect(Rect* rect, int16_t dh, int16_t dv);
void InsetRect(Rect* rect, int16_t dh, int16_t dv);
bool SectRect(const Rect* a, const Rect* b, Rect* out);
void UnionRect(const Rect* a, const Rect* b, Rect* out);
bool PtInRect(int32_t packedPoint, const Rect* rect);
bool PtInRectHV(int16_t h, int16_t v, const Rect* rect);
void Pt2Rect(int32_t packedA, int32_t packedB, Rect* out);
bool EqualPt(int32_t packedA, int32_t packedB);
int16_t LoWord(int32_t value);
int16_t HiWord(int32_t value);
void ScaleRectByUIPercent(Rect* rect, int32_t percent);
int16_t TakeHighBits(uint16_t* word, int16_t n);
int32_t GetPolyPointCount(Handle polygon);

// The packed form of a point.
constexpr int32_t PackPoint(int16_t h, int16_t v) {
  return static_cast<int32_t>((static_cast<uint32_t>(static_cast<uint16_t>(h)) << 16) |
                              static_cast<uint16_t>(v));
}

// Clip bracket on the current port: ClipToRect returns the saved clip that
// RestoreClip puts back and frees.
RegionHandle ClipToRect(const Rect* rect);
void RestoreClip(RegionHandle saved);
