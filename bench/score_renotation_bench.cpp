// Re-notating a staff of 2,000 played notes (jittered onsets and lengths, as
// a performance gives them) into written values. Goal: under 5 ms.
#include <benchmark/benchmark.h>

#include <vector>

#include "score/time/rhythm_renotation.h"
#include "support/score_builder.h"

namespace {

// Times two routes over the same imitation performance: RenotateDurations on a bare array of
// entries, and RebuildStaffRhythm on symbols already in a staff. Both change their input, so each
// iteration starts from a fresh copy. The array copy is inside the timing, the staff refill
// outside it.
constexpr int32_t kNotes = 2000;
constexpr int32_t Q = 40320;

std::vector<RhythmEntry> PlayedNotes() {
  std::vector<RhythmEntry> entries;
  uint32_t seed = 12345;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  int32_t tick = 0;
  for (int32_t i = 0; i < kNotes; ++i) {
    // The first test wins when both hold: i = 31 gets one and a half Q, not half.
    const int32_t step = (i % 7 == 3) ? Q + Q / 2 : (i % 5 == 1 ? Q / 2 : Q);
    const int32_t jitter = static_cast<int32_t>(next() % 2000) - 1000;
    RhythmEntry e{};
    e.symbol = MakeNote(40 + static_cast<int32_t>(next() % 40), static_cast<uint32_t>(step * 9 / 10 + jitter));
    // Jitter runs from -1000 to 999, so adding 1000 keeps the first onset from going negative. The
    // shortest step, 20160, far exceeds the spread, so onsets stay in ascending order.
    e.onset = tick + jitter + 1000;
    e.newStart = -1;
    entries.push_back(e);
    tick += step;
  }
  return entries;
}

void BM_RenotateDurations(benchmark::State& state) {
  ScoreBuilder b;
  b.Measures(kNotes / 3);
  const std::vector<RhythmEntry> played = PlayedNotes();
  for (auto _ : state) {
    std::vector<RhythmEntry> entries = played;
    RenotateDurations(b.score(), entries.data(), kNotes, false);
    benchmark::DoNotOptimize(entries.data());
  }
}
BENCHMARK(BM_RenotateDurations)->Unit(benchmark::kMillisecond);

void BM_RebuildStaffRhythm(benchmark::State& state) {
  ScoreBuilder b;
  b.Measures(kNotes / 3);
  StaffHandle staff = b.AddStaff();
  const std::vector<RhythmEntry> played = PlayedNotes();
  for (auto _ : state) {
    state.PauseTiming();
    ClearStaffSymbols(staff);
    for (const RhythmEntry& e : played) {
      // The onset is rounded down to a multiple of 2520 and the rest kept as a play offset in
      // 256ths of Q: 3000 gives 2520 and an offset of 3.
      const int32_t on = e.onset / 2520 * 2520;
      StaffSymbol s = e.symbol;
      s.playOffset = static_cast<int16_t>(MulDivRound(e.onset - on, 256, Q));
      InsertSymbolAtTime(staff, &s, on, true);
    }
    state.ResumeTiming();
    RebuildStaffRhythm(b.score(), staff);
  }
}
BENCHMARK(BM_RebuildStaffRhythm)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
