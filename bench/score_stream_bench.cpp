// Value reads through the score stream: every value passes byte by byte
// through StreamGetByte, from a handle and from an LZW-coded file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>
#include <unistd.h>

#include "foundation/memory/memory.h"
#include "score/native/score_stream.h"

namespace {

// Writes a fixed series of records once and times reading it back. The value calls name no stream:
// they act on the current one, so each pass must open a stream, read, and then pop or close it.
// ReadRecords has to mirror WriteRecords in order and type, or every later value is read from the
// wrong bytes.
constexpr int kRecords = 200000;  // 16 bytes each

void WriteRecords() {
  for (int i = 0; i < kRecords; ++i) {
    WriteInt16BE(static_cast<int16_t>(i));
    // The remainder keeps the product within 32 bits: 49999 * 40320 is 2,015,959,680, while the
    // unreduced last index would overflow.
    WriteInt32BE((i % 50000) * 40320);
    WriteFloatBE(static_cast<float>(i) * 0.5f);
    WritePString((i & 15) ? "" : "Flute");
  }
}

int64_t ReadRecords() {
  // Summing every number and returning the result keeps the reads in use; 64 bits are needed for
  // 200,000 large values.
  int64_t sum = 0;
  char text[64];
  for (int i = 0; i < kRecords; ++i) {
    sum += ReadInt16BE();
    sum += ReadInt32BE();
    sum += static_cast<int64_t>(ReadFloatBE());
    ReadPString(text, sizeof text);
  }
  return sum;
}

void BM_HandleStreamValueReads(benchmark::State& state) {
  Handle h = NewHandleTagged(0, MakeTag("bnch"));
  BeginHandleStreamWrite(h);
  WriteRecords();
  const int32_t length = EndMemoryStream();
  for (auto _ : state) {
    BeginHandleStreamRead(h);
    benchmark::DoNotOptimize(ReadRecords());
    PopStreamState();
  }
  DisposeHandle(h);
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * length);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords * 4);
}
BENCHMARK(BM_HandleStreamValueReads)->Unit(benchmark::kMillisecond);

void BM_LzwFileStreamValueReads(benchmark::State& state) {
  char path[] = "/tmp/score-stream-bench-XXXXXX";
  // mkstemp fills in the name and leaves the file open; that descriptor is closed because the
  // stream opens the path itself.
  close(mkstemp(path));
  OpenFileStream(path, "wb");
  SetStreamLzw(true);
  WriteRecords();
  CloseStream();
  for (auto _ : state) {
    OpenFileStream(path, "rb");
    SetStreamLzw(true);
    benchmark::DoNotOptimize(ReadRecords());
    CloseStream();
  }
  unlink(path);
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * kRecords * 4);
}
BENCHMARK(BM_LzwFileStreamValueReads)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
