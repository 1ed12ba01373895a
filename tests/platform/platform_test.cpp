/*
 * Checks the platform layer against the running system: the clock and sleep, thread start and
 * join, the mutex that lends priority, the headless alert and the key map. The thread tests pass
 * their state by pointer to a started thread and join it before that state goes out of scope.
 * Settings with effect beyond one test, such as the refusal of real-time scheduling and the
 * pressed key, are put back at the end.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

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
  // Only the lower bound is checked, since a loaded system may wake the sleeper much later.
  EXPECT_GE(PlatformMonotonicMicros() - before, 2000u);
}

TEST(PlatformThread, RunsWithOrWithoutRealTimeScheduling) {
  for (bool refuse : {false, true}) {
    PlatformRefuseRealTimeForTesting(refuse);
    std::atomic<int> ran{0};
    PlatformThread* t = PlatformStartThread([](void* arg) { static_cast<std::atomic<int>*>(arg)->store(1); },
                                            &ran, PlatformThreadPriority::kRealTime);
    ASSERT_NE(t, nullptr);
    // Nothing is asserted when refuse is false, because the system itself may deny real-time
    // scheduling.
    if (refuse) {
      EXPECT_FALSE(PlatformThreadIsRealTime(t));
    }
    PlatformJoinThread(t);
    EXPECT_EQ(ran.load(), 1);
  }
  PlatformRefuseRealTimeForTesting(false);
}

// The kernel's priority of the calling thread: 20 at the default policy
// and nice 0, negative under a real-time policy.
int ThreadKernelPriority() {
  std::ifstream in("/proc/thread-self/stat");
  std::string line;
  std::getline(in, line);
  // The command name in parentheses may itself hold spaces or parentheses, so splitting starts
  // after the last one. f[0] is then field 3, which puts field 18 at f[15].
  std::istringstream fields(line.substr(line.rfind(')') + 2));
  std::vector<std::string> f{std::istream_iterator<std::string>(fields), std::istream_iterator<std::string>()};
  return f.size() > 15 ? std::stoi(f[15]) : 20;  // field 18 of the line
}

struct PriorityWaiter {
  PlatformPriorityMutex* mutex;
  std::atomic<int> stage{0};
};

TEST(PlatformPriorityMutex, RaisesItsHolderWhileARealTimeThreadWaits) {
  PlatformPriorityMutex mutex;
  PriorityWaiter waiter{&mutex};
  const int before = ThreadKernelPriority();
  mutex.lock();
  PlatformThread* t = PlatformStartThread(
      [](void* arg) {
        auto* w = static_cast<PriorityWaiter*>(arg);
        // Stored before locking, so stage 1 alone does not prove that the thread is blocked; the
        // holder's raised priority does.
        w->stage.store(1);
        w->mutex->lock();
        w->mutex->unlock();
        w->stage.store(2);
      },
      &waiter, PlatformThreadPriority::kRealTime);
  ASSERT_NE(t, nullptr);
  if (!PlatformThreadIsRealTime(t)) {
    // Unlock before joining, or the waiter could never finish.
    mutex.unlock();
    PlatformJoinThread(t);
    GTEST_SKIP() << "the system refuses real-time scheduling to this user";
  }
  int raised = before;
  // Polls for at least two seconds before giving up, as the waiter needs time to reach the lock.
  for (int i = 0; i < 2000 && raised >= 0; ++i) {
    PlatformSleepMicros(1000);
    raised = ThreadKernelPriority();
  }
  EXPECT_LT(raised, 0) << "the holder keeps its priority " << before << " while the render thread waits";
  EXPECT_EQ(waiter.stage.load(), 1) << "the waiter waits";
  mutex.unlock();
  PlatformJoinThread(t);
  EXPECT_EQ(waiter.stage.load(), 2);
  EXPECT_EQ(ThreadKernelPriority(), before) << "released, the holder runs at its own priority again";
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
  // Key 55 is bit 23 of word 1. The XOR with 24 reverses the byte order within the word and keeps
  // the place within the byte: 23 ^ 24 = 15.
  EXPECT_EQ(words[1], 1u << ((55 % 32) ^ 24));
  PlatformSetKeyDown(55, false);
  PlatformGetKeyMap(words);
  EXPECT_EQ(words[1], 0u);
}

}  // namespace
