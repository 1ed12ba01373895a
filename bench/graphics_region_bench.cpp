// Region operations on regions of 1,000 rectangles: a 40 x 25 grid of 8 x 6
// cells 2 apart, against the same grid moved by (4, 3), so that every row of
// the result changes at many places.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>

#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/regions/region.h"

namespace {

// Builds the grid a row at a time: cells are joined into row, and the finished row into grid, so a
// single cell never has to be merged with the whole grid. The last cell starts at 390, 192, so the
// unmoved grid ends at 398 across and 198 down. The caller must dispose of the result.
RegionHandle Grid(int16_t dh, int16_t dv) {
  RegionHandle grid = NewRgn();
  RegionHandle row = NewRgn();
  RegionHandle cell = NewRgn();
  for (int16_t j = 0; j < 25; ++j) {
    SetEmptyRgn(row);
    for (int16_t i = 0; i < 40; ++i) {
      const int16_t left = static_cast<int16_t>(i * 10 + dh), top = static_cast<int16_t>(j * 8 + dv);
      SetRectRgn(cell, left, top, static_cast<int16_t>(left + 8), static_cast<int16_t>(top + 6));
      UnionRgn(row, cell, row);
    }
    UnionRgn(grid, row, grid);
  }
  DisposeRgn(row);
  DisposeRgn(cell);
  return grid;
}

// Owns both operands and the result region. The graphics layer is set up before the first region
// is made.
struct Grids {
  Grids() {
    InitGraphicsLayer();
    a = Grid(0, 0);
    b = Grid(4, 3);
    out = NewRgn();
  }
  ~Grids() {
    DisposeRgn(a);
    DisposeRgn(b);
    DisposeRgn(out);
  }
  RegionHandle a, b, out;
};

// The region's record begins with its own size in 16 bits; memcpy reads it without assuming how
// the data is aligned.
int64_t Bytes(RegionHandle r) {
  uint16_t size = 0;
  std::memcpy(&size, *r, 2);
  return size;
}

// The operation is a template argument, so the four benchmarks share this body. The same out
// region takes every result, and its size is read after the last round.
template <bool (*Op)(RegionHandle, RegionHandle, RegionHandle)>
void BM_SetOperation(benchmark::State& state) {
  Grids g;
  for (auto _ : state) {
    benchmark::DoNotOptimize(Op(g.a, g.b, g.out));
  }
  state.counters["input_bytes"] = static_cast<double>(Bytes(g.a));
  state.counters["result_bytes"] = static_cast<double>(Bytes(g.out));
  state.SetItemsProcessed(state.iterations() * 1000);  // rectangles of one input
}
BENCHMARK_TEMPLATE(BM_SetOperation, UnionRgn)->Name("BM_UnionRgn_1000_rects");
BENCHMARK_TEMPLATE(BM_SetOperation, SectRgn)->Name("BM_SectRgn_1000_rects");
BENCHMARK_TEMPLATE(BM_SetOperation, DiffRgn)->Name("BM_DiffRgn_1000_rects");
BENCHMARK_TEMPLATE(BM_SetOperation, XorRgn)->Name("BM_XorRgn_1000_rects");

void BM_BuildGridOf1000(benchmark::State& state) {
  InitGraphicsLayer();
  for (auto _ : state) {
    RegionHandle r = Grid(0, 0);
    benchmark::DoNotOptimize(r);
    DisposeRgn(r);
  }
}
BENCHMARK(BM_BuildGridOf1000);

void BM_PtInRgn_1000_rects(benchmark::State& state) {
  Grids g;
  int16_t h = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(PtInRgn(Point{static_cast<int16_t>(h % 200), static_cast<int16_t>(h % 400)}, g.a));
    // The step moves the point along so that it meets cells and gaps alike: 37 and 74 lie in
    // cells, while 111 falls between two rows, as 111 % 8 = 7 is past the cell height of 6.
    h = static_cast<int16_t>(h + 37);
  }
}
BENCHMARK(BM_PtInRgn_1000_rects);

void BM_PaintRgn_1000_rects(benchmark::State& state) {
  Grids g;
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  // Large enough for the whole 398 x 198 grid, so no cell is lost at the port's edge.
  GraphicsPort* world = NewOffscreenPort(410, 210, 32, 1);
  SetPort(world);
  for (auto _ : state) PaintRgn(g.a);
  SetPort(saved);
  DisposeGWorld(world);
}
BENCHMARK(BM_PaintRgn_1000_rects);

void BM_ClipWithAHoleFill(benchmark::State& state) {
  Grids g;
  GraphicsPort* saved = nullptr;
  GetPort(&saved);
  GraphicsPort* world = NewOffscreenPort(410, 210, 32, 1);
  SetPort(world);
  SetClip(g.a);  // fills walk the 1,000-cell clip band by band
  // Top, left, bottom, right: 400 wide and 200 high, which covers the whole grid, so the clip
  // alone decides what is painted.
  const Rect r{0, 0, 200, 400};
  RegionHandle whole = NewRgn();
  RectRgn(whole, &r);
  for (auto _ : state) PaintRgn(whole);
  DisposeRgn(whole);
  SetPort(saved);
  DisposeGWorld(world);
}
BENCHMARK(BM_ClipWithAHoleFill);

}  // namespace
BENCHMARK_MAIN();
