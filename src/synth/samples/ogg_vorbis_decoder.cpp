// The Ogg loop. Sections: pages; one logical stream; the run; entry points.
#include "synth/samples/ogg_vorbis_decoder.h"

#include <ogg/ogg.h>
#include <vorbis/codec.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "foundation/files/temp_files.h"
#include "foundation/host/error_report.h"
#include "foundation/host/host_procs.h"
#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"

namespace {

constexpr int32_t kReadSize = 8192;
constexpr int32_t kConversionSamples = 8192;

// Messages nobody is shown: they go to the player's trace.
void Trace(const char* text) {
  if (auto log = FoundationHost().PlayerDebugLog) log(text);
}

// ---- Pages ----

struct PageReader {
  ogg_sync_state sync;
  void* source;
  OggReadProc read;
  bool ended = false;
  bool partial = false;  // the data ended inside a page (after its capture pattern)
  int64_t total = 0;

  PageReader(void* s, OggReadProc r) : source(s), read(r) { ogg_sync_init(&sync); }
  ~PageReader() { ogg_sync_clear(&sync); }

  void Fill() {
    char* buffer = ogg_sync_buffer(&sync, kReadSize);
    int32_t n = buffer ? read(source, buffer, kReadSize) : 0;
    n = std::clamp(n, 0, kReadSize);
    ogg_sync_wrote(&sync, n);
    total += n;
    if (n == 0) ended = true;
  }

