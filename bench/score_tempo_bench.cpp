// Tick -> millisecond and millisecond -> tick on a score with 500 tempo changes.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "support/score_builder.h"

namespace {

// Times tempo map lookups in both directions, and the tempo at a tick, against one shared score.
// The constructor must build the tempo list before it converts the score's end to milliseconds,
// since that end scales the time queries. Score() builds everything on first use, before the timed
// loops.
constexpr int32_t kMeasures = 600;
constexpr int32_t kChanges = 500;

struct TempoScore {
  ScoreBuilder builder;
  ScoreHandle score = nullptr;
  std::vector<int32_t> ticks;
  std::vector<int32_t> times;

  TempoScore() {
    score = builder.Measures(kMeasures).score();
    std::vector<TempoSpan> marks;
    for (int32_t i = 0; i < kChanges; ++i) {
      const int32_t tick = i * kWholeTicks + (i % 5) * kTempoGridTicks * 4;
      // Tempos range from 40 to 209 and jump between neighbours: change 3 gets 199, change 4 gets
      // 82.
      marks.push_back({tick, tick, 40.0f + static_cast<float>((i * 53) % 170), 0, 0});
    }
    BuildTempoListFromSpans(score, marks.data(), kChanges, nullptr, 0);
    const int32_t end = GetMeasureStartTime(score, kMeasures);
    const uint32_t endMs = PositionToTime(score, end, false);
    for (int32_t i = 0; i < 4096; ++i) {
      // The odd multiplier makes k take each value from 0 to 4095 once, in scattered order. Every
      // query therefore lies before the end of the score.
      const uint32_t k = (i * 2654435761u) % 4096;
      // Widened before multiplying, as the tick count times 4095 does not fit in 32 bits.
      ticks.push_back(static_cast<int32_t>(static_cast<int64_t>(end) * k / 4096));
      times.push_back(static_cast<int32_t>(static_cast<int64_t>(endMs) * k / 4096));
    }
  }
};

TempoScore& Score() {
  static TempoScore score;
  return score;
}

void BM_TickToMs(benchmark::State& state) {
  TempoScore& s = Score();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(PositionToTime(s.score, s.ticks[i++ & 4095], false));
}
BENCHMARK(BM_TickToMs);

void BM_MsToTick(benchmark::State& state) {
  TempoScore& s = Score();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(TimeToPosition(s.score, s.times[i++ & 4095], false));
}
BENCHMARK(BM_MsToTick);

void BM_TempoAt(benchmark::State& state) {
  TempoScore& s = Score();
  size_t i = 0;
  for (auto _ : state) benchmark::DoNotOptimize(GetTempoAt(s.score, s.ticks[i++ & 4095]));
}
BENCHMARK(BM_TempoAt);

}  // namespace

BENCHMARK_MAIN();
