/*
 * Checks Ogg Vorbis decoding through three entry points: from a reader to a writer callback, from
 * a file to a temporary file, and from the open stream into a flux. Decode runs the first with
 * ReadMemory and Keep, and its samples serve as the reference for the other two. Most input is
 * encoded on the spot from a known tone, so the output can be measured against its source. The
 * first two entry points return nonzero on success, but DecodeOggVorbisToSound returns 0.
 */
#include "synth/samples/ogg_vorbis_decoder.h"

#include <gtest/gtest.h>
#include <ogg/ogg.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "foundation/host/host_procs.h"
#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"
#include "support/test_support.h"
#include "synth/vorbis_test_encoder.h"

namespace {

// The bytes are borrowed, so the vector must outlive the decode. The position stays at or below
// the size, which keeps the subtraction in ReadMemory from wrapping.
struct Memory {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};

int32_t ReadMemory(void* source, void* buffer, int32_t count) {
  auto* m = static_cast<Memory*>(source);
  const size_t n = std::min(static_cast<size_t>(count), m->bytes->size() - m->at);
  // At the end of the data the count is 0, which the decoder sees as the end of the file. The copy
  // is then skipped, as an empty vector may have a null data pointer.
  if (n) std::memcpy(buffer, m->bytes->data() + m->at, n);
  m->at += n;
  return static_cast<int32_t>(n);
}

// Some fields start with values no good decode leaves behind, such as 9 for stereo, so a check
// also shows that the decoder wrote them.
struct Output {
  std::vector<int16_t> samples;
  int32_t largestBlock = 0;  // bytes
  size_t stopAfter = std::numeric_limits<size_t>::max();
  int32_t result = -1;
  uint32_t rate = 0;
  uint8_t stereo = 9;
  uint16_t bits = 0;
  uint8_t flag = 0;
};

// The length comes in bytes, two to a sample. The block is stored before the limit is tested, so
// the samples kept may exceed stopAfter; 0 then tells the decoder to stop.
int32_t Keep(void* context, const int16_t* samples, int32_t byteCount) {
  auto* out = static_cast<Output*>(context);
  out->largestBlock = std::max(out->largestBlock, byteCount);
  out->samples.insert(out->samples.end(), samples, samples + byteCount / 2);
  return out->samples.size() < out->stopAfter ? 1 : 0;
}

Output Decode(const std::vector<uint8_t>& bytes, size_t stopAfter = std::numeric_limits<size_t>::max()) {
  Memory m{&bytes};
  Output out;
  out.stopAfter = stopAfter;
  out.result = DecodeOggVorbisStream(&m, ReadMemory, &out, Keep, &out.rate, &out.stereo, &out.bits, &out.flag);
  return out;
}

std::vector<uint8_t> Join(std::vector<uint8_t> a, const std::vector<uint8_t>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::vector<uint8_t> Prefix(std::vector<uint8_t> bytes, size_t n) {
  bytes.resize(std::min(n, bytes.size()));
  return bytes;
}

// Relative error of one channel of the decoded samples against the tone
// times its gain, over the middle of the stream.
double ChannelError(const Output& out, int channels, int channel, const std::vector<float>& tone, float gain) {
  double err = 0, energy = 0;
  // The first and last 1000 frames are left out, where the codec's edges would weigh on the
  // result. Writing the test as a sum keeps a short tone from wrapping the unsigned size. Callers
  // check the number of decoded samples first, since it is not checked here.
  for (size_t i = 1000; i + 1000 < tone.size(); ++i) {
    const double want = gain * tone[i];
    err += std::pow(out.samples[i * channels + channel] / 32767.0 - want, 2);
    energy += want * want;
  }
  // This is a ratio of energies: 0.01 means an error with a tenth of the tone's RMS.
  return err / energy;
}

// The traced messages.
std::vector<std::string>& Traced() {
  // TraceLine receives nothing but the text, so the lines live in a static that outlasts each
  // test; whoever reads them must clear them first.
  static std::vector<std::string> lines;
  return lines;
}
void TraceLine(const char* text) { Traced().push_back(text); }

TEST(OggVorbisDecoder, ValuesAreScaledTruncatedAndClipped) {
  // Values are scaled by 32767 and cut toward zero: 0.5 gives 16383.5 and so 16383, where rounding
  // would give 16384. The scale makes -1.0 come out as -32767, and -32768 is reached only by
  // clipping.
  const struct {
    float value;
    int16_t want;
  } cases[] = {
      {1.0f, 32767},   {-1.0f, -32767}, {-1.5f, -32768}, {2.0f, 32767},
      {0.5f, 16383},   {-0.5f, -16383}, {0.0f, 0},       {1e-6f, 0},
      {std::numeric_limits<float>::quiet_NaN(), 0},      {std::numeric_limits<float>::infinity(), 32767},
      {-std::numeric_limits<float>::infinity(), -32768},
  };
  for (const auto& c : cases) EXPECT_EQ(OggSampleFromFloat(c.value), c.want) << c.value;
}

TEST(OggVorbisDecoder, ChannelsAreInterleavedInBoundedBlocks) {
  const std::vector<float> tone = VorbisTestTone(30000, 32000);
  const struct {
    int channels;
    int outChannels;
    int32_t largestBlock;  // bytes: 8192 samples
    int right;             // the stream's channel that becomes the right side
  } cases[] = {{1, 1, 16384, 0}, {2, 2, 16384, 1},
               // Vorbis order: left, centre, right; four channels: front pair, rear pair;
               // six: front left, centre, front right, rear pair, bass.
               {3, 2, 16384, 2}, {4, 2, 16384, 1}, {6, 2, 16384, 2}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.channels);
    const Output out = Decode(EncodeVorbis(tone, c.channels, 32000));
    EXPECT_NE(out.result, 0);
    EXPECT_EQ(out.rate, 32000u);
    EXPECT_EQ(out.stereo, c.channels > 1 ? 1 : 0);
    EXPECT_EQ(out.bits, 16);
    EXPECT_EQ(out.flag, 1);
    EXPECT_GT(out.largestBlock, 0);
    EXPECT_LE(out.largestBlock, c.largestBlock);
    // More than two channels still give two, so three channels of 30000 frames come out as 60000
    // samples. The size must be right before ChannelError indexes the samples.
    ASSERT_EQ(out.samples.size(), tone.size() * static_cast<size_t>(c.outChannels));
    for (int ch = 0; ch < c.outChannels; ++ch)
      EXPECT_LT(ChannelError(out, c.outChannels, ch, tone, VorbisTestChannelGain(ch == 1 ? c.right : ch)), 0.01) << ch;
  }
}

TEST(OggVorbisDecoder, ChainsKeepTheirFormatOrStopAtTheChange) {
  const std::vector<float> a = VorbisTestTone(9000, 22050);
  const std::vector<float> b = VorbisTestTone(5000, 22050);
  const std::vector<uint8_t> first = EncodeVorbis(a, 2, 22050, 1);
  // The last case keeps 60 bytes of the second stream. Its first page takes 58 of them, 28 of page
  // header and 30 of identification header, so the remaining Vorbis headers are missing.
  const struct {
    const char* name;
    std::vector<uint8_t> second;
    size_t wantFrames;
  } cases[] = {
      {"same format", EncodeVorbis(b, 2, 22050, 2), a.size() + b.size()},
      {"another rate", EncodeVorbis(b, 2, 44100, 2), a.size()},
      {"another channel count", EncodeVorbis(b, 1, 22050, 2), a.size()},
      {"a stream that is not complete", Prefix(EncodeVorbis(b, 2, 22050, 2), 60), a.size()},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Output out = Decode(Join(first, c.second));
    // A second stream that doesn't fit ends the output but doesn't fail the run: what came before
    // is kept, under the first stream's rate and layout.
    EXPECT_NE(out.result, 0);
    EXPECT_EQ(out.rate, 22050u);
    EXPECT_EQ(out.stereo, 1);
    EXPECT_EQ(out.samples.size(), 2 * c.wantFrames);
  }
}

TEST(OggVorbisDecoder, JunkAndDamagedPagesArePassedOver) {
  // Noise, so that the stream takes many pages.
  std::vector<float> tone(60000);
  // A fixed seed gives the same noise in each run. The multiplication wraps at 32 bits, the shift
  // leaves 24 of them, and dividing by 2^24 and taking off 0.5 brings the values into -0.5 up to
  // just below 0.5.
  uint32_t seed = 1;
  for (float& s : tone) s = static_cast<float>((seed = seed * 1664525u + 1013904223u) >> 8) / 16777216.0f - 0.5f;
  const std::vector<uint8_t> clean = EncodeVorbis(tone, 1, 22050);
  const Output plain = Decode(clean);
  ASSERT_EQ(plain.samples.size(), tone.size());

  std::vector<uint8_t> junk(20000);
  // No page can seem to start in this pattern: the byte for 'O' (0x4F) is followed by 0x4F + 37 =
  // 0x74, which is not the 'g' of "OggS".
  for (size_t i = 0; i < junk.size(); ++i) junk[i] = static_cast<uint8_t>(i * 37 + 11);
  const Output afterJunk = Decode(Join(junk, clean));
  EXPECT_NE(afterJunk.result, 0);
  EXPECT_EQ(afterJunk.samples, plain.samples);

  // A byte of an audio page's body changed: the page fails its checksum and
  // only its samples are lost.
  std::vector<uint8_t> damaged = clean;
  // Four fifths of the way in is well past the headers, whose loss would cost the whole stream.
  // More than half the samples must survive, so decoding has to pick up again after the bad page.
  damaged[damaged.size() * 4 / 5] ^= 0x55;
  const Output hole = Decode(damaged);
  EXPECT_NE(hole.result, 0);
  EXPECT_LT(hole.samples.size(), plain.samples.size());
  EXPECT_GT(hole.samples.size(), plain.samples.size() / 2);
}

// An Ogg stream of one page holding an Opus identification header.
std::vector<uint8_t> OpusStream() {
  ogg_stream_state os;
  ogg_stream_init(&os, 5);
  uint8_t head[19] = {'O', 'p', 'u', 's', 'H', 'e', 'a', 'd', 1, 2, 0x38, 1, 0x80, 0xBB, 0, 0, 0, 0, 0};
  ogg_packet p{};
  p.packet = head;
  p.bytes = sizeof head;
  p.b_o_s = 1;
  ogg_stream_packetin(&os, &p);
  std::vector<uint8_t> out;
  ogg_page page;
  // A flush puts out a page even for one small packet and returns 0 once nothing is waiting. The
  // page points into the stream's own buffers, so its bytes are copied before the next call.
  while (ogg_stream_flush(&os, &page)) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  }
  ogg_stream_clear(&os);
  return out;
}

