/*
 * Checks a bounded cursor over bytes: a read that does not fit fails and leaves the position
 * alone.
 */
#include "foundation/byte_reader.h"

#include <gtest/gtest.h>

namespace {

TEST(ByteReader, ReadsInBothByteOrdersAndStopsAtTheEnd) {
  const uint8_t bytes[] = {0x12, 0x34, 0x56, 0x78, 0xFF, 0xFE};
  ByteReader in(bytes, sizeof bytes);
  uint32_t u32 = 0;
  ASSERT_TRUE(in.ReadU32BE(u32));
  EXPECT_EQ(u32, 0x12345678u);
  int16_t i16 = 0;
  ASSERT_TRUE(in.ReadI16LE(i16));
  EXPECT_EQ(i16, static_cast<int16_t>(0xFEFF));
  EXPECT_TRUE(in.AtEnd());
  // The cast merely supplies a byte to read into; at the end the read must fail.
  EXPECT_FALSE(in.ReadU8(*reinterpret_cast<uint8_t*>(&i16)));

  in.Seek(4);
  EXPECT_FALSE(in.ReadU32BE(u32));  // only two bytes left
  EXPECT_EQ(in.Position(), 4u);     // the cursor did not move
  uint32_t u24 = 0;
  in.Seek(1);
  ASSERT_TRUE(in.ReadU24BE(u24));
  EXPECT_EQ(u24, 0x345678u);
}

TEST(ByteReader, SubAndCanReadNeverOverflow) {
  const uint8_t bytes[8] = {};
  ByteReader in(bytes, sizeof bytes);
  EXPECT_EQ(in.Sub(4, 4).Size(), 4u);
  EXPECT_EQ(in.Sub(4, 5).Size(), 0u);
  // SIZE_MAX + 2 wraps to 1, so a plain sum would pass the bounds check.
  EXPECT_EQ(in.Sub(SIZE_MAX, 2).Size(), 0u);
  EXPECT_EQ(in.Sub(2, SIZE_MAX).Size(), 0u);
  EXPECT_TRUE(in.CanRead(2, 4));
  EXPECT_FALSE(in.CanRead(3, 4));
  // The arguments are a count and a unit size, whose product here wraps to 1.
  EXPECT_FALSE(in.CanRead(SIZE_MAX, SIZE_MAX));
  EXPECT_FALSE(in.Skip(9));
  EXPECT_TRUE(in.Skip(8));
}

}  // namespace
