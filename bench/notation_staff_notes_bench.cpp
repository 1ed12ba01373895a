// Drawing the notes of a 400-measure score of four staves: the staff drawing
// pass (two walks, the draw queue, stems, flags and beams) over every staff,
// into an offscreen port at 72 dpi. Page layout is not part of it. The music
// font comes from CAVELO_FONTS (default: the build tree's staged "Fonts/").
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engraving/music_font/music_font.h"
#include "graphics/graphics_init.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notes/draw_queue.h"
#include "notation/notation_init.h"
#include "notation/notes/note_drawing.h"
#include "notation/notes/stem_directions.h"
#include "foundation/memory/memory.h"
#include "pictures/fpct_writer.h"
#include "pictures/pictures_init.h"
#include "score/time/key_signatures.h"
#include "score/time/measure_attributes.h"
#include "score/score_resolution.h"
#include "support/score_builder.h"

namespace {

constexpr int32_t kMeasures = 400;
constexpr int32_t kStaves = 4;

struct BigScore {
  ScoreBuilder builder;
  std::vector<StaffHandle> staves;
  GraphicsPort* port = nullptr;
  bool ready = false;

  BigScore() {
    if (!InitGraphicsLayer()) return;
    const char* fonts = std::getenv("CAVELO_FONTS");
    if (!RegisterMusicFontFrom(fonts ? fonts : "app/Cavelo Player/Fonts")) return;
    InitNotationLayer();
    SetResolution(72);
    builder.Measures(kMeasures).Signature(0, 4, 4);
    for (int32_t s = 0; s < kStaves; ++s) {
      StaffHandle staff = builder.AddStaff();
      KeyRecord key{};
      ClefRecord clef{};
      MakeKeySignature(s % 3, 0, &key);
      MakeClef(1, &clef);
      StoreAttributeChange(staff, 0, &key, &clef, 0, 0, -1);
      staves.push_back(staff);
    }
    // Each measure: eighths in pairs, a chord of three, a sixteenth run, a half.
    for (int32_t m = 0; m < kMeasures; ++m) {
      const int32_t t0 = m * 161280;
      for (int32_t s = 0; s < kStaves; ++s) {
        StaffHandle staff = staves[static_cast<size_t>(s)];
        const int32_t p = 60 + (m * 5 + s * 3) % 19;
        builder.Note(staff, t0, p, 20160).Note(staff, t0 + 20160, p + 2, 20160);
        builder.Chord(staff, t0 + 40320, {p, p + 4, p + 7}, 20160);
        for (int32_t k = 0; k < 2; ++k) builder.Note(staff, t0 + 60480 + k * 10080, p + 1 + k, 10080);
        builder.Note(staff, t0 + 80640, p - 3, 80640);
      }
    }
    builder.Refresh();
    for (StaffHandle staff : staves) {
      (*staff)->staffSize = 36;
      (*staff)->kindHandlers.UpdateMetrics(staff);
      AutoBeamRange(staff, 0, (*staff)->symbolCount, true, true, true);
    }
    port = NewOffscreenPort(2000, 400, 32, 1);
    ready = port != nullptr;
  }
};

BigScore& Score() {
  static BigScore big;
  return big;
}

void BM_DrawNotesOfAllStaves(benchmark::State& state) {
  BigScore& big = Score();
  if (!big.ready) {
    state.SkipWithError("no music font or port");
    return;
  }
  SetGWorld(big.port);
  SetResolution(72);
  int64_t symbols = 0;
  for (auto _ : state) {
    for (StaffHandle staff : big.staves) {
      (*staff)->frame = Rect{100, 0, 300, 2000};
      benchmark::DoNotOptimize(DrawStaffNotes(staff, 20, 0, (*staff)->symbolCount, 0, true));
      symbols += (*staff)->symbolCount;
    }
  }
  state.SetItemsProcessed(symbols);
}
BENCHMARK(BM_DrawNotesOfAllStaves)->Unit(benchmark::kMillisecond);

// The same drawing recorded as a text picture, the form page pictures are kept in.
void BM_RecordNotesOfAllStaves(benchmark::State& state) {
  BigScore& big = Score();
  if (!big.ready) {
    state.SkipWithError("no music font or port");
    return;
  }
  InitPicturesLayer();
  SetGWorld(big.port);
  SetResolution(72);
  int64_t symbols = 0;
  for (auto _ : state) {
    const FRect frame{0, 0, 2000, 400};
    Handle picture = OpenFPCT(&frame);
    for (StaffHandle staff : big.staves) {
      (*staff)->frame = Rect{100, 0, 300, 2000};
      benchmark::DoNotOptimize(DrawStaffNotes(staff, 20, 0, (*staff)->symbolCount, 0, true));
      symbols += (*staff)->symbolCount;
    }
    SetGWorld(big.port);
    CloseFPCT();
    if (picture) DisposeHandle(picture);
  }
  state.SetItemsProcessed(symbols);
}
BENCHMARK(BM_RecordNotesOfAllStaves)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
