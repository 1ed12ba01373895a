// The mixer panel's costs: the whole panel drawn (rows of strips, meters
// and buttons), one meter update of every visible row, and the render
// thread's history record of a chunk while the main thread reads the
// meters beside it (args 1: the panel open) or not (0).
#include <benchmark/benchmark.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "foundation/memory/memory.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "player/instance/mixer_strips.h"
#include "player/instance/playback_history.h"
#include "player/instance/player_instance.h"
#include "player/view/mixer/mixer_panel.h"
#include "score/document_record.h"

namespace {

struct Panel {
  explicit Panel(int32_t strips) {
    InitGraphicsLayer();
    GetGWorld(&saved);
    port = NewGWorld(1024, 768, 32);
    SetGWorld(port);
    in = PlayerInstance{};
    InitPlayerInstanceRecord(&in, nullptr);
    view.viewRight = 1024;
    view.viewBottom = 768;
    in.hostView = &view;
    InitDocumentRecord(&document);
    in.document = &document;
    in.documentReady = 1;
    in.mixerShown = 1;
    in.showAllStaves = 1;
    in.mixerStrips = NewHandleClearTagged(strips * static_cast<int32_t>(sizeof(MixerStrip)), MakeTag("mixe"));
    auto* s = reinterpret_cast<MixerStrip*>(*in.mixerStrips);
    for (int32_t i = 0; i < strips; ++i) {
      s[i].shown = s[i].visible = 1;
      s[i].stripNumber = s[i].staffNumber = static_cast<int16_t>(i);
      std::snprintf(s[i].name, sizeof s[i].name, "Staff %d", static_cast<int>(i + 1));
      s[i].volume = s[i].savedVolume = 100;
      s[i].pan = s[i].savedPan = 64;
    }
    LayOutMixer(&in);
  }
  ~Panel() {
    in.document = nullptr;
    ReleaseMixerStrips(&in);
    SetGWorld(saved);
    DisposeGWorld(port);
  }
  GraphicsPort* saved = nullptr;
  GWorldPtr port = nullptr;
  PlayerInstance in{};
  HostViewRecord view{};
  DocumentRecord document{};
};

// args: strips
void BM_DrawMixerPanel(benchmark::State& state) {
  Panel p(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) DrawMixerPanel(&p.in);
  state.counters["rows"] = GetMixerPanelState().visibleRows;
}
BENCHMARK(BM_DrawMixerPanel)->Arg(2)->Arg(16);

// args: strips; every visible row's two meters read and drawn.
void BM_MeterUpdate(benchmark::State& state) {
  Panel p(static_cast<int32_t>(state.range(0)));
  for (auto _ : state) DrawMixerMeters(&p.in);
  state.counters["rows"] = GetMixerPanelState().visibleRows;
}
BENCHMARK(BM_MeterUpdate)->Arg(2)->Arg(16);

// The render side's record of one chunk, with the main thread reading a
// staff's meters 60 times a second beside it (1) or not (0).
void BM_ChunkHistory(benchmark::State& state) {
  const bool open = state.range(0) != 0;
  ResetPlaybackHistory();
  std::atomic<bool> done{false};
  std::thread reader([&] {
    while (!done.load(std::memory_order_relaxed)) {
      std::this_thread::sleep_for(std::chrono::microseconds(16667));
      if (!open) continue;
      int32_t a, b, c, d;
      for (int32_t staff = 0; staff < 16; ++staff) GetDelayedPlaybackState(staff, &a, &b, &c, &d);
      benchmark::DoNotOptimize(a);
    }
  });
  uint32_t tick = 1;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    RecordPlaybackHistory(tick++);
    const auto end = std::chrono::steady_clock::now();
    state.SetIterationTime(std::chrono::duration<double>(end - start).count());
  }
  done = true;
  reader.join();
}
BENCHMARK(BM_ChunkHistory)->Arg(0)->Arg(1)->UseManualTime()->Iterations(20000);

}  // namespace

BENCHMARK_MAIN();
