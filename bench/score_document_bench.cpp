// Reading a native score file: 500 measures of 16 staves, a note or chord
// on every beat, LZW-coded, from bytes in memory. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "score/native/native_reader.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"
#include "support/score_native_writer.h"

namespace {

// Builds a score in memory, encodes it once and times loading the bytes into a fresh document.
// Each iteration initializes, loads and disposes its own document, so the time includes the
// teardown. The argument selects LZW coding or plain bytes for the same music.
std::vector<uint8_t> LargeFile(bool lzw) {
  ScoreBuilder b;
  constexpr int kMeasures = 500;
  constexpr int kStaves = 16;
  b.Measures(kMeasures);
  for (int s = 0; s < kStaves; ++s) {
    StaffHandle staff = b.AddStaff();
    for (int beat = 0; beat < kMeasures * 4; ++beat) {
      const int32_t tick = beat * 40320;
      // Pitches stay within 40 to 87, and chords reach 94. Staff 0 at beat 3 gives 55, so its
      // chord is 55, 59, 62.
      const int32_t pitch = 40 + (s * 3 + beat * 5) % 48;
      if (beat % 4 == 3) b.Chord(staff, tick, {pitch, pitch + 4, pitch + 7}, 40320);
      else b.Note(staff, tick, pitch, 40320);
    }
  }
  b.Refresh();
  return WriteNativeFile(b.document(), lzw);
}

void BM_ReadNativeScore(benchmark::State& state) {
  const std::vector<uint8_t> file = LargeFile(state.range(0) != 0);
  for (auto _ : state) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    std::string error;
    // SkipWithError does not leave the loop body, so a failed load still reaches the disposal.
    if (!LoadNativeScoreBytes(file.data(), file.size(), &document, &error)) state.SkipWithError(error.c_str());
    DisposeDocumentContents(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
  state.counters["file_bytes"] = static_cast<double>(file.size());
}
BENCHMARK(BM_ReadNativeScore)->Arg(1)->Arg(0)->ArgName("lzw")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
