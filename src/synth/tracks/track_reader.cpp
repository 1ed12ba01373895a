#include <algorithm>
#include <cstring>
#include <string>

#include "foundation/byte_order.h"
#include "foundation/host/error_report.h"
#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "score/native/native_reader.h"
#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/bit_stream.h"
#include "synth/samples/lossless_codec.h"
#include "synth/samples/mp3_decoder.h"
#include "synth/samples/ogg_vorbis_decoder.h"
#include "synth/tracks/audio_tracks.h"

namespace {

std::string gTrackError;

bool FailTrack(const std::string& why) {
  gTrackError = why;
  return false;
}

bool FromTrackVersion(uint16_t version) { return CurrentFileVersion >= version; }

bool TrackDataDamaged() { return StreamReadPastEnd() || StreamDataCorrupt(); }

// True when `bytes` more can be read: the stream knows what is left once
// LZW is off, and reading past the end is caught either way.
bool TrackBytesFit(int64_t bytes) {
  const int64_t left = StreamBytesLeft();
  return bytes >= 0 && (left < 0 || bytes <= left);
}

bool TrackReadStopped(int64_t done) {
  auto progress = FoundationHost().UpdateProgress;
  return progress && progress(static_cast<int32_t>(std::min<int64_t>(done, INT32_MAX))) != 0;
}

// ---- Lossless chunks: a bit stream over the score stream, one over the track ----

struct ChunkInput {
  uint32_t left;  // bytes of the chunk still to read
};

int InputGetByte(BitStream* s) {
  auto* in = static_cast<ChunkInput*>(s->user);
  if (in->left == 0) return -1;
  const int16_t byte = StreamGetByte();
  if (byte < 0) return -1;
  --in->left;
  ++s->position;
  return byte;
}

bool InputReadBytes(void* buffer, uint32_t count, BitStream* s) {
  auto* in = static_cast<ChunkInput*>(s->user);
  if (count > in->left) return false;
  StreamReadBytes(buffer, static_cast<int32_t>(count));
  in->left -= count;
  s->position += count;
  return !StreamReadPastEnd();
}

bool NoPut(uint8_t, BitStream*) { return false; }
bool NoWrite(const void*, uint32_t, BitStream*) { return false; }
bool NoRead(void*, uint32_t, BitStream*) { return false; }
int NoGet(BitStream*) { return -1; }
uint32_t SizeOf(BitStream* s) { return s->size; }

// Gathers bytes into runs and writes each run as 16-bit samples at its
// place in the stream; bytes past the chunk's end are refused.
struct TrackWriter {
  int32_t stream;
  std::vector<uint8_t> run;
  int64_t runOffset;  // byte offset of the run's first byte
  int64_t offset;     // byte offset of the next byte
  int64_t end;        // byte offset past the chunk
  bool odd = false;
};

constexpr size_t kRunBytes = 1048576;

bool FlushRun(TrackWriter* w) {
  if (w->run.empty()) return true;
  if ((w->runOffset | static_cast<int64_t>(w->run.size())) & 1) {
    Collapse("%s", "Ecriture impaire sur flux");
    w->odd = true;
    w->run.clear();
    return false;
  }
  WriteFluxNatifAt(w->stream, static_cast<int32_t>(w->runOffset / 2), w->run.data(),
                   static_cast<int32_t>(w->run.size() / 2));
  w->run.clear();
  return true;
}

bool WriterPutByte(uint8_t byte, BitStream* s) {
  auto* w = static_cast<TrackWriter*>(s->user);
  if (w->offset >= w->end) return false;
  if (w->run.size() >= kRunBytes || (!w->run.empty() && w->runOffset + static_cast<int64_t>(w->run.size()) != w->offset)) {
    if (!FlushRun(w)) return false;
  }
  if (w->run.empty()) w->runOffset = w->offset;
  w->run.push_back(byte);
  ++w->offset;
  ++s->position;
  return true;
}

// The reader's position is a byte offset into the score stream.
void SeekScoreStreamReader(BitStream* s, uint32_t position) {
  s->position = position;
  ResetBitState(s);
  SetStreamPosition(static_cast<int32_t>(std::min<uint32_t>(position, INT32_MAX)));
}

// The writer's position is a byte offset into the track's 16-bit samples:
// what is buffered goes to the track before the run starts again there.
void SeekSampleWriter(BitStream* s, uint32_t position) {
  auto* w = static_cast<TrackWriter*>(s->user);
  if (!w->run.empty()) {
    FlushBitWriter(s);
    FlushRun(w);
  }
  ResetBitState(s);
  s->position = position;
  w->offset = w->runOffset = position;
}

// The lossless stream carries its samples most significant byte first.
bool WriterWriteBytes(const void* buffer, uint32_t count, BitStream* s) {
  std::vector<uint8_t> swapped(static_cast<const uint8_t*>(buffer), static_cast<const uint8_t*>(buffer) + count);
  SwapShortArray(swapped.data(), static_cast<int32_t>(count));
  for (uint8_t byte : swapped)
    if (!WriterPutByte(byte, s)) return false;
  return true;
}

// n samples of the chunk at the stream's position, decoded from `size` bytes.
bool DecodeTrackSamples(int32_t stream, uint32_t size, int32_t n) {
  ChunkInput in{size};
  const int64_t start = static_cast<int64_t>(GetFluxPosition(stream)) * 2;
  // The two seeks at opening place both streams: the reader where the
  // chunk's bytes start, the writer at the track's position.
  TrackWriter w{stream, {}, 0, 0, start + static_cast<int64_t>(n) * 2};
  w.run.reserve(std::min<size_t>(kRunBytes, static_cast<size_t>(n) * 2));
  BitStream* input = OpenBitStream(&in, size, InputGetByte, NoPut, InputReadBytes, NoWrite, SeekScoreStreamReader,
                                   SizeOf, nullptr, static_cast<uint32_t>(std::max(0, GetStreamPosition())), false);
  BitStream* output = OpenBitStream(&w, static_cast<uint32_t>(n) * 2, NoGet, WriterPutByte, NoRead,
                                    WriterWriteBytes, SeekSampleWriter, SizeOf, nullptr,
                                    static_cast<uint32_t>(std::clamp<int64_t>(start, 0, UINT32_MAX)), true);
  bool ok = input && output && DecodeLosslessSamples(input, output) == 1;
  if (output) ok = FlushBitWriter(output) && ok;
  ok = FlushRun(&w) && ok;
  CloseBitStream(input);
  CloseBitStream(output);
  return ok && !w.odd;
}

// ---- The chunks ----

struct TrackHeader {
  int32_t rate = 44100;
  int32_t bits = 16;
  int64_t length = 0;
};

// Places n samples of silence at the position.
bool TrackSilence(int32_t stream, int64_t n) {
  return n <= 0 || WriteFluxSilence(stream, static_cast<int32_t>(n)) != 0;
}

bool ReadPlainChunks(int32_t stream, const TrackHeader& h) {
  const int32_t bytes = h.bits / 8;
  const int32_t piece = std::max(1, GetEnginePreferences().SampleIoBufferSize / bytes);
  Ptr buffer = NewPtrTagged(piece * bytes, MakeTag("dupf"));
  if (!buffer) return FailTrack("audio track (no memory for its samples)");
  const bool swap = !FromTrackVersion(2404) && h.bits == 16;
  int64_t remaining = h.length;
  bool ok = true;
  while (ok && remaining > 0) {
    const int16_t type = StreamGetByte();
    const uint32_t n = ReadUInt32BE();
    if (TrackDataDamaged()) {
      ok = FailTrack("audio track chunk");
      break;
    }
    if (type == 0) {
      // Silence past the track's length is not kept.
      ok = TrackSilence(stream, std::min<int64_t>(n, remaining));
    } else if (type == 1) {
      if (!TrackBytesFit(int64_t{n} * bytes)) {
        ok = FailTrack("audio track samples (more than the file holds)");
        break;
      }
      for (int64_t left = n; ok && left > 0;) {
        const auto k = static_cast<int32_t>(std::min<int64_t>(piece, left));
        StreamReadBytes(buffer, k * bytes);
        if (TrackDataDamaged()) {
          ok = FailTrack("audio track samples");
          break;
        }
        if (swap) SwapShortArray(buffer, k * bytes);
        WriteFluxNatif(buffer, k, stream);
        left -= k;
      }
    } else {
      Collapse("%s", "Read data digital track : bad chunk");
      ok = FailTrack("audio track (bad chunk " + std::to_string(type) + ")");
    }
    remaining -= n;
    if (ok && TrackReadStopped(h.length - std::max<int64_t>(remaining, 0))) ok = FailTrack("audio track (stopped)");
  }
  DisposePtr(buffer);
  // The samples read are kept.
  if (ok && remaining < 0) Collapse("%s", "Read data digital track : too much data");
  return ok;
}

bool ReadCodedChunks(int32_t stream, const TrackHeader& h, uint8_t codec, uint32_t parameter) {
  int64_t total = 0;
  while (total < h.length) {
    const int16_t type = StreamGetByte();
    const uint32_t n = ReadUInt32BE();
    if (TrackDataDamaged()) return FailTrack("audio track chunk");
    const int64_t count = std::min<int64_t>(n, h.length - total);
    const int32_t start = GetFluxPosition(stream);
    if (type == 0) {
      if (!TrackSilence(stream, count)) return FailTrack("audio track (silence could not be written)");
    } else if (type == 1) {
      const uint32_t size = ReadUInt32BE();
      if (TrackDataDamaged()) return FailTrack("audio track chunk");
      if (!TrackBytesFit(size)) return FailTrack("audio track samples (more than the file holds)");
      // Whatever a decoder reads, the next chunk starts after this one.
      const int32_t chunkStart = GetStreamPosition();
      if (codec == 1) {
        // A damaged MPEG chunk keeps what decoded; the rest is silence.
        DecodeMp3ToSound(stream, static_cast<int32_t>(size), static_cast<int32_t>(count),
                         FromTrackVersion(38450) ? static_cast<int32_t>(parameter) : 576);
      } else if (codec == 2) {
        // A damaged Ogg chunk keeps what decoded; the rest is silence.
        DecodeOggVorbisToSound(stream, static_cast<int32_t>(size), static_cast<int32_t>(count));
      } else if (!DecodeTrackSamples(stream, size, static_cast<int32_t>(count))) {
        return FailTrack("audio track (damaged lossless samples)");
      }
      SetStreamPosition(chunkStart + static_cast<int32_t>(size));
      if (TrackDataDamaged()) return FailTrack("audio track samples");
      // Exactly the chunk's samples: fewer are completed by silence, more
      // are overwritten by the next chunk.
      const int64_t end = start + count;
      const int32_t length = GetFluxLength(stream);
      if (length < end) {
        SeekFlux(stream, length);
        if (!TrackSilence(stream, end - length)) return FailTrack("audio track (silence could not be written)");
      }
      SeekFlux(stream, static_cast<int32_t>(end));
    } else {
      Collapse("%s", "Read data digital track : bad chunk");
      return FailTrack("audio track (bad chunk " + std::to_string(type) + ")");
    }
    total += n;
    if (TrackReadStopped(total)) return FailTrack("audio track (stopped)");
  }
  // A decoder's excess past the last chunk is no part of the track.
  if (GetFluxLength(stream) > GetFluxPosition(stream)) SetFluxLength(stream, GetFluxPosition(stream));
  return true;
}

}  // namespace

