// The keyboard panel's costs: the render thread's push of one mark, and one
// idle step of the panel (drain, step and draw) while 32 notes sound.
#include <benchmark/benchmark.h>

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
