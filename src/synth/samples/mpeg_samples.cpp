#include "synth/samples/mpeg_samples.h"

#include "platform/platform_mpeg.h"

namespace {

struct Relay {
  Mp3OutputProc output;
  void* user;
};

bool Forward(const int16_t* samples, size_t frames, int32_t channels, void* user) {
  const auto* relay = static_cast<const Relay*>(user);
  // One MPEG frame is at most 1152 samples a channel, far below the bound.
  return relay->output(samples, static_cast<int32_t>(frames), channels == 2 ? 1 : 0, relay->user);
}

}  // namespace

int16_t DecodeMp3Buffer(const void* data, int32_t size, Mp3OutputProc output, void* user, int32_t* rate, int16_t* stereo) {
  if (rate) *rate = 0;
  if (stereo) *stereo = 0;
  if (!data || size <= 0 || !output) return 1;
  Relay relay{output, user};
  int32_t hz = 0, channels = 0;
  const int32_t r = PlatformDecodeMpeg(static_cast<const uint8_t*>(data), static_cast<size_t>(size), Forward, &relay,
                                       &hz, &channels);
  if (rate) *rate = hz;
  if (stereo) *stereo = channels == 2 ? 1 : 0;
  return r == 0 ? 0 : 1;
}
