#include <gtest/gtest.h>

#include <atomic>

#include "platform/platform_alert.h"
#include "platform/platform_input.h"
#include "platform/platform_thread.h"
#include "platform/platform_time.h"

namespace {

TEST(PlatformTime, MonotonicClockNeverGoesBack) {
  uint64_t previous = PlatformMonotonicMicros();
  for (int i = 0; i < 1000; ++i) {
    const uint64_t now = PlatformMonotonicMicros();
    EXPECT_GE(now, previous);
    previous = now;
  }
  const uint64_t before = PlatformMonotonicMicros();
  PlatformSleepMicros(2000);
  EXPECT_GE(PlatformMonotonicMicros() - before, 2000u);
}

TEST(PlatformThread, RunsWithOrWithoutRealTimeScheduling) {
  for (bool refuse : {false, true}) {
    PlatformRefuseRealTimeForTesting(refuse);
    std::atomic<int> ran{0};
    PlatformThread* t = PlatformStartThread([](void* arg) { static_cast<std::atomic<int>*>(arg)->store(1); },
                                            &ran, PlatformThreadPriority::kRealTime);
    ASSERT_NE(t, nullptr);
    if (refuse) {
      EXPECT_FALSE(PlatformThreadIsRealTime(t));
    }
    PlatformJoinThread(t);
    EXPECT_EQ(ran.load(), 1);
  }
  PlatformRefuseRealTimeForTesting(false);
}

TEST(PlatformAlert, HeadlessSinkAnswersTheDefaultButton) {
  const char* buttons[] = {"OK", "Cancel"};
  EXPECT_EQ(PlatformShowAlert("headless test alert", buttons, 2, 1), 1);
  EXPECT_EQ(PlatformShowAlert("headless test alert", buttons, 2, 0), 0);
}

TEST(PlatformInput, KeyMapBitsFollowTheClassicLayout) {
  PlatformSetKeyDown(55, true);
  uint32_t words[4];
  PlatformGetKeyMap(words);
  EXPECT_EQ(words[1], 1u << ((55 % 32) ^ 24));
  PlatformSetKeyDown(55, false);
  PlatformGetKeyMap(words);
  EXPECT_EQ(words[1], 0u);
}

}  // namespace
