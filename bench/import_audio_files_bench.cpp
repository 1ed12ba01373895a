// Audio files read into temporary sample files by the audio-file probe (the
// WAV and AIFF copies, the Ogg Vorbis loop). The files come from
// CAVELO_AUDIO_BENCH_FILES (separated by ':'; bench/compare_audio_import.py
// makes them), else the import's largest test fixtures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "import/audio/audio_file_import.h"

namespace {

void ImportFile(benchmark::State& state, const std::string& path) {
  int64_t bytes = 0;
  for (auto _ : state) {
    uint32_t rate = 0;
    uint8_t stereo = 0, flag = 0;
    uint16_t bits = 0;
    const int16_t slot = ProbeAudioFile(path.c_str(), &rate, &stereo, &bits, &flag);
    if (slot <= 0) {
      state.SkipWithError("import failed");
      break;
    }
    bytes += GetTempFileSize(slot);
    TempDispose(slot);
  }
  state.SetBytesProcessed(bytes);
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  if (const char* list = std::getenv("CAVELO_AUDIO_BENCH_FILES")) {
    std::stringstream in(list);
    for (std::string f; std::getline(in, f, ':');)
      if (!f.empty()) files.push_back(f);
  } else {
    const std::string dir = std::string(CAVELO_SOURCE_DIR) + "/tests/import/fixtures/audio_files/";
    files = {dir + "pcm24-stereo-96k.wav", dir + "aiff16-6ch-22k.aiff", dir + "powermanga-music-menu.ogg"};
  }
  for (const std::string& f : files)
    benchmark::RegisterBenchmark(("import/" + f.substr(f.rfind('/') + 1)).c_str(),
                                 [f](benchmark::State& state) { ImportFile(state, f); })
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  DisposeAllTempFiles();
  return 0;
}
