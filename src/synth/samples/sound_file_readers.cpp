// Sections: sources; the WAV parser; the AIFF reader.
#include "synth/samples/sound_file_readers.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <vector>

#include "foundation/files/files.h"
#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"

namespace {

constexpr char kCompressedAiff[] = "This is a compressed AIFF Type C: Can't decompress this file";

// The top byte is widened to unsigned before the shift, because a value of 0x80 or more would not
// fit a signed int.
uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }
uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Be32(const uint8_t* p) { return static_cast<uint32_t>(p[0]) << 24 | p[1] << 16 | p[2] << 8 | p[3]; }
uint16_t Be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }

// ---- Sources ----

int64_t SourceTell(const SoundSource* s) {
  // The position field is authoritative only for memory. SourceSeekTo does not update it for
  // files, so the stream itself is asked.
  if (s->kind == 1) return s->position;
  return s->file ? std::ftell(s->file) : -1;
}

// Moves to `to` bytes from the start; memory stays inside its block. False
// when the place lies past the end of a block in memory.
bool SourceSeekTo(SoundSource* s, int64_t to) {
  if (s->kind == 1) {
    // Position plus remaining is the block's size and stays constant through reads and seeks. With
    // position 12 and remaining 88, a seek to 120 stops at 100 with nothing remaining and returns
    // false, and a later seek back still works.
    const int64_t end = int64_t{s->position} + s->remaining;
    const int64_t at = std::clamp<int64_t>(to, 0, end);
    s->pointer += at - s->position;
    s->remaining = static_cast<uint32_t>(end - at);
    s->position = static_cast<uint32_t>(at);
    return at == to;
  }
  // A file may be positioned past its end without an error; the next read then finds nothing.
  return s->file && to >= 0 && fseeko(s->file, static_cast<off_t>(to), SEEK_SET) == 0;
}

}  // namespace

SoundSource SoundSourceOfFile(FILE* file) { return SoundSource{0, file, nullptr, 0, 0}; }

SoundSource SoundSourceOfMemory(const uint8_t* data, uint32_t size) {
  // Null data counts as an empty block, so reads return 0 items.
  return SoundSource{1, nullptr, data, 0, data ? size : 0};
}

uint32_t ReadSoundSource(void* buffer, uint32_t itemSize, uint32_t count, SoundSource* source) {
  const uint64_t bytes = uint64_t{itemSize} * count;
  // Also keeps an item size of 0 away from the division below.
  if (bytes == 0) return 0;
  std::memset(buffer, 0, bytes);
  if (source->kind == 1) {
    // Only whole items are taken from memory: 10 bytes left and three items of 4 wanted gives 2
    // items, with 2 bytes remaining.
    const uint32_t items = std::min(count, source->remaining / itemSize);
    const uint32_t n = items * itemSize;
    if (n) std::memcpy(buffer, source->pointer, n);
    source->pointer += n;
    source->position += n;
    source->remaining -= n;
    return items;
  }
  if (!source->file) return 0;
  const size_t items = std::fread(buffer, itemSize, count, source->file);
  source->position = static_cast<uint32_t>(source->position + items * itemSize);
  return static_cast<uint32_t>(items);
}

// ---- The WAV parser ----

namespace {

constexpr uint8_t kPcmSubFormatTail[14] = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                           0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};

// The body is an absolute position, so SkipChunk lands on the next chunk however much of this one
// was read.
struct ChunkHead {
  char id[4];
  uint32_t size;
  int64_t body;
};

bool ReadChunkHead(SoundSource* s, ChunkHead* head) {
  uint8_t bytes[8];
  if (ReadSoundSource(bytes, 4, 1, s) != 1) return false;
  std::memcpy(head->id, bytes, 4);
  if (ReadSoundSource(bytes + 4, 4, 1, s) != 1) return false;
  head->size = Le32(bytes + 4);
  head->body = SourceTell(s);
  return true;
}

bool Is(const ChunkHead& head, const char* id) { return std::memcmp(head.id, id, 4) == 0; }

