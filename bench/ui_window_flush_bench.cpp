// The copy of changed pixels to the native windows after every native event:
// marking a burst of small drawings (the five-slot merge) and flushing a
// document window of 800 x 600 with two small dirty rectangles against the
// whole window. Headless: SDL's dummy driver, so the figures are the layer's
// work and the blit into the window surface, without a display server.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "ui/windows/screens.h"
#include "ui/windows/window_manager.h"

namespace {

WindowRecord* Window() {
  static WindowRecord* window = [] {
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    InitGraphicsLayer();
    RebuildScreenList();
    InitWindowManager();
    const Rect bounds{40, 40, 640, 840};
    return NewCWindow(nullptr, &bounds, nullptr, true, 0, kFrontmost, false, 0);
  }();
  return window;
}

// 64 small marks scattered over the window, as a score redraw makes them.
void BM_MarkScatteredRects(benchmark::State& state) {
  WindowRecord* w = Window();
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      const int16_t x = static_cast<int16_t>((i * 97) % 780), y = static_cast<int16_t>((i * 61) % 580);
      AddWindowDirtyRect(w, x, y, static_cast<int16_t>(x + 12), static_cast<int16_t>(y + 9));
    }
    w->port.DirtyRect = Rect{0, 0, 0, 0};
    for (Rect& r : w->port.DirtyRects) r = Rect{0, 0, 0, 0};
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_MarkScatteredRects);

void BM_FlushTwoSmallRects(benchmark::State& state) {
  WindowRecord* w = Window();
  for (auto _ : state) {
    AddWindowDirtyRect(w, 10, 10, 49, 29);
    AddWindowDirtyRect(w, 600, 400, 639, 419);
    FlushWindowContents();
  }
}
BENCHMARK(BM_FlushTwoSmallRects);

void BM_FlushWholeWindow(benchmark::State& state) {
  WindowRecord* w = Window();
  for (auto _ : state) {
    AddWindowDirtyRect(w, 0, 0, 799, 599);
    FlushWindowContents();
  }
}
BENCHMARK(BM_FlushWholeWindow);

// Drawing into one window while 40 others are open: each drawing call marks
// its area, which must not cost a walk over the windows.
void BM_DrawAmongManyWindows(benchmark::State& state) {
  WindowRecord* w = Window();
  static const bool others = [] {
    for (int i = 0; i < 40; ++i) {
      const Rect bounds{static_cast<int16_t>(50 + i), static_cast<int16_t>(900 + i), static_cast<int16_t>(150 + i),
                        static_cast<int16_t>(1000 + i)};
      NewCWindow(nullptr, &bounds, nullptr, false, 0, nullptr, false, 0);
    }
    return true;
  }();
  (void)others;
  SetPortWindowPort(w);
  for (auto _ : state) {
    for (int i = 0; i < 64; ++i) {
      const int16_t x = static_cast<int16_t>((i * 97) % 780), y = static_cast<int16_t>((i * 61) % 580);
      AddPortDirtyRect(x, y, static_cast<int16_t>(x + 12), static_cast<int16_t>(y + 9));
    }
    w->port.DirtyRect = Rect{0, 0, 0, 0};
    for (Rect& r : w->port.DirtyRects) r = Rect{0, 0, 0, 0};
  }
  state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_DrawAmongManyWindows);

}  // namespace

BENCHMARK_MAIN();
