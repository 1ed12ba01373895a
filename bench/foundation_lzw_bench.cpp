// LZW throughput, counted in uncoded bytes: decoding (the load path of every
// native score file) and encoding.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/codecs/lzw.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Records like those of a score: fixed fields, small varying numbers, names.
Bytes ScoreLikeData(size_t n) {
  // The loop adds whole 16-byte records, at times followed by a name, so it can run past n; the
  // final resize cuts the last record or name short.
  Bytes out;
  uint32_t x = 12345;
  while (out.size() < n) {
    // A linear congruential step on a fixed seed, so each run codes the same bytes. The fields
    // take the high bits: x >> 28 is 0 to 15, which puts the fifth byte between 60 and 75.
    x = x * 1103515245 + 12345;
    const uint8_t record[] = {0, 0, 0x9D, 0x80, static_cast<uint8_t>(60 + (x >> 28)), 100, 0, 0, 0, 0,
                              static_cast<uint8_t>(x >> 24 & 3), 0xFF, 0xFF, 0, 1, 0};
    out.insert(out.end(), record, record + sizeof record);
    // Five bits are zero about once in 32 records; the name then ends in a number from 0 to 63.
    if ((x >> 20 & 31) == 0) {
      const std::string name = "Staff " + std::to_string(x >> 26);
      out.insert(out.end(), name.begin(), name.end());
    }
  }
  out.resize(n);
  return out;
}

// A xorshift generator, of which the low byte is kept: data with no repeats worth coding, the
// opposite case to the records above.
Bytes RandomData(size_t n) {
  Bytes out(n);
  uint64_t x = 88172645463325252ull;
  for (auto& b : out) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    b = static_cast<uint8_t>(x);
  }
  return out;
}

Bytes Encode(const Bytes& data) {
  char* coded = nullptr;
  size_t size = 0;
  // The stream sets coded and size, which are final only after fclose; the buffer then belongs to
  // the caller and is freed once copied.
  FILE* f = open_memstream(&coded, &size);
  InitLzwEncoder();
  for (uint8_t b : data) LzwEncodeByte(b, f);
  LzwFlushEncoder(f);
  fclose(f);
  Bytes out(coded, coded + size);
  free(coded);
  return out;
}

const Bytes& Data(int kind) {
  // Built on first use and shared by both benchmarks, 8 MiB of each kind.
  static const Bytes scoreLike = ScoreLikeData(8 << 20);
  static const Bytes random = RandomData(8 << 20);
  return kind == 0 ? scoreLike : random;
}

void BM_LzwDecode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  Bytes coded = Encode(data);
  state.SetLabel(state.range(0) == 0 ? "score-like records" : "random bytes");
  for (auto _ : state) {
    FILE* f = fmemopen(coded.data(), coded.size(), "rb");
    LzwOpen(f);
    uint32_t sum = 0;
    // The 16-bit result keeps the negative end mark apart from byte 255; the sum keeps the reads
    // from being optimised away.
    for (int16_t c; (c = LzwReadByte(f)) >= 0;) sum += static_cast<uint32_t>(c);
    LzwClose(f);
    fclose(f);
    benchmark::DoNotOptimize(sum);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
  // Coded size over uncoded size, so a value below 1 means the data shrank.
  state.counters["ratio"] = static_cast<double>(coded.size()) / static_cast<double>(data.size());
}
BENCHMARK(BM_LzwDecode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

void BM_LzwEncode(benchmark::State& state) {
  const Bytes& data = Data(static_cast<int>(state.range(0)));
  state.SetLabel(state.range(0) == 0 ? "score-like records" : "random bytes");
  FILE* sink = fopen("/dev/null", "wb");
  for (auto _ : state) {
    InitLzwEncoder();
    for (uint8_t b : data) LzwEncodeByte(b, sink);
    LzwFlushEncoder(sink);
  }
  fclose(sink);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(data.size()));
}
BENCHMARK(BM_LzwEncode)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
