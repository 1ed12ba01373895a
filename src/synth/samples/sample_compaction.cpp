/*
 * Rebuilds a plain block from sample data stored in one or more compacted forms, chosen by the
 * bits of the header's compaction field. UndoStoredCompaction copies the stored bytes out of the
 * handle and only reads the source block. MPEG, Vorbis and lossless data each go through their own
 * decoder and finish there; the remaining forms are layers, removed in the order run-length,
 * delta, half. The results are gathered in vectors, and PlainBlock or PlainBytesBlock then makes
 * the new handle with its guard. A failure at any stage gives a message and null.
 */
#include "synth/samples/sample_compaction.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "synth/samples/bit_stream.h"
#include "synth/samples/lossless_codec.h"
#include "synth/samples/mpeg_samples.h"
#include "synth/samples/sample_block.h"
#include "synth/samples/vorbis_samples.h"

namespace {

constexpr FourCharTag kTagPlain = MakeTag("dgit");
constexpr FourCharTag kTagLossless = MakeTag("kspw");
// A sample block holds at most 24-bit sample indexes.
constexpr uint32_t kMaxFrames = 0x00FFFFFF;

// The casts come before the shifts so that a first byte of 0x80 or more does not shift into the
// sign of an int.
uint32_t Be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}

// The bytes after the header, guard included: the compacted forms do not
// keep the guard's place exactly, so everything the handle holds is data.
std::vector<uint8_t> StoredBytes(Handle block) {
  const int32_t size = GetHandleSize(block);
  if (size <= kSampleBlockHeaderSize) return {};
  const auto* p = reinterpret_cast<const uint8_t*>(*block) + kSampleBlockHeaderSize;
  return {p, p + (size - kSampleBlockHeaderSize)};
}

// Rate, keys and loop words come from `from` unchanged, so a caller whose decoding moves or
// shortens the data must correct the loop first. The frame count is lowered to the samples really
// present.
Handle PlainBlock(const SampleBlock& from, const std::vector<int16_t>& samples, uint32_t frameCount) {
  const uint32_t frames = std::min<uint32_t>(frameCount, static_cast<uint32_t>(samples.size()));
  Handle block = NewHandleClearTagged(static_cast<int32_t>(2 * frames) + kSampleBlockExtra, kTagPlain);
  if (block == nullptr) return nullptr;
  SampleBlock* h = SampleBlockHeaderOf(block);
  *h = from;
  h->compaction = 0;
  h->sampleBits = 16;
  h->frameCount = frames;
  auto* data = static_cast<uint8_t*>(SampleBlockData(block));
  if (frames > 0) std::memcpy(data, samples.data(), 2 * static_cast<size_t>(frames));
  const int16_t last = frames > 0 ? samples[frames - 1] : 0;
  std::memcpy(data + 2 * frames, &last, 2);
  return block;
}

Handle PlainBytesBlock(const SampleBlock& from, const std::vector<uint8_t>& bytes, uint32_t frameCount) {
  const uint32_t frames = std::min<uint32_t>(frameCount, static_cast<uint32_t>(bytes.size()));
  Handle block = NewHandleClearTagged(static_cast<int32_t>(frames) + kSampleBlockExtra, kTagPlain);
  if (block == nullptr) return nullptr;
  SampleBlock* h = SampleBlockHeaderOf(block);
  *h = from;
  h->compaction = 0;
  h->sampleBits = 8;
  h->frameCount = frames;
  auto* data = static_cast<uint8_t*>(SampleBlockData(block));
  if (frames > 0) std::memcpy(data, bytes.data(), frames);
  // Both guard bytes repeat the last sample, or the unsigned midpoint when there are no samples.
  data[frames] = data[frames + 1] = frames > 0 ? bytes[frames - 1] : 0x80;
  return block;
}

