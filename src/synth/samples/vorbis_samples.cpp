#include "synth/samples/vorbis_samples.h"

#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"

namespace {

struct Source {
  const uint8_t* data;
  size_t size;
  size_t at;
};

size_t Read(void* buffer, size_t itemSize, size_t count, void* user) {
  auto* s = static_cast<Source*>(user);
  if (itemSize == 0) return 0;
  const size_t n = std::min(count, (s->size - s->at) / itemSize);
  if (n > 0) std::memcpy(buffer, s->data + s->at, n * itemSize);
  s->at += n * itemSize;
  return n;
}

int Seek(void* user, ogg_int64_t offset, int whence) {
  auto* s = static_cast<Source*>(user);
  ogg_int64_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? static_cast<ogg_int64_t>(s->at) : static_cast<ogg_int64_t>(s->size);
  const ogg_int64_t to = base + offset;
  if (to < 0 || to > static_cast<ogg_int64_t>(s->size)) return -1;
  s->at = static_cast<size_t>(to);
  return 0;
}

long Tell(void* user) { return static_cast<long>(static_cast<Source*>(user)->at); }

}  // namespace

Handle DecodeOggVorbisBuffer(const void* data, int32_t size, int32_t expectedBytes, int32_t* rate, int16_t* stereo) {
  if (!data || size <= 0 || expectedBytes < 0) return nullptr;
  Source source{static_cast<const uint8_t*>(data), static_cast<size_t>(size), 0};
  OggVorbis_File file;
  const ov_callbacks callbacks{Read, Seek, nullptr, Tell};
  if (ov_open_callbacks(&source, &file, nullptr, 0, callbacks) != 0) return nullptr;
  const vorbis_info* info = ov_info(&file, -1);
  const int channels = info && info->channels > 0 ? info->channels : 1;
  const size_t outChannels = channels >= 2 ? 2 : 1;
  if (rate) *rate = info ? static_cast<int32_t>(info->rate) : 0;
  if (stereo) *stereo = outChannels == 2 ? 1 : 0;
  const size_t maxFrames = static_cast<size_t>(expectedBytes) / 2;
  std::vector<int16_t> out;
  std::vector<int16_t> buffer(4096 * 8);
  bool failed = false;
  while (out.size() < maxFrames * outChannels) {
    int section = 0;
    const long got = ov_read(&file, reinterpret_cast<char*>(buffer.data()), static_cast<int>(buffer.size() * 2), 0, 2, 1,
                             &section);
    if (got == 0) break;
    if (got < 0) {
      if (got == OV_HOLE) continue;  // a gap in the data: go on with what follows
      failed = true;
      break;
    }
    // The channel count may change between chained sections.
    const vorbis_info* now = ov_info(&file, -1);
    const size_t ch = now && now->channels > 0 ? static_cast<size_t>(now->channels) : static_cast<size_t>(channels);
    const size_t frames = static_cast<size_t>(got) / (2 * ch);
    for (size_t i = 0; i < frames && out.size() < maxFrames * outChannels; ++i) {
      out.push_back(buffer[i * ch]);
      if (outChannels == 2) out.push_back(buffer[i * ch + (ch >= 2 ? 1 : 0)]);
    }
  }
  ov_clear(&file);
  if (out.empty() && failed) return nullptr;
  Handle h = NewHandleTagged(static_cast<int32_t>(out.size() * 2), MakeTag("logg"));
  if (h && !out.empty()) std::memcpy(*h, out.data(), out.size() * 2);
  return h;
}