TEST(OggVorbisDecoder, DataThatIsNotOggVorbisIsRefused) {
  FoundationHostProcs procs;
  procs.PlayerDebugLog = TraceLine;
  ScopedFoundationHost host(procs);
  const std::vector<uint8_t> full = EncodeVorbis(VorbisTestTone(5000), 1, 22050);
  // The first three cases mark the limit for complaining: input without a page is refused silently
  // at 8191 bytes and with a message at 8192.
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* message;  // null: none
  } cases[] = {
      {"nothing", {}, nullptr},
      {"a short file of no page", std::vector<uint8_t>(8191, 'x'), nullptr},
      {"a long file of no page", std::vector<uint8_t>(8192, 'x'), "Input does not appear to be an Ogg bitstream.\n"},
      {"an Opus stream", OpusStream(), "This Ogg bitstream does not contain Vorbis audio data.\n"},
      {"headers cut short", std::vector<uint8_t>(full.begin(), full.begin() + 200),
       "End of file before finding all Vorbis Ogg headers!\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Traced().clear();
    const Output out = Decode(c.bytes);
    EXPECT_EQ(out.result, 0);
    EXPECT_TRUE(out.samples.empty());
    EXPECT_EQ(out.rate, 0u);
    if (c.message) {
      // Asserted rather than expected, because the next line reads the first entry.
      ASSERT_EQ(Traced().size(), 1u);
      EXPECT_EQ(Traced()[0], c.message);
    } else {
      EXPECT_TRUE(Traced().empty());
    }
  }
}