// Expects `out` to be empty on entry: a decode that comes out short leaves it untouched, and the
// size comparison at the end then reports the failure.
bool UndoLossless(const std::vector<uint8_t>& stored, uint32_t frames, bool swapped, std::vector<int16_t>& out) {
  // The announced total must fit the block before anything is decoded.
  if (stored.size() < 10 || frames > kMaxFrames) return false;
  const uint32_t total = Be32(stored.data() + 6);
  // The total is in bytes: for 1000 frames only 2000 or 2001 is accepted.
  if (total < 2ull * frames || total > 2ull * frames + 1) return false;
  Handle decoded = NewHandleTagged(0, kTagLossless);
  if (decoded == nullptr) return false;
  BitStream* in = OpenBufferBitStream(const_cast<uint8_t*>(stored.data()), static_cast<uint32_t>(stored.size()), 0, false);
  BitStream* o = OpenHandleBitStream(decoded, 0, true);
  const int ok = in && o ? DecodeLosslessSamples(in, o) : 0;
  // Both streams are closed before the size and bytes of the decoded handle are read.
  CloseBitStream(in);
  CloseBitStream(o);
  if (ok && GetHandleSize(decoded) >= static_cast<int32_t>(2 * frames)) {
    out.resize(frames);
    if (frames > 0) std::memcpy(out.data(), *decoded, 2 * static_cast<size_t>(frames));
    if (swapped)
      for (int16_t& v : out) v = static_cast<int16_t>(static_cast<uint16_t>(v) >> 8 | static_cast<uint16_t>(v) << 8);
  }
  DisposeHandle(decoded);
  return ok != 0 && out.size() == frames;
}

// Interleaved samples of one or two channels: the first channel's.
std::vector<int16_t> FirstChannel(Handle decoded, bool stereo) {
  const auto* p = reinterpret_cast<const int16_t*>(*decoded);
  const size_t count = static_cast<size_t>(GetHandleSize(decoded)) / 2;
  const size_t step = stereo ? 2 : 1;
  std::vector<int16_t> out;
  out.reserve(count / step);
  // The bound i + step drops an unpaired sample at the end of stereo data.
  for (size_t i = 0; i + step <= count; i += step) out.push_back(p[i]);
  return out;
}

// The length is not compared with `frames` here; the caller takes the size of `out` as the new
// frame count. It passes `frames` capped at 24 bits, so doubling it fits an int32_t.
bool UndoVorbis(const std::vector<uint8_t>& stored, uint32_t frames, std::vector<int16_t>& out) {
  if (stored.empty() || stored.size() > INT32_MAX) return false;
  int16_t stereo = 0;
  Handle decoded = DecodeOggVorbisBuffer(stored.data(), static_cast<int32_t>(stored.size()),
                                         static_cast<int32_t>(2 * frames), nullptr, &stereo);
  if (!decoded) return false;
  out = FirstChannel(decoded, stereo != 0);
  DisposeHandle(decoded);
  return true;
}

// The decoder's delay at the start of every stored MPEG sample, and the fade
// that hides the cut.
constexpr uint32_t kMpegDelay = 1048;
constexpr int32_t kMpegFade = 104;

struct MpegCollector {
  std::vector<int16_t>* out;
  size_t room;  // samples of the first channel
};

// Receives the decoded samples piece by piece and appends one channel to the collector's vector.
// `frames` counts samples per channel, so stereo input is read at every second position. The
// answer turns false once `room` is reached, and the loop's own test adds nothing beyond it.
bool CollectFirstChannel(const int16_t* samples, int32_t frames, int16_t stereo, void* user) {
  auto* c = static_cast<MpegCollector*>(user);
  const size_t step = stereo ? 2 : 1;
  for (int32_t i = 0; i < frames && c->out->size() < c->room; ++i) c->out->push_back(samples[step * static_cast<size_t>(i)]);
  return c->out->size() < c->room;
}

