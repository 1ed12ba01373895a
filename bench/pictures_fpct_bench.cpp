// A page-sized text picture of 5,000 operations (lines, rectangles, paths
// and text runs, with colour and pen changes), recorded and replayed.
#include <benchmark/benchmark.h>

#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/graphics_host.h"
#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/float/float_drawing.h"
#include "pictures/fpct_writer.h"
#include "pictures/picture_player.h"
#include "pictures/picture_recorder.h"
#include "pictures/pictures_init.h"

namespace {

constexpr int kOperations = 5000;
// The fields run top, left, bottom, right, so this is 595 wide and 842 high, the size of the port
// made in Page, which takes its width first.
const Rect kPage{0, 0, 842, 595};

// Makes an offscreen port current for as long as the object lives. Both benchmarks declare it
// before they open a picture, so the port outlasts all recording and replaying.
struct Page {
  Page() {
    InitGraphicsLayer();
    InitPicturesLayer();
    GetPort(&saved);
    port = NewOffscreenPort(595, 842, 32, 1);
    SetPort(port);
  }
  ~Page() {
    // The earlier port is put back first, so that the current port is never one already disposed
    // of.
    SetPort(saved);
    DisposeGWorld(port);
  }
  GraphicsPort* port = nullptr;
  GraphicsPort* saved = nullptr;
};

// Five kinds of operation take turns, 1,000 of each. Lines and rectangles stay on the page: x is
// at most 559 and y at most 799, so the furthest reaches are 589 and 824.
void DrawOperations() {
  for (int i = 0; i < kOperations; ++i) {
    const float x = static_cast<float>((i * 37) % 560), y = static_cast<float>((i * 53) % 800);
    switch (i % 5) {
      case 0: {
        // Red wraps at 16 bits (i = 680 gives 65960, stored as 424), while blue only falls, to 600
        // at i = 4995.
        const RGBColor c{static_cast<uint16_t>(i * 97), 0, static_cast<uint16_t>(65535 - i * 13)};
        RGBForeColor(&c);
        MoveToF(x, y);
        LineToF(x + 30, y + 4);
        break;
      }
      case 1: {
        const FRect r{x, y, x + 20, y + 12};
        // i goes up by 5 between visits, so its parity alternates: 1 is painted, 6 framed, 11
        // painted.
        DrawRectVerbF(i % 2 ? kVerbPaintShape : kVerbFrame, &r);
        break;
      }
      case 2: {
        const FloatPathPoint p[4] = {{x, y, x, y, x, y}, {x + 10, y - 8, x + 4, y - 8, x + 14, y - 8},
                                     {x + 20, y, x + 20, y, x + 20, y}, {x, y, x, y, x, y}};
        DrawFloatPath(p, 4, kVerbPaintShape, 2, 0, 1, 1);
        break;
      }
      case 3:
        // Successive visits (i = 3, 8, 13) set sizes 1, 3 and 2.
        PenSizeF(1 + (i % 3), 1 + (i % 3));
        MoveToF(x, y);
        LineToF(x, y + 25);
        break;
      default:
        MoveToF(x, y);
        DrawTextRunF("Allegro", 0, 7, false);
        break;
    }
  }
}

void BM_RecordPagePicture(benchmark::State& state) {
  Page page;
  int64_t bytes = 0;
  for (auto _ : state) {
    PictureHandle picture = OpenPicture(&kPage);
    DrawOperations();
    ClosePicture();
    bytes = GetHandleSize(picture);
    KillPicture(picture);
  }
  state.counters["bytes"] = static_cast<double>(bytes);
  state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_RecordPagePicture)->Unit(benchmark::kMillisecond);

void BM_ReplayPagePicture(benchmark::State& state) {
  Page page;
  // Recorded once before the loop, so only the replay is timed; drawing into the picture's own
  // frame keeps it at its original size.
  PictureHandle picture = OpenPicture(&kPage);
  DrawOperations();
  ClosePicture();
  for (auto _ : state) DrawPicture(picture, &kPage);
  KillPicture(picture);
  state.SetItemsProcessed(state.iterations() * kOperations);
}
BENCHMARK(BM_ReplayPagePicture)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
