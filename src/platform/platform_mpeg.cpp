#include "platform/platform_mpeg.h"

#include <mpg123.h>

#include <mutex>
#include <vector>

namespace {

bool InitDecoderLibrary() {
  static std::once_flag once;
  static bool ready = false;
  std::call_once(once, [] { ready = mpg123_init() == MPG123_OK; });
  return ready;
}

struct Decoder {
  mpg123_handle* handle = nullptr;
  ~Decoder() {
    if (handle) {
      mpg123_close(handle);
      mpg123_delete(handle);
    }
  }
};

// 16-bit output only, one or two channels, at every rate the decoder knows.
bool SetUp(mpg123_handle* h) {
  if (mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0) != MPG123_OK) return false;
  mpg123_param(h, MPG123_REMOVE_FLAGS, MPG123_GAPLESS, 0);
  if (mpg123_format_none(h) != MPG123_OK) return false;
  const long* rates = nullptr;
  size_t count = 0;
  mpg123_rates(&rates, &count);
  for (size_t i = 0; i < count; ++i) mpg123_format(h, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_SIGNED_16);
  return mpg123_open_feed(h) == MPG123_OK;
}

}  // namespace

int32_t PlatformDecodeMpeg(const uint8_t* data, size_t size, PlatformMpegOutput output, void* user, int32_t* rate,
                           int32_t* channels) {
  if (rate) *rate = 0;
  if (channels) *channels = 0;
  if (!data || size == 0 || !output) return -1;
  if (!InitDecoderLibrary()) return -2;
  Decoder d;
  int error = MPG123_OK;
  d.handle = mpg123_new(nullptr, &error);
  if (!d.handle || !SetUp(d.handle)) return -2;
  if (mpg123_feed(d.handle, data, size) != MPG123_OK) return -2;

  int32_t layout = 0;  // channels of the first frame
  std::vector<int16_t> fitted;
  // Every call consumes a frame or at least a byte of junk; the bound only
  // guards against a decoder that would not move on.
  const size_t maxCalls = size + 64;
  for (size_t call = 0; call < maxCalls; ++call) {
    off_t number = 0;
    unsigned char* audio = nullptr;
    size_t bytes = 0;
    const int r = mpg123_decode_frame(d.handle, &number, &audio, &bytes);
    if (r == MPG123_NEED_MORE || r == MPG123_DONE) break;
    if (r == MPG123_NEW_FORMAT) continue;
    if (r != MPG123_OK) {
      if (layout == 0) return -1;
      break;  // what was decoded before the damage stands
    }
    long frameRate = 0;
    int frameChannels = 0, encoding = 0;
    if (mpg123_getformat(d.handle, &frameRate, &frameChannels, &encoding) != MPG123_OK ||
        encoding != MPG123_ENC_SIGNED_16 || (frameChannels != 1 && frameChannels != 2))
      continue;
    if (layout == 0) {
      layout = frameChannels;
      if (rate) *rate = static_cast<int32_t>(frameRate);
      if (channels) *channels = layout;
    }
    if (!audio || bytes == 0) continue;
    const auto* samples = reinterpret_cast<const int16_t*>(audio);
    const size_t frames = bytes / (2 * static_cast<size_t>(frameChannels));
    if (frameChannels == layout) {
      if (!output(samples, frames, layout, user)) break;
      continue;
    }
    // A stream that changes its channel count keeps the first layout.
    fitted.resize(frames * static_cast<size_t>(layout));
    for (size_t i = 0; i < frames; ++i) {
      if (layout == 1) {
        fitted[i] = samples[2 * i];
      } else {
        fitted[2 * i] = fitted[2 * i + 1] = samples[i];
      }
    }
    if (!output(fitted.data(), frames, layout, user)) break;
  }
  return layout != 0 ? 0 : -1;
}