// The first channel, at most `frames` samples, less the decoder's delay;
// false when the stream does not decode beyond its delay.
bool UndoMpeg(const std::vector<uint8_t>& stored, uint32_t frames, std::vector<int16_t>& out) {
  if (stored.empty() || stored.size() > INT32_MAX) return false;
  std::vector<int16_t> decoded;
  // The cap applies before the delay is cut off: with 10000 frames in the header, at most 10000
  // samples are collected and at most 8952 remain.
  MpegCollector collector{&decoded, frames};
  if (DecodeMp3Buffer(stored.data(), static_cast<int32_t>(stored.size()), CollectFirstChannel, &collector, nullptr,
                      nullptr) != 0)
    return false;
  if (decoded.size() < kMpegDelay) return false;
  out.assign(decoded.begin() + kMpegDelay, decoded.end());
  // A linear rise from silence: sample 0 is multiplied by 0, sample 52 by one half and sample 103
  // by 103/104. The size test covers sounds shorter than the fade.
  for (int32_t i = 0; i < kMpegFade && static_cast<size_t>(i) < out.size(); ++i)
    out[static_cast<size_t>(i)] = static_cast<int16_t>(out[static_cast<size_t>(i)] * i / kMpegFade);
  return true;
}

// Lowers only the 24-bit index, stopping at 0, and keeps the top byte: 0x800007D0 lowered by 1048
// gives 0x800003B8, that is 2000 to 952.
uint32_t LowerIndex(uint32_t word, uint32_t by) {
  const uint32_t index = word & kSampleIndexMask;
  return (word & ~kSampleIndexMask) | (index > by ? index - by : 0);
}

// Two zero bytes, the restored size (big-endian), then the runs; the
// restored size is bounded by what the header's frame count can hold.
bool UndoRunLength(const std::vector<uint8_t>& stored, int bits, uint32_t frames, std::vector<uint8_t>& out) {
  if (stored.size() < 6 || stored[0] != 0 || stored[1] != 0) return false;
  uint32_t size = Be32(stored.data() + 2);
  // An 8-bit block may hold its size in little-endian order. The bytes 10 27 00 00 read big-endian
  // exceed 24 bits and end in zero, so they are taken as 0x2710, 10000 bytes.
  if (bits == 8 && size >= 16777216u && stored[5] == 0)
    size = static_cast<uint32_t>(stored[2]) | static_cast<uint32_t>(stored[3]) << 8 |
           static_cast<uint32_t>(stored[4]) << 16 | static_cast<uint32_t>(stored[5]) << 24;
  // Other forms inside may be a little larger than the samples (the delta table).
  const uint64_t limit = 2ull * std::min<uint32_t>(frames, kMaxFrames) + 512;
  // Tested before the reserve, so a damaged size cannot ask for a huge buffer. For 1000 frames the
  // limit is 2512 bytes.
  if (size > limit) return false;
  out.clear();
  out.reserve(size);
  size_t i = 6;
  if (bits == 8) {
    while (out.size() < size && i < stored.size()) {
      const uint8_t b = stored[i++];
      // 0x80 introduces a run: 80 03 41 gives four bytes of 41, since the count is stored less
      // one. A count of 0 means a literal 0x80 and has no value byte after it.
      if (b != 0x80) {
        out.push_back(b);
        continue;
      }
      if (i >= stored.size()) return false;
      const uint8_t c = stored[i++];
      if (c == 0) {
        out.push_back(0x80);
        continue;
      }
      if (i >= stored.size()) return false;
      const uint8_t v = stored[i++];
      // The last run is cut at the announced size, so the output never grows past it.
      out.insert(out.end(), std::min<size_t>(c + 1u, size - out.size()), v);
    }
  } else {
    auto word = [&](uint16_t& w) {
      if (i + 2 > stored.size()) return false;
      w = static_cast<uint16_t>(stored[i] << 8 | stored[i + 1]);
      i += 2;
      return true;
    };
    auto put = [&](uint16_t w) {
      const uint16_t native = w;  // restored words are native
      uint8_t b[2];
      std::memcpy(b, &native, 2);
      out.push_back(b[0]);
      out.push_back(b[1]);
    };
    // The same scheme in words, with 0x8000 as the mark. The test leaves room for a whole word, so
    // an odd announced size loses its last byte.
    while (out.size() + 1 < size) {
      uint16_t w;
      if (!word(w)) break;
      if (w != 0x8000) {
        put(w);
        continue;
      }
      uint16_t c, v;
      if (!word(c)) return false;
      if (c == 0) {
        put(0x8000);
        continue;
      }
      if (!word(v)) return false;
      for (uint32_t n = 0; n <= c && out.size() + 1 < size; ++n) put(v);
    }
  }
  // Input that ends between runs leaves the loops without an error and is caught here. The mask
  // forgives the odd byte that word output cannot fill.
  return out.size() >= (size & ~1u);
}