  // The next whole page, junk and pages with a bad checksum passed over;
  // false at the end of the data.
  bool Next(ogg_page* page) {
    for (;;) {
      const int r = ogg_sync_pageout(&sync, page);
      if (r == 1) return true;
      if (r < 0) continue;
      if (ended) {
        partial = sync.fill - sync.returned >= 4 && std::memcmp(sync.data + sync.returned, "OggS", 4) == 0;
        return false;
      }
      Fill();
    }
  }
};

// ---- One logical stream ----

struct Format {
  long rate = 0;
  int channels = 0;
};

enum class StreamEnd {
  kEnded,      // its last page, or the end of the data
  kNextLink,   // a new stream began before its last page (kept in `page`)
  kStopped,    // the write procedure stopped
  kFailed,     // its headers could not be read
  kNewFormat,  // a later link with another rate or channel count
};

struct Run {
  Run(PageReader& p, void* c, OggWriteProc w) : pages(p), context(c), write(w) {}
  PageReader& pages;
  void* context;
  OggWriteProc write;
  std::vector<int16_t> conversion = std::vector<int16_t>(kConversionSamples);
  Format first;
  bool headerRead = false;
  // Told as soon as the first stream's headers are read, before its first
  // sample reaches the writer.
  uint32_t* rate = nullptr;
  uint8_t* stereo = nullptr;
  uint16_t* bits = nullptr;
  uint8_t* flag = nullptr;
  bool cutShort = false;  // the data ended inside a stream
};

// The channel kept as the right side of a stream of more than two. Vorbis
// orders three channels left, centre, right, and five to eight front left,
// centre, front right, then the rest: the second of them is the centre.
int SecondKeptChannel(int channels) { return channels == 3 || channels >= 5 ? 2 : 1; }

// Delivers every sample the decoder holds; false when the writer stopped.
bool Deliver(Run& run, vorbis_dsp_state& dsp, int channels) {
  const int outChannels = std::min(channels, 2);
  const int blockFrames = kConversionSamples / outChannels;
  float** pcm = nullptr;
  int n;
  while ((n = vorbis_synthesis_pcmout(&dsp, &pcm)) > 0) {
    const int take = std::min(n, blockFrames);
    int16_t* out = run.conversion.data();
    for (int c = 0; c < outChannels; ++c) {
      const float* in = pcm[c == 1 ? SecondKeptChannel(channels) : c];
      for (int i = 0; i < take; ++i) out[i * outChannels + c] = OggSampleFromFloat(in[i]);
    }
    if (run.write(run.context, run.conversion.data(), take * outChannels * 2) == 0) return false;
    vorbis_synthesis_read(&dsp, take);
  }
  return true;
}

StreamEnd DecodeLink(Run& run, ogg_page& page) {
  const bool firstLink = !run.headerRead;
  ogg_stream_state os;
  ogg_stream_init(&os, ogg_page_serialno(&page));
  vorbis_info info;
  vorbis_comment comment;
  vorbis_info_init(&info);
  vorbis_comment_init(&comment);
  auto clearHeaders = [&] {
    ogg_stream_clear(&os);
    vorbis_comment_clear(&comment);
    vorbis_info_clear(&info);
  };
  auto fail = [&](const char* text) {
    if (firstLink) Trace(text);
    clearHeaders();
    return StreamEnd::kFailed;
  };
  ogg_packet packet;
  if (ogg_stream_pagein(&os, &page) < 0) return fail("Error reading first page of Ogg bitstream data.\n");
  if (ogg_stream_packetout(&os, &packet) != 1) return fail("Error reading initial header packet.\n");
  if (vorbis_synthesis_headerin(&info, &comment, &packet) < 0)
    return fail("This Ogg bitstream does not contain Vorbis audio data.\n");
  for (int headers = 1; headers < 3;) {
    const int r = ogg_stream_packetout(&os, &packet);
    if (r == 0) {
      if (!run.pages.Next(&page)) return fail("End of file before finding all Vorbis Ogg headers!\n");
      if (ogg_page_serialno(&page) == os.serialno) ogg_stream_pagein(&os, &page);
      continue;
    }
    if (r < 0 || vorbis_synthesis_headerin(&info, &comment, &packet) < 0) {
      if (firstLink) Collapse("Corrupt secondary Ogg header.  Exiting.\n");
      clearHeaders();
      return StreamEnd::kFailed;
    }
    ++headers;
  }
  if (firstLink) {
    run.first = Format{info.rate, info.channels};
    if (run.rate) *run.rate = static_cast<uint32_t>(info.rate);
    if (run.stereo) *run.stereo = info.channels > 1 ? 1 : 0;
    if (run.bits) *run.bits = 16;
    if (run.flag) *run.flag = 1;
  } else if (info.rate != run.first.rate || info.channels != run.first.channels) {
    clearHeaders();
    return StreamEnd::kNewFormat;
  }
  vorbis_dsp_state dsp;
  if (vorbis_synthesis_init(&dsp, &info) != 0) {
    clearHeaders();
    return StreamEnd::kFailed;
  }
  run.headerRead = true;
  vorbis_block block;
  vorbis_block_init(&dsp, &block);
  StreamEnd end = StreamEnd::kEnded;
  bool lastPage = false;
  for (;;) {
    int r;
    while ((r = ogg_stream_packetout(&os, &packet)) != 0) {
      if (r < 0) continue;  // a hole in the data: go on after it
      if (vorbis_synthesis(&block, &packet) == 0) vorbis_synthesis_blockin(&dsp, &block);
      if (!Deliver(run, dsp, info.channels)) {
        end = StreamEnd::kStopped;
        break;
      }
    }
    if (end == StreamEnd::kStopped || lastPage) break;
    if (!run.pages.Next(&page)) {
      run.cutShort = true;
      break;
    }
    if (ogg_page_serialno(&page) != os.serialno) {
      if (ogg_page_bos(&page)) {
        end = StreamEnd::kNextLink;
        break;
      }
      continue;  // a page of another stream
    }
    ogg_stream_pagein(&os, &page);
    lastPage = ogg_page_eos(&page) != 0;
  }
  vorbis_block_clear(&block);
  vorbis_dsp_clear(&dsp);
  clearHeaders();
  return end;
}

}  // namespace

// Branch-free, so that the conversion loop vectorises: clamped to
// [-32768, 32767] (a NaN to 0), then truncated toward zero.
int16_t OggSampleFromFloat(float value) {
  float scaled = value * 32767.0f;
  scaled = scaled == scaled ? scaled : 0.0f;
  scaled = scaled < 32767.0f ? scaled : 32767.0f;
  scaled = scaled > -32768.0f ? scaled : -32768.0f;
  return static_cast<int16_t>(scaled);
}

// ---- The run ----