bool SkipChunk(SoundSource* s, const ChunkHead& head) {
  // Chunks are padded to an even length: a body at 20 with size 5 puts the next head at 26. The
  // sum is 64-bit, so a huge size cannot wrap around to an earlier place.
  return SourceSeekTo(s, head.body + head.size + (head.size & 1));
}

void ReadCueChunk(SoundSource* s, const ChunkHead& head, SoundParseResults* r) {
  uint8_t bytes[24];
  if (head.size < 4 || ReadSoundSource(bytes, 4, 1, s) != 1) return;
  // The stated count is limited to the 24-byte points that fit: a chunk of 52 bytes holds at most
  // 2. The first gives the loop start and the second the end; further ones are ignored.
  const uint32_t points = std::min(Le32(bytes), (head.size - 4) / 24);
  for (uint32_t i = 0; i < points && i < 2; ++i) {
    if (ReadSoundSource(bytes, 24, 1, s) != 1) return;
    (i == 0 ? r->loopStart : r->loopEnd) = Le32(bytes + 20);
  }
}

void ReadSamplerChunk(SoundSource* s, const ChunkHead& head, SoundParseResults* r) {
  uint8_t bytes[36];
  if (head.size < 36 || ReadSoundSource(bytes, 36, 1, s) != 1) return;
  r->rootKey = static_cast<uint16_t>(Le32(bytes + 12));
  // Only the loops the chunk holds.
  const uint32_t loops = std::min(Le32(bytes + 28), (head.size - 36) / 24);
  // Each loop overwrites the one before, so the last one read is kept.
  for (uint32_t i = 0; i < loops; ++i) {
    if (ReadSoundSource(bytes, 24, 1, s) != 1) return;
    const uint32_t start = Le32(bytes + 8);
    const uint32_t end = Le32(bytes + 12);
    const uint32_t fraction = Le32(bytes + 16);
    r->loopStart = start;
    // The stored end is the loop's last sample, hence the 1 added. End 999 with fraction
    // 0x80000000 gives 0x800003E8: sample 1000 and half a sample.
    r->loopEnd = (fraction & 0xFF000000u) | ((end + 1) & 0x00FFFFFFu);
  }
}

}  // namespace

// Walks the chunks twice. The first pass gathers the format and loops wherever they stand, even
// after the samples; the second stops at "data", which leaves the source at the first sample byte.
int16_t ParseSoundFileChunks(SoundSource* source, SoundParseResults* results) {
  *results = SoundParseResults{};
  uint8_t riff[12];
  if (ReadSoundSource(riff, 12, 1, source) != 1 || std::memcmp(riff, "RIFF", 4) != 0 ||
      std::memcmp(riff + 8, "WAVE", 4) != 0)
    return 0;
  const int64_t afterWave = SourceTell(source);
  uint8_t format[40] = {};
  uint32_t formatSize = 0;
  ChunkHead head;
  // The loop fields are shared by "loop", "cue " and "smpl", so the chunk that comes later in the
  // file wins.
  while (ReadChunkHead(source, &head)) {
    if (Is(head, "fmt ") && head.size >= 16) {
      formatSize = std::min<uint32_t>(head.size, sizeof format);
      // A format chunk that is cut short counts as no format at all.
      if (ReadSoundSource(format, formatSize, 1, source) != 1) formatSize = 0;
    } else if (Is(head, "loop") && head.size >= 8) {
      uint8_t bytes[8];
      if (ReadSoundSource(bytes, 8, 1, source) == 1) {
        results->loopStart = Le32(bytes);
        results->loopEnd = Le32(bytes + 4);
      }
    } else if (Is(head, "cue ")) {
      ReadCueChunk(source, head, results);
    } else if (Is(head, "smpl")) {
      ReadSamplerChunk(source, head, results);
    }
    // A chunk running past the end of a memory block only ends the walk; what was gathered so far
    // is still used.
    if (!SkipChunk(source, head)) break;
  }
  if (formatSize == 0) return 0;
  const uint16_t tag = Le16(format);
  const uint16_t channels = Le16(format + 2);
  const uint32_t rate = Le32(format + 4);
  const uint16_t bits = Le16(format + 14);
  uint32_t kind;
  if (tag == 1) {
    // Any count other than 1 gives 3 here, so the real number of channels must be taken from the
    // channels field.
    kind = channels == 1 ? 1 : 3;
  } else if (tag == 65534 && formatSize >= 40 && Le16(format + 24) == 1 &&
             std::memcmp(format + 26, kPcmSubFormatTail, sizeof kPcmSubFormatTail) == 0) {
    // The extensible form is accepted only with all 40 bytes present and an integer PCM subformat;
    // its speaker mask is passed on unchanged.
    kind = Le32(format + 20);
  } else {
    return 0;  // floating point or compressed
  }
  if (bits == 0 || bits > 32 || channels == 0 || rate == 0) return 0;
  results->rate = rate;
  // Rounded up to whole bytes: 12 bits give 16, and 20 give 24.
  results->bits = static_cast<uint16_t>((bits + 7) / 8 * 8);  // the samples' container
  results->channels = channels;
  results->channelKind = kind;
  if (!SourceSeekTo(source, afterWave)) return 0;
  while (ReadChunkHead(source, &head)) {
    if (Is(head, "data")) {
      // This is the size the file states, not bounded here. ReadWavFileToHandle limits it to the
      // bytes present.
      results->dataSize = head.size;
      return 1;
    }
    if (!SkipChunk(source, head)) break;
  }
  return 0;
}

