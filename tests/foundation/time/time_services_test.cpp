/*
 * These tests check the clocks, calendar conversion, waits, queues and mutexes, mostly without
 * real time passing. A fake microsecond clock feeds the millisecond and tick counters, and a fake
 * sleep moves that same clock on, so a wait sees its time go by at once. Scoped helpers install
 * the fakes and remove them when a test ends. Mouse and focus state is global, so the button tests
 * set it before each wait and leave the button up afterwards.
 */
#include "foundation/time/time_services.h"

#include <gtest/gtest.h>

#include <atomic>
#include <ctime>
#include <functional>
#include <limits>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform_input.h"
#include "support/test_support.h"

namespace {

std::atomic<uint64_t> gFakeMicros{0};
// The clock hook is a plain function, so the time it reports has to live in a global.
uint64_t FakeMicros() { return gFakeMicros.load(); }

class ScopedFakeClock {
 public:
  explicit ScopedFakeClock(uint64_t micros) {
    gFakeMicros = micros;
    SetMicrosecondClockForTesting(FakeMicros);
  }
  ~ScopedFakeClock() { SetMicrosecondClockForTesting(nullptr); }
};

// Sleeps by moving the fake clock on, and records what was asked for.
std::vector<uint64_t> gSleeps;
// Moving the clock here is what lets code that reads the time after sleeping see the wait as
// finished.
void FakeSleep(uint64_t micros) {
  gSleeps.push_back(micros);
  gFakeMicros += micros;
}

class ScopedFakeSleep {
 public:
  ScopedFakeSleep() {
    gSleeps.clear();
    SetSleepForTesting(FakeSleep);
  }
  ~ScopedFakeSleep() { SetSleepForTesting(nullptr); }
};

// localtime_r reads TZ only when tzset is called.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    env_.emplace("TZ", zone);
    tzset();
  }
  ~ScopedTimeZone() {
    // The order matters: tzset must run after TZ is restored, or the test's zone would stay in
    // force.
    env_.reset();
    tzset();
  }

 private:
  std::optional<ScopedEnv> env_;
};

constexpr uint64_t kSecond = 1000000;
// This is 2^20 seconds, the period after which the millisecond clock starts again at 0.
constexpr uint64_t kWrapSeconds = 1048576;

TEST(Clocks, TicksRunAtSixtyASecond) {
  // The last start lies 61 s before the wrap, so the one-minute run ends 1 s short of it and the
  // tick differences stay meaningful.
  const uint64_t starts[] = {0, 1234567, 999999999, 123456789012, (kWrapSeconds - 61) * kSecond};
  for (uint64_t start : starts) {
    SCOPED_TRACE(start);
    ScopedFakeClock clock(start);
    const uint32_t before = TickCount();
    gFakeMicros += kSecond;
    const uint32_t oneSecond = TickCount() - before;
    // Ticks are whole numbers, so a second that starts between two ticks can count one more or one
    // less than 60.
    EXPECT_GE(oneSecond, 59u);
    EXPECT_LE(oneSecond, 61u);
    gFakeMicros = start + 60 * kSecond;
    const uint32_t oneMinute = TickCount() - before;
    EXPECT_GE(oneMinute, 3599u);
    EXPECT_LE(oneMinute, 3601u);
  }
}

TEST(Clocks, MillisecondClockWrapsEvery1048576Seconds) {
  struct Case {
    uint64_t micros;
    uint32_t millis;
    uint32_t ticks;
  };
  // Ticks are ms / 15 - ms / 150 in integer division, which is 60 for 1000 ms. For 5123 ms that is
  // 341 - 34 = 307. Microseconds are cut to whole milliseconds first, and ticks restart together
  // with the millisecond clock.
  const Case cases[] = {
      {0, 0, 0},
      {5123456, 5123, 5123 / 15 - 5123 / 150},
      {kWrapSeconds * kSecond - 1000, 1048575999u, 1048575999u / 15 - 1048575999u / 150},
      {kWrapSeconds * kSecond, 0, 0},
      {kWrapSeconds * kSecond + 1500000, 1500, 90},
      {3 * kWrapSeconds * kSecond + 42000, 42, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.micros);
    ScopedFakeClock clock(c.micros);
    EXPECT_EQ(GetMilliseconds(), c.millis);
    EXPECT_EQ(TickCount(), c.ticks);
  }
}

