// The event wait's idle cost: one WaitNextEvent with a sleep of one tick and
// nothing to answer (the player's main loop between events), and the cost of
// posting and taking one event. Headless: no native event ever arrives.
#include <benchmark/benchmark.h>

#include "foundation/time/time_services.h"
#include "ui/events/event_host.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"

namespace {

int gPasses = 0;

// An idle wait sleeps in 1666-microsecond steps: about ten to a tick.
void BM_IdleWaitOneTick(benchmark::State& state) {
  EventHostProcs host;
  host.FlushWindowContents = [] { ++gPasses; };
  ScopedEventHost fake(host);
  ResetEventQueue();
  gPasses = 0;
  EventRecord event;
  for (auto _ : state) benchmark::DoNotOptimize(WaitNextEvent(everyEvent, &event, 1, nullptr));
  state.counters["pump passes per wait"] =
      benchmark::Counter(static_cast<double>(gPasses) / static_cast<double>(state.iterations()));
}
BENCHMARK(BM_IdleWaitOneTick)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_PostAndTake(benchmark::State& state) {
  ScopedEventHost fake{EventHostProcs{}};
  ResetEventQueue();
  EventRecord event;
  for (auto _ : state) {
    PostEvent(keyDown, 0x0C61);
    benchmark::DoNotOptimize(GetNextEvent(everyEvent, &event));
  }
}
BENCHMARK(BM_PostAndTake);

}  // namespace

BENCHMARK_MAIN();
