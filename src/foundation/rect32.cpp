/*
 * Does the arithmetic for 32-bit rectangles and points directly on the caller's structs, with no
 * state kept between calls. EmptyRect32 alone decides what counts as empty, so inverted rectangles
 * are treated like zero-sized ones by both intersection and union. Offsets, insets and point
 * additions wrap through unsigned helpers, while scaling limits its float product before the cast
 * to an integer.
 */
#include "foundation/rect32.h"

#include <algorithm>
#include <cmath>

#include "foundation/saturate.h"

namespace {

// Signed overflow is undefined in C++, so the sum is formed unsigned: 2147483647 + 1 gives
// -2147483648.
int32_t WrappingAdd(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

int32_t WrappingSub(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

int32_t ScaleCoordinate(int32_t value, float factor) {
  // Single precision, as the stored layouts were computed.
  const float product = static_cast<float>(value) * factor;
  // NaN would fail both range tests below and reach the cast, which is undefined for it.
  if (std::isnan(product)) return 0;
  // 2147483520 is the largest float below 2^31.
  if (product >= 2147483520.0f) return INT32_MAX;
  if (product <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(product);
}

}  // namespace

void SetRect32(Rect32* rect, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  rect->left = left;
  rect->right = right;
  rect->top = top;
  rect->bottom = bottom;
}

bool EmptyRect32(const Rect32* rect) {
  return rect->left >= rect->right || rect->top >= rect->bottom;
}

bool SectRect32(const Rect32* a, const Rect32* b, Rect32* result) {
  Rect32 overlap{std::max(a->left, b->left), std::min(a->right, b->right),
                 std::max(a->top, b->top), std::min(a->bottom, b->bottom)};
  // Spans 0..10 and 5..20 leave 5..10; 0..10 and 10..20 leave 10..10, which is empty.
  const bool overlaps = !EmptyRect32(a) && !EmptyRect32(b) && !EmptyRect32(&overlap);
  if (!overlaps) overlap = Rect32{0, 0, 0, 0};
  if (result) *result = overlap;
  return overlaps;
}

void UnionRect32(const Rect32* a, const Rect32* b, Rect32* result) {
  // An empty side must not stretch the union: an all-zero one would pull the left edge of 10..20
  // down to 0.
  if (EmptyRect32(a)) {
    *result = *b;
  } else if (EmptyRect32(b)) {
    *result = *a;
  } else {
    *result = Rect32{std::min(a->left, b->left), std::max(a->right, b->right),
                     std::min(a->top, b->top), std::max(a->bottom, b->bottom)};
  }
}

bool ClampRect32To16(const Rect32* rect, Rect* out) {
  out->top = SaturateToSymmetricInt16(rect->top);
  out->left = SaturateToSymmetricInt16(rect->left);
  out->bottom = SaturateToSymmetricInt16(rect->bottom);
  out->right = SaturateToSymmetricInt16(rect->right);
  return out->top == rect->top && out->left == rect->left && out->bottom == rect->bottom && out->right == rect->right;
}

void Rect16ToRect32(const Rect* rect, Rect32* out) {
  SetRect32(out, rect->left, rect->top, rect->right, rect->bottom);
}

void OffsetRect32(Rect32* rect, int32_t dx, int32_t dy) {
  rect->left = WrappingAdd(rect->left, dx);
  rect->right = WrappingAdd(rect->right, dx);
  rect->top = WrappingAdd(rect->top, dy);
  rect->bottom = WrappingAdd(rect->bottom, dy);
}

// Too large an inset crosses the edges: 0..10 by 6 gives 6..4, which EmptyRect32 reports as empty.
void InsetRect32(Rect32* rect, int32_t dx, int32_t dy) {
  rect->left = WrappingAdd(rect->left, dx);
  rect->right = WrappingSub(rect->right, dx);
  rect->top = WrappingAdd(rect->top, dy);
  rect->bottom = WrappingSub(rect->bottom, dy);
}

// Edges are not reordered, so a factor of -1 turns 2..4 into -2..-4, an empty span.
void ScaleRect32(Rect32* rect, float factor) {
  rect->left = ScaleCoordinate(rect->left, factor);
  rect->right = ScaleCoordinate(rect->right, factor);
  rect->top = ScaleCoordinate(rect->top, factor);
  rect->bottom = ScaleCoordinate(rect->bottom, factor);
}

void SetPoint32(Point32* point, int32_t x, int32_t y) {
  point->x = x;
  point->y = y;
}

void AddPoint32(Point32* point, int32_t x, int32_t y) {
  point->x = WrappingAdd(point->x, x);
  point->y = WrappingAdd(point->y, y);
}
