// PNG decoding and encoding of a 2000 x 2000 image: the program's codec
// against libpng (through the platform's PNG calls, which cairo makes with
// libpng's default filters and compression).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "pictures/gworld_image.h"
#include "pictures/png_codec.h"
#include "platform/platform_surface.h"

namespace {

constexpr int kSide = 2000;

// A smooth image with some noise, as scanned pages and photographs are.
GWorldPtr MakeImage(bool alpha) {
  // The generator starts from a fixed seed, so each run encodes and decodes the same pixels and
  // its figures can be compared with another's.
  InitGraphicsLayer();
  GWorldPtr world = NewOffscreenPort(kSide, kSide, 32, 1);
  world->GWorldAlphaFlag = alpha ? 1 : 0;
  uint32_t noise = 12345;
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      noise = noise * 1103515245u + 12345u;
      // Three bits of the top byte give noise from 0 to 7. It goes into red and blue but not
      // green: at x = 1000, y = 500 the colour is 127 + n, 63, 95 + n.
      const int n = static_cast<int>((noise >> 24) & 7);
      SetGWorldPixel(world, x, y, static_cast<uint8_t>(x * 255 / kSide + n), static_cast<uint8_t>(y * 255 / kSide),
                     static_cast<uint8_t>((x + y) * 127 / kSide + n), alpha ? static_cast<int16_t>(255 - (x % 256)) : -1);
    }
  return world;
}

// Built on the first call and kept until the program ends, so callers must not dispose of it. The
// benchmarks fetch it ahead of their loops, which keeps the building out of the timing.
GWorldPtr SharedImage() {
  static GWorldPtr world = MakeImage(false);
  return world;
}

// Both decoders read these same bytes, written by the program's own encoder. The handle is shared
// too and must not be disposed of by a benchmark.
Handle SharedFile() {
  static Handle file = WritePNG(SharedImage(), false, true, "", "", "", "");
  return file;
}

void BM_OurPngDecode(benchmark::State& state) {
  Handle file = SharedFile();
  for (auto _ : state) {
    GWorldPtr w = ReadPNG(file);
    benchmark::DoNotOptimize(w);
    DisposeGWorld(w);
  }
  // Items are pixels, 4,000,000 an iteration, so the reported rates are pixels per second.
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_OurPngDecode)->Unit(benchmark::kMillisecond);

void BM_LibpngDecode(benchmark::State& state) {
  Handle file = SharedFile();
  for (auto _ : state) {
    int32_t w = 0, h = 0;
    uint8_t* pixels = PlatformDecodePng(reinterpret_cast<const uint8_t*>(*file),
                                        static_cast<size_t>(GetHandleSize(file)), &w, &h);
    benchmark::DoNotOptimize(pixels);
    PlatformFreePixels(pixels);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LibpngDecode)->Unit(benchmark::kMillisecond);

void BM_OurPngEncode(benchmark::State& state) {
  GWorldPtr world = SharedImage();
  for (auto _ : state) {
    // The arguments match those in SharedFile, so this times the making of the very file the
    // decoders read.
    Handle file = WritePNG(world, false, true, "", "", "", "");
    benchmark::DoNotOptimize(file);
    DisposeHandle(file);
  }
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_OurPngEncode)->Unit(benchmark::kMillisecond);

// This encoder writes to a path, so its time includes the file output, whereas BM_OurPngEncode
// stays in memory. Each iteration writes to the same path, and the file is removed after the loop,
// outside the timing.
void BM_LibpngEncode(benchmark::State& state) {
  GWorldPtr world = SharedImage();
  const std::string path = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp") + "/cavelo-png-bench.png";
  for (auto _ : state) {
    const bool ok = PlatformWritePng(path.c_str(), world->PixelBase, kSide, kSide,
                                     static_cast<int32_t>(world->PortBits.rowBytes));
    benchmark::DoNotOptimize(ok);
  }
  std::remove(path.c_str());
  state.SetItemsProcessed(state.iterations() * kSide * kSide);
}
BENCHMARK(BM_LibpngEncode)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
