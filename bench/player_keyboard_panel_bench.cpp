// The keyboard panel's costs: the render thread's push of one mark, a
// chunk's marks with the panel open (the main thread draining beside it) and
// closed (the queue cleared once a frame), and one idle step of the panel
// (drain, step and draw) while 32 notes sound.
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "player/instance/player_instance.h"
#include "player/view/keyboard_panel.h"

namespace {

void BM_QueueNoteOn(benchmark::State& state) {
  for (auto _ : state) {
    QueueKeyboardNoteOn(0, 60, 100, -1, 0, 0);
    KeyboardMark m;
    KeyboardMarks().Pop(&m);
    benchmark::DoNotOptimize(m);
  }
}
BENCHMARK(BM_QueueNoteOn);

// A dense chunk, as the render thread pushes it once every 5 ms: 32 notes
// end and 32 start. The main thread, once a 60 Hz frame, drains the queue
// (args 1: the panel open) or clears it (0: closed). The time is the
// render side's, the pushes only.
void BM_ChunkMarks(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  std::atomic<bool> done{false};
  std::thread consumer([&] {
    KeyboardMark m;
    while (!done.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
      if (open) {
        while (KeyboardMarks().Pop(&m)) benchmark::DoNotOptimize(m);
      } else {
        KeyboardMarks().Clear();
      }
    }
  });
  const uint32_t droppedBefore = KeyboardMarks().Dropped();
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    for (int32_t i = 0; i < 32; ++i) QueueKeyboardNoteOff(i % 8, 40 + i, false);
    for (int32_t i = 0; i < 32; ++i) QueueKeyboardNoteOn(i % 8, 40 + i, 100, -1, 0, 0);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
    std::this_thread::sleep_until(start + std::chrono::milliseconds(5));
  }
  done = true;
  consumer.join();
  KeyboardMarks().Clear();
  state.counters["dropped"] = static_cast<double>(KeyboardMarks().Dropped() - droppedBefore);
}
BENCHMARK(BM_ChunkMarks)->Arg(0)->Arg(1)->UseManualTime()->Iterations(400);

// args: notes sounding
void BM_PanelStep(benchmark::State& state) {
  InitGraphicsLayer();
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  GWorldPtr port = NewGWorld(1024, 480, 32);
  SetGWorld(port);
  static PlayerInstance in;
  in = PlayerInstance{};
  InitPlayerInstanceRecord(&in, nullptr);
  HostViewRecord view{};
  view.viewRight = 1024;
  view.viewBottom = 480;
  in.hostView = &view;
  in.keyboardShown = 1;
  in.keyboardPanel.firstOctave = 2;
  in.keyboardPanel.octaveCount = 7;
  InitKeyboardPanel(&in.keyboardPanel);
  DrawKeyboardPanel(&in);
  const int32_t notes = static_cast<int32_t>(state.range(0));
  for (int32_t i = 0; i < notes; ++i) QueueKeyboardNoteOn(0, 30 + i * 2, 100, i % 5, 0, 0);
  uint32_t tick = 1;
  for (auto _ : state) StepKeyboardPanelAt(&in, 1000, tick++);
  state.SetItemsProcessed(state.iterations());
  SetGWorld(saved);
  DisposeGWorld(port);
}
BENCHMARK(BM_PanelStep)->Arg(32);

}  // namespace

BENCHMARK_MAIN();
