// Raw bytes through the Ogg loop: from memory, and from the score stream
// into an audio sample stream.
#include <cstdint>
#include <cstring>

#include "foundation/memory/memory.h"
#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/ogg_vorbis_decoder.h"
#include "synth/samples/vorbis_samples.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (1u << 18)) return 0;
  const int32_t room = static_cast<int32_t>(size * 8 + 1000);
  int32_t rate = 0;
  int16_t stereo = 0;
  Handle h = DecodeOggVorbisBuffer(data, static_cast<int32_t>(size), room, &rate, &stereo);
  if (h) {
    if (rate <= 0 || GetHandleSize(h) > room * (stereo ? 2 : 1)) __builtin_trap();
    // Touch what was handed over, so a short handle shows.
    int32_t sum = 0;
    for (int32_t i = 0; i < GetHandleSize(h); ++i) sum += static_cast<uint8_t>((*h)[i]);
    (void)sum;
    DisposeHandle(h);
  }

  const int32_t expected = static_cast<int32_t>(size & 4095);
  const int32_t id = CreateFlux("fuzz", 0, 1, 22050, 32);
  if (id && OpenBytesFileStream(data, size)) {
    DecodeOggVorbisToSound(id, static_cast<int32_t>(size), expected);
    if (GetFluxPosition(id) != expected) __builtin_trap();
    CloseStream();
  }
  if (id) DisposeFlux(id);
  return 0;
}