// 128 big-endian steps, the first sample big-endian, one signed index per
// following sample.
bool UndoDelta(const std::vector<uint8_t>& data, std::vector<int16_t>& out) {
  if (data.size() < 258) return false;
  // The table takes 256 bytes and the first sample 2, so 1258 bytes give 1001 samples.
  const size_t n = 1 + (data.size() - 258);
  out.resize(n);
  int32_t value = static_cast<int16_t>(data[256] << 8 | data[257]);
  out[0] = static_cast<int16_t>(value);
  for (size_t i = 1; i < n; ++i) {
    const int8_t index = static_cast<int8_t>(data[257 + i]);
    const int a = index < 0 ? -index : index;
    // The sign of the index chooses adding or subtracting, its size the table entry: -5 subtracts
    // entry 5. An index of -128 would point past the 128 entries, so it counts as a step of 0.
    const int32_t step = a < 128 ? static_cast<int16_t>(data[2 * a] << 8 | data[2 * a + 1]) : 0;
    // The clamped value is what the next step starts from, so saturation affects the samples that
    // follow as well.
    value = SaturateToInt16(index < 0 ? value - step : value + step);
    out[i] = static_cast<int16_t>(value);
  }
  return true;
}

// Doubles the number of samples: the stored ones go to the even places and the odd places are
// interpolated from their neighbours.
std::vector<int16_t> UndoHalf(const std::vector<int16_t>& e) {
  const size_t m = e.size();
  std::vector<int16_t> out(2 * m, 0);
  if (m <= 2) return out;  // too short to interpolate: silence
  for (size_t j = 0; j < m; ++j) out[2 * j] = e[j];
  out[1] = static_cast<int16_t>((e[0] + e[1]) >> 1);
  // Each odd place takes four stored samples, the inner two weighted 6 and the outer two -1, over
  // 10. For 0, 100, 200, 300 this is (1800 - 300) / 10 = 150. The bounds keep j - 1 and j + 2
  // inside the input.
  for (size_t j = 1; j + 3 <= m; ++j) {
    const int32_t pair = e[j] + e[j + 1];
    int32_t num = 6 * pair - (e[j - 1] + e[j + 2]);
    if (pair & 1) num -= 4;
    out[2 * j + 1] = SaturateToInt16(num / 10);
  }
  // The gaps near either end lack one outer neighbour, so they take the mean of the two samples
  // around them. The very last place has nothing after it and gets half the final sample.
  out[2 * m - 3] = static_cast<int16_t>((e[m - 2] + e[m - 1]) >> 1);
  out[2 * m - 1] = static_cast<int16_t>(e[m - 1] / 2);
  return out;
}

// An odd byte at the end is dropped.
std::vector<int16_t> NativeWords(const std::vector<uint8_t>& bytes) {
  std::vector<int16_t> w(bytes.size() / 2);
  if (!w.empty()) std::memcpy(w.data(), bytes.data(), 2 * w.size());
  return w;
}

// Bad data and a failed allocation both end here, so the message does not tell them apart.
Handle Fail() {
  Collapse("Digital sound conversion : no more mem (6).");
  return nullptr;
}

}  // namespace

