/*
 * Checks byte swapping of single values, arrays and rectangles, and the zeroing of memory blocks.
 * The array and rectangle calls work in place.
 */
#include "foundation/byte_order.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

TEST(ByteOrder, SwapsValues) {
  // Swapping gives 0xFF80, which reads as -128 because the result is signed.
  EXPECT_EQ(SwapShort(0x80FF), -128);
  EXPECT_EQ(static_cast<uint16_t>(SwapShort(0x80FF)), 0xFF80);
  EXPECT_EQ(SwapShort(0x1234), 0x3412);
  EXPECT_EQ(SwapLong(0x11223344u), 0x44332211u);
  EXPECT_EQ(SwapLong(0xFF000001u), 0x010000FFu);
}

TEST(ByteOrder, SwapsArraysByWholeUnits) {
  struct Case {
    const char* name;
    bool longs;
    int32_t length;
    const char* expected;  // of "abcdefghi"
  };
  // Lengths are in bytes: 5 bytes hold two shorts, so "abcd" becomes "badc" and 'e' stays. A
  // negative length changes nothing.
  const Case cases[] = {
      {"shorts, odd byte left alone", false, 5, "badcefghi"},
      {"shorts, one byte", false, 1, "abcdefghi"},
      {"shorts, negative length", false, -4, "abcdefghi"},
      {"longs, trailing bytes left alone", true, 7, "dcbaefghi"},
      {"longs, two units", true, 8, "dcbahgfei"},
      {"longs, three bytes", true, 3, "abcdefghi"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    char bytes[] = "abcdefghi";
    if (c.longs)
      SwapLongArray(bytes, c.length);
    else
      SwapShortArray(bytes, c.length);
    EXPECT_STREQ(bytes, c.expected);
  }
}

TEST(ByteOrder, SwapsRectAndZeroes) {
  // Each field is swapped on its own; the four keep their places.
  Rect r{0x0102, 0x0304, static_cast<int16_t>(0x80FF), 0x7F00};
  SwapRect(&r);
  EXPECT_EQ(r.top, 0x0201);
  EXPECT_EQ(r.left, 0x0403);
  EXPECT_EQ(r.bottom, -128);
  EXPECT_EQ(r.right, 0x007F);

  char block[6] = {1, 2, 3, 4, 5, 6};
  ZeroMemory(block, 4);
  EXPECT_EQ(std::memcmp(block, "\0\0\0\0\5\6", 6), 0);
  // Zero and negative lengths must write nothing, so the 5 survives.
  ZeroMemory(block + 4, 0);
  ZeroMemory(block + 4, -1);
  EXPECT_EQ(block[4], 5);
}

}  // namespace
