// Opening the sound base and loading every instrument of it: cold (no
// folder cache, so every base file is scanned) and with the folder cache.
// The base is converted once from CAVELO_SOUNDFONT (default Debian's
// TimGM6mb) into a temporary folder.
#include <benchmark/benchmark.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/instruments/instrument_table.h"
#include "sf2_reader.h"
#include "sound_base_builder.h"
#include "synth/sounds/base_instrument_sounds.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/sounds/sound_base.h"
#include "tool_io.h"

namespace {

// Converts a SoundFont into a sound base under a temporary root and times detecting it, optionally
// with loading every program. Both benchmarks call PrepareBase first, and the conversion is shared
// between them through this path. The detected base is process-wide state, which
// LoadEveryInstrument reads, so detection must come before loading.
std::string gRoot;

// A filled gRoot marks the work as done. It is set only after the conversion succeeds, so a
// missing or unreadable SoundFont leaves it empty and the next call tries again.
bool PrepareBase() {
  if (!gRoot.empty()) return true;
  const char* env = std::getenv("CAVELO_SOUNDFONT");
  const std::string sf2 = env ? env : "/usr/share/sounds/sf2/TimGM6mb.sf2";
  std::string bytes, error, log;
  if (!ReadFileBytes(sf2, bytes)) return false;
  SoundFont font;
  if (!ReadSoundFont(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), font, error)) return false;
  std::vector<BaseFileBytes> files;
  if (!WriteSoundBase(ContentFromSoundFont(font, log), files, error)) return false;
  char pattern[] = "/tmp/cavelo-bench-XXXXXX";
  // mkdtemp writes the final name into the array, so the path is taken from it only afterwards.
  if (!mkdtemp(pattern)) return false;
  gRoot = pattern;
  // gRoot was constructed before this registration, so the handler runs before its destructor and
  // can still use the path.
  std::atexit([] { std::filesystem::remove_all(gRoot); });
  // Order matters: mkdir creates one level only, so "/user" must come before the folder inside it.
  for (const char* sub : {"/app", "/user", "/cache", "/user/Velk.sdb"}) mkdir((gRoot + sub).c_str(), 0755);
  for (const BaseFileBytes& f : files) WriteFileBytes(gRoot + "/user/Velk.sdb/" + f.name, f.bytes);
  SetSoundBaseFolders(gRoot + "/app", gRoot + "/user", gRoot + "/cache");
  return true;
}

// Every program of the base, made playable as the device does.
int64_t LoadEveryInstrument() {
  // Programs are gathered first, so no loading happens during the walk over the shared map.
  // Entries with a negative file index are left out.
  std::vector<int16_t> programs;
  for (const SoundBaseProgramMapEntry& e : GetSoundBaseState().ProgramMap)
    if (e.fileIndex >= 0) programs.push_back(e.program);
  int64_t frames = 0;
  for (int16_t program : programs) {
    InstrumentRecord record{};
    record.programCode = program;
    LoadInstrumentSounds(&record);
    if (InstrumentSounds* s = GetInstrumentSounds(&record, false)) {
      for (int i = 0; i < kSampleSlotCount; ++i) {
        if (!s->SourceSamples[i]) continue;
        // Converts to 16 bits at the sample's own rate into a separate block, which is counted and
        // disposed at once.
        Handle plain = CvtBuffDugit(s->SourceSamples[i], 16, SampleBlockHeaderOf(s->SourceSamples[i])->sampleRate, 0);
        if (plain) frames += SampleBlockHeaderOf(plain)->frameCount;
        DisposeHandle(plain);
      }
    }
    // Freed before the next program, so the samples of only one instrument are held here at a
    // time.
    FreeInstrumentSampleSlots(&record);
  }
  // Closed once after the last program, so each pass ends with the sample files closed.
  CloseBaseSampleFiles();
  return frames;
}

void BM_OpenBaseCold(benchmark::State& state) {
  if (!PrepareBase()) return state.SkipWithError("no SoundFont to convert");
  const std::string cache = gRoot + "/cache/Velk-FileCache.dat";
  for (auto _ : state) {
    // Removed in every iteration; otherwise only the first detection would be sure to run without
    // the cache. The removal is part of the measured time.
    std::remove(cache.c_str());
    benchmark::DoNotOptimize(DetectSoundBase());
    if (state.range(0)) state.counters["frames"] = static_cast<double>(LoadEveryInstrument());
  }
  state.counters["programs"] = GetProgramMapCount();
}
BENCHMARK(BM_OpenBaseCold)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_OpenBaseCached(benchmark::State& state) {
  if (!PrepareBase()) return state.SkipWithError("no SoundFont to convert");
  // An untimed detection first, so that the timed ones can find a folder cache even if this
  // benchmark runs alone.
  DetectSoundBase();
  for (auto _ : state) {
    benchmark::DoNotOptimize(DetectSoundBase());
    if (state.range(0)) state.counters["frames"] = static_cast<double>(LoadEveryInstrument());
  }
  state.counters["programs"] = GetProgramMapCount();
  // Checked after the loop: if the last detection did not take its file list from the cache, the
  // result is reported as an error rather than as a cached time.
  if (!GetSoundBaseState().fileListFromCache) state.SkipWithError("the folder cache was not used");
}
BENCHMARK(BM_OpenBaseCached)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
