// Page layout and drawing of a 400-measure, 4-staff score on A4 at 300 dpi:
// laying out every page, drawing every page (notes included) into a
// page-sized port, and both in turn; then the same score with a staccato, a
// slur to the next note and a forte under every other note.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "engraving/engraving_init.h"
#include "engraving/music_font/music_font.h"
#include "engraving/drawing/page_drawing.h"
#include "engraving/layout/page_layout.h"
#include "engraving/layout/page_settings.h"
#include "engraving/layout/view_modes.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/drawing/shapes.h"
#include "notation/notation_init.h"
#include "notation/staff_vertical_layout.h"
#include "score/links/element_links.h"
#include "score/objects/staff_objects.h"
#include "score/staff_symbols.h"
#include "score/symbol_attributes.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/score_handles.h"
#include "score/score_resolution.h"
#include "score/structure/staff_groups.h"
#include "support/score_builder.h"
#include "text/text_init.h"
#include "text/text_style_prefs.h"

namespace {

constexpr int32_t kQuarter = 40320;
constexpr int32_t kMeasures = 400;
constexpr int16_t kDpi = 300;

bool Started() {
  static const bool started = [] {
    if (!InitGraphicsLayer()) return false;
    if (!RegisterMusicFontFrom((std::string(CAVELO_APP_DIR) + "/Fonts").c_str())) return false;
    StartNotationLayers();
    return true;
  }();
  return started;
}

struct BigScore {
  ScoreBuilder b;
  explicit BigScore(bool marked = false) {
    b.Measures(kMeasures).Signature(0, 4, 4);
    const int16_t clefs[4] = {1, 1, 2, 2};
    const int16_t pitches[4] = {76, 67, 55, 43};
    StaffHandle staves[4];
    for (int s = 0; s < 4; ++s) {
      staves[s] = b.AddStaff();
      ClefRecord clef{};
      KeyRecord key{};
      MakeKeySignature(0, 0, &key);
      MakeClef(clefs[s], &clef);
      StoreAttributeChange(staves[s], 0, &key, &clef, 0, 0, -1);
    }
    for (int32_t m = 0; m < kMeasures; ++m)
      for (int s = 0; s < 4; ++s)
        for (int32_t q = 0; q < 4; ++q) b.Note(staves[s], (m * 4 + q) * kQuarter, pitches[s] + (m + q) % 5, kQuarter);
    for (StaffHandle staff : staves) {
      (*staff)->staffSize = 20;
      InitStaffVerticalLayout(staff);
    }
    AddStaffGroup(b.score(), kGroupBraceBoth, 1, 2, 3, 0, nullptr, nullptr);
    b.Refresh();
    if (marked)
      for (StaffHandle staff : staves)
        for (int32_t i = 0; i + 1 < (*staff)->symbolCount; i += 2) {
          AddSymbolAttributeItem(staff, i, 60, 0, 0, 0x40);
          ConnectElements(staff, i, staff, i + 1, kLinkSlur);
          const int32_t at = AddDynamicsObject(staff);
          int32_t count = 0;
          if (DynamicsObject* objects = GetStaffObjects(staff, &count); objects && at >= 0 && at < count) {
            DynamicsObject& f = objects[at];
            f.objectType = 8;  // forte
            f.enabled = 1;
            f.startTick = f.endTick = GetSymbolTime(staff, i);
            f.startY = f.endY = 60;
            f.sizePercent = 100;
          }
        }
    InitDocumentPageSettings(b.document());
  }
  void LayOut() {
    PrintInfo info{};
    MakeA4PrintInfo(kDpi, &info);
    LayOutPages(b.document(), &b.document()->pageSettings[0], &info);
  }
};

// A fresh white page for the next drawing: the buffer filled directly, so
// the figure is the drawing's and not the clearing's.
void ClearPort(GraphicsPort* port) {
  for (int32_t y = 0; y < port->BufferHeight; ++y)
    std::fill_n(reinterpret_cast<uint32_t*>(port->BufferBase + static_cast<size_t>(y) * port->PortBits.rowBytes),
                port->BufferWidth, 0xFFFFFFFFu);
}

void BM_LayOutAllPages(benchmark::State& state) {
  if (!Started()) return state.SkipWithError("no graphics or music font");
  BigScore score;
  for (auto _ : state) {
    score.LayOut();
    benchmark::DoNotOptimize(GetScorePageCount(score.b.score()));
  }
  state.counters["pages"] = GetScorePageCount(score.b.score());
  state.counters["measures"] = kMeasures;
}
BENCHMARK(BM_LayOutAllPages)->Unit(benchmark::kMillisecond);

void BM_DrawAllPages(benchmark::State& state) {
  if (!Started()) return state.SkipWithError("no graphics or music font");
  BigScore score;
  score.LayOut();
  ScoreHandle s = score.b.score();
  (*s)->scoreViewMode = 2;
  (*s)->pageViewResolution = kDpi;
  RelayoutPageView(score.b.document(), false);
  const int32_t count = GetScorePageCount(s);
  const PageRecord* first = GetScorePage(s, 0);
  GraphicsPort* port = NewOffscreenPort(first->paperWindow.right - first->paperWindow.left,
                                        first->paperWindow.bottom - first->paperWindow.top, 32, 1);
  if (!port) return state.SkipWithError("no port");
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(port);
  for (auto _ : state)
    for (int32_t p = 0; p < count; ++p) {
      state.PauseTiming();
      ClearPort(port);
      ScrollPageViewToPage(score.b.document(), p);  // each page drawn where the port is, as the tool does
      state.ResumeTiming();
      benchmark::DoNotOptimize(DrawPage(score.b.document(), p + 1, p + 1, count));
    }
  SetGWorld(saved);
  DisposeGWorld(port);
  state.counters["pages"] = count;
}
BENCHMARK(BM_DrawAllPages)->Unit(benchmark::kMillisecond);

// The figure asked of the page renderer: laying out every page and then
// drawing every page, notes included, from a score whose pages are stale.
void BM_LayOutAndDrawAllPages(benchmark::State& state) {
  if (!Started()) return state.SkipWithError("no graphics or music font");
  BigScore score(state.range(0) != 0);
  score.LayOut();
  ScoreHandle s = score.b.score();
  (*s)->scoreViewMode = 2;
  (*s)->pageViewResolution = kDpi;
  RelayoutPageView(score.b.document(), false);
  const PageRecord* first = GetScorePage(s, 0);
  GraphicsPort* port = NewOffscreenPort(first->paperWindow.right - first->paperWindow.left,
                                        first->paperWindow.bottom - first->paperWindow.top, 32, 1);
  if (!port) return state.SkipWithError("no port");
  GraphicsPort* saved = nullptr;
  GetGWorld(&saved);
  SetGWorld(port);
  int32_t count = 0;
  for (auto _ : state) {
    score.LayOut();
    count = GetScorePageCount(s);
    for (int32_t p = 0; p < count; ++p) {
      state.PauseTiming();
      ClearPort(port);
      ScrollPageViewToPage(score.b.document(), p);  // each page drawn where the port is, as the tool does
      state.ResumeTiming();
      benchmark::DoNotOptimize(DrawPage(score.b.document(), p + 1, p + 1, count));
    }
  }
  SetGWorld(saved);
  DisposeGWorld(port);
  state.counters["pages"] = count;
}
// Argument 0 the plain score, 1 the marked one.
BENCHMARK(BM_LayOutAndDrawAllPages)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
