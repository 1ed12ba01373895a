/*
 * Starts and joins pthreads, and wraps a pthread mutex that asks for priority inheritance.
 * PlatformStartThread allocates one record that serves both as the new thread's argument and as
 * the caller's handle. It tries SCHED_FIFO when asked and starts again with default attributes if
 * that fails. The record stays alive until PlatformJoinThread frees it, so a thread is to be
 * joined once and its handle not used afterwards.
 */
#include "platform/platform_thread.h"

#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <cstdlib>
#include <new>

struct PlatformThread {
  pthread_t thread;
  void (*proc)(void*);
  void* arg;
  bool realTime;
};

namespace {

std::atomic<bool> gRefuseRealTime{false};

void* ThreadMain(void* raw) {
  auto* t = static_cast<PlatformThread*>(raw);
  t->proc(t->arg);
  return nullptr;
}

}  // namespace

void PlatformRefuseRealTimeForTesting(bool refuse) { gRefuseRealTime = refuse; }

PlatformThread* PlatformStartThread(void (*proc)(void*), void* arg, PlatformThreadPriority priority) {
  auto* t = new (std::nothrow) PlatformThread{};
  if (!t) return nullptr;
  t->proc = proc;
  t->arg = arg;

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  bool wantRealTime = priority == PlatformThreadPriority::kRealTime && !gRefuseRealTime;
  if (wantRealTime) {
    sched_param param{};
    param.sched_priority = sched_get_priority_max(SCHED_FIFO);
    // Without PTHREAD_EXPLICIT_SCHED the new thread would inherit its creator's scheduling and
    // ignore the policy and priority set here.
    wantRealTime = pthread_attr_setinheritsched(&attr, PTHREAD_EXPLICIT_SCHED) == 0 &&
                   pthread_attr_setschedpolicy(&attr, SCHED_FIFO) == 0 &&
                   pthread_attr_setschedparam(&attr, &param) == 0;
  }
  int rc = pthread_create(&t->thread, &attr, ThreadMain, t);
  if (rc != 0 && wantRealTime) {
    // Unprivileged users may not ask for SCHED_FIFO: run with the default policy.
    pthread_attr_destroy(&attr);
    pthread_attr_init(&attr);
    wantRealTime = false;
    rc = pthread_create(&t->thread, &attr, ThreadMain, t);
  }
  pthread_attr_destroy(&attr);
  if (rc != 0) {
    delete t;
    return nullptr;
  }
  // Set while the thread may already be running; ThreadMain reads only proc and arg, which were
  // filled in before pthread_create.
  t->realTime = wantRealTime;
  return t;
}

bool PlatformThreadIsRealTime(const PlatformThread* thread) { return thread && thread->realTime; }

void PlatformJoinThread(PlatformThread* thread) {
  if (!thread) return;
  pthread_join(thread->thread, nullptr);
  delete thread;
}

PlatformPriorityMutex::PlatformPriorityMutex() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  // Priority inheritance is a request: without it the mutex still excludes.
  pthread_mutexattr_setprotocol(&attr, PTHREAD_PRIO_INHERIT);
  // A failure with the inheriting attributes leads to a second try with the defaults; only when
  // both fail is there no mutex to go on with.
  if (pthread_mutex_init(&mutex_, &attr) != 0 && pthread_mutex_init(&mutex_, nullptr) != 0) std::abort();
  pthread_mutexattr_destroy(&attr);
}

PlatformPriorityMutex::~PlatformPriorityMutex() { pthread_mutex_destroy(&mutex_); }

void PlatformPriorityMutex::lock() {
  if (pthread_mutex_lock(&mutex_) != 0) std::abort();
}

void PlatformPriorityMutex::unlock() { pthread_mutex_unlock(&mutex_); }
