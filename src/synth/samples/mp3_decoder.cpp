// The Layer III frame level. Sections: input; header search; side
// information; the reservoir; frame decoding; the run; entry points.
#include "synth/samples/mp3_decoder.h"

#include <algorithm>
#include <cstring>

#include "foundation/host/host_procs.h"
#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/mp3_layer3.h"

namespace {

// Layer III bitrates in kbit/s by [id][index]; index 0 is free format.
constexpr int32_t kBitrates[2][15] = {{0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
                                      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}};
// Sampling frequencies in Hz by [id][index]. Row 0 is MPEG-2, row 1 MPEG-1.
constexpr int32_t kFrequencies[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Room for the reservoir: 511 bytes of earlier frames are all a frame may
// point back to; whole frames are appended after them.
constexpr int32_t kReservoirRoom = 4096 + 2048;
// Covers the largest main_data_begin, a 9-bit field that reaches 511.
constexpr int32_t kReservoirKeep = 512;
// The longest free-format frame searched for (640 kbit/s at 16 kHz).
constexpr int32_t kFreeFormatLongest = 2884;

// The state of one decoding run. Pending bytes, reservoir and header carry over from frame to
// frame; InitMp3Decoder resets them between runs.
struct Decoder {
  Mp3InputProc input = nullptr;
  void* inputUser = nullptr;
  Mp3OutputProc32 output = nullptr;
  void* outputUser = nullptr;
  uint8_t pending[16];  // bytes read ahead, handed out before the input's
  int32_t pendingCount = 0;
  int32_t pendingAt = 0;
  uint32_t window = 0;  // the four-byte header window
  Mp3FrameHeader header{};
  uint8_t sideBytes[32];
  Mp3SideInfo side{};
  uint8_t reservoir[kReservoirRoom + 16];
  int32_t fill = 0;  // bytes in the reservoir
  // True until a frame first finds all the earlier data it points back to. Up to then takenIn adds
  // up the main data bytes received.
  bool firstFrames = true;
  int32_t takenIn = 0;
  int16_t pcm[2 * 576];  // 'MP33'
  uint8_t freeFrame[kFreeFormatLongest + 8];
};

// Shared by every run, so an input or output procedure must not start another decoding.
Decoder gDecoder;

// ---- Input ----

int32_t ReadInput(Decoder& d, uint8_t* buffer, int32_t count) {
  int32_t done = 0;
  while (done < count && d.pendingAt < d.pendingCount) buffer[done++] = d.pending[d.pendingAt++];
  if (done == count) return 0;
  // The input is asked only for what the pending bytes did not cover, and its answer is passed on:
  // 0 when the request was filled, anything else when it was not.
  return d.input(buffer + done, count - done, d.inputUser);
}

void GiveBack(Decoder& d, const uint8_t* bytes, int32_t count) {
  // Only called with nothing pending.
  std::memcpy(d.pending, bytes, static_cast<size_t>(count));
  d.pendingCount = count;
  d.pendingAt = 0;
}

// ---- Header search ----

void SplitHeader(uint32_t h, Mp3FrameHeader* out) {
  out->id = (h >> 19) & 1;
  // The raw two-bit code, which runs backwards: 1 is Layer III, 2 Layer II and 3 Layer I. The
  // header 0xFFFB9064 splits into id 1, layer 1, protectionBit 1, bitrateIndex 9, frequency index
  // 0 and mode 1.
  out->layer = (h >> 17) & 3;
  out->protectionBit = (h >> 16) & 1;
  out->bitrateIndex = (h >> 12) & 15;
  out->samplingFrequencyIndex = (h >> 10) & 3;
  out->paddingBit = (h >> 9) & 1;
  out->privateBit = (h >> 8) & 1;
  out->mode = (h >> 6) & 3;
  out->modeExtension = out->mode ? (h >> 4) & 3 : 0;
  out->copyright = (h >> 3) & 1;
  out->original = (h >> 2) & 1;
  out->emphasis = h & 3;
}

// Turns away the codes that have no meaning here. Bitrate index 0 passes, since it marks free
// format. Refusing frequency 3 keeps later lookups inside the three-column table.
bool FieldsValid(uint32_t h) {
  const uint32_t layer = (h >> 17) & 3, bitrate = (h >> 12) & 15, frequency = (h >> 10) & 3;
  return layer != 0 && bitrate != 15 && frequency != 3;
}

// 0 with the header in d.header; 2 for an MPEG 2.5 header; else the
// input's answer.
int32_t ReadMp3FrameHeader(Decoder& d) {
  uint8_t bytes[4];
  int32_t r = ReadInput(d, bytes, 4);
  if (r != 0) return r;
  d.window = (uint32_t{bytes[0]} << 24) | (uint32_t{bytes[1]} << 16) | (uint32_t{bytes[2]} << 8) | bytes[3];
  for (;;) {
    const uint32_t h = d.window;
    if ((h >> 20) == 0xFFF && FieldsValid(h) && !(((h >> 19) & 1) == 1 && ((h >> 17) & 3) == 3 && ((h >> 16) & 1) == 1)) {
      SplitHeader(h, &d.header);
      return 0;
    }
    // Sync with the twelfth bit clear is MPEG 2.5. The search stops here instead of stepping over
    // it, and RunMp3DecoderOn takes that as the end of the run.
    if ((h >> 20) == 0xFFE && FieldsValid(h)) return 2;
    uint8_t next;
    r = ReadInput(d, &next, 1);
    if (r != 0) return r;
    // Slides on by one byte, so sync is found again at any offset after damage or skipped data. On
    // success the window still holds the header, which ReadFreeFormatMainData relies on.
    d.window = (h << 8) | next;
  }
}

void SkipMp3Crc(Decoder& d) {
  uint8_t crc[2];
  // The CRC is read past, not checked; this keeps the side information that follows in step.
  ReadInput(d, crc, 2);
}

// ---- Side information ----

struct SideBits {
  const uint8_t* bytes;
  int32_t size;
  int32_t position;
  uint32_t Get(int32_t n) {
    uint32_t v = 0;
    for (int32_t i = 0; i < n; ++i, ++position) {
      const int32_t byte = position >> 3;
      const uint32_t bit = byte < size ? (bytes[byte] >> (7 - (position & 7))) & 1 : 0;
      v = (v << 1) | bit;
    }
    return v;
  }
};

// The length in bytes, which equals the bits ReadMp3SideInfo takes. MPEG-1 stereo: 9 + 3 + 8
// header bits and four granule entries of 59 make 256 bits, or 32 bytes. MPEG-2 mono: 8 + 1 + 63
// make 72 bits, or 9 bytes.
int32_t SideInfoLength(const Mp3FrameHeader& h) {
  const bool mono = h.mode == 3;
  if (h.id == 1) return mono ? 17 : 32;
  return mono ? 9 : 17;
}

void ReadMp3SideInfo(Decoder& d) {
  const Mp3FrameHeader& h = d.header;
  const int32_t length = SideInfoLength(h);
  std::memset(d.sideBytes, 0, sizeof d.sideBytes);
  ReadInput(d, d.sideBytes, length);
  SideBits bits{d.sideBytes, length, 0};
  Mp3SideInfo& s = d.side;
  // Starts from defaults because several fields are read only in some branches: scfsi and preflag
  // for MPEG-1, subblock_gain with window switching and the third table_select without it.
  s = Mp3SideInfo{};
  const int32_t channels = h.mode == 3 ? 1 : 2;
  const int32_t granules = h.id == 1 ? 2 : 1;
  if (h.id == 1) {
    s.main_data_begin = static_cast<int32_t>(bits.Get(9));
    s.private_bits = static_cast<int32_t>(bits.Get(channels == 1 ? 5 : 3));
    for (int ch = 0; ch < channels; ++ch)
      for (int band = 0; band < 4; ++band) s.scfsi[ch][band] = static_cast<int32_t>(bits.Get(1));
  } else {
    s.main_data_begin = static_cast<int32_t>(bits.Get(8));
    s.private_bits = static_cast<int32_t>(bits.Get(channels == 1 ? 1 : 2));
  }
  for (int gr = 0; gr < granules; ++gr)
    for (int ch = 0; ch < channels; ++ch) {
      Mp3GranuleInfo& g = s.granule[gr][ch];
      g.part2_3_length = static_cast<int32_t>(bits.Get(12));
      g.big_values = static_cast<int32_t>(bits.Get(9));
      g.global_gain = static_cast<int32_t>(bits.Get(8));
      g.scalefac_compress = static_cast<int32_t>(bits.Get(h.id == 1 ? 4 : 9));
      g.window_switching_flag = static_cast<int32_t>(bits.Get(1));
      if (g.window_switching_flag) {
        g.block_type = static_cast<int32_t>(bits.Get(2));
        g.mixed_block_flag = static_cast<int32_t>(bits.Get(1));
        for (int r = 0; r < 2; ++r) g.table_select[r] = static_cast<int32_t>(bits.Get(5));
        for (int w = 0; w < 3; ++w) g.subblock_gain[w] = static_cast<int32_t>(bits.Get(3));
        // With window switching the region sizes are implied, not sent. Each count is stored as
        // one less than its number of bands, so 7 and 13, or 8 and 12, span 22 bands together.
        // Region 2 is then empty, which is why only two tables are read.
        g.region0_count = (g.block_type == 2 && !g.mixed_block_flag) ? 8 : 7;
        g.region1_count = 20 - g.region0_count;
      } else {
        for (int r = 0; r < 3; ++r) g.table_select[r] = static_cast<int32_t>(bits.Get(5));
        g.region0_count = static_cast<int32_t>(bits.Get(4));
        g.region1_count = static_cast<int32_t>(bits.Get(3));
      }
      if (h.id == 1) g.preflag = static_cast<int32_t>(bits.Get(1));
      g.scalefac_scale = static_cast<int32_t>(bits.Get(1));
      g.count1table_select = static_cast<int32_t>(bits.Get(1));
    }
}

// ---- The reservoir ----

uint8_t* ReservoirSpace(Decoder& d, int32_t count) {
  // Gives the place for count more bytes but does not count them; Filled does that once they are
  // written. When room runs out only the last 512 bytes move to the front: fill 6000 with count
  // 400 passes 6144, so fill becomes 512. Offsets taken before this call are then stale.
  if (d.fill + count > kReservoirRoom) {
    const int32_t keep = std::min(d.fill, kReservoirKeep);
    std::memmove(d.reservoir, d.reservoir + d.fill - keep, static_cast<size_t>(keep));
    d.fill = keep;
  }
  return d.reservoir + d.fill;
}

void Filled(Decoder& d, int32_t count) {
  // The 16 spare bytes at the end of the array leave room for this tail even when the reservoir is
  // filled to kReservoirRoom.
  d.fill += count;
  // What follows the filled part reads as zeros, whatever was there before.
  std::memset(d.reservoir + d.fill, 0, 16);
}

// Appends `count` bytes from the input. Input errors are not looked at: a
// short read leaves zeros.
void AppendMp3MainData(Decoder& d, int32_t count) {
  uint8_t* at = ReservoirSpace(d, count);
  std::memset(at, 0, static_cast<size_t>(count));
  ReadInput(d, at, count);
  Filled(d, count);
}

void AppendBytes(Decoder& d, const uint8_t* bytes, int32_t count) {
  std::memcpy(ReservoirSpace(d, count), bytes, static_cast<size_t>(count));
  Filled(d, count);
}

// ---- Frame decoding ----

// A free-format frame's main data: up to the next header of the same
// stream (handed back to the search) or the end of the data. -1 when no
// header follows within the longest frame.
int32_t ReadFreeFormatMainData(Decoder& d) {
  // Compares sync, id, layer, bitrate index and sampling frequency. The protection, padding and
  // mode bits are left out because they may differ between frames of one stream.
  const uint32_t same = d.window & 0xFFFEFC00u;
  int32_t n = 0;
  uint32_t window = 0;
  while (n < kFreeFormatLongest) {
    uint8_t byte;
    // The input ended, so everything collected so far belongs to the last frame.
    if (ReadInput(d, &byte, 1) != 0) return n;
    d.freeFrame[n++] = byte;
    window = (window << 8) | byte;
    // Four bytes must have come in before the window can be a whole header; until then its upper
    // bytes are only the initial zeros.
    if (n >= 4 && (window & 0xFFFEFC00u) == same && FieldsValid(window)) {
      GiveBack(d, d.freeFrame + n - 4, 4);
      return n - 4;
    }
  }
  return -1;
}

void DecodeGranule(Decoder& d, int32_t granule, int32_t channels) {
  const Mp3FrameHeader& h = d.header;
  Mp3BitReader& bits = Mp3MainData();
  for (int ch = 0; ch < channels; ++ch) {
    // The bit position where this channel's part2_3_length begins to count, taken before the scale
    // factors because that length includes them.
    const uint32_t start = bits.position;
    const int32_t part2 = ReadMp3ScaleFactors(d.side, h, granule, ch);
    DecodeMp3Huffman(d.side, granule, ch, part2, start);
  }
  // Joint stereo combines the two channels, so both must have been through Huffman decoding in the
  // loop above before either is dequantized. Mode 1 with a zero extension uses neither joint
  // method and is handled channel by channel.
  if (channels == 2 && h.mode == 1 && h.modeExtension != 0) {
    DequantizeMp3JointStereo(granule, d.side, h);
  } else {
    for (int ch = 0; ch < channels; ++ch) DequantizeMp3Channel(granule, ch, d.side, h);
  }
  for (int ch = 0; ch < channels; ++ch) {
    const Mp3GranuleInfo& info = d.side.granule[granule][ch];
    ReduceMp3Aliasing(ch, info);
    RunMp3FilterBank(ch, info);
    // 18 slots of 32 samples make the 576 samples per channel of one granule. The channels share
    // d.pcm, so it is complete only after the outer loop.
    for (int slot = 0; slot < 18; ++slot) Mp3PolyphaseSynthesis(ch, slot, d.pcm, channels);
  }
}

// false when the output asked to stop.
bool DecodeMpegAudioFrame(Decoder& d) {
  const Mp3FrameHeader& h = d.header;
  const int32_t channels = h.mode == 3 ? 1 : 2;
  ReadMp3SideInfo(d);
  int32_t mainLength = 0;
  const int32_t frameLength = Mp3FrameLength(static_cast<int32_t>(h.id), static_cast<int32_t>(h.bitrateIndex),
                                             static_cast<int32_t>(h.samplingFrequencyIndex),
                                             static_cast<int32_t>(h.paddingBit));
  if (frameLength == 0) {
    mainLength = ReadFreeFormatMainData(d);
    if (mainLength < 0) return true;  // no length: skipped
  } else {
    // What is left after the four header bytes, the side information and an optional CRC. A
    // 417-byte MPEG-1 stereo frame without CRC has 417 - 4 - 32 = 381 bytes.
    mainLength = frameLength - 4 - SideInfoLength(h) - (h.protectionBit == 0 ? 2 : 0);
    // A frame too short for its side information has no main data.
    if (mainLength < 0) return true;
  }
  const int32_t begin = d.side.main_data_begin;
  // Earlier frames' data the frame needs but the reservoir never received
  // (the stream was cut, or it is damaged): no output for this frame.
  const bool missing = begin > d.fill || (d.firstFrames && begin > d.takenIn);
  // Room first, so that the frame's start is measured after any move.
  ReservoirSpace(d, mainLength);
  // Main data begins `begin` bytes before this frame's own bytes. It must be worked out before the
  // append raises fill: with fill 1000 and begin 200, start is 800 and reading begins at bit 6400.
  const int32_t start = d.fill - begin;
  if (frameLength == 0)
    AppendBytes(d, d.freeFrame, mainLength);
  else
    AppendMp3MainData(d, mainLength);
  // The frame gives no sound, but its bytes are already in the reservoir, where later frames may
  // point back to them.
  if (missing) {
    if (d.firstFrames) d.takenIn += mainLength;
    return true;
  }
  d.firstFrames = false;
  d.takenIn = 0;
  Mp3BitReader& bits = Mp3MainData();
  bits.bytes = d.reservoir;
  bits.position = static_cast<uint32_t>(std::max(start, 0)) * 8;
  bits.limit = static_cast<uint32_t>(d.fill) * 8;
  SelectMp3ScaleFactorBands(h);
  const int32_t granules = h.id == 1 ? 2 : 1;
  for (int gr = 0; gr < granules; ++gr) {
    DecodeGranule(d, gr, channels);
    if (d.output(d.pcm, channels, d.outputUser) != 0) return false;
  }
  return true;
}

// An ID3v2 tag at the start is passed over by its stated size, so that no
// false sync word inside it is decoded. false when the input failed.
bool SkipId3Tag(Decoder& d) {
  uint8_t head[10];
  // A stream shorter than ten bytes fails here, and the run answers -1.
  if (ReadInput(d, head, 10) != 0) return false;
  if (!(head[0] == 'I' && head[1] == 'D' && head[2] == '3' && head[3] != 0xFF && head[4] != 0xFF &&
        ((head[6] | head[7] | head[8] | head[9]) & 0x80) == 0)) {
    GiveBack(d, head, 10);
    return true;
  }
  // Each size byte carries seven bits, hence the test above for clear top bits. Bytes 0, 0, 2, 1
  // mean 2 * 128 + 1 = 257. The ten bytes already read are not part of the size.
  int64_t size = (int64_t{head[6]} << 21) | (int64_t{head[7]} << 14) | (int64_t{head[8]} << 7) | head[9];
  if (head[5] & 0x10) size += 10;  // a footer
  uint8_t scratch[1024];
  while (size > 0) {
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(size, sizeof scratch));
    if (ReadInput(d, scratch, n) != 0) return false;
    size -= n;
  }
  return true;
}

// Clears what one run would otherwise hand to the next. It leaves the callbacks alone;
// RunMp3Decoder sets them afterwards.
void InitMp3Decoder(Decoder& d) {
  InitMp3PowerTable();
  InitMp3ImdctWindows();
  ScaleMp3SynthesisWindow();
  ClearMp3SynthesisState();
  d.pendingCount = d.pendingAt = 0;
  d.fill = 0;
  std::memset(d.reservoir, 0, sizeof d.reservoir);
  d.firstFrames = true;
  d.takenIn = 0;
  d.header = Mp3FrameHeader{};
}

void FreeMp3Decoder(Decoder& d) {
  d.input = nullptr;
  d.output = nullptr;
  // The shared bit reader still points into the reservoir after the last frame, so it is emptied.
  Mp3MainData() = Mp3BitReader{};
}

// Answers -1 when no first header is found or the output stops the run. Once a first header was
// found, a failing header search ends the run with 0. Rate and stereo come from the last header
// accepted.
int16_t RunMp3DecoderOn(Decoder& d, int32_t* rate, int16_t* stereo) {
  int16_t result = 0;
  if (!SkipId3Tag(d) || ReadMp3FrameHeader(d) != 0) {
    result = -1;
  } else {
    for (;;) {
      if (d.header.protectionBit == 0) SkipMp3Crc(d);
      // Frames of other layers are not decoded; the search simply goes on from behind their
      // header.
      if (d.header.layer == 1 && !DecodeMpegAudioFrame(d)) {
        result = -1;
        break;
      }
      if (ReadMp3FrameHeader(d) != 0) break;  // the end, whatever its reason
    }
  }
  const Mp3FrameHeader& h = d.header;
  if (rate) *rate = result == 0 ? kFrequencies[h.id ? 1 : 0][std::min<int64_t>(h.samplingFrequencyIndex, 2)] : 0;
  if (stereo) *stereo = result == 0 && h.mode != 3 ? 1 : 0;
  return result;
}

}  // namespace

