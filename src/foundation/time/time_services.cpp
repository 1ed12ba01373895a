// Clocks, calendar, waits, queues, layer locks, the two mutexes and the button
// waits. The timer thread is in timer_thread.cpp.
#include "foundation/time/time_services.h"

#include <atomic>
#include <cassert>
#include <cstdlib>
#include <limits>

#include "foundation/host/host_procs.h"
#include "foundation/host/modifier_keys.h"
#include "foundation/host/window_services.h"
#include "platform/platform_input.h"
#include "platform/platform_thread.h"
#include "platform/platform_time.h"

namespace {

// Read from the timer thread too, hence atomic.
std::atomic<uint64_t (*)()> gMicrosecondClock{nullptr};
std::atomic<int64_t (*)()> gCalendarClock{nullptr};
std::atomic<void (*)(uint64_t)> gSleep{nullptr};

uint64_t NowMicros() {
  if (auto source = gMicrosecondClock.load(std::memory_order_acquire)) return source();
  return PlatformMonotonicMicros();
}

int64_t NowUnixSeconds() {
  if (auto source = gCalendarClock.load(std::memory_order_acquire)) return source();
  int64_t seconds = 0;
  PlatformWallClock(&seconds, nullptr);
  return seconds;
}

void SleepMicros(uint64_t micros) {
  if (auto sleep = gSleep.load(std::memory_order_acquire)) return sleep(micros);
  PlatformSleepMicros(micros);
}

bool FitsInt16(int32_t value) {
  return value >= std::numeric_limits<int16_t>::min() && value <= std::numeric_limits<int16_t>::max();
}

// Local time of Unix seconds, refusing what a DateTimeRec cannot hold.
bool ToLocalDate(int64_t unixSeconds, DateTimeRec* date) {
  PlatformLocalTime t{};
  if (!PlatformToLocalTime(unixSeconds, &t) || !FitsInt16(t.year)) return false;
  date->year = static_cast<int16_t>(t.year);
  date->month = static_cast<int16_t>(t.month);
  date->day = static_cast<int16_t>(t.day);
  date->hour = static_cast<int16_t>(t.hour);
  date->minute = static_cast<int16_t>(t.minute);
  date->second = static_cast<int16_t>(t.second);
  date->dayOfWeek = static_cast<int16_t>(t.weekday + 1);
  return true;
}

// ---- Layer locks ----

LayerLock gLayerLocks[kLayerLockCount];

void DestroyLayerLocks() {
  for (LayerLock& lock : gLayerLocks) {
    if (lock.created) SystemDependantDestroyLock(&lock);
  }
}

// All locks are made together at the first use of any; a function-local
// static makes that safe when the first user is the timer thread.
LayerLock* LayerLocks() {
  static LayerLock* const table = [] {
    for (int16_t n = 0; n < kLayerLockCount; ++n) {
      gLayerLocks[n].number = n;
      SystemDependantCreateLock(&gLayerLocks[n]);
    }
    std::atexit(DestroyLayerLocks);
    return gLayerLocks;
  }();
  return table;
}

// ---- The two mutexes ----

thread_local bool tHoldsSynthMutex = false;
thread_local bool tHoldsTrackDataMutex = false;

bool InQueue(const QueueElement* element, const QueueHeader* queue) {
  for (const QueueElement* e = queue->first; e; e = e->next) {
    if (e == element) return true;
  }
  return false;
}

}  // namespace

// ---- Clocks ----

uint32_t GetMilliseconds() {
  const uint64_t micros = NowMicros();
  const uint64_t seconds = micros / 1000000u;
  const uint64_t millis = (micros / 1000u) % 1000u;
  return static_cast<uint32_t>((seconds & 0xFFFFFu) * 1000u + millis);
}

uint32_t TickCount() {
  const uint32_t ms = GetMilliseconds();
  return ms / 15u - ms / 150u;
}

// ---- Calendar ----

int64_t GetDateTime64() { return NowUnixSeconds() + kSecondsFrom1904To1970; }

OSErr GetDateTime(uint32_t* seconds) {
  if (seconds) *seconds = static_cast<uint32_t>(GetDateTime64());
  return noErr;
}

void SecondsToDate64(int64_t seconds, DateTimeRec* date) {
  if (!date) return;
  // The subtraction cannot overflow: calendar seconds come from 32-bit values
  // or from the clock, and the check keeps any other value in range.
  const bool inRange = seconds > std::numeric_limits<int64_t>::min() + kSecondsFrom1904To1970;
  if (inRange && ToLocalDate(seconds - kSecondsFrom1904To1970, date)) return;
  if (ToLocalDate(0, date)) return;
  *date = DateTimeRec{1970, 1, 1, 0, 0, 0, 5};
}

void SecondsToDate(uint32_t seconds, DateTimeRec* date) { SecondsToDate64(seconds, date); }

// ---- Waits ----

