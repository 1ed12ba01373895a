// Importing a MIDI file of four tracks of 5,000 notes each (with drums and
// controllers), the whole road from bytes to a finished score. Goal: well
// under a second, so that a play list of MIDI files opens without waiting.
#include <benchmark/benchmark.h>

#include <vector>

#include "import/midi_writer.h"
#include "import/midi/midi_import.h"
#include "text/text_init.h"

namespace {

midi_test::Bytes LongFile() {
  std::vector<midi_test::Track> tracks(5);
  tracks[0].Tempo(0, 500000).TimeSignature(0, 4, 2);
  tracks[0].End();
  uint32_t seed = 7;
  auto next = [&seed] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int t = 1; t <= 4; ++t) {
    const int channel = t == 4 ? 9 : t - 1;
    midi_test::Track& track = tracks[static_cast<size_t>(t)];
    track.Program(0, channel, t * 10);
    for (int i = 0; i < 5000; ++i) {
      const int pitch = channel == 9 ? 35 + static_cast<int>(next() % 12) : 40 + static_cast<int>(next() % 40);
      track.On(0, channel, pitch, 90).Off(120 + 120 * static_cast<int>(next() % 3), channel, pitch);
      if (i % 16 == 0) track.Control(0, channel, 7, 60 + static_cast<int>(next() % 60));
    }
    track.End();
  }
  return midi_test::MidiFile(1, 480, tracks);
}

void BM_ImportMidi(benchmark::State& state) {
  InitTextLayer();
  const midi_test::Bytes file = LongFile();
  for (auto _ : state) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    benchmark::DoNotOptimize(ImportMidiBytes(&document, file.data(), file.size(), "long.mid", nullptr));
    DisposeDocumentContents(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(file.size()));
}
BENCHMARK(BM_ImportMidi)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
