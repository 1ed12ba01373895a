// Looking a folder up in the working-directory table: one hash and a compare
// with the few paths of one bucket, however many folders are registered.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "foundation/files/folder_table.h"

namespace {

void BM_RegisterKnownFolder(benchmark::State& state) {
  ResetFolderTableForTesting("/");
  std::vector<std::string> paths;
  for (int64_t i = 0; i < state.range(0); ++i)
    paths.push_back("/home/user/Music/Album " + std::to_string(i) + "/");
  for (const std::string& p : paths) RegisterFolderPath(p);
  size_t i = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(RegisterFolderPath(paths[i]));
    i = (i + 7) % paths.size();
  }
}
BENCHMARK(BM_RegisterKnownFolder)->Arg(16)->Arg(1024)->Arg(16384);

}  // namespace

BENCHMARK_MAIN();
