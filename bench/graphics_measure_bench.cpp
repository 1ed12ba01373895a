// Measuring short strings through the port: 10,000 of them per iteration.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/fonts/port_text.h"

namespace {

// The word repeats every 12 strings and the number every 97, so a pair comes back only after 12 x
// 97 = 1,164 strings. The longest, such as "Allegro 96", fits the 32-byte buffer with room to
// spare.
std::vector<std::string> ShortStrings() {
  static const char* const kWords[] = {"la", "Allegro", "mf", "Dm7", "Chorus", "sing", "G/B",
                                       "ritard.", "Fine", "tr", "amore", "E\xC3\xA9"};
  std::vector<std::string> out;
  for (int i = 0; i < 10000; ++i) {
    char text[32];
    std::snprintf(text, sizeof text, "%s %d", kWords[i % 12], i % 97);
    out.emplace_back(text);
  }
  return out;
}

void BM_Measure10000ShortStrings(benchmark::State& state) {
  InitGraphicsLayer();
  GraphicsPort* saved = nullptr;
  // Read before the new port is made, so that the earlier port can be made current again at the
  // end.
  GetPort(&saved);
  GraphicsPort* port = CreateNewPort();
  TextFont(GetFontIdByName(state.range(0) ? "Times" : "DejaVu Sans"));
  TextSize(12);
  const std::vector<std::string> strings = ShortStrings();
  for (auto _ : state) {
    float total = 0;
    for (const std::string& s : strings)
      total += MeasurePortText(port, s.c_str(), 0, static_cast<int32_t>(s.size()));
    // Using the sum keeps the compiler from dropping the measuring calls, whose results go nowhere
    // else.
    benchmark::DoNotOptimize(total);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(strings.size()));
  DisposePort(port);
  SetPort(saved);
}
BENCHMARK(BM_Measure10000ShortStrings)->ArgName("times")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
