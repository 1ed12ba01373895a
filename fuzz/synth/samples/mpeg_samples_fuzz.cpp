// MPEG audio bytes decoded directly and as the data of an MPEG-compacted
// sample block, which CvtBuffDugit makes plain at 16 bits and 44100 Hz.
#include <cstring>

#include "foundation/memory/memory.h"
#include "synth/samples/mpeg_samples.h"
#include "synth/samples/sample_block.h"

namespace {

bool Count(const int16_t* samples, int32_t frames, int16_t stereo, void* user) {
  auto* total = static_cast<int64_t*>(user);
  if (frames < 0 || (frames > 0 && !samples)) __builtin_trap();
  // Touch what was handed over, so a short buffer shows.
  int32_t sum = 0;
  for (int32_t i = 0; i < frames * (stereo ? 2 : 1); ++i) sum += samples[i];
  (void)sum;
  *total += frames;
  return *total < (1 << 20);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  int64_t total = 0;
  DecodeMp3Buffer(data, static_cast<int32_t>(size), Count, &total, nullptr, nullptr);

  Handle block = NewHandleClearTagged(static_cast<int32_t>(size) + 22, 0);
  if (!block) return 0;
  SampleBlock* h = SampleBlockHeaderOf(block);
  h->compaction = kSampleCompactionMpeg;
  h->sampleBits = 16;
  h->sampleRate = RateCodeFromHz(22050);
  // Room for everything the bytes could hold, with a loop inside it.
  h->frameCount = static_cast<uint32_t>(size) * 8 + 1200;
  h->loopStart = 1500;
  h->loopEnd = static_cast<uint32_t>(size) * 4 + 1600;
  if (size > 0) std::memcpy(*block + 22, data, size);
  if (Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(44100), 0)) {
    IsUsableSampleBlock(plain);
    DisposeHandle(plain);
  }
  DisposeHandle(block);
  return 0;
}
