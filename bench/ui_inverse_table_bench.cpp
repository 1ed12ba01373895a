// The layer's inverse colour table: every cell of the cube compared with
// every colour of the standard 8-bit table, at the three resolutions; and
// the lookup of a colour in the finished table.
#include <benchmark/benchmark.h>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_init.h"
#include "ui/inverse_color_table.h"

namespace {

void Ready() {
  static const bool ready = [] {
    InitGraphicsLayer();
    return BuildStandardPalette();
  }();
  (void)ready;
}

void BM_MakeITable(benchmark::State& state) {
  Ready();
  const int16_t res = static_cast<int16_t>(state.range(0));
  Handle table = NewHandleClearTagged(0, MakeTag("bnch"));
  for (auto _ : state) {
    MakeITable(nullptr, table, res);
    benchmark::DoNotOptimize(*table);
  }
  state.SetItemsProcessed(state.iterations() * (int64_t{1} << (3 * res)));
  DisposeHandle(table);
}
BENCHMARK(BM_MakeITable)->Arg(3)->Arg(4)->Arg(5)->Unit(benchmark::kMillisecond);

void BM_InverseTableLookup(benchmark::State& state) {
  Ready();
  Handle table = NewHandleClearTagged(0, MakeTag("bnch"));
  MakeITable(nullptr, table, 5);
  uint32_t sum = 0;
  uint16_t v = 0;
  for (auto _ : state) {
    const RGBColor c{v, static_cast<uint16_t>(v * 3), static_cast<uint16_t>(v * 7)};
    sum += InverseTableColorIndex(table, &c);
    v = static_cast<uint16_t>(v + 997);
  }
  benchmark::DoNotOptimize(sum);
  DisposeHandle(table);
}
BENCHMARK(BM_InverseTableLookup);

}  // namespace

BENCHMARK_MAIN();
