// The engine's 32-bit rectangle and point, and conversion to the layer's
// 16-bit Rect.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// Stored left, right, top, bottom (not the classic Rect's order). Right and
// bottom are exclusive; empty when left >= right or top >= bottom.
struct Rect32 {
  int32_t left;
  int32_t right;
  int32_t top;
  int32_t bottom;
};

struct Point32 {
  int32_t x;
  int32_t y;
};

void SetRect32(Rect32* rect, int32_t left, int32_t top, int32_t right, int32_t bottom);
bool EmptyRect32(const Rect32* rect);
// True when both are non-empty and overlap (touching edges do not); the
// result (may be null, may alias a or b) is then the overlap, else all zeros.
bool SectRect32(const Rect32* a, const Rect32* b, Rect32* result);
// An empty side gives the other; the result may alias a or b.
void UnionRect32(const Rect32* a, const Rect32* b, Rect32* result);
// Limits each coordinate to -32767..32767; false when any had to be limited.
bool ClampRect32To16(const Rect32* rect, Rect* out);
void Rect16ToRect32(const Rect* rect, Rect32* out);
// Coordinates wrap at 32 bits rather than overflow.
void OffsetRect32(Rect32* rect, int32_t dx, int32_t dy);
void InsetRect32(Rect32* rect, int32_t dx, int32_t dy);
// Each coordinate times the factor, truncated toward zero (and held inside
// the 32-bit range; a NaN product gives 0).
void ScaleRect32(Rect32* rect, float factor);

void SetPoint32(Point32* point, int32_t x, int32_t y);
void AddPoint32(Point32* point, int32_t x, int32_t y);