// The frame length in bytes, header included, or 0 for free format and indexes out of range. 128
// kbit/s at 44100 Hz gives 18432000 / 44100 = 417, or 418 with padding. With id 0 a frame has half
// the samples, so 64 kbit/s at 22050 Hz gives 417 / 2 = 208.
int32_t Mp3FrameLength(int32_t id, int32_t bitrateIndex, int32_t samplingFrequencyIndex, int32_t padding) {
  if (bitrateIndex <= 0 || bitrateIndex >= 15 || samplingFrequencyIndex < 0 || samplingFrequencyIndex > 2) return 0;
  const int32_t v = id ? 1 : 0;
  int32_t length = kBitrates[v][bitrateIndex] * 144000 / kFrequencies[v][samplingFrequencyIndex];
  if (!v) length /= 2;
  return length + (padding ? 1 : 0);
}

int16_t RunMp3Decoder(Mp3InputProc input, void* inputUser, Mp3OutputProc32 output, void* outputUser, int32_t* rate,
                      int16_t* stereo) {
  if (rate) *rate = 0;
  if (stereo) *stereo = 0;
  if (!input || !output) return -1;
  Decoder& d = gDecoder;
  InitMp3Decoder(d);
  d.input = input;
  d.inputUser = inputUser;
  d.output = output;
  d.outputUser = outputUser;
  const int16_t result = RunMp3DecoderOn(d, rate, stereo);
  FreeMp3Decoder(d);
  return result;
}

