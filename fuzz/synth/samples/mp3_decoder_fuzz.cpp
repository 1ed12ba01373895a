// Raw bytes through the Layer III decoder: from memory, and from the score
// stream into an audio sample stream.
#include <cstdint>
#include <cstring>

#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/mp3_decoder.h"

namespace {

int32_t Take(const int16_t* block, int32_t channels, void* user) {
  if (channels != 1 && channels != 2) __builtin_trap();
  auto* total = static_cast<int64_t*>(user);
  // Touch what was handed over, so a short block shows.
  int32_t sum = 0;
  for (int32_t i = 0; i < 576 * channels; ++i) sum += block[i];
  (void)sum;
  *total += 576;
  return *total < (1 << 20) ? 0 : 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  int64_t total = 0;
  Mp3MemoryInput input{data, size, 0};
  int32_t rate = 0;
  int16_t stereo = 0;
  RunMp3Decoder(ReadMp3FromMemory, &input, Take, &total, &rate, &stereo);

  const int32_t id = CreateFlux("fuzz", 0, 1, 22050, 32);
  if (id && OpenBytesFileStream(data, size)) {
    DecodeMp3ToSound(id, static_cast<int32_t>(size), static_cast<int32_t>(size & 4095), static_cast<int32_t>(size % 700));
    if (GetFluxPosition(id) != static_cast<int32_t>(size & 4095)) __builtin_trap();
    CloseStream();
  }
  if (id) DisposeFlux(id);
  return 0;
}
