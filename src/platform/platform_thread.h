// Threads of our own (the timer thread, later the render thread).
#pragma once

#include <pthread.h>

struct PlatformThread;

enum class PlatformThreadPriority { kNormal, kRealTime };

// Starts proc(arg) on a new thread. With kRealTime the thread asks for
// first-in-first-out scheduling at that policy's highest priority and keeps
// the default policy, without complaint, when the system refuses it.
// Returns null when no thread could be created.
PlatformThread* PlatformStartThread(void (*proc)(void*), void* arg, PlatformThreadPriority priority);

// True when the thread got the real-time policy it asked for.
bool PlatformThreadIsRealTime(const PlatformThread* thread);

// Waits for the thread to end and frees its record.
void PlatformJoinThread(PlatformThread* thread);

// Test hook: when set, real-time requests are refused as an unprivileged user sees.
void PlatformRefuseRealTimeForTesting(bool refuse);

// A mutex whose holder, while a thread of higher priority waits for it, runs
// at that priority: the real-time render thread never waits for a holder
// that the busy threads of normal priority keep off its core.
class PlatformPriorityMutex {
 public:
  PlatformPriorityMutex();
  ~PlatformPriorityMutex();
  PlatformPriorityMutex(const PlatformPriorityMutex&) = delete;
  PlatformPriorityMutex& operator=(const PlatformPriorityMutex&) = delete;

  void lock();
  void unlock();

 private:
  pthread_mutex_t mutex_;
};
