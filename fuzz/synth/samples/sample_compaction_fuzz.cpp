// A stored sample block of any compaction form (its 22-byte header, then
// data) made plain at 16 bits and 44100 Hz, and back to 8 bits.
#include <cstring>

#include "foundation/memory/memory.h"
#include "synth/samples/sample_block.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 20)) return 0;
  Handle block = NewHandleTagged(static_cast<int32_t>(size), 0);
  if (!block) return 0;
  if (size > 0) std::memcpy(*block, data, size);
  // Keep resampling within a few seconds of sound.
  if (SampleBlock* h = SampleBlockHeaderOf(block); h && (h->frameCount > (1u << 18) || RateCodeToHz(h->sampleRate) < 4000))
    h->sampleRate = RateCodeFromHz(22050);
  if (Handle plain = CvtBuffDugit(block, 16, RateCodeFromHz(44100), 0)) {
    if (Handle narrow = CvtBuffDugit(plain, 8, RateCodeFromHz(44100), 0)) DisposeHandle(narrow);
    DisposeHandle(plain);
  }
  DisposeHandle(block);
  return 0;
}
