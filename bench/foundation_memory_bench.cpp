/*
 * Measures two handle patterns: a 64-byte handle made and disposed at once, and an empty one grown
 * to 4,096 bytes by 256 appends of 16 bytes before it goes.
 */
#include <benchmark/benchmark.h>

#include <vector>

#include "foundation/memory/memory.h"

namespace {

void BM_NewDisposeHandle(benchmark::State& state) {
  for (auto _ : state) {
    Handle h = NewHandleTagged(64, MakeTag("bnch"));
    benchmark::DoNotOptimize(h);
    DisposeHandle(h);
  }
}
BENCHMARK(BM_NewDisposeHandle);

void BM_AppendToHandle(benchmark::State& state) {
  const char bytes[16] = {};
  for (auto _ : state) {
    Handle h = NewHandleTagged(0, MakeTag("bnch"));
    for (int i = 0; i < 256; ++i) AppendToHandle(bytes, h, sizeof bytes);
    DisposeHandle(h);
  }
}
BENCHMARK(BM_AppendToHandle);

}  // namespace

BENCHMARK_MAIN();
