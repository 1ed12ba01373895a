// Listing a file of 1,000 ABC tunes as the play list does: every tune
// imported in turn, its title and length read, until the index runs out.
// Goal: faster than abc2midi converting the same file (bench/compare_abc2midi.py
// --speed measures the two side by side on one core).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>
#include <string>

#include "import/abc/abc_import.h"
#include "score/score_record.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// Eight bars a tune in one of five meters and nine keys, repeated halves.
std::string ThousandTunes() {
  std::mt19937 random(20261219);
  const char* meters[] = {"4/4", "6/8", "3/4", "2/4", "9/8"};
  const int units[] = {8, 6, 6, 4, 9};
  const char* keys[] = {"C", "G", "D", "A", "F", "Bb", "Em", "Ador", "Dmix"};
  const std::string letters = "CDEFGABcdefgab";
  std::string text;
  for (int n = 1; n <= 1000; ++n) {
    const int m = static_cast<int>(random() % 5);
    text += "X:" + std::to_string(n) + "\nT:Generated Tune " + std::to_string(n) + "\nM:" + meters[m] +
            "\nL:1/8\nQ:1/4=120\nK:" + keys[random() % 9] + "\n";
    for (int line = 0; line < 2; ++line) {
      text += "|:";
      for (int bar = 0; bar < 4; ++bar) {
        for (int left = units[m]; left > 0;) {
          const int length = std::min(left, 1 + static_cast<int>(random() % 3));
          text += letters[random() % letters.size()];
          if (length > 1) text += std::to_string(length);
          left -= length;
        }
        text += bar < 3 ? "|" : ":|\n";
      }
    }
    text += "\n";
  }
  return text;
}

void BM_ListAbcTunes(benchmark::State& state) {
  InitTextStylePrefs();
  InitTextLayer();
  const std::string file = ThousandTunes();
  const auto* bytes = reinterpret_cast<const uint8_t*>(file.data());
  int64_t tunes = 0;
  for (auto _ : state) {
    for (int16_t index = 0;; ++index) {
      DocumentRecord document;
      InitDocumentRecord(&document);
      const bool ok = ImportAbcBytes(&document, bytes, file.size(), index, nullptr);
      if (ok) benchmark::DoNotOptimize((*document.currentScore)->measureCount);
      DisposeDocumentContents(&document);
      if (!ok) break;
      ++tunes;
    }
  }
  state.counters["tunes"] = benchmark::Counter(static_cast<double>(tunes), benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_ListAbcTunes)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
