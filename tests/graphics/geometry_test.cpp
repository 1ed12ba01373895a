/*
 * Checks the rectangle and point helpers against values worked out by hand. Two tests run a table
 * of cases through one call each. The third goes through the smaller helpers in turn and reuses
 * its variables, so its steps depend on their order.
 */
#include "graphics/geometry.h"

#include <gtest/gtest.h>

namespace {

Rect R(int16_t top, int16_t left, int16_t bottom, int16_t right) { return Rect{top, left, bottom, right}; }

::testing::AssertionResult Same(const Rect& a, const Rect& b) {
  if (EqualRect(&a, &b)) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << a.top << "," << a.left << "," << a.bottom << "," << a.right
                                       << ") vs (" << b.top << "," << b.left << "," << b.bottom << ","
                                       << b.right << ")";
}

TEST(Geometry, SectRectCases) {
  struct Case {
    const char* name;
    Rect a, b;
    bool meet;
    Rect out;
  };
  // Right and bottom are exclusive: columns 0 to 9 and 10 to 19 share an edge value but no pixel,
  // while a start at 9 leaves exactly one.
  const Case cases[] = {
      {"touching at the right edge", R(0, 0, 10, 10), R(0, 10, 10, 20), false, R(0, 0, 0, 0)},
      {"touching at the bottom edge", R(0, 0, 10, 10), R(10, 0, 20, 10), false, R(0, 0, 0, 0)},
      {"empty input inside the other", R(5, 5, 5, 8), R(0, 0, 10, 10), false, R(0, 0, 0, 0)},
      {"overlap", R(0, 0, 10, 10), R(5, 2, 20, 8), true, R(5, 2, 10, 8)},
      {"one pixel of overlap", R(0, 0, 10, 10), R(9, 9, 20, 20), true, R(9, 9, 10, 10)},
      {"contained", R(-32767, -32767, 32767, 32767), R(1, 2, 3, 4), true, R(1, 2, 3, 4)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Starts as a rectangle no case expects, so the zero results prove that the output is cleared
    // when nothing meets.
    Rect out = R(9, 9, 9, 9);
    EXPECT_EQ(SectRect(&c.a, &c.b, &out), c.meet);
    EXPECT_TRUE(Same(out, c.out));
    EXPECT_EQ(SectRect(&c.a, &c.b, nullptr), c.meet);
  }
}

TEST(Geometry, OffsetRectKeepsUnboundedSides) {
  struct Case {
    Rect in;
    int16_t dh, dv;
    Rect out;
  };
  // Sides at 32000 or more from zero stay put and the others move: -31999 less 1 gives -32000. dh
  // shifts left and right, dv top and bottom.
  const Case cases[] = {
      {R(-32000, -32000, 100, 100), 5, 5, R(-32000, -32000, 105, 105)},
      {R(0, 0, 32000, 32000), 5, 5, R(5, 5, 32000, 32000)},
      {R(-31999, -31999, 31999, 31999), -1, 1, R(-31998, -32000, 32000, 31998)},
      {R(-32767, -32767, 32767, 32767), 100, -100, R(-32767, -32767, 32767, 32767)},
      {R(1, 2, 3, 4), 0, 0, R(1, 2, 3, 4)},
      {R(10, 20, 30, 40), -20, 7, R(17, 0, 37, 20)},
  };
  for (const Case& c : cases) {
    Rect r = c.in;
    OffsetRect(&r, c.dh, c.dv);
    EXPECT_TRUE(Same(r, c.out));
  }
}

TEST(Geometry, UnionPointsAndScaling) {
  Rect empty = R(0, 0, 0, 0), r = R(1, 2, 3, 4), out{};
  UnionRect(&empty, &r, &out);
  EXPECT_TRUE(Same(out, R(1, 2, 3, 4)));
  UnionRect(&r, &empty, &out);
  EXPECT_TRUE(Same(out, R(1, 2, 3, 4)));
  Rect s = R(-5, 10, 2, 12);
  UnionRect(&r, &s, &r);  // output may be an input
  EXPECT_TRUE(Same(r, R(-5, 2, 3, 12)));

  // PackPoint takes the horizontal value first. The far corner is one past the larger coordinate,
  // so a single point gives a 1 by 1 rectangle.
  Pt2Rect(PackPoint(7, 9), PackPoint(7, 9), &out);
  EXPECT_TRUE(Same(out, R(9, 7, 10, 8)));
  Pt2Rect(PackPoint(10, -3), PackPoint(2, 4), &out);
  EXPECT_TRUE(Same(out, R(-3, 2, 5, 11)));

  const Rect box = R(0, 0, 10, 10);
  EXPECT_TRUE(PtInRectHV(0, 0, &box));
  EXPECT_FALSE(PtInRectHV(10, 5, &box));
  EXPECT_FALSE(PtInRectHV(5, 10, &box));
  EXPECT_TRUE(PtInRect(PackPoint(9, 9), &box));
  EXPECT_EQ(HiWord(PackPoint(-2, 3)), -2);
  EXPECT_EQ(LoWord(PackPoint(-2, -3)), -3);
  EXPECT_TRUE(EqualPt(PackPoint(1, 2), PackPoint(1, 2)));

  // Half of 3 is 1.5, cut towards zero on both sides; rounding down would give -2 at the top left.
  Rect scaled = R(-3, -3, 3, 3);
  ScaleRectByUIPercent(&scaled, 50);
  EXPECT_TRUE(Same(scaled, R(-1, -1, 1, 1)));

  Rect inset = R(0, 0, 10, 10);
  InsetRect(&inset, 2, -1);
  EXPECT_TRUE(Same(inset, R(-1, 2, 11, 8)));
  EXPECT_TRUE(EmptyRect(&empty));
  Rect tall = R(0, 5, 10, 5);
  EXPECT_TRUE(EmptyRect(&tall));

  // Bits leave from the top and the rest moves up: 10 is 2, then 1101 is 13.
  uint16_t word = 0xB400;  // 1011 0100 ...
  EXPECT_EQ(TakeHighBits(&word, 2), 2);
  EXPECT_EQ(word, 0xD000);
  EXPECT_EQ(TakeHighBits(&word, 4), 13);
  EXPECT_EQ(TakeHighBits(&word, 0), 0);
}

}  // namespace