Handle UndoStoredCompaction(Handle block) {
  const SampleBlock* hp = SampleBlockHeaderOf(block);
  if (hp == nullptr) return Fail();
  const SampleBlock h = *hp;
  const uint16_t forms = h.compaction;
  const int bits = h.sampleBits;
  const uint32_t frames = h.frameCount;
  if (bits != 8 && bits != 16) return Fail();
  const std::vector<uint8_t> stored = StoredBytes(block);
  // The codec forms are tested one after another and the first match decides; when the MPEG bit is
  // set, other bits are not looked at. The header's width is not used either, since PlainBlock
  // marks the result as 16-bit.
  if (forms & kSampleCompactionMpeg) {
    std::vector<int16_t> samples;
    if (!UndoMpeg(stored, std::min(frames, kMaxFrames), samples)) return Fail();
    SampleBlock plain = h;
    const uint32_t count = static_cast<uint32_t>(samples.size());
    // The loop indexes count from before the cut, so they move down by the same 1048 samples that
    // UndoMpeg removes from the front.
    plain.loopStart = LowerIndex(plain.loopStart, kMpegDelay);
    plain.loopEnd = LowerIndex(plain.loopEnd, kMpegDelay);
    // A loop reaching past the decoded samples is dropped altogether rather than shortened.
    if ((plain.loopEnd & kSampleIndexMask) > count || (plain.loopStart & kSampleIndexMask) > count)
      plain.loopStart = plain.loopEnd = 0;
    Handle out = PlainBlock(plain, samples, count);
    return out ? out : Fail();
  }
  if (forms & kSampleCompactionVorbis) {
    std::vector<int16_t> samples;
    if (!UndoVorbis(stored, std::min(frames, kMaxFrames), samples)) return Fail();
    SampleBlock plain = h;
    const uint32_t count = static_cast<uint32_t>(samples.size());
    // No delay is cut from Vorbis data, so the loop is only checked against the decoded length and
    // not moved.
    if ((plain.loopEnd & kSampleIndexMask) > count || (plain.loopStart & kSampleIndexMask) > count)
      plain.loopStart = plain.loopEnd = 0;
    Handle out = PlainBlock(plain, samples, count);
    return out ? out : Fail();
  }
  if (forms & kSampleCompactionLossless) {
    std::vector<int16_t> samples;
    if (bits != 16 || !UndoLossless(stored, frames, (forms & kSampleCompactionSwapped) != 0, samples)) return Fail();
    // The loop needs no correction, because UndoLossless succeeds only with exactly `frames`
    // samples.
    Handle out = PlainBlock(h, samples, frames);
    return out ? out : Fail();
  }
  if (forms & kSampleCompactionSwapped) return Fail();  // honoured alone or with lossless only
  std::vector<uint8_t> data = stored;
  // Run-length is the outermost layer, so it comes off first and its output feeds the delta or
  // half stage.
  if (forms & kSampleCompactionRunLength) {
    std::vector<uint8_t> restored;
    if (!UndoRunLength(stored, bits, frames, restored)) return Fail();
    data = std::move(restored);
  }
  if ((forms & (kSampleCompactionHalf | kSampleCompactionDelta)) && bits != 16) {
    if (forms & kSampleCompactionHalf) Collapse("Compacte1MotSur2 : echantillon non 16 bits");
    return Fail();
  }
  if (bits == 8) {
    // The guard may still be at the end of the data, so more bytes than `frames` is normal;
    // PlainBytesBlock takes only the first `frames`.
    if (data.size() < frames) return Fail();
    Handle out = PlainBytesBlock(h, data, frames);
    return out ? out : Fail();
  }
  std::vector<int16_t> samples;
  if (forms & kSampleCompactionDelta) {
    // Without run-length the handle's own size counts: the guard follows the indexes.
    if (!(forms & kSampleCompactionRunLength) && data.size() >= 2) data.resize(data.size() - 2);
    if (!UndoDelta(data, samples)) return Fail();
  } else {
    // Plain stored words end with the guard when nothing came before.
    if (!(forms & kSampleCompactionRunLength) && data.size() >= 2) data.resize(data.size() - 2);
    samples = NativeWords(data);
  }
  // Half comes last because it works on finished sample values, which the delta stage has to
  // produce first.
  if (forms & kSampleCompactionHalf) samples = UndoHalf(samples);
  // `frames` counts samples after all expansion. A half block of 1001 frames needs 501 stored
  // words, which expand to 1002, and PlainBlock leaves out the surplus one.
  if (samples.size() < frames) return Fail();
  Handle out = PlainBlock(h, samples, frames);
  return out ? out : Fail();
}