TEST(Clocks, RealClockIsMonotonicAndTicksFollowIt) {
  const uint32_t first = GetMilliseconds();
  const uint32_t second = GetMilliseconds();
  // The monotonic clock wraps only after 12 days of uptime; allow for that.
  EXPECT_TRUE(second >= first || first - second > 1000000000u);
  const uint32_t ticks = TickCount();
  const uint32_t fromMillis = GetMilliseconds();
  // The two clocks are read one after the other, so a small difference is allowed.
  EXPECT_NEAR(static_cast<double>(fromMillis / 15 - fromMillis / 150), ticks, 2.0);
}

int64_t FixedUnixSeconds() { return 1772701625; }        // 2026-03-05 09:07:05 UTC
int64_t UnixSecondsAfter2040() { return 2272701625; }    // past the 32-bit 1904 seconds

TEST(Calendar, GetDateTimeCountsFrom1904) {
  SetCalendarClockForTesting(FixedUnixSeconds);
  uint32_t seconds = 0;
  EXPECT_EQ(GetDateTime(&seconds), noErr);
  EXPECT_EQ(seconds, 1772701625u + 2082844800u);
  // A null pointer is accepted and still reports success.
  EXPECT_EQ(GetDateTime(nullptr), noErr);

  // Past February 2040 the stored 32-bit value wraps; the program's own value does not.
  SetCalendarClockForTesting(UnixSecondsAfter2040);
  EXPECT_EQ(GetDateTime64(), int64_t{2272701625} + 2082844800);
  GetDateTime(&seconds);
  // The sum is 4355546425; less 2^32 it is stored as 60579129.
  EXPECT_EQ(seconds, static_cast<uint32_t>(int64_t{2272701625} + 2082844800));
  SetCalendarClockForTesting(nullptr);

  const int64_t now = static_cast<int64_t>(std::time(nullptr)) + 2082844800;
  EXPECT_NEAR(static_cast<double>(GetDateTime64()), static_cast<double>(now), 2.0);
}

// Comparing one text lets a failure show the whole date. Days of the week count from Sunday as 1,
// so Thursday is 5.
std::string DateText(const DateTimeRec& d) {
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d dow %d", d.year, d.month, d.day,
                d.hour, d.minute, d.second, d.dayOfWeek);
  return text;
}

TEST(Calendar, SecondsToDateInUtcAndInAnotherZone) {
  struct Case {
    const char* zone;
    int64_t seconds;
    const char* date;
  };
  // POSIX zone strings count westwards: "XST-2" is two hours ahead of UTC, and "XST+5" is five
  // behind, which moves the epoch to the previous day. The value 2^32 is the first that needs the
  // 64-bit function.
  const Case cases[] = {
      {"UTC0", 2082844800, "1970-01-01 00:00:00 dow 5"},
      {"UTC0", 0, "1904-01-01 00:00:00 dow 6"},
      {"UTC0", 0xFFFFFFFF, "2040-02-06 06:28:15 dow 2"},
      {"UTC0", int64_t{1} << 32, "2040-02-06 06:28:16 dow 2"},
      {"UTC0", int64_t{1772701625} + 2082844800, "2026-03-05 09:07:05 dow 5"},
      {"XST-2", 2082844800, "1970-01-01 02:00:00 dow 5"},
      {"XST+5", 2082844800, "1969-12-31 19:00:00 dow 4"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.seconds));
    ScopedTimeZone zone(c.zone);
    DateTimeRec date{};
    SecondsToDate64(c.seconds, &date);
    EXPECT_EQ(DateText(date), c.date);
    // The narrow function takes 32 bits; 2^32 would be cut to 0 and give a date in 1904.
    if (c.seconds <= 0xFFFFFFFF) {
      DateTimeRec narrow{};
      SecondsToDate(static_cast<uint32_t>(c.seconds), &narrow);
      EXPECT_EQ(DateText(narrow), c.date);
    }
  }
}

