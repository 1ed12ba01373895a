#include "foundation/saturate.h"

#include <gtest/gtest.h>

#include <cstdint>

TEST(Saturate, ValuesPastTheRangeStickAtItsEnds) {
  struct Case { int64_t in; int16_t full; int16_t symmetric; };
  const Case kCases[] = {
      {0, 0, 0},
      {32767, 32767, 32767},
      {32768, 32767, 32767},
      {int64_t{1} << 40, 32767, 32767},
      {-32767, -32767, -32767},
      {-32768, -32768, -32767},
      {-32769, -32768, -32767},
      {-(int64_t{1} << 40), -32768, -32767},
      {-5, -5, -5},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(c.full, SaturateToInt16(c.in));
    EXPECT_EQ(c.symmetric, SaturateToSymmetricInt16(c.in));
  }
  EXPECT_EQ(32767, SaturateToInt16(1e9));
  EXPECT_EQ(-32768, SaturateToInt16(-1e9f));
  EXPECT_EQ(32767, SaturateToInt16(int32_t{40000}));
}
