// Clocks, the 1904 calendar, waits, the 1 ms timer thread, the layer's queues
// and locks, the two process-wide mutexes, and the waits on the mouse button.
#pragma once
#include <cstdint>

#include "foundation/types.h"

// ---- Clocks ----

// Milliseconds: (seconds AND 0xFFFFF) * 1000 + milliseconds of the monotonic
// clock, so the value wraps to 0 every 1048576 seconds (about 12.1 days).
uint32_t GetMilliseconds();

// 60 a second: GetMilliseconds() / 15 - GetMilliseconds() / 150. Wraps with it.
uint32_t TickCount();

// ---- The 1904 calendar ----

// Seconds since 1904-01-01 are Unix seconds plus this.
constexpr int64_t kSecondsFrom1904To1970 = 2082844800;

struct DateTimeRec {
  int16_t year;
  int16_t month;      // 1-12
  int16_t day;        // 1-31
  int16_t hour;
  int16_t minute;
  int16_t second;
  int16_t dayOfWeek;  // 1 = Sunday
};

// Calendar seconds of now, cut to 32 bits as stored values hold them (they
// wrap in February 2040). Returns 0.
OSErr GetDateTime(uint32_t* seconds);
// The same, uncut: what the program itself computes with.
int64_t GetDateTime64();

// The local date and time of calendar seconds. When the system cannot convert
// them, the local date and time of 1970-01-01 00:00:00 UTC.
void SecondsToDate(uint32_t seconds, DateTimeRec* date);
void SecondsToDate64(int64_t seconds, DateTimeRec* date);

// ---- Waits ----

// Sleeps ticks * 1000 / 60 milliseconds (truncated), then answers the tick
// count (also stored in finalTicks when given).
uint32_t Delay(int32_t ticks, uint32_t* finalTicks);
void SleepMilliseconds(uint32_t milliseconds);

// ---- The timer thread ----

// Starts the timer thread with RunTimerTasks and stops it at exit. When the
// thread cannot be started the user is told through ShowErrorAlert.
void StartTimer1000();

// Starts the thread that calls procedure once per elapsed millisecond (at most
// 500 calls per pass, every 5 ms). It asks for first-in-first-out scheduling
// and runs with the default policy when the system refuses it. Returns 1, or 0
// when the thread cannot be created. A second start only changes the procedure.
int16_t StartTimerThread(void (*procedure)());

// Asks the thread to stop and waits until it has. Returns at once when the
// thread is not running.
void StopTimerThread();

// Marks the timer service as initialised (the layer's start-up).
void SetTimerInitFlag();
bool IsTimerInitFlagSet();

// Called once per elapsed millisecond on the timer thread: runs the timer
// tasks. A call that finds the previous one still running returns at once.
void RunTimerTasks();

// Timer tasks run on the timer thread, once per millisecond, in the order
// added. Adding a task already in the list, or removing one that is not, does
// nothing. Both may be called from any thread but the timer thread itself.
// AddTimerTask answers 0 when the list (16 tasks) is full, else 1.
int16_t AddTimerTask(void (*task)(void* data), void* data);
void RemoveTimerTask(void (*task)(void* data), void* data);

// ---- The layer's queues ----

// A queued element's first field is its link to the next element.
struct QueueElement {
  QueueElement* next;
};

struct QueueHeader {
  int16_t flags;
  QueueElement* first;
  QueueElement* last;
};

// Appends element unless it is already queued (inside layer lock 0).
void Enqueue(QueueElement* element, QueueHeader* queue);
// Unlinks element when it is queued; otherwise does nothing (inside layer lock 0).
void Dequeue(QueueElement* element, QueueHeader* queue);

// ---- Layer locks ----

// The layer's numbered locks: 0 the event queue and the layer's queues, 1 the
// memory manager, 4 the working-directory table. They bracket data used from
// the main thread only and provide no exclusion: each primitive answers 1.
// The memory manager's bracket is the exception: LockMemoryManager is a real
// lock (foundation/memory.h).
constexpr int16_t kLayerLockCount = 8;
struct LayerLock {
  int16_t number;
  bool created;
};
int16_t SystemDependantCreateLock(LayerLock* lock);
int16_t SystemDependantDestroyLock(LayerLock* lock);
int16_t SystemDependantLock(LayerLock* lock);
int16_t SystemDependantUnlock(LayerLock* lock);

// Take and release lock number (0 to kLayerLockCount - 1), creating it on
// first use; numbers outside that range are ignored.
void LockLayerLock(int16_t number);
void UnlockLayerLock(int16_t number);

void LockEventQueue();
void UnlockEventQueue();
void LockDirectoryTable();
void UnlockDirectoryTable();

// ---- The two process-wide mutexes ----

// Ordinary (not recursive) mutexes that exist from static initialisation on.
// When both are needed the synthesizer mutex is taken first; neither may be
// taken twice by one thread (debug builds assert both rules).
void LockSynthMutex();
void UnlockSynthMutex();
void LockTrackDataMutex();
void UnlockTrackDataMutex();

// ---- Waits on the mouse button ----

// The mouse button after one pass of native events: 0 up (also when the
// state cannot be read).
int16_t CheckUserBreak();

// Sleeps 1 ms, then answers 1 when a mouse button is down.
int16_t PauseAndCheckButton();

// Every millisecond reads the mouse into where and serves the modal-loop hook,
// for as long as a button stays down and the mouse stays where it was. Also
// ends when the button state cannot be read or the program loses the input
// focus, so a missed release never leaves it spinning.
void WaitWhileButtonStill(Point* where);

// ---- Test hooks ----

// Replaces the monotonic microsecond clock that the millisecond clock, the
// ticks and the timer thread read (null: the platform's clock again).
void SetMicrosecondClockForTesting(uint64_t (*source)());
// Replaces the wall clock that the calendar reads, in Unix seconds (null: the
// platform's clock again).
void SetCalendarClockForTesting(int64_t (*unixSeconds)());
// Replaces the sleep of Delay, SleepMilliseconds and the button waits (null:
// real sleeping again). The timer thread always sleeps for real.
void SetSleepForTesting(void (*sleep)(uint64_t micros));
// Makes the next StartTimerThread fail as if no thread could be created.
void FailNextTimerThreadStartForTesting();
// Passes the timer thread has made since it started, and whether it runs.
uint64_t TimerThreadPassesForTesting();
bool TimerThreadRunningForTesting();