TEST(Calendar, UnconvertibleSecondsGiveTheStartOf1970) {
  // The two limits are beyond any calendar conversion, and the third value lands near the year
  // 41987.
  const int64_t cases[] = {std::numeric_limits<int64_t>::max(), std::numeric_limits<int64_t>::min(),
                           // a year that does not fit the 16-bit field
                           int64_t{40000} * 366 * 86400};
  for (const char* zoneName : {"UTC0", "XST-3"}) {
    ScopedTimeZone zone(zoneName);
    DateTimeRec epoch{};
    // The expected date is computed in the same zone, because the fallback is the epoch in local
    // time: 03:00 in "XST-3".
    SecondsToDate(2082844800, &epoch);
    for (int64_t seconds : cases) {
      SCOPED_TRACE(std::string(zoneName) + " " + std::to_string(seconds));
      DateTimeRec date{};
      SecondsToDate64(seconds, &date);
      EXPECT_EQ(DateText(date), DateText(epoch));
    }
  }
}

TEST(Waits, DelaySleepsTicksTimesSixteenPointSixMilliseconds) {
  ScopedFakeClock clock(10 * kSecond);
  ScopedFakeSleep sleep;
  const uint32_t start = TickCount();
  uint32_t final = 0;
  // EXPECT_EQ takes final by reference, so it is compared after Delay has written it.
  EXPECT_EQ(Delay(60, &final), final);
  // At 10 s the tick count is 666 - 66 = 600, and at 11 s it is 733 - 73 = 660.
  EXPECT_EQ(final - start, 60u);
  Delay(1, nullptr);
  Delay(0, nullptr);
  // A zero or negative delay does not sleep, but the current tick count is still written.
  Delay(-5, &final);
  EXPECT_EQ(final, TickCount());
  SleepMilliseconds(7);
  // One tick is 16.67 ms and sleeps as 16 whole milliseconds, while 60 ticks make exactly 1000.
  EXPECT_EQ(gSleeps, (std::vector<uint64_t>{1000000, 16000, 7000}));
}

TEST(Queues, EnqueueOnceAndDequeueFixesBothEnds) {
  QueueElement a{}, b{}, c{}, stranger{};
  QueueHeader queue{};
  // The walk follows the next links from first, so last needs its own checks.
  auto contents = [&] {
    std::vector<QueueElement*> out;
    for (QueueElement* e = queue.first; e; e = e->next) out.push_back(e);
    return out;
  };
  using List = std::vector<QueueElement*>;

  Enqueue(&a, &queue);
  Enqueue(&b, &queue);
  Enqueue(&c, &queue);
  Enqueue(&b, &queue);  // already queued: unchanged
  EXPECT_EQ(contents(), (List{&a, &b, &c}));
  EXPECT_EQ(queue.last, &c);

  Dequeue(&stranger, &queue);  // not queued: nothing happens
  EXPECT_EQ(contents(), (List{&a, &b, &c}));

  Dequeue(&c, &queue);
  EXPECT_EQ(contents(), (List{&a, &b}));
  // Removing the tail must move last back to the element before it, or the next Enqueue would
  // append to an element outside the queue.
  EXPECT_EQ(queue.last, &b);
  Dequeue(&a, &queue);
  EXPECT_EQ(contents(), (List{&b}));
  EXPECT_EQ(queue.first, &b);
  EXPECT_EQ(queue.last, &b);

  // The event-queue code enqueues while it holds lock 0: the layer locks nest.
  LockEventQueue();
  Enqueue(&a, &queue);
  UnlockEventQueue();
  // Element a was once linked to b. If that old link survived, the list would loop and this walk
  // would not end.
  EXPECT_EQ(contents(), (List{&b, &a}));
  Dequeue(&b, &queue);
  Dequeue(&a, &queue);
  EXPECT_EQ(queue.first, nullptr);
  EXPECT_EQ(queue.last, nullptr);
  Enqueue(&c, &queue);
  EXPECT_EQ(contents(), (List{&c}));
}

