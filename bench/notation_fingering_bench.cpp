// The fingering search of a fretted tablature: a generated guitar part of
// 10,000 notes (runs, leaps and chords over the whole neck) fingered with the
// default weights, and the worst window: 18 notes that every one of 16
// strings can play, all weights 0, so that no cost ever prunes a path.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

#include "notation/tablature/fingering_search.h"
#include "notation/tablature/fretted_tablature.h"
#include "notation/notation_init.h"
#include "notation/tablature/tablature_record.h"
#include "score/score_resolution.h"
#include "score/staff_symbols.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kEighth = 20160;

StaffHandle GuitarStaff(ScoreBuilder& builder, int32_t measures) {
  InitNotationLayer();
  SetResolution(72);
  builder.Measures(measures).Signature(0, 4, 4);
  StaffHandle staff = builder.AddStaff();
  return staff;
}

void Fret(StaffHandle staff, const std::vector<int>& open, int16_t weights[6], bool defaults) {
  CreateStaffTablature(staff, kFrettedTablature);
  TablatureRecord* tab = TablatureOf((*staff)->tablature);
  tab->usePlaybackPitch = 0;
  tab->stringCount = static_cast<int16_t>(open.size());
  for (size_t i = 0; i < open.size(); ++i) tab->strings[i] = {static_cast<uint16_t>(open[i]), 20, 0};
  if (!defaults)
    for (int i = 0; i < 6; ++i) tab->fingeringWeights[i] = weights[i];
}

struct GuitarPart {
  ScoreBuilder builder;
  StaffHandle staff = nullptr;
  int32_t notes = 0;
  GuitarPart() {
    staff = GuitarStaff(builder, 1200);
    // Per measure: a scale run of five eighths, a leap, and a three-note chord.
    for (int32_t m = 0; notes < 10000; ++m) {
      const int32_t t0 = m * 8 * kEighth;
      const int base = 45 + (m * 5) % 30;
      for (int i = 0; i < 5; ++i, ++notes) builder.Note(staff, t0 + i * kEighth, base + (i * 2) % 7, kEighth);
      builder.Note(staff, t0 + 5 * kEighth, base + 12, kEighth);
      ++notes;
      builder.Chord(staff, t0 + 6 * kEighth, {base, base + 4, base + 7}, 2 * kEighth);
      notes += 3;
    }
    builder.Refresh();
    int16_t none[6] = {};
    Fret(staff, {64, 59, 55, 50, 45, 40}, none, true);
  }
};

void BM_FingerTenThousandNotes(benchmark::State& state) {
  static GuitarPart part;
  for (auto _ : state) {
    ComputeTablatureFingering(part.staff);
    benchmark::DoNotOptimize(GetStaffSymbol(part.staff, 0)->fretting[0]);
  }
  state.counters["notes"] = part.notes;
  state.counters["max_window_nodes"] = static_cast<double>(LastFingeringStats().maxWindowNodes);
}
BENCHMARK(BM_FingerTenThousandNotes)->Unit(benchmark::kMillisecond);

void BM_WorstWindow(benchmark::State& state) {
  static ScoreBuilder builder;
  static StaffHandle staff = nullptr;
  if (!staff) {
    staff = GuitarStaff(builder, 8);
    for (int i = 0; i < 18; ++i) builder.Note(staff, i * kEighth, 45, kEighth);
    builder.Refresh();
    int16_t zero[6] = {0, 0, 0, 0, 0, 18};
    Fret(staff, std::vector<int>(16, 40), zero, false);
  }
  for (auto _ : state) ComputeTablatureFingering(staff);
  state.counters["max_window_nodes"] = static_cast<double>(LastFingeringStats().maxWindowNodes);
  state.counters["budget_stops"] = LastFingeringStats().budgetStops;
}
BENCHMARK(BM_WorstWindow)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
