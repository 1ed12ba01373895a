// Loading every installed singing language as the voice's start-up does:
// the registry freed and the staged "Chorivox/Languages/" read again, each
// setup file with the phoneme table, word lists and rules it names.
// Goal: all five shipped languages in under 200 ms.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>

#include "voice/languages/singing_languages.h"

namespace {

void BM_LoadShippedLanguages(benchmark::State& state) {
  const std::string folder = std::string(CAVELO_APP_DIR) + "/Chorivox/Languages";
  int32_t languages = 0;
  for (auto _ : state) {
    LoadSingingLanguagesFrom(folder.c_str());
    languages = CountSingingLanguages();
    benchmark::DoNotOptimize(languages);
  }
  FreeSingingLanguages();
  state.counters["languages"] = languages;
  if (languages != 5) state.SkipWithError("the five shipped languages are not staged");
}
BENCHMARK(BM_LoadShippedLanguages)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