int16_t ReadWavHeader(FILE* file, SoundParseResults* results) {
  // The temporary source may go away on return, because the file itself keeps the position at the
  // first sample byte.
  SoundSource source = SoundSourceOfFile(file);
  return ParseSoundFileChunks(&source, results);
}

Handle ReadWavFileToHandle(const char* path, int32_t* rate, int16_t* stereo, int16_t* bits, int16_t* found) {
  Handle whole = path ? ReadWholeFile(path) : nullptr;
  if (!whole) return nullptr;
  SoundSource source =
      SoundSourceOfMemory(reinterpret_cast<const uint8_t*>(*whole), static_cast<uint32_t>(GetHandleSize(whole)));
  SoundParseResults parsed;
  Handle result = nullptr;
  if (ParseSoundFileChunks(&source, &parsed) && parsed.channels < 3) {
    // A file cut off within its samples gives the bytes it has.
    const uint32_t bytes = std::min(parsed.dataSize, source.remaining);
    result = NewHandleTagged(static_cast<int32_t>(bytes), MakeTag("wavR"));
    if (result) {
      if (bytes) std::memcpy(*result, source.pointer, bytes);
      // The outputs are written only on success, so callers must set their own defaults
      // beforehand.
      if (rate) *rate = static_cast<int32_t>(parsed.rate);
      if (stereo) *stereo = parsed.channels > 1 ? 1 : 0;
      if (bits) *bits = static_cast<int16_t>(parsed.bits);
      if (found) *found = 1;
    }
  }
  // Must follow the copy, since the source's pointer leads into this block.
  DisposeHandle(whole);
  return result;
}

// ---- The AIFF reader ----

namespace {

// The rate an 80-bit extended number gives, truncated to whole hertz; 0
// for a negative number, one below 1 Hz or one of 2^32 Hz or more.
uint32_t ExtendedToRate(const uint8_t* p) {
  const uint16_t signAndExponent = Be16(p);
  if (signAndExponent & 0x8000) return 0;
  const int32_t exponent = static_cast<int32_t>(signAndExponent) - 16383;
  if (exponent < 0 || exponent > 31) return 0;
  const uint64_t mantissa = uint64_t{Be32(p + 2)} << 32 | Be32(p + 6);
  // The mantissa has its integer bit at the top, so the shift keeps exponent + 1 bits. For 44100
  // the exponent is 15 and the mantissa starts with 0xAC44; shifting by 48 leaves 0xAC44. An
  // exponent above 31 would not fit the result.
  return static_cast<uint32_t>(mantissa >> (63 - exponent));
}

bool ReadBytes(FILE* file, uint8_t* bytes, size_t n) { return std::fread(bytes, 1, n, file) == n; }

}  // namespace

