// Bitmap transfer of a 1000 x 1000 32-bit image at scales 1, 1/3 and 3, with
// and without a mask; the blit cache's hit against a miss; and antialiased
// curves drawn through the float layer.
#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

#include "graphics/pixels/bitmap_transfer.h"
#include "graphics/pixels/blit_cache.h"
#include "graphics/colors/colors.h"
#include "graphics/flattened_records.h"
#include "graphics/float/float_drawing.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"

namespace {

constexpr int16_t kSide = 1000;

// A 32-bit pixel map over its own pixels. pm holds the bare address of px's storage, so px must
// not be resized, and a copied Image would still point at the first one's pixels. The mask is a
// checkerboard of 50-pixel squares, dark grey at (0, 0) and white at (50, 0); the picture is made
// of gradients that repeat every 256 pixels.
struct Image {
  explicit Image(bool maskPattern) : px(static_cast<size_t>(kSide) * kSide) {
    for (int32_t y = 0; y < kSide; ++y)
      for (int32_t x = 0; x < kSide; ++x)
        px[static_cast<size_t>(y) * kSide + x] =
            maskPattern ? (((x / 50 + y / 50) & 1) ? 0xFFFFFFFFu : 0xFF404040u)
                        : 0xFF000000u | static_cast<uint32_t>((x & 0xFF) << 16 | (y & 0xFF) << 8 | ((x + y) & 0xFF));
    pm.bitmap.baseAddress = reinterpret_cast<uintptr_t>(px.data());
    pm.bitmap.rowBytes = kSide * 4;
    pm.bitmap.flags = 1;
    pm.bitmap.pixelScale = 1;
    pm.bitmap.bounds = Rect{0, 0, kSide, kSide};
    pm.pixelSize = 32;
  }
  // The header is a view of pm, good only while the Image lives.
  const PortBitMapHeader* Bits() const { return reinterpret_cast<const PortBitMapHeader*>(&pm); }
  std::vector<uint32_t> px;
  PixelMapRecord pm{};
};

// A square 32-bit offscreen port, current until the destructor brings back the earlier one and
// disposes of it.
struct Target {
  explicit Target(int16_t side) {
    InitGraphicsLayer();
    GetPort(&saved);
    port = NewOffscreenPort(side, side, 32, 1);
    SetPort(port);
  }
  ~Target() {
    SetPort(saved);
    DisposeGWorld(port);
  }
  GraphicsPort* port = nullptr;
  GraphicsPort* saved = nullptr;
};

// args: target side (1000, 333, 3000), mask (0, 1), cache (0: cleared before each copy, a miss; 1: kept, a hit)
void BM_CopyBits(benchmark::State& state) {
  const auto side = static_cast<int16_t>(state.range(0));
  const bool masked = state.range(1) != 0, cached = state.range(2) != 0;
  Image source(false), mask(true);
  Target target(side);
  const Rect src{0, 0, kSide, kSide}, dst{0, 0, side, side};
  auto copy = [&] {
    if (masked)
      CopyDeepMask(source.Bits(), mask.Bits(), GetPortBitMapForCopyBits(target.port), &src, &src, &dst, 0, nullptr);
    else
      CopyBits(source.Bits(), GetPortBitMapForCopyBits(target.port), &src, &dst, 0, nullptr);
  };
  // The cache outlives a single benchmark, so entries left by an earlier run are dropped before
  // the first copy.
  ClearProcessBlitCache();
  if (cached) copy();  // the entry every measured copy then hits
  for (auto _ : state) {
    // This clearing is inside the timed loop, so the miss figures include its cost.
    if (!cached) ClearProcessBlitCache();
    copy();
    // Makes the compiler treat the pixels written as read, so the copy counts as work done.
    benchmark::ClobberMemory();
  }
  // Items are target pixels, not source ones: side 333 counts 110,889 a copy, though the source
  // has a million.
  state.SetItemsProcessed(state.iterations() * int64_t{side} * side);
}
BENCHMARK(BM_CopyBits)
    ->ArgNames({"side", "mask", "cached"})
    ->Args({1000, 0, 0})
    ->Args({1000, 1, 0})
    ->Args({333, 0, 0})
    ->Args({333, 0, 1})
    ->Args({333, 1, 0})
    ->Args({333, 1, 1})
    ->Args({3000, 0, 0})
    ->Args({3000, 0, 1})
    ->Args({3000, 1, 0})
    ->Args({3000, 1, 1})
    ->Unit(benchmark::kMillisecond);

// 10,000 antialiased cubic curves, stroked.
void BM_AntialiasedCurves(benchmark::State& state) {
  Target target(800);
  PenSizeF(1.5f, 1.5f);
  for (auto _ : state) {
    for (int i = 0; i < 10000; ++i) {
      // Starting points form a 100 x 100 grid 8 apart, from 0 to 792, so curves near the edges
      // reach outside the 800 x 800 port. Each is a single S-shaped segment from (x, y) to (x +
      // 30, y + 5), bent up by its first control point and down by its second.
      const float x = static_cast<float>(i % 100) * 8, y = static_cast<float>(i / 100) * 8;
      const CurvePoint curve[2] = {{x, y, x, y, x + 10, y - 20}, {x + 30, y + 5, x + 20, y + 25, x + 30, y + 5}};
      DrawFloatPath(curve, 2, kVerbFrame, 0, 2, 0, 1);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_AntialiasedCurves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
