// Filling and copying rectangles in offscreen worlds through the pixel procedures.
#include <benchmark/benchmark.h>

#include "graphics/colors/colors.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/pixel_procs.h"

namespace {

// Makes an offscreen port current for the length of a benchmark. The port in use before is noted
// first, and the destructor makes it current again before disposing of this one, so the current
// port is never a disposed one.
struct World {
  World(int32_t depth, uint16_t scale) {
    InitGraphicsLayer();
    GetPort(&saved);
    port = NewOffscreenPort(800, 600, depth, scale);
    SetPort(port);
    ForeColor(205);
  }
  ~World() {
    SetPort(saved);
    DisposeGWorld(port);
  }
  GraphicsPort* port = nullptr;
  GraphicsPort* saved = nullptr;
};

// args: depth, scale, pattern (0 solid, 1 gray), mode
void BM_FillRect(benchmark::State& state) {
  World w(static_cast<int32_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
  w.port->PnPat = state.range(2) ? QDGlobals().gray : QDGlobals().black;
  w.port->PnMode = static_cast<uint16_t>(state.range(3));
  int64_t pixels = 0;
  for (auto _ : state) {
    // Both edges belong to the rectangle: 409 - 10 + 1 = 400 across and 309 - 10 + 1 = 300 down.
    // The pixel count grows with the square of the scale, so scale 2 fills 480,000 pixels a round.
    FillPixelRect(10, 10, 409, 309);  // 400 x 300 units
    pixels += int64_t{400} * 300 * state.range(1) * state.range(1);
  }
  state.SetItemsProcessed(pixels);
}
BENCHMARK(BM_FillRect)
    ->ArgNames({"depth", "scale", "gray", "mode"})
    ->Args({32, 1, 0, 8})
    ->Args({32, 2, 0, 8})
    ->Args({32, 1, 1, 8})
    ->Args({32, 1, 0, 10})
    ->Args({32, 1, 0, 32})
    ->Args({8, 1, 0, 8})
    ->Args({8, 1, 1, 8})
    ->Args({1, 2, 1, 9});

void BM_SmallFillRects(benchmark::State& state) {
  World w(32, 1);
  int64_t n = 0;
  for (auto _ : state) {
    // Squares of 8 x 8 units down a diagonal, the last ending at 106, well inside the 800 x 600
    // port. With so few pixels in each, the cost of a call weighs more than the filling.
    for (int16_t i = 0; i < 100; ++i) FillPixelRect(i, i, static_cast<int16_t>(i + 7), static_cast<int16_t>(i + 7));
    n += 100;
  }
  state.SetItemsProcessed(n);
}
BENCHMARK(BM_SmallFillRects);

void BM_CopyRows(benchmark::State& state) {
  World w(static_cast<int32_t>(state.range(0)), static_cast<uint16_t>(state.range(1)));
  int64_t rows = 0;
  for (auto _ : state) {
    for (int16_t v = 0; v < 300; ++v) CopyPixelRow(0, static_cast<int16_t>(v + 1), 399, 5, v);
    // Counted by call, whatever the depth or scale, so a row at scale 2 is one item as well.
    rows += 300;
  }
  state.SetItemsProcessed(rows);
}
BENCHMARK(BM_CopyRows)->ArgNames({"depth", "scale"})->Args({32, 1})->Args({32, 2})->Args({8, 1});

}  // namespace

BENCHMARK_MAIN();