int16_t ReadAiffHeader(FILE* file, AiffFormat* format, uint32_t* sampleBytes) {
  *format = AiffFormat{};
  *sampleBytes = 0;
  uint8_t bytes[32];
  if (!file || !ReadBytes(file, bytes, 12) || std::memcmp(bytes, "FORM", 4) != 0) return 0;
  const bool aifc = std::memcmp(bytes + 8, "AIFC", 4) == 0;
  if (!aifc && std::memcmp(bytes + 8, "AIFF", 4) != 0) return 0;
  const int64_t fileLength = GetFileLength(file);
  bool haveFormat = false;
  int64_t samplesChunk = -1;  // the body of an "SSND" met before "COMM"
  uint32_t samplesChunkSize = 0;
  for (;;) {
    if (!ReadBytes(file, bytes, 8)) break;
    const uint32_t size = Be32(bytes + 4);
    const int64_t body = ftello(file);
    if (std::memcmp(bytes, "COMM", 4) == 0 && !haveFormat) {
      // AIFF-C adds a four-byte compression type after the 18 common bytes. With the 8-byte chunk
      // head before them, 30 of the buffer's 32 bytes are used.
      const size_t want = aifc ? 22 : 18;
      if (size < want || !ReadBytes(file, bytes + 8, want)) return -1;
      format->channels = Be16(bytes + 8);
      format->frames = Be32(bytes + 10);
      format->bits = Be16(bytes + 14);
      format->rate = ExtendedToRate(bytes + 16);
      if (aifc) {
        format->littleEndian = std::memcmp(bytes + 26, "sowt", 4) == 0;
        format->compressed = !format->littleEndian && std::memcmp(bytes + 26, "NONE", 4) != 0;
      }
      haveFormat = true;
      // The compressed flag is already set here, which lets ReadAiffFile tell this failure from
      // the others.
      if (format->compressed) return -1;
      // The samples were met earlier, so both chunks are now known and the walk can end.
      if (samplesChunk >= 0) {
        break;
      }
    } else if (std::memcmp(bytes, "SSND", 4) == 0) {
      if (haveFormat) {
        samplesChunk = body;
        samplesChunkSize = size;
        break;
      }
      // An "SSND" before "COMM" is remembered and the walk goes on to look for the format; only
      // the first such chunk counts.
      if (samplesChunk < 0) {
        samplesChunk = body;
        samplesChunkSize = size;
      }
    }
    if (fseeko(file, static_cast<off_t>(body + size + (size & 1)), SEEK_SET) != 0) break;
  }
  if (!haveFormat || samplesChunk < 0) return -1;
  if (format->channels == 0 || format->bits == 0 || format->bits > 32 || format->rate == 0) return -1;
  // The samples are preceded by 8 bytes, the first four of which give an offset to the first
  // sample.
  if (fseeko(file, static_cast<off_t>(samplesChunk), SEEK_SET) != 0 || !ReadBytes(file, bytes, 8)) return -1;
  const uint32_t offset = Be32(bytes);
  // The size is tested against 8 first because the unsigned subtraction would wrap otherwise. For
  // a chunk of 108 bytes, offset 100 is still accepted and leaves 0 sample bytes.
  if (samplesChunkSize < 8 || offset > samplesChunkSize - 8) return -1;
  if (fseeko(file, static_cast<off_t>(offset), SEEK_CUR) != 0) return -1;
  // A chunk may claim more than the file holds: 1000 sample bytes stated with 500 left in the file
  // gives 500.
  const int64_t left = fileLength - ftello(file);
  *sampleBytes = static_cast<uint32_t>(std::clamp<int64_t>(left, 0, samplesChunkSize - 8 - offset));
  return 1;
}

