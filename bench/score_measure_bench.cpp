// Tick <-> x and tick <-> measure queries on a 2,000-measure score with
// changing time signatures.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "score/time/measure_table.h"
#include "support/score_builder.h"

namespace {

// Times four position lookups against one large score. The score and its query values are built
// once, on the first call of Score(), and shared by the benchmarks, which only read them. Each
// benchmark fetches the score before its loop, so the building is not timed.
constexpr int32_t kMeasures = 2000;

struct BigScore {
  ScoreBuilder builder;
  ScoreHandle score = nullptr;
  std::vector<int32_t> ticks;
  std::vector<int32_t> xs;

  BigScore() {
    builder.Measures(kMeasures);
    const int32_t signatures[][2] = {{4, 4}, {3, 4}, {6, 8}, {5, 4}, {2, 2}, {7, 8}};
    // As 37 leaves remainder 1 on division by 6, each change takes the next signature: measure 37
    // gets 3/4, measure 74 gets 6/8.
    for (int32_t m = 0; m < kMeasures; m += 37) builder.Signature(m, signatures[m % 6][0], signatures[m % 6][1]);
    score = builder.score();
    // Kept in 64 bits because it is multiplied by up to 4095 before the division. The odd
    // multiplier visits each of the 4096 positions once: i = 1 gives 2481, i = 2 gives 866.
    const int64_t end = GetMeasureStartTime(score, kMeasures);
    // Spread over the whole score, in a scrambled order so the search is not helped by the caches.
    for (int32_t i = 0; i < 4096; ++i) ticks.push_back(static_cast<int32_t>((end * ((i * 2654435761u) % 4096)) / 4096));
    for (int32_t t : ticks) xs.push_back(TimeToXPosition(score, t));
  }
};

BigScore& Score() {
  static BigScore big;
  return big;
}

void BM_TickToX(benchmark::State& state) {
  BigScore& big = Score();
  size_t i = 0;
  for (auto _ : state) {
    // The mask wraps the index and relies on the table holding exactly 4096 entries, a power of
    // two.
    benchmark::DoNotOptimize(TimeToXPosition(big.score, big.ticks[i++ & 4095]));
  }
}
BENCHMARK(BM_TickToX);

void BM_XToTick(benchmark::State& state) {
  BigScore& big = Score();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(XPositionToTime(big.score, big.xs[i++ & 4095]));
  }
}
BENCHMARK(BM_XToTick);

void BM_TickToMeasure(benchmark::State& state) {
  BigScore& big = Score();
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(FindMeasureAtTime(big.score, big.ticks[i++ & 4095]));
  }
}
BENCHMARK(BM_TickToMeasure);

void BM_MeasureToTick(benchmark::State& state) {
  BigScore& big = Score();
  int32_t m = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(GetMeasureStartTime(big.score, m));
    // 797 shares no factor with 2000, so every measure is visited before one repeats: 0, 797,
    // 1594, 391.
    m = (m + 797) % kMeasures;
  }
}
BENCHMARK(BM_MeasureToTick);

}  // namespace

BENCHMARK_MAIN();
