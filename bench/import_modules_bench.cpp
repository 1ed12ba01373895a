// Importing each real module of tests/import/fixtures/module_files, the
// whole road from bytes to a finished score. Goal: faster than libopenmpt
// loading the same file (bench/compare_openmpt.py --speed sets the two side
// by side on one core).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "engraving/engraving_init.h"
#include "engraving/music_font/music_font.h"
#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "import/modules/module_import.h"
#include "notation/notation_init.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

// Reads in blocks of 64 KiB until fread returns nothing. A file that can't be opened gives an
// empty vector, the same as an empty file.
std::vector<uint8_t> ReadAll(const std::filesystem::path& path) {
  std::vector<uint8_t> out;
  if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
    uint8_t block[65536];
    for (size_t n; (n = std::fread(block, 1, sizeof block, f)) > 0;) out.insert(out.end(), block, block + n);
    std::fclose(f);
  }
  return out;
}

// Each round imports into a fresh document, and setting it up and disposing of it are timed too.
// The contents are disposed of after a failed import as well.
void BM_ImportModule(benchmark::State& state, const std::vector<uint8_t>& bytes, bool s3m) {
  for (auto _ : state) {
    DocumentRecord document;
    InitDocumentRecord(&document);
    const bool ok = s3m ? ImportS3MBytes(&document, bytes.data(), bytes.size(), nullptr)
                        : ImportModBytes(&document, bytes.data(), bytes.size(), nullptr);
    if (!ok) state.SkipWithError("the module does not import");
    DisposeDocumentContents(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(bytes.size()));
}

}  // namespace

// Has its own main because the benchmarks depend on the files found in the folder: they are
// registered at run time, which must happen before the library runs them. The graphics, font and
// notation set-up comes first and is done once, outside all timing.
int main(int argc, char** argv) {
  InitGraphicsLayer();
  RegisterMusicFontFrom((std::string(CAVELO_APP_DIR) + "/Fonts").c_str());
  EnumerateSystemFonts();
  StartNotationLayers();
  const std::filesystem::path folder =
      std::filesystem::path(CAVELO_SOURCE_DIR) / "tests" / "import" / "fixtures" / "module_files";
  static std::vector<std::vector<uint8_t>> files;
  std::vector<std::filesystem::path> paths;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string ext = entry.path().extension().string();
    // The comparison is case-sensitive, so a name ending in .MOD is passed over, as are files of
    // other kinds.
    if (ext == ".mod" || ext == ".s3m") paths.push_back(entry.path());
  }
  // A directory iterator gives its entries in no fixed order; sorting lists the benchmarks the
  // same way on every run.
  std::sort(paths.begin(), paths.end());
  files.reserve(paths.size());
  for (const auto& path : paths) {
    files.push_back(ReadAll(path));
    // The extension also picks the importer: .s3m passes true and goes to ImportS3MBytes, while
    // .mod goes to ImportModBytes. The file name becomes part of the benchmark's name, so a filter
    // on the command line can select one module.
    benchmark::RegisterBenchmark(("BM_ImportModule/" + path.filename().string()).c_str(), BM_ImportModule,
                                 files.back(), path.extension() == ".s3m")
        ->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
