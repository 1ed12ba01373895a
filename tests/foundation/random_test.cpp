#include "foundation/random.h"

#include <gtest/gtest.h>

namespace {

class RandomSeed : public ::testing::Test {
 protected:
  void SetUp() override { saved_ = GetRandomSeed(); }
  void TearDown() override { SetRandomSeed(saved_); }
  uint32_t saved_ = 1;
};

TEST_F(RandomSeed, SeedOneGives16807First) {
  SetRandomSeed(1);
  EXPECT_EQ(Random(), 16807);
  EXPECT_EQ(GetRandomSeed(), 16807u);
  // 16807^2 = 282475249 = 0x10D63AF1: the low half read as signed.
  EXPECT_EQ(Random(), static_cast<int16_t>(0x3AF1));
  EXPECT_EQ(GetRandomSeed(), 282475249u);
}

TEST_F(RandomSeed, FollowsTheMinimalStandardSequence) {
  // seed × 16807 mod (2^31 - 1) computed the plain 64-bit way, from seeds
  // spread over the whole 32-bit range.
  const uint32_t starts[] = {1u, 2u, 12345u, 0x7FFFFFFEu, 0x80000000u, 0xFFFFFFFFu, 0xDEADBEEFu};
  for (uint32_t start : starts) {
    SCOPED_TRACE(start);
    SetRandomSeed(start);
    uint64_t expected = start;
    for (int i = 0; i < 20000; ++i) {
      expected = expected * 16807u % 0x7FFFFFFFu;
      const int16_t r = Random();
      ASSERT_EQ(GetRandomSeed() % 0x7FFFFFFFu, expected) << "step " << i;
      ASSERT_EQ(r, static_cast<int16_t>(static_cast<uint16_t>(GetRandomSeed() & 0xFFFF)));
    }
  }
}

TEST_F(RandomSeed, TenThousandStepsFromOne) {
  // The generator's published check value: 10000 steps from seed 1.
  SetRandomSeed(1);
  for (int i = 0; i < 10000; ++i) Random();
  EXPECT_EQ(GetRandomSeed(), 1043618065u);
}

TEST_F(RandomSeed, AMillionStepsFromOne) {
  // Past step 551,244, where the plain 32-bit formula of the classic
  // generator would have turned the seed negative. Reference values from an
  // independent big-integer run: 16807^1000000 mod (2^31 - 1), and the sum of
  // every signed 16-bit result.
  SetRandomSeed(1);
  int64_t sum = 0;
  for (int i = 0; i < 1000000; ++i) {
    sum += Random();
    if (i == 551243) {
      EXPECT_EQ(GetRandomSeed(), 418900141u);
    }
    ASSERT_GE(GetRandomSeed(), 1u);
    ASSERT_LE(GetRandomSeed(), 0x7FFFFFFEu);
  }
  EXPECT_EQ(GetRandomSeed(), 1227283347u);
  EXPECT_EQ(sum, 867403);
}

}  // namespace