const char* TrackReadError() { return gTrackError.c_str(); }

bool ReadDigitalTrack(StaffHandle staff) {
  gTrackError.clear();
  if (!staff || !*staff) return FailTrack("audio track (no staff)");
  TrackHeader h;
  if (FromTrackVersion(2404)) {
    const uint32_t rate = ReadUInt32BE();
    h.rate = static_cast<int32_t>(std::min<uint32_t>(rate, INT32_MAX));
    h.bits = ReadInt16BE();
  }
  const int16_t volume = ReadInt16BE();
  const int16_t pan = ReadInt16BE();
  h.length = ReadUInt32BE();
  uint8_t flags[6];
  StreamReadBytes(flags, 6);
  TextStyle style{};
  const bool styled = ReadTextStyle(&style);
  const int16_t markerCount = ReadInt16BE();
  if (TrackDataDamaged() || !styled) return FailTrack("audio track");
  if (h.rate < kMinTrackRate) return FailTrack("audio track (a rate of " + std::to_string(h.rate) + " Hz)");
  if (h.bits != 8 && h.bits != 16 && h.bits != 24 && h.bits != 32)
    return FailTrack("audio track (" + std::to_string(h.bits) + " bits per sample)");
  if (h.length > kMaxTrackSamples) return FailTrack("audio track (too long)");
  if (markerCount < 0 || !TrackBytesFit(int64_t{markerCount} * 4)) return FailTrack("audio track markers");
  Handle markers = nullptr;
  if (markerCount > 0) {
    markers = NewHandleClearTagged(markerCount * 4, MakeTag("mrk1"));
    if (!markers) return FailTrack("audio track markers (no memory)");
    auto* values = reinterpret_cast<uint32_t*>(*markers);
    for (int32_t i = 0; i < markerCount; ++i) values[i] = ReadUInt32BE();
    if (TrackDataDamaged()) {
      DisposeHandle(markers);
      return FailTrack("audio track markers");
    }
  }
  // From the codec on the samples are stored without LZW.
  const bool lzw = IsStreamLzwOn();
  if (lzw) SetStreamLzw(false);
  const uint8_t codec = FromTrackVersion(2048) ? static_cast<uint8_t>(StreamGetByte()) : 0;
  const uint32_t parameter = FromTrackVersion(38450) ? ReadUInt32BE() : 0;
  bool ok = !TrackDataDamaged() || FailTrack("audio track");
  if (ok && codec > 2 && h.bits != 16) ok = FailTrack("audio track (lossless samples of " + std::to_string(h.bits) + " bits)");
  int32_t stream = 0;
  if (ok) {
    // Made for no more samples than the file could hold; it grows as the
    // chunks are read.
    const int64_t left = StreamBytesLeft();
    const int64_t sized = left < 0 ? 0 : std::min<int64_t>(h.length, left / (h.bits / 8));
    stream = CreateFlux("FlxRead", static_cast<int32_t>(sized), 1, h.rate, h.bits);
    if (!stream) ok = FailTrack("audio track (no stream)");
  }
  if (ok) {
    SeekFlux(stream, 0);
    ok = codec == 0 ? ReadPlainChunks(stream, h) : ReadCodedChunks(stream, h, codec, parameter);
  }
  if (lzw) SetStreamLzw(true);
  if (!ok) {
    DisposeFlux(stream);
    DisposeHandle(markers);
    return false;
  }
  AudioTrackFields& a = (*staff)->audioTrack;
  if (a.trackStream) DisposeFlux(a.trackStream);
  DisposeHandle(a.markers);
  SeekFlux(stream, 0);
  a.trackStream = static_cast<int16_t>(stream);
  a.trackRate = h.rate;
  a.trackBits = static_cast<int16_t>(h.bits);
  a.trackVolume = volume;
  (*staff)->trackPan = pan;
  a.frameShown = flags[0];
  a.frameColour = flags[1];
  a.backgroundColour = flags[2];
  a.waveformShown = flags[3];
  a.waveformColour = flags[4];
  a.timeLabelShown = flags[5];
  a.timeLabelStyle = style;
  a.markerCount = markerCount;
  a.markers = markers;
  return true;
}