uint32_t Delay(int32_t ticks, uint32_t* finalTicks) {
  if (ticks > 0) {
    const uint64_t millis = static_cast<uint64_t>(ticks) * 1000u / 60u;
    SleepMicros(millis * 1000u);
  }
  const uint32_t now = TickCount();
  if (finalTicks) *finalTicks = now;
  return now;
}

void SleepMilliseconds(uint32_t milliseconds) { SleepMicros(uint64_t{milliseconds} * 1000u); }

// ---- Queues ----

void Enqueue(QueueElement* element, QueueHeader* queue) {
  if (!element || !queue) return;
  LockEventQueue();
  if (!InQueue(element, queue)) {
    element->next = nullptr;
    if (queue->last) queue->last->next = element;
    else queue->first = element;
    queue->last = element;
  }
  UnlockEventQueue();
}

void Dequeue(QueueElement* element, QueueHeader* queue) {
  if (!element || !queue) return;
  LockEventQueue();
  QueueElement* previous = nullptr;
  for (QueueElement* e = queue->first; e; previous = e, e = e->next) {
    if (e != element) continue;
    if (previous) previous->next = e->next;
    else queue->first = e->next;
    if (queue->last == e) queue->last = previous;
    e->next = nullptr;
    break;
  }
  UnlockEventQueue();
}

// ---- Layer locks ----

int16_t SystemDependantCreateLock(LayerLock* lock) {
  if (lock) lock->created = true;
  return 1;
}

int16_t SystemDependantDestroyLock(LayerLock* lock) {
  if (lock) lock->created = false;
  return 1;
}

int16_t SystemDependantLock(LayerLock*) { return 1; }
int16_t SystemDependantUnlock(LayerLock*) { return 1; }

void LockLayerLock(int16_t number) {
  if (number < 0 || number >= kLayerLockCount) return;
  SystemDependantLock(&LayerLocks()[number]);
}

void UnlockLayerLock(int16_t number) {
  if (number < 0 || number >= kLayerLockCount) return;
  SystemDependantUnlock(&LayerLocks()[number]);
}

void LockEventQueue() { LockLayerLock(0); }
void UnlockEventQueue() { UnlockLayerLock(0); }
void LockDirectoryTable() { LockLayerLock(4); }
void UnlockDirectoryTable() { UnlockLayerLock(4); }

// ---- The two mutexes ----

namespace {

// The render thread takes them for every chunk: a holder of normal priority
// is raised to the render thread's while it waits. Never destroyed: a thread
// may still take them while the program's statics are torn down.
PlatformPriorityMutex& SynthMutex() {
  static PlatformPriorityMutex* mutex = new PlatformPriorityMutex;
  return *mutex;
}

PlatformPriorityMutex& TrackDataMutex() {
  static PlatformPriorityMutex* mutex = new PlatformPriorityMutex;
  return *mutex;
}

}  // namespace

void LockSynthMutex() {
  assert(!tHoldsSynthMutex && "synthesizer mutex taken twice by one thread");
  assert(!tHoldsTrackDataMutex && "the synthesizer mutex is taken before the track-data mutex");
  SynthMutex().lock();
  tHoldsSynthMutex = true;
}

void UnlockSynthMutex() {
  assert(tHoldsSynthMutex && "synthesizer mutex released by a thread that does not hold it");
  tHoldsSynthMutex = false;
  SynthMutex().unlock();
}

void LockTrackDataMutex() {
  assert(!tHoldsTrackDataMutex && "track-data mutex taken twice by one thread");
  TrackDataMutex().lock();
  tHoldsTrackDataMutex = true;
}

void UnlockTrackDataMutex() {
  assert(tHoldsTrackDataMutex && "track-data mutex released by a thread that does not hold it");
  tHoldsTrackDataMutex = false;
  TrackDataMutex().unlock();
}

// ---- Button waits ----

int16_t CheckUserBreak() {
  // A state that cannot be read is no request to stop.
  const int16_t button = Button();
  return button > 0 ? button : 0;
}

int16_t PauseAndCheckButton() {
  SleepMilliseconds(1);
  return Button() > 0 ? 1 : 0;
}

void WaitWhileButtonStill(Point* where) {
  if (!where) return;
  const Point start = *where;
  for (;;) {
    if (Button() <= 0 || !PlatformHasInputFocus() || IsControlKeyDownForButtonWait()) return;
    GetMouse(where);
    if (where->h != start.h || where->v != start.v) return;
    if (auto serve = FoundationHost().ServicePlaybackInModalLoop) serve();
    SleepMilliseconds(1);
  }
}

// ---- Test hooks ----

void SetMicrosecondClockForTesting(uint64_t (*source)()) {
  gMicrosecondClock.store(source, std::memory_order_release);
}

void SetCalendarClockForTesting(int64_t (*unixSeconds)()) {
  gCalendarClock.store(unixSeconds, std::memory_order_release);
}

void SetSleepForTesting(void (*sleep)(uint64_t micros)) { gSleep.store(sleep, std::memory_order_release); }