// Answers 0 for a full read, 48 at the end of the file and 1 for another failure. The part not
// read is zeroed, so callers that ignore the answer work on zeros.
int32_t ReadMp3FromFile(void* buffer, int32_t count, void* user) {
  auto* file = static_cast<FILE*>(user);
  const size_t got = std::fread(buffer, 1, static_cast<size_t>(count), file);
  if (got == static_cast<size_t>(count)) return 0;
  std::memset(static_cast<uint8_t*>(buffer) + got, 0, static_cast<size_t>(count) - got);
  return std::feof(file) ? 48 : 1;
}

int16_t RunMp3FromFile(FILE* file, Mp3OutputProc32 output, void* user, int32_t* rate, int16_t* stereo) {
  if (!file) {
    if (rate) *rate = 0;
    if (stereo) *stereo = 0;
    return -1;
  }
  return RunMp3Decoder(ReadMp3FromFile, file, output, user, rate, stereo);
}

int32_t ReadMp3FromMemory(void* buffer, int32_t count, void* user) {
  auto* in = static_cast<Mp3MemoryInput*>(user);
  // A position beyond size counts as nothing left, so the subtraction cannot wrap.
  const size_t left = in->size - std::min(in->position, in->size);
  const size_t n = std::min(left, static_cast<size_t>(count));
  if (n) std::memcpy(buffer, in->data + in->position, n);
  in->position += n;
  if (n == static_cast<size_t>(count)) return 0;
  std::memset(static_cast<uint8_t*>(buffer) + n, 0, static_cast<size_t>(count) - n);
  return 48;
}