TEST(OggVorbisDecoder, AStoppedWriterFailsTheRunAndKeepsWhatItTook) {
  const std::vector<uint8_t> bytes = EncodeVorbis(VorbisTestTone(30000), 1, 22050);
  const Output out = Decode(bytes, 9000);
  EXPECT_EQ(out.result, 0);
  // Keep compares after each block, so the total passes 9000 by less than one block. With blocks
  // of up to 8192 samples that is at most 8999 + 8192 = 17191, well short of the full 30000.
  EXPECT_GE(out.samples.size(), 9000u);
  EXPECT_LT(out.samples.size(), 30000u);
}

TEST(OggVorbisDecoder, AFileGoesIntoATemporaryFile) {
  TempFolder folder;
  // The folder has to be set before the temporary file is created in it.
  SetTempFolderForTesting(folder.path());
  const std::vector<uint8_t> bytes = EncodeVorbis(VorbisTestTone(12000), 2, 22050);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), file);
  // Writing left the position at the end of the file, where the decoder would find nothing to
  // read.
  std::rewind(file);
  const int16_t slot = CreateTempFile("Ogg", 0);
  ASSERT_GE(slot, 1);
  uint32_t rate = 0;
  uint8_t stereo = 0, flag = 0;
  uint16_t bits = 0;
  EXPECT_NE(DecodeOggVorbisFile(file, slot, &rate, &stereo, &bits, &flag), 0);
  std::fclose(file);
  EXPECT_EQ(rate, 22050u);
  EXPECT_EQ(stereo, 1);
  // 12000 frames of two channels and two bytes make 48000 bytes, which are the 24000 samples read
  // back below.
  EXPECT_EQ(GetTempFileSize(slot), 12000 * 4);
  std::vector<int16_t> saved(24000);
  SeekTempFile(slot, 0);
  EXPECT_EQ(ReadTempFile(saved.data(), 2, saved.size(), slot), saved.size());
  EXPECT_EQ(saved, Decode(bytes).samples);
  // The slots and the folder setting outlive this test, so both are put back for the tests that
  // follow.
  TempDispose(slot);
  ResetTempFilesForTesting();
  SetTempFolderForTesting("");
}

