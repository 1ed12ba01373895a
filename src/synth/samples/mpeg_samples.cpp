#include "synth/samples/mpeg_samples.h"

#include "synth/samples/mp3_decoder.h"

namespace {

// Hands each granule on in the first granule's layout: a mono stream that
// turns stereo keeps its first channel, a stereo one that turns mono gets
// the channel twice.
struct Relay {
  Mp3OutputProc output;
  void* user;
  int32_t channels;  // 0 until the first granule
  bool stopped;
  int16_t frames[2 * 576];
};

int32_t Forward(const int16_t* block, int32_t channels, void* user) {
  auto* relay = static_cast<Relay*>(user);
  if (relay->channels == 0) relay->channels = channels;
  const int16_t* samples = block;
  if (channels != relay->channels) {
    for (int i = 0; i < 576; ++i) {
      if (relay->channels == 1) {
        relay->frames[i] = block[2 * i];
      } else {
        relay->frames[2 * i] = relay->frames[2 * i + 1] = block[i];
      }
    }
    samples = relay->frames;
  }
  if (relay->output(samples, 576, relay->channels == 2 ? 1 : 0, relay->user)) return 0;
  relay->stopped = true;
  return 1;
}

}  // namespace

int16_t DecodeMp3Buffer(const void* data, int32_t size, Mp3OutputProc output, void* user, int32_t* rate, int16_t* stereo) {
  if (rate) *rate = 0;
  if (stereo) *stereo = 0;
  if (!data || size <= 0 || !output) return 1;
  static Relay relay;
  relay = Relay{output, user, 0, false, {}};
  Mp3MemoryInput input{static_cast<const uint8_t*>(data), static_cast<size_t>(size), 0};
  int32_t hz = 0;
  int16_t two = 0;
  const int16_t r = RunMp3Decoder(ReadMp3FromMemory, &input, Forward, &relay, &hz, &two);
  // A stop asked by the output is still a success here: callers take what
  // they need and end the decode.
  if (r != 0 && !relay.stopped) return 1;
  if (rate) *rate = hz;
  if (stereo) *stereo = relay.channels ? (relay.channels == 2 ? 1 : 0) : two;
  return 0;
}