int32_t DecodeOggVorbisStream(void* source, OggReadProc read, void* writeContext, OggWriteProc write, uint32_t* rate,
                              uint8_t* stereo, uint16_t* bits, uint8_t* flag, bool* cutShort) {
  if (rate) *rate = 0;
  if (cutShort) *cutShort = false;
  if (!read || !write) return 0;
  PageReader pages(source, read);
  Run run{pages, writeContext, write};
  run.rate = rate;
  run.stereo = stereo;
  run.bits = bits;
  run.flag = flag;
  ogg_page page;
  bool havePage = false;
  for (;;) {
    if (!havePage && !pages.Next(&page)) break;
    havePage = false;
    if (!ogg_page_bos(&page)) continue;  // the rest of a stream whose start was lost
    const StreamEnd end = DecodeLink(run, page);
    if (end == StreamEnd::kStopped) return 0;
    if (end == StreamEnd::kFailed || end == StreamEnd::kNewFormat) {
      if (!run.headerRead) return 0;
      // A later link whose headers the data ends inside: the file was cut there.
      if (end == StreamEnd::kFailed && pages.ended) run.cutShort = true;
      break;  // keep what the earlier links gave
    }
    if (end == StreamEnd::kNextLink) havePage = true;
  }
  if (!run.headerRead) {
    if (pages.total >= kReadSize) Trace("Input does not appear to be an Ogg bitstream.\n");
    return 0;
  }
  if (cutShort) *cutShort = run.cutShort || pages.partial;
  return 1;
}

// ---- Entry points ----

namespace {

int32_t ReadFromFile(void* source, void* buffer, int32_t count) {
  auto* file = static_cast<FILE*>(source);
  if (auto progress = FoundationHost().UpdateProgress) progress(static_cast<int32_t>(std::ftell(file)));
  return static_cast<int32_t>(std::fread(buffer, 1, static_cast<size_t>(count), file));
}

int32_t WriteToTempFile(void* context, const int16_t* samples, int32_t byteCount) {
  const int16_t slot = *static_cast<int16_t*>(context);
  const size_t n = static_cast<size_t>(byteCount) / 2;
  return WriteTempFile(samples, 2, n, slot) == n ? 1 : 0;
}

struct SoundRun {
  int32_t stream;
  int32_t left;  // bytes of the score stream still to read
  const uint8_t* stereo = nullptr;
};

int32_t ReadFromScoreStream(void* source, void* buffer, int32_t count) {
  auto* run = static_cast<SoundRun*>(source);
  const int32_t n = std::min(count, run->left);
  if (n <= 0) return 0;
  StreamReadBytes(buffer, n);
  run->left -= n;
  return n;
}

int32_t WriteToSound(void* context, const int16_t* samples, int32_t byteCount) {
  auto* run = static_cast<SoundRun*>(context);
  const int32_t channels = run->stereo && *run->stereo ? 2 : 1;
  const int32_t frames = byteCount / 2 / channels;
  std::vector<int32_t> out(static_cast<size_t>(frames));
  for (int32_t i = 0; i < frames; ++i) {
    const int32_t s = channels == 2 ? (int32_t{samples[2 * i]} + samples[2 * i + 1]) / 2 : samples[i];
    out[static_cast<size_t>(i)] = s * 65536;
  }
  if (frames && WriteFlux32b(out.data(), frames, run->stream) != frames) return 0;
  if (auto progress = FoundationHost().UpdateProgress)
    if (progress(GetStreamPosition()) == 1) return 0;
  return 1;
}

}  // namespace

int32_t DecodeOggVorbisFile(FILE* file, int16_t slot, uint32_t* rate, uint8_t* stereo, uint16_t* bits, uint8_t* flag,
                            bool* cutShort) {
  if (!file || slot < 1) return 0;
  return DecodeOggVorbisStream(file, ReadFromFile, &slot, WriteToTempFile, rate, stereo, bits, flag, cutShort);
}

int16_t DecodeOggVorbisToSound(int32_t stream, int32_t byteCount, int32_t expectedFrames) {
  const int32_t start = GetFluxPosition(stream);
  SoundRun run{stream, std::max(byteCount, 0)};
  uint8_t stereo = 0;
  run.stereo = &stereo;
  const int32_t ok = DecodeOggVorbisStream(&run, ReadFromScoreStream, &run, WriteToSound, nullptr, &stereo, nullptr,
                                           nullptr);
  const int32_t have = GetFluxPosition(stream) - start;
  const int32_t want = std::max(expectedFrames, 0);
  if (have < want)
    WriteFluxSilence(stream, want - have);
  else if (have > want)
    SeekFlux(stream, start + want);
  return ok ? 0 : 1;
}
