// Text conversions: the short strings text drawing converts for every label
// (served by the scratch slots, no allocation) and whole imported texts.
#include <benchmark/benchmark.h>

#include <string>

#include "foundation/text/text_encoding.h"

namespace {

// One piece in seven is the 6-byte one with an accented letter and a CR, the other six are 22
// bytes of plain ASCII: one line end in 138 bytes. The resize gives exactly size bytes, so the
// byte rate can use the argument.
std::string MacRomanText(size_t size) {
  std::string text;
  for (size_t i = 0; text.size() < size; ++i) text += (i % 7 == 0) ? "caf\x8E \r" : "Allegro ma non troppo ";
  text.resize(size);
  return text;
}

// The phrase is 16 bytes, ten of them in two-byte characters. Only whole copies are added, so no
// character is split at the end; 65,536 bytes take exactly 4,096 copies, while another size could
// give a shorter text.
std::string ShiftJisText(size_t size) {
  const std::string words = "\x93\xfa\x96\x7b\x8c\xea\x82\xa0\x82\xa2 abc\r\n";
  std::string text;
  while (text.size() + words.size() <= size) text += words;
  return text;
}

void BM_ShortLabelToUtf16(benchmark::State& state) {
  const std::string label = "Violin I (solo)";
  for (auto _ : state) {
    int32_t n = 0;
    uint16_t* units = MacRomanToUtf16(label.data(), 0, static_cast<int32_t>(label.size()), &n);
    benchmark::DoNotOptimize(units);
    // Given back in the same round, so no round holds on to the buffer of the one before.
    ReleaseScratchBuffer(units);
  }
}
BENCHMARK(BM_ShortLabelToUtf16);

void BM_MacRomanToUtf8CrLf(benchmark::State& state) {
  const std::string text = MacRomanText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    int32_t n = 0;
    void* out = ConvertTextEncoding(text.data(), 0, static_cast<int32_t>(text.size()),
                                    kEncodingMacRoman | kLineEndsCR, kEncodingUtf8 | kLineEndsCRLF, &n);
    benchmark::DoNotOptimize(out);
    ReleaseScratchBuffer(out);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_MacRomanToUtf8CrLf)->Arg(1 << 10)->Arg(1 << 16);

void BM_ShiftJisRoundTrip(benchmark::State& state) {
  const std::string text = ShiftJisText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    int32_t n = 0, back = 0;
    char* utf8 = ShiftJisToUtf8(text.data(), 0, static_cast<int32_t>(text.size()), &n);
    // The second conversion reads the first one's result, with n as its length, so utf8 must stay
    // unreleased until this call is done.
    char* sjis = Utf8ToShiftJis(utf8, 0, n, &back);
    benchmark::DoNotOptimize(sjis);
    ReleaseScratchBuffer(utf8);
    ReleaseScratchBuffer(sjis);
  }
  // Counts the Shift-JIS bytes once per round, though each round converts them in both directions.
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ShiftJisRoundTrip)->Arg(1 << 16);

void BM_DetectTextEncoding(benchmark::State& state) {
  const std::string text = ShiftJisText(static_cast<size_t>(state.range(0)));
  for (auto _ : state) {
    int32_t mark = 0;
    benchmark::DoNotOptimize(DetectTextEncoding(text.data(), static_cast<int32_t>(text.size()), &mark));
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_DetectTextEncoding)->Arg(1 << 16);

}  // namespace

BENCHMARK_MAIN();