// ---- The score stream into an audio sample stream ----

namespace {

struct SoundRun {
  int32_t stream;
  int32_t left;  // bytes of the score stream still to read
  int32_t calls;
  int32_t toSkip;
  int64_t seen;  // samples of the whole decoding so far
  bool shortWrite;
};

int32_t ReadSoundBytes(void* buffer, int32_t count, void* user) {
  auto* run = static_cast<SoundRun*>(user);
  // Progress is reported on every 66th call. A nonzero answer from the host is handed to the
  // decoder as an input failure.
  if (++run->calls % 66 == 0)
    if (auto progress = FoundationHost().UpdateProgress)
      if (progress(GetStreamPosition()) != 0) return 1;
  // A request for exactly the remaining bytes also answers 48, though all of them are delivered.
  // AppendMp3MainData ignores the answer, so a last frame read this way is still decoded. The
  // score stream is never read beyond byteCount.
  if (run->left <= count) {
    std::memset(buffer, 0, static_cast<size_t>(count));
    if (run->left > 0) StreamReadBytes(buffer, run->left);
    run->left = 0;
    return 48;
  }
  StreamReadBytes(buffer, count);
  run->left -= count;
  return 0;
}

int32_t WriteSoundBlock(const int16_t* block, int32_t channels, void* user) {
  auto* run = static_cast<SoundRun*>(user);
  int32_t out[576];
  int32_t n = 0;
  for (int i = 0; i < 576; ++i, ++run->seen) {
    // Stereo is averaged to one channel; the sum is made in 32 bits, so two full-scale samples do
    // not overflow.
    int32_t s = channels == 2 ? (int32_t{block[2 * i]} + block[2 * i + 1]) / 2 : block[i];
    if (run->toSkip > 0) {
      --run->toSkip;
      continue;
    }
    // Fades in over the first 104 decoded samples: a value of 1040 at seen 52 becomes 520. Skipped
    // samples count in seen too, so skipping 104 or more leaves no fade.
    if (run->seen < 104) s = s * static_cast<int32_t>(run->seen) / 104;
    // Moves the 16-bit sample to the top of the 32-bit range; -32768 becomes exactly the lowest
    // int32_t.
    out[n++] = s * 65536;
  }
  // n is 0 when the whole block was skipped, and then nothing is written.
  if (n && WriteFlux32b(out, n, run->stream) != n) {
    run->shortWrite = true;
    return 1;
  }
  return 0;
}

}  // namespace

int16_t DecodeMp3ToSound(int32_t stream, int32_t byteCount, int32_t expectedFrames, int32_t framesToSkip) {
  const int32_t start = GetFluxPosition(stream);
  SoundRun run{stream, std::max(byteCount, 0), 0, std::max(framesToSkip, 0), 0, false};
  const int16_t result = RunMp3Decoder(ReadSoundBytes, &run, WriteSoundBlock, &run, nullptr, nullptr);
  // Fits the sound to expectedFrames whatever the decoder answered, so even a failed run is
  // padded. If 1000 frames are wanted, 900 written get 100 of silence, while 1152 make it seek
  // back to start + 1000.
  const int32_t have = GetFluxPosition(stream) - start;
  const int32_t want = std::max(expectedFrames, 0);
  if (have < want)
    WriteFluxSilence(stream, want - have);
  else if (have > want)
    SeekFlux(stream, start + want);
  return result;
}