class OggToSound : public ::testing::Test {
 protected:
  // Runs even when an assertion leaves the test early, so an open stream or a flux still in the
  // table doesn't reach the next test.
  void TearDown() override {
    CloseStream();
    ResetFluxTableForTesting();
  }
};

TEST_F(OggToSound, StereoIsTheMeanFittedToTheLength) {
  const std::vector<float> tone = VorbisTestTone(10000);
  // Two channels of one sign: their mean is the first.
  std::vector<uint8_t> mono = EncodeVorbis(tone, 1, 22050);
  const Output plain = Decode(mono);
  // The three lengths cover cutting, an exact fit and padding: 7000 drops the last 3000 samples,
  // and 12345 adds 2345 of silence.
  for (int32_t expected : {7000, 10000, 12345}) {
    SCOPED_TRACE(expected);
    const int32_t id = CreateFlux("ogg", 0, 1, 22050, 32);
    ASSERT_NE(id, 0);
    // The decoder is given no source of its own; it reads the stream opened here, so this has to
    // come first.
    ASSERT_TRUE(OpenBytesFileStream(mono.data(), mono.size()));
    EXPECT_EQ(DecodeOggVorbisToSound(id, static_cast<int32_t>(mono.size()), expected), 0);
    EXPECT_EQ(GetFluxPosition(id), expected);
    std::vector<int32_t> out(static_cast<size_t>(expected));
    SeekFlux(id, 0);
    ReadFlux32b(out.data(), expected, id);
    for (int32_t i = 0; i < expected; ++i) {
      // A 16-bit sample fills the upper half of the 32-bit one: 16383 becomes 16383 * 65536 =
      // 1073676288. Past the 10000 decoded samples zeros are expected.
      const int32_t want = i < 10000 ? plain.samples[static_cast<size_t>(i)] * 65536 : 0;
      ASSERT_EQ(out[static_cast<size_t>(i)], want) << i;
    }
    CloseStream();
    DisposeFlux(id);
  }
  // A stereo stream whose channels cancel gives silence; the length holds.
  std::vector<uint8_t> stereo = EncodeVorbis(tone, 2, 22050);
  const int32_t id = CreateFlux("ogg", 0, 1, 22050, 32);
  ASSERT_TRUE(OpenBytesFileStream(stereo.data(), stereo.size()));
  EXPECT_EQ(DecodeOggVorbisToSound(id, static_cast<int32_t>(stereo.size()), 10000), 0);
  std::vector<int32_t> out(10000);
  SeekFlux(id, 0);
  ReadFlux32b(out.data(), 10000, id);
  int32_t loudest = 0;
  // Dividing by 65536 brings the values back to the 16-bit scale. Taking one channel instead of
  // the mean would leave a peak near 16383 here.
  for (int32_t s : out) loudest = std::max(loudest, std::abs(s / 65536));
  EXPECT_LE(loudest, 300);  // coding noise only; the tone's peak is 16383
  CloseStream();
  // Garbage: failure, and the stream still gets its length of silence.
  std::vector<uint8_t> garbage(9000, 0x33);
  const int32_t other = CreateFlux("ogg", 0, 1, 22050, 32);
  ASSERT_TRUE(OpenBytesFileStream(garbage.data(), garbage.size()));
  EXPECT_EQ(DecodeOggVorbisToSound(other, static_cast<int32_t>(garbage.size()), 500), 1);
  EXPECT_EQ(GetFluxPosition(other), 500);
}

}  // namespace
