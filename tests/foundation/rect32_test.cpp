/*
 * Checks the 32-bit rectangle and point helpers against hand-worked numbers. ExpectRect compares
 * one field at a time, so a mix-up in the stored order shows up as the exact field that is wrong.
 * The rectangles are local values that the helpers change through pointers, so no test depends on
 * what another one left behind.
 */
#include "foundation/rect32.h"

#include <gtest/gtest.h>

namespace {

// Rect32 literals below are {left, right, top, bottom}: the stored order.
void ExpectRect(const Rect32& r, int32_t left, int32_t right, int32_t top, int32_t bottom) {
  EXPECT_EQ(r.left, left);
  EXPECT_EQ(r.right, right);
  EXPECT_EQ(r.top, top);
  EXPECT_EQ(r.bottom, bottom);
}

TEST(Rect32, SetTakesLeftTopRightBottomAndStoresLeftRightTopBottom) {
  Rect32 r;
  SetRect32(&r, 1, 2, 3, 4);
  ExpectRect(r, 1, 3, 2, 4);
  EXPECT_FALSE(EmptyRect32(&r));
  // Left and right are both 5, so the width is zero; the next rectangle has its bottom (6) above
  // its top (7). Either one is enough to make it empty.
  SetRect32(&r, 5, 0, 5, 10);
  EXPECT_TRUE(EmptyRect32(&r));
  SetRect32(&r, 0, 7, 10, 6);
  EXPECT_TRUE(EmptyRect32(&r));
}

TEST(Rect32, Intersection) {
  struct Case {
    const char* name;
    Rect32 a, b;
    bool overlaps;
    Rect32 expected;
  };
  const Case cases[] = {
      {"touching edges", {0, 10, 0, 10}, {10, 20, 0, 10}, false, {0, 0, 0, 0}},
      {"overlap", {0, 10, 0, 10}, {5, 20, -5, 5}, true, {5, 10, 0, 5}},
      {"one empty", {0, 0, 0, 10}, {-5, 5, -5, 5}, false, {0, 0, 0, 0}},
      {"inside", {-100, 100, -100, 100}, {1, 2, 3, 4}, true, {1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Filled with nines so that the zeros expected when nothing overlaps prove that the result was
    // really cleared.
    Rect32 result{9, 9, 9, 9};
    EXPECT_EQ(SectRect32(&c.a, &c.b, &result), c.overlaps);
    ExpectRect(result, c.expected.left, c.expected.right, c.expected.top, c.expected.bottom);
    // The result pointer may be null when only the yes or no answer is wanted.
    EXPECT_EQ(SectRect32(&c.a, &c.b, nullptr), c.overlaps);
  }
  Rect32 a{0, 10, 0, 10};
  const Rect32 b{5, 20, -5, 5};
  EXPECT_TRUE(SectRect32(&a, &b, &a));  // the result may be one of the operands
  ExpectRect(a, 5, 10, 0, 5);
}

TEST(Rect32, Union) {
  const Rect32 empty{0, 0, 0, 0};
  const Rect32 r{1, 2, 3, 4};
  Rect32 result;
  UnionRect32(&empty, &r, &result);
  ExpectRect(result, 1, 2, 3, 4);
  UnionRect32(&r, &empty, &result);
  ExpectRect(result, 1, 2, 3, 4);
  // Each side takes the outer value: left min(1, -5) = -5, right max(2, 0) = 2, top min(3, 10) =
  // 3, bottom max(4, 20) = 20.
  const Rect32 other{-5, 0, 10, 20};
  UnionRect32(&r, &other, &result);
  ExpectRect(result, -5, 2, 3, 20);
}

TEST(Rect32, ClampsTo16Bits) {
  struct Case {
    const char* name;
    Rect32 in;
    bool fits;
    Rect expected;  // top, left, bottom, right
  };
  // The limits are symmetric, -32767 to 32767, so -32768 is reported as not fitting although 16
  // bits can hold it.
  const Case cases[] = {
      {"left limited", {-40000, 10, 0, 32767}, false, {0, -32767, 32767, 10}},
      {"fits", {0, 32767, -32767, 0}, true, {-32767, 0, 0, 32767}},
      {"-32768 is limited", {0, 1, -32768, 0}, false, {-32767, 0, 0, 1}},
      {"bottom limited", {0, 1, 0, 32768}, false, {0, 0, 32767, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rect out{};
    EXPECT_EQ(ClampRect32To16(&c.in, &out), c.fits);
    EXPECT_EQ(out.top, c.expected.top);
    EXPECT_EQ(out.left, c.expected.left);
    EXPECT_EQ(out.bottom, c.expected.bottom);
    EXPECT_EQ(out.right, c.expected.right);
  }
  // Widening does no limiting: -32768 comes through unchanged, unlike in the clamp above.
  const Rect r16{-1, -32768, 300, 32767};
  Rect32 r32;
  Rect16ToRect32(&r16, &r32);
  ExpectRect(r32, -32768, 32767, -1, 300);
}

TEST(Rect32, OffsetInsetScaleAndPoints) {
  Rect32 r{0, 10, 20, 30};
  OffsetRect32(&r, 5, -5);
  ExpectRect(r, 5, 15, 15, 25);
  // Both sides move inwards: 5 + 2 = 7 and 15 - 2 = 13 across, 15 + 3 = 18 and 25 - 3 = 22 down.
  InsetRect32(&r, 2, 3);
  ExpectRect(r, 7, 13, 18, 22);
  Rect32 near{INT32_MAX, INT32_MAX, 0, 0};
  OffsetRect32(&near, 1, 0);  // wraps, no overflow fault
  EXPECT_EQ(near.left, INT32_MIN);

  struct ScaleCase {
    Rect32 in;
    float factor;
    Rect32 expected;
  };
  // Products are cut towards zero, so -3 × 0.5 = -1.5 gives -1 and 7 × 1.5 = 10.5 gives 10. Those
  // beyond 32 bits stop at the nearest limit instead of wrapping as the offset does.
  const ScaleCase scales[] = {
      {{-3, 3, 5, 7}, 0.5f, {-1, 1, 2, 3}},
      {{100, -100, 7, 0}, 1.5f, {150, -150, 10, 0}},
      {{INT32_MAX, INT32_MIN, 1, 0}, 4.0f, {INT32_MAX, INT32_MIN, 4, 0}},
  };
  for (const ScaleCase& c : scales) {
    Rect32 s = c.in;
    ScaleRect32(&s, c.factor);
    ExpectRect(s, c.expected.left, c.expected.right, c.expected.top, c.expected.bottom);
  }

  Point32 p;
  SetPoint32(&p, 3, -4);
  AddPoint32(&p, 10, 10);
  EXPECT_EQ(p.x, 13);
  EXPECT_EQ(p.y, 6);
}

}  // namespace