void BigEndianSamplesToHost(uint8_t* bytes, uint32_t length, uint16_t bits) {
  // Odd widths take whole bytes, so 12-bit samples are swapped as 2 bytes and 20-bit ones as 3.
  const uint32_t width = (bits + 7u) / 8u;
  if (width < 2) return;
  for (uint32_t i = 0; i + width <= length; i += width) {
    if (width == 3)
      std::swap(bytes[i], bytes[i + 2]);
    else
      std::reverse(bytes + i, bytes + i + width);
  }
}

uint32_t KeepFirstTwoChannels(uint8_t* bytes, uint32_t length, uint16_t channels, uint16_t bytesPerSample) {
  if (channels <= 2 || bytesPerSample == 0) return length;
  const uint32_t frame = uint32_t{channels} * bytesPerSample;
  const uint32_t kept = 2u * bytesPerSample;
  const uint32_t frames = length / frame;
  // Moving forward through the frames is safe because the target never lies past the source; the
  // two may overlap, hence memmove. For 3 channels of 2 bytes, 20 bytes hold 3 whole frames and
  // shrink to 12 bytes, and the partial frame is dropped.
  for (uint32_t f = 0; f < frames; ++f) std::memmove(bytes + f * kept, bytes + f * frame, kept);
  return frames * kept;
}

Handle ReadAiffFile(const char* path, int32_t* rate, int16_t* stereo, int16_t* bits, int16_t* found) {
  FILE* file = path ? std::fopen(path, "rb") : nullptr;
  if (!file) return nullptr;
  AiffFormat format;
  uint32_t sampleBytes = 0;
  const int16_t header = ReadAiffHeader(file, &format, &sampleBytes);
  if (header == 0) {
    // An empty handle tells the caller that this is some other kind of file, while null means that
    // reading failed.
    std::fclose(file);
    return NewHandleTagged(0, MakeTag("aiff"));
  }
  if (format.compressed) Collapse("%s", kCompressedAiff);
  if (header < 0) {
    std::fclose(file);
    return nullptr;
  }
  const uint16_t width = static_cast<uint16_t>((format.bits + 7) / 8);
  // Never 0, because ReadAiffHeader has refused files with no channels or no bits; the remainders
  // below rely on it.
  const uint32_t frame = uint32_t{format.channels} * width;
  // A whole number of frames, so no sample is split between two reads: a 6-byte frame gives 4092,
  // and a frame of 4096 bytes or more is read singly.
  const uint32_t piece = frame >= 4096 ? frame : 4096 - 4096 % frame;
  std::vector<uint8_t> samples;
  std::vector<uint8_t> buffer(piece);
  for (uint32_t done = 0; done < sampleBytes;) {
    const size_t want = std::min<uint32_t>(piece, sampleBytes - done);
    const size_t got = std::fread(buffer.data(), 1, want, file);
    // Only a short read or the last piece can end within a frame; that part is dropped.
    const uint32_t whole = static_cast<uint32_t>(got - got % frame);
    if (!format.littleEndian) BigEndianSamplesToHost(buffer.data(), whole, format.bits);
    const uint32_t kept = KeepFirstTwoChannels(buffer.data(), whole, format.channels, width);
    samples.insert(samples.end(), buffer.begin(), buffer.begin() + kept);
    // Counts bytes taken from the file, not those kept, because sampleBytes covers all channels.
    done += static_cast<uint32_t>(got);
    if (got < want) break;  // the file ends early
  }
  if (samples.size() > INT32_MAX) samples.resize(INT32_MAX - INT32_MAX % frame);
  std::fclose(file);
  Handle result = NewHandleTagged(static_cast<int32_t>(samples.size()), MakeTag("aiff"));
  if (!result) return nullptr;
  if (!samples.empty()) std::memcpy(*result, samples.data(), samples.size());
  if (rate) *rate = static_cast<int32_t>(format.rate);
  if (stereo) *stereo = format.channels > 1 ? 1 : 0;
  // The width after rounding up to whole bytes, as the data is laid out: 20-bit samples are
  // reported as 24.
  if (bits) *bits = static_cast<int16_t>(width * 8);
  if (found) *found = 1;
  return result;
}
