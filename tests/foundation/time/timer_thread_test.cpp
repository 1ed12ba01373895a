#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "foundation/time/time_services.h"
#include "platform/platform_thread.h"
#include "support/test_support.h"

namespace {

std::atomic<uint64_t> gFakeMicros{0};
uint64_t FakeMicros() { return gFakeMicros.load(); }

std::atomic<uint64_t> gCalls{0};
void CountCall() { gCalls.fetch_add(1); }

// Guards against a hang only; the conditions come true within a few passes.
bool WaitUntil(const std::function<bool()>& condition) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// Waits until the thread has begun and ended at least one whole pass after now.
bool WaitForFreshPass() {
  const uint64_t seen = TimerThreadPassesForTesting();
  return WaitUntil([seen] { return TimerThreadPassesForTesting() >= seen + 2; });
}

class TimerThread : public testing::Test {
 protected:
  void SetUp() override {
    gCalls = 0;
    gFakeMicros = 2000 * 1000000ull;  // 2000 s
    SetMicrosecondClockForTesting(FakeMicros);
  }
  void TearDown() override {
    StopTimerThread();
    SetMicrosecondClockForTesting(nullptr);
    PlatformRefuseRealTimeForTesting(false);
  }

  // Moves the fake clock and waits until the thread has made its calls.
  void AdvanceAndExpect(uint64_t micros, uint64_t expectedCalls) {
    SetAndExpect(gFakeMicros.load() + micros, expectedCalls);
  }
  void SetAndExpect(uint64_t micros, uint64_t expectedCalls) {
    gFakeMicros = micros;
    ASSERT_TRUE(WaitUntil([&] { return gCalls.load() >= expectedCalls; }));
    ASSERT_TRUE(WaitForFreshPass());
    EXPECT_EQ(gCalls.load(), expectedCalls);  // and no more than that
  }
};

TEST_F(TimerThread, CallsOncePerElapsedMillisecondWithAtMost500CatchUp) {
  ASSERT_EQ(StartTimerThread(CountCall), 1);
  EXPECT_TRUE(TimerThreadRunningForTesting());
  // The first reading is compared with 0: 2,000,000 ms count as 500.
  ASSERT_TRUE(WaitUntil([] { return gCalls.load() >= 500; }));
  ASSERT_TRUE(WaitForFreshPass());
  EXPECT_EQ(gCalls.load(), 500u);  // a clock that stands still makes no calls

  AdvanceAndExpect(7000, 507);
  AdvanceAndExpect(499000, 1006);
  AdvanceAndExpect(500000, 1506);
  AdvanceAndExpect(10 * 1000000ull, 2006);  // a long pause catches up with 500 only
  AdvanceAndExpect(1500, 2007);             // half milliseconds wait for the next one
  AdvanceAndExpect(500, 2008);

  // Up to 3 ms before the wrap of the millisecond clock, then across it.
  SetAndExpect(1048576ull * 1000000 - 3000, 2508);
  AdvanceAndExpect(5000, 3008);  // the wrap counts as 500
  AdvanceAndExpect(4000, 3012);

  StopTimerThread();
  EXPECT_FALSE(TimerThreadRunningForTesting());
}

TEST_F(TimerThread, StopsCleanlyWhenRealTimeIsRefused) {
  PlatformRefuseRealTimeForTesting(true);
  ASSERT_EQ(StartTimerThread(CountCall), 1);
  ASSERT_TRUE(WaitForFreshPass());
  ASSERT_TRUE(WaitUntil([] { return gCalls.load() >= 500; }));
  StopTimerThread();
  EXPECT_FALSE(TimerThreadRunningForTesting());
  const uint64_t calls = gCalls.load();
  StopTimerThread();  // a second stop has nothing to wait for

  // It can be started again after a stop.
  PlatformRefuseRealTimeForTesting(false);
  ASSERT_EQ(StartTimerThread(CountCall), 1);
  ASSERT_TRUE(WaitUntil([calls] { return gCalls.load() >= calls + 500; }));
}

TEST_F(TimerThread, StopReturnsAtOnceWhenTheThreadNeverStarted) {
  StopTimerThread();
  EXPECT_FALSE(TimerThreadRunningForTesting());

  FailNextTimerThreadStartForTesting();
  EXPECT_EQ(StartTimerThread(CountCall), 0);
  EXPECT_FALSE(TimerThreadRunningForTesting());
  StopTimerThread();
  EXPECT_EQ(gCalls.load(), 0u);
}

TEST_F(TimerThread, StartTimer1000ReportsAThreadThatCannotStart) {
  AlertRecorder alerts;
  FailNextTimerThreadStartForTesting();
  StartTimer1000();
  ASSERT_EQ(alerts.errorAlerts.size(), 1u);
  EXPECT_EQ(alerts.errorAlerts[0], "StartTimer1000: Impossible de lancer un timer");
  EXPECT_FALSE(TimerThreadRunningForTesting());
  StopTimerThread();
}

std::atomic<int> gTaskCalls{0};
void CountTask(void* data) {
  gTaskCalls.fetch_add(1);
  if (data) static_cast<std::atomic<int>*>(data)->fetch_add(1);
}
void ReentrantTask(void*) {
  gTaskCalls.fetch_add(1);
  RunTimerTasks();  // finds the previous call still running and returns at once
}
void OtherTask(void*) {}

TEST(TimerTasks, RunOncePerCallInOrderAndRefuseReentry) {
  gTaskCalls = 0;
  RunTimerTasks();
  EXPECT_EQ(gTaskCalls.load(), 0);

  std::atomic<int> own{0};
  EXPECT_EQ(AddTimerTask(CountTask, &own), 1);
  EXPECT_EQ(AddTimerTask(CountTask, &own), 1);  // already there: still one entry
  RunTimerTasks();
  EXPECT_EQ(gTaskCalls.load(), 1);
  EXPECT_EQ(own.load(), 1);

  EXPECT_EQ(AddTimerTask(ReentrantTask, nullptr), 1);
  RunTimerTasks();
  EXPECT_EQ(gTaskCalls.load(), 3);
  RemoveTimerTask(ReentrantTask, nullptr);
  RemoveTimerTask(ReentrantTask, nullptr);  // not there: nothing happens
  RemoveTimerTask(CountTask, &own);
  RunTimerTasks();
  EXPECT_EQ(gTaskCalls.load(), 3);

  // The list holds 16 tasks.
  int data[17];
  int added = 0;
  for (int& d : data) added += AddTimerTask(OtherTask, &d);
  EXPECT_EQ(added, 16);
  for (int& d : data) RemoveTimerTask(OtherTask, &d);
  EXPECT_EQ(AddTimerTask(nullptr, nullptr), 0);
}

TEST_F(TimerThread, StartTimer1000RunsTheTimerTasksEveryMillisecond) {
  AlertRecorder alerts;
  gTaskCalls = 0;
  ASSERT_EQ(AddTimerTask(CountTask, nullptr), 1);
  StartTimer1000();
  EXPECT_TRUE(alerts.errorAlerts.empty());
  ASSERT_TRUE(WaitUntil([] { return gTaskCalls.load() >= 500; }));
  ASSERT_TRUE(WaitForFreshPass());
  EXPECT_EQ(gTaskCalls.load(), 500);
  gFakeMicros += 12000;
  ASSERT_TRUE(WaitUntil([] { return gTaskCalls.load() >= 512; }));
  ASSERT_TRUE(WaitForFreshPass());
  EXPECT_EQ(gTaskCalls.load(), 512);
  StopTimerThread();
  RemoveTimerTask(CountTask, nullptr);
}

}  // namespace
