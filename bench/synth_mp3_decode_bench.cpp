// Decoding MP3 files to memory with our Layer III decoder. The files come
// from CAVELO_MP3_BENCH_FILES (separated by ':'; bench/compare_mpg123.py makes
// them), else the decoder's largest test fixtures.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "synth/samples/mp3_decoder.h"

namespace {

// Loads each file whole before its timed loop, so disk reading is not measured. The list of files
// is known only at run time, so main registers one benchmark per file and then starts the library
// itself. Decoded blocks go to Sink, which keeps a running sum.
std::vector<uint8_t> ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Touches one early and one late sample, so the output is used at little cost. A block must hold
// at least 576 frames: in stereo the second index is 1150.
int32_t Sink(const int16_t* block, int32_t channels, void* user) {
  auto* sum = static_cast<int64_t*>(user);
  *sum += block[0] + block[575 * channels];
  return 0;
}

void DecodeFile(benchmark::State& state, const std::string& path) {
  const std::vector<uint8_t> bytes = ReadAll(path);
  int64_t sum = 0;
  for (auto _ : state) {
    // Built anew each iteration so that decoding starts again at the first byte.
    Mp3MemoryInput input{bytes.data(), bytes.size(), 0};
    if (RunMp3Decoder(ReadMp3FromMemory, &input, Sink, &sum, nullptr, nullptr) != 0) state.SkipWithError("decode failed");
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  // A variable that is set but empty still counts as set: no file is listed and the fixtures are
  // not used.
  if (const char* list = std::getenv("CAVELO_MP3_BENCH_FILES")) {
    std::stringstream in(list);
    for (std::string f; std::getline(in, f, ':');)
      if (!f.empty()) files.push_back(f);
  } else {
    const std::string dir = std::string(CAVELO_SOURCE_DIR) + "/tests/synth/fixtures/mp3_decoder/";
    files = {dir + "music-48k-320-stereo.mp3", dir + "sweep-44k-v0.mp3", dir + "flying-22k-64-joint.mp3"};
  }
  // The name is the part after the last slash. Without a slash, rfind's npos plus 1 wraps to 0 and
  // the whole path is kept.
  for (const std::string& f : files)
    benchmark::RegisterBenchmark(("decode/" + f.substr(f.rfind('/') + 1)).c_str(),
                                 [f](benchmark::State& state) { DecodeFile(state, f); })
        ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
