// Text editing's layout and editing work on a record of 8,000 characters of
// prose wrapped at 300 units: TECalText from scratch, one typed key in the
// middle (the re-layout from one line earlier), an offset found from a point
// and back. Characters are measured with a fixed 7 units each, so the
// figures are the layout's own work without the font engine; the last
// benchmark measures with the port's text calls instead. Headless: an
// offscreen port, no display.
#include <benchmark/benchmark.h>

#include <string>

#include "graphics/graphics_init.h"
#include "graphics/graphics_port.h"
#include "graphics/pixels/offscreen.h"
#include "ui/text_editing/te_editing.h"
#include "ui/text_editing/te_record.h"

namespace {

float FixedWidth(TEHandle, int32_t, const char* text, int32_t start, int32_t length) {
  int32_t chars = 0;
  for (int32_t i = start; i < start + length; ++i)
    if ((static_cast<uint8_t>(text[i]) & 0xC0) != 0x80) ++chars;
  return 7.0f * static_cast<float>(chars);
}

void FixedFontInfo(FontInfoF* info) { *info = FontInfoF{10, 3, 7, 1}; }

const std::string& Prose() {
  static const std::string text = [] {
    std::string s;
    const char* words[] = {"allegro ", "ma ", "non ", "troppo ", "crescendo ", "poco ", "a ", "poco ", "dolce ",
                           "cantabile ", "ritardando ", "sempre ", "legato ", "Ä-Dur ", "\xE2\x99\xAF "};
    for (int i = 0; s.size() < 8000; ++i) {
      s += words[(i * 7) % 15];
      if (i % 40 == 39) s += '\r';
    }
    return s;
  }();
  return text;
}

TEHandle Record(bool fixed) {
  static bool ready = [] {
    InitGraphicsLayer();
    SetGWorld(NewGWorld(400, 300, 32));
    return true;
  }();
  (void)ready;
  const Rect dest{0, 0, 30000, 300};
  const Rect view{0, 0, 300, 300};
  TEHandle te = TENew(&dest, &view);
  if (fixed) {
    (*te)->measureTextProc = FixedWidth;
    (*te)->fontInfoProc = FixedFontInfo;
    (*te)->lineHeight = 14;
    (*te)->fontAscent = 10;
  }
  (*te)->textMode = kTETextModeUtf8;
  TESetText(Prose().data(), static_cast<int32_t>(Prose().size()), te);
  return te;
}

void BM_CalTextFixed(benchmark::State& state) {
  TEHandle te = Record(true);
  for (auto _ : state) TECalText(te);
  state.counters["lines"] = static_cast<double>((*te)->nLines);
  state.SetBytesProcessed(state.iterations() * (*te)->teLength);
  TEDispose(te);
}
BENCHMARK(BM_CalTextFixed);

// A letter typed and taken back again in the middle of the text.
void BM_TypeAndBackspaceMiddle(benchmark::State& state) {
  TEHandle te = Record(true);
  const int32_t middle = (*te)->teLength / 2;
  for (auto _ : state) {
    TESetSelect(middle, middle, te);
    DoTEKey('x', te);
    DoTEKey(8, te);
  }
  state.SetItemsProcessed(state.iterations() * 2);
  TEDispose(te);
}
BENCHMARK(BM_TypeAndBackspaceMiddle);

void BM_OffsetPointRoundTrip(benchmark::State& state) {
  TEHandle te = Record(true);
  int32_t offset = 0;
  for (auto _ : state) {
    TEPoint where;
    TEGetPoint(offset, te, &where);
    const Point p{static_cast<int16_t>(where.v - 2), static_cast<int16_t>(where.h)};
    benchmark::DoNotOptimize(TEGetOffset(p, te));
    offset = (offset + 997) % (*te)->teLength;
  }
  TEDispose(te);
}
BENCHMARK(BM_OffsetPointRoundTrip);

void BM_CalTextPortFont(benchmark::State& state) {
  TEHandle te = Record(false);
  for (auto _ : state) TECalText(te);
  state.counters["lines"] = static_cast<double>((*te)->nLines);
  state.SetBytesProcessed(state.iterations() * (*te)->teLength);
  TEDispose(te);
}
BENCHMARK(BM_CalTextPortFont);

}  // namespace

BENCHMARK_MAIN();
