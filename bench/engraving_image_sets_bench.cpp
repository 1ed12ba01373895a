// Loading the image sets at start-up: "Common" and the two image-set folders
// of the staged application, each image decoded, made double resolution
// where its file says so, and flattened into the cache. Goal: under 20 ms.
#include <benchmark/benchmark.h>

#include <string>

#include "engraving/page_items/image_cache.h"
#include "graphics/graphics_init.h"
#include "pictures/pictures_init.h"

namespace {

void LoadTheImageSets(benchmark::State& state) {
  InitGraphicsLayer();
  InitPicturesLayer();
  const std::string icons = std::string(CAVELO_APP_DIR) + "/Icons/";
  const std::string common = icons + "Common", first = icons + "Standard/", second = icons + "Contrast/";
  for (auto _ : state) {
    // What LoadImageSets does once the icons folder is found.
    ImageCache cache = LoadCommonImages(common.c_str(), nullptr, true, false);
    cache = LoadCommonImages(first.c_str(), cache, true, false);
    cache = LoadCommonImages(second.c_str(), cache, false, true);
    benchmark::DoNotOptimize(cache);
    SetImageCache(cache);
    FreeImageCache();
  }
}
BENCHMARK(LoadTheImageSets)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
