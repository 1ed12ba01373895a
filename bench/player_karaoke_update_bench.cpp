// The karaoke pane's cost per frame: one update step of the pane (the walk,
// the sliding bar, the countdown and the smooth scroll drawn into a 640 x
// 480 offscreen) and the lyric walk alone, over the karaoke fixture played
// through at 60 frames a second; the voice strip alone and its line's
// drawing.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "graphics/fonts/fonts.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "pictures/pictures_init.h"
#include "player/instance/document_loading.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/view/karaoke/karaoke_pane.h"
#include "player/view/karaoke/karaoke_staff.h"
#include "player/view/karaoke/karaoke_walker.h"
#include "player/view/karaoke/voice_strip.h"
#include "player/view/view_drawing.h"

namespace {

// CAVELO_KARAOKE_FILE, else the fixture seen from the repository's root
// (where bench/ runs), else beside this source.
std::string FixturePath() {
  if (const char* given = std::getenv("CAVELO_KARAOKE_FILE")) return given;
  const std::string fromRoot = "tests/player/fixtures/karaoke/twinkle.kar";
  if (std::filesystem::exists(fromRoot)) return std::filesystem::absolute(fromRoot).string();
  const std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../" + fromRoot;
}

struct Pane {
  GWorldPtr port = nullptr;
  bool ok = false;
  int32_t lastTick = 0;
  Pane() {
    InitGraphicsLayer();
    InitPicturesLayer();
    EnumerateSystemFonts();
    StartNotationLayers();
    InitPlayerInstance(nullptr);
    const Rect bounds{0, 0, 480, 640};
    SetPlayerViewBounds(&bounds);
    port = NewGWorld(640, 480, 32);
    SetGWorld(port);
    PlayerInstance& in = *GetStaticPlayerInstance();
    const std::string path = FixturePath();
    std::snprintf(in.sourcePath, sizeof in.sourcePath, "%s", path.c_str());
    std::snprintf(in.sourceName, sizeof in.sourceName, "%s", "twinkle.kar");
    ImportResult loaded;
    PlugInLoadDoc(&in, &loaded);
    in.keepDocument = 1;
    in.karaokePaneShown = 1;
    DrawPageArea(&in);
    ok = in.karaokeText != nullptr;
    lastTick = TimeToPlayPosition(&in, 22000);
  }
};

Pane& ThePane() {
  static Pane pane;
  return pane;
}

void BM_KaraokeUpdateStep(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ok) {
    state.SkipWithError("the karaoke fixture did not open");
    return;
  }
  PlayerInstance* in = GetStaticPlayerInstance();
  int32_t ms = 0;
  for (auto _ : state) {
    UpdateKaraokeText(in, TimeToPlayPosition(in, ms));
    ms = (ms + 17) % 22000;
  }
}
BENCHMARK(BM_KaraokeUpdateStep);

void BM_LyricWalk(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ok) {
    state.SkipWithError("the karaoke fixture did not open");
    return;
  }
  PlayerInstance* in = GetStaticPlayerInstance();
  StaffHandle staff = FindKaraokeStaff(in);
  int32_t tick = 0;
  const int32_t step = pane.lastTick / 1300 + 1;
  for (auto _ : state) {
    int32_t length = 0, ms = 0, wait = 0;
    benchmark::DoNotOptimize(KaraokeTimeToChar(staff, tick, &length, in->karaokeSyllableMap, &ms, &wait));
    tick = (tick + step) % pane.lastTick;
  }
}
BENCHMARK(BM_LyricWalk);

// The voice strip alone, played through: mostly a copy out of the cached
// line, now and then the line drawn again as the play position leaves it.
void BM_VoiceStripStep(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ok) {
    state.SkipWithError("the karaoke fixture did not open");
    return;
  }
  PlayerInstance* in = GetStaticPlayerInstance();
  int32_t ms = 0;
  const int32_t builds = StaffStripCacheBuilds();
  for (auto _ : state) {
    DrawVoiceStrip(in, true, TimeToPlayPosition(in, ms));
    ms = (ms + 17) % 22000;
  }
  state.counters["line drawings"] = StaffStripCacheBuilds() - builds;
}
BENCHMARK(BM_VoiceStripStep);

// The line drawn into its cache, as when the play position leaves it.
void BM_VoiceStripLineDrawing(benchmark::State& state) {
  Pane& pane = ThePane();
  if (!pane.ok) {
    state.SkipWithError("the karaoke fixture did not open");
    return;
  }
  PlayerInstance* in = GetStaticPlayerInstance();
  for (auto _ : state) {
    DisposeStaffStripCache();
    DrawVoiceStrip(in, true, 0);
  }
}
BENCHMARK(BM_VoiceStripLineDrawing);

}  // namespace

BENCHMARK_MAIN();
