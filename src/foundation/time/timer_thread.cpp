// The 1 ms timer thread and the timer task list it runs.
#include <atomic>
#include <cstdlib>
#include <mutex>

#include "foundation/time/time_services.h"
#include "foundation/host/error_report.h"
#include "platform/platform_thread.h"
#include "platform/platform_time.h"

namespace {

constexpr uint32_t kMaxCallsPerPass = 500;
constexpr uint64_t kPassSleepMicros = 5000;
constexpr int kMaxTimerTasks = 16;

std::atomic<void (*)()> gProcedure{nullptr};  // main writes, timer thread reads
std::atomic<bool> gStopRequest{false};        // main sets, timer thread clears
std::atomic<uint64_t> gPasses{0};             // timer thread writes
std::atomic<bool> gInitFlag{false};
std::atomic<bool> gFailNextStart{false};

// Start and stop come from the main thread and the exit handler.
std::mutex gControl;
PlatformThread* gThread = nullptr;  // under gControl

struct TimerTask {
  void (*task)(void*);
  void* data;
};
// The list is guarded by a mutex of its own: the layer lock around it
// provides no exclusion, and tasks are added from other threads.
std::mutex gTaskLock;
TimerTask gTasks[kMaxTimerTasks];  // under gTaskLock
int gTaskCount = 0;                 // under gTaskLock
std::atomic<bool> gTasksRunning{false};
thread_local bool tOnTimerThread = false;

void TimerThreadMain(void*) {
  tOnTimerThread = true;
  uint32_t previous = 0;  // the first pass catches up with at most 500 calls
  while (!gStopRequest.load(std::memory_order_acquire)) {
    if (auto procedure = gProcedure.load(std::memory_order_acquire)) {
      const uint32_t now = GetMilliseconds();
      // Unsigned: a wrap or a step back looks like a long wait and counts as 500.
      const uint32_t elapsed = now - previous;
      previous = now;
      const uint32_t calls = elapsed < kMaxCallsPerPass ? elapsed : kMaxCallsPerPass;
      for (uint32_t i = 0; i < calls; ++i) procedure();
    }
    gPasses.fetch_add(1, std::memory_order_release);
    PlatformSleepMicros(kPassSleepMicros);
  }
  gStopRequest.store(false, std::memory_order_release);  // the acknowledgement
}

}  // namespace

int16_t StartTimerThread(void (*procedure)()) {
  std::lock_guard<std::mutex> hold(gControl);
  gProcedure.store(procedure, std::memory_order_release);
  if (gThread) return 1;
  if (gFailNextStart.exchange(false)) return 0;
  gStopRequest.store(false, std::memory_order_release);
  gPasses.store(0, std::memory_order_release);
  gThread = PlatformStartThread(TimerThreadMain, nullptr, PlatformThreadPriority::kRealTime);
  return gThread ? 1 : 0;
}

void StopTimerThread() {
  // exit() called from a timer task runs the exit handlers on this thread,
  // which cannot wait for itself: ask it to stop and let the exit go on.
  if (tOnTimerThread) {
    gStopRequest.store(true, std::memory_order_release);
    return;
  }
  std::lock_guard<std::mutex> hold(gControl);
  if (!gThread) return;  // never started, or already stopped: nothing to wait for
  gStopRequest.store(true, std::memory_order_release);
  PlatformJoinThread(gThread);
  gThread = nullptr;
  gStopRequest.store(false, std::memory_order_release);
}

void StartTimer1000() {
  static bool stopRegistered = false;
  if (!StartTimerThread(RunTimerTasks))
    ShowErrorAlert("%s", "StartTimer1000: Impossible de lancer un timer");
  if (!stopRegistered) {
    stopRegistered = true;
    std::atexit(StopTimerThread);
  }
}

void SetTimerInitFlag() { gInitFlag.store(true); }
bool IsTimerInitFlagSet() { return gInitFlag.load(); }

void RunTimerTasks() {
  if (gTasksRunning.exchange(true, std::memory_order_acquire)) return;
  LockEventQueue();
  {
    std::lock_guard<std::mutex> hold(gTaskLock);
    for (int i = 0; i < gTaskCount; ++i) gTasks[i].task(gTasks[i].data);
  }
  UnlockEventQueue();
  gTasksRunning.store(false, std::memory_order_release);
}

int16_t AddTimerTask(void (*task)(void* data), void* data) {
  if (!task) return 0;
  std::lock_guard<std::mutex> hold(gTaskLock);
  for (int i = 0; i < gTaskCount; ++i) {
    if (gTasks[i].task == task && gTasks[i].data == data) return 1;
  }
  if (gTaskCount == kMaxTimerTasks) return 0;
  gTasks[gTaskCount++] = TimerTask{task, data};
  return 1;
}

void RemoveTimerTask(void (*task)(void* data), void* data) {
  std::lock_guard<std::mutex> hold(gTaskLock);
  for (int i = 0; i < gTaskCount; ++i) {
    if (gTasks[i].task != task || gTasks[i].data != data) continue;
    for (int j = i + 1; j < gTaskCount; ++j) gTasks[j - 1] = gTasks[j];
    --gTaskCount;
    return;
  }
}

void FailNextTimerThreadStartForTesting() { gFailNextStart.store(true); }

uint64_t TimerThreadPassesForTesting() { return gPasses.load(std::memory_order_acquire); }

bool TimerThreadRunningForTesting() {
  std::lock_guard<std::mutex> hold(gControl);
  return gThread != nullptr;
}