TEST(Mutexes, ExcludeOtherThreadsAndAllowTheDocumentedOrder) {
  // A plain counter: without exclusion the increments would be lost.
  int64_t counter = 0;
  // The synth mutex is taken before the track data mutex, and the latter may also be taken alone.
  // Both increments happen under the track data mutex, so it alone protects the counter. Taking
  // the pair in opposite orders on two threads could deadlock.
  auto work = [&counter] {
    for (int i = 0; i < 20000; ++i) {
      LockSynthMutex();
      LockTrackDataMutex();
      ++counter;
      UnlockTrackDataMutex();
      UnlockSynthMutex();
      LockTrackDataMutex();
      ++counter;
      UnlockTrackDataMutex();
    }
  };
  std::thread first(work), second(work);
  first.join();
  second.join();
  // Two threads times 20000 rounds times two increments.
  EXPECT_EQ(counter, 80000);
}

// Each case changes the world on the third pass of the wait.
struct ButtonWaitCase {
  const char* name;
  void (*change)();
  Point expected;
};

// The pass counter and the current change are globals because the host callback captures nothing.
int gPasses = 0;
void (*gChange)() = nullptr;

// PlatformSetMouseState takes button, h, v, while Point lists v first, so (1, 11, 20) matches
// Point{20, 11}.
const ButtonWaitCase kButtonWaits[] = {
    {"mouse moves one pixel", [] { PlatformSetMouseState(1, 11, 20); }, Point{20, 11}},
    {"button released", [] { PlatformSetMouseState(0, 10, 20); }, Point{20, 10}},
    {"button state unreadable", [] { PlatformSetMouseState(-1, 10, 20); }, Point{20, 10}},
    {"focus lost", [] { PlatformSetInputFocus(false); }, Point{20, 10}},
};

TEST(ButtonWaits, WaitWhileButtonStillEndsOnMoveReleaseOrLostInput) {
  ScopedFakeClock clock(kSecond);
  ScopedFakeSleep sleep;
  ScopedFoundationHost host({.ServicePlaybackInModalLoop = [] {
    if (++gPasses == 3) gChange();
    // A wait that missed its end fails instead of hanging.
    if (gPasses == 100) PlatformSetMouseState(0, 0, 0);
  }});
  for (const ButtonWaitCase& c : kButtonWaits) {
    SCOPED_TRACE(c.name);
    // The previous case may have left the focus lost or the button up, which would end this wait
    // before its third pass.
    PlatformSetInputFocus(true);
    PlatformSetMouseState(1, 10, 20);
    gPasses = 0;
    gChange = c.change;
    gSleeps.clear();
    Point where{20, 10};  // v, h
    WaitWhileButtonStill(&where);
    // The wait must notice the change in the same pass, after three sleeps of 1 ms.
    EXPECT_EQ(gPasses, 3);
    EXPECT_EQ(gSleeps, (std::vector<uint64_t>{1000, 1000, 1000}));
    EXPECT_EQ(where.h, c.expected.h);
    EXPECT_EQ(where.v, c.expected.v);
  }
  PlatformSetInputFocus(true);
  PlatformSetMouseState(0, 0, 0);
}

TEST(ButtonWaits, ReturnsAtOnceWhenTheButtonIsUp) {
  ScopedFakeSleep sleep;
  PlatformSetMouseState(0, 5, 5);
  Point where{1, 1};
  WaitWhileButtonStill(&where);
  EXPECT_TRUE(gSleeps.empty());
  // Null is accepted here while the button is up.
  WaitWhileButtonStill(nullptr);
}

TEST(ButtonWaits, PauseAndCheckButtonAndUserBreak) {
  ScopedFakeSleep sleep;
  struct Case {
    int button;
    int16_t pause;
    int16_t userBreak;
  };
  // A state of -1 counts as not pressed. PauseAndCheckButton reduces any press to 1, while
  // CheckUserBreak keeps 2 distinct.
  for (const Case& c : {Case{0, 0, 0}, Case{1, 1, 1}, Case{2, 1, 2}, Case{-1, 0, 0}}) {
    SCOPED_TRACE(c.button);
    PlatformSetMouseState(c.button, 0, 0);
    EXPECT_EQ(PauseAndCheckButton(), c.pause);
    EXPECT_EQ(CheckUserBreak(), c.userBreak);
  }
  // Each pair of calls sleeps once, for 1 ms.
  EXPECT_EQ(gSleeps, (std::vector<uint64_t>{1000, 1000, 1000, 1000}));
  PlatformSetMouseState(0, 0, 0);
}

}  // namespace
