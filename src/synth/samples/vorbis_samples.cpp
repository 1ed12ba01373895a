#include "synth/samples/vorbis_samples.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/samples/ogg_vorbis_decoder.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

int32_t Read(void* user, void* buffer, int32_t count) {
  auto* s = static_cast<Source*>(user);
  const size_t n = std::min(static_cast<size_t>(count), s->size - s->at);
  if (n > 0) std::memcpy(buffer, s->data + s->at, n);
  s->at += n;
  return static_cast<int32_t>(n);
}

struct Sink {
  std::vector<int16_t> out;
  size_t perChannel;           // samples a channel
  const uint8_t* twoChannels;  // told before the first sample
};

int32_t Collect(void* context, const int16_t* samples, int32_t byteCount) {
  auto* sink = static_cast<Sink*>(context);
  const size_t room = sink->perChannel * (*sink->twoChannels ? 2 : 1);
  const size_t n = std::min(static_cast<size_t>(byteCount) / 2, room - sink->out.size());
  sink->out.insert(sink->out.end(), samples, samples + n);
  return sink->out.size() < room ? 1 : 0;
}

}  // namespace

Handle DecodeOggVorbisBuffer(const void* data, int32_t size, int32_t expectedBytes, int32_t* rate, int16_t* stereo) {
  if (!data || size <= 0 || expectedBytes < 0) return nullptr;
  Source source{static_cast<const uint8_t*>(data), static_cast<size_t>(size), 0};
  uint32_t hz = 0;
  uint8_t twoChannels = 0;
  Sink sink{{}, static_cast<size_t>(expectedBytes / 2), &twoChannels};
  DecodeOggVorbisStream(&source, Read, &sink, Collect, &hz, &twoChannels, nullptr, nullptr);
  if (hz == 0) return nullptr;  // no stream header was read
  if (rate) *rate = static_cast<int32_t>(hz);
  if (stereo) *stereo = twoChannels ? 1 : 0;
  Handle h = NewHandleTagged(static_cast<int32_t>(sink.out.size() * 2), MakeTag("logg"));
  if (h && !sink.out.empty()) std::memcpy(*h, sink.out.data(), sink.out.size() * 2);
  return h;
}
