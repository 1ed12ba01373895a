#include "synth/samples/mp3_decoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "score/native/score_stream.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/mp3_layer3.h"

namespace {

std::vector<uint8_t> Fixture(const std::string& name) {
  std::ifstream in(std::string(CAVELO_TEST_FIXTURES) + "/mp3_decoder/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

struct Decoded {
  std::vector<int16_t> samples;
  int32_t channels = 0;
  int32_t granules = 0;
  int32_t stopAfter = -1;
  int16_t result = 99;
  int32_t rate = 0;
  int16_t stereo = -1;
};

int32_t Keep(const int16_t* block, int32_t channels, void* user) {
  auto* d = static_cast<Decoded*>(user);
  d->channels = channels;
  d->samples.insert(d->samples.end(), block, block + 576 * channels);
  return ++d->granules == d->stopAfter ? 1 : 0;
}

Decoded Decode(const std::vector<uint8_t>& bytes, int32_t stopAfter = -1) {
  Decoded d;
  d.stopAfter = stopAfter;
  Mp3MemoryInput input{bytes.data(), bytes.size(), 0};
  d.result = RunMp3Decoder(ReadMp3FromMemory, &input, Keep, &d, &d.rate, &d.stereo);
  return d;
}

// ---- Frame level ----

TEST(Mp3Frames, FrameLengthsFollowBitrateAndRate) {
  struct Case {
    int32_t id, bitrate, frequency, padding, bytes;
  } cases[] = {
      {1, 9, 0, 0, 417},   // 128 kbit/s at 44100 Hz
      {1, 9, 0, 1, 418},   // the same, padded
      {0, 8, 0, 0, 208},   // 64 kbit/s at 22050 Hz: 417 halved
      {1, 14, 1, 0, 960},  // 320 kbit/s at 48000 Hz
      {0, 1, 2, 0, 36},    // 8 kbit/s at 16000 Hz
      {1, 0, 0, 0, 0},     // free format: no length
      {1, 15, 0, 0, 0},    // not a bitrate
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bytes);
    EXPECT_EQ(Mp3FrameLength(c.id, c.bitrate, c.frequency, c.padding), c.bytes);
  }
}

TEST(Mp3Frames, StreamsWithoutLayerThreeAudio) {
  struct Case {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t result;
  } cases[] = {
      {"layer II frames: success, nothing out", Fixture("layer2.mpa"), 0},
      {"an MPEG 2.5 first header", Fixture("mpeg25-8k.mpa"), -1},
      {"no header at all", std::vector<uint8_t>(5000, 0x5A), -1},
      {"empty", {}, -1},
      {"an ID3v2 tag and nothing else", {'I', 'D', '3', 3, 0, 0, 0, 0, 0, 10, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(c.bytes);
    EXPECT_EQ(d.result, c.result);
    EXPECT_EQ(d.granules, 0);
  }
}

TEST(Mp3Frames, MpegTwoPointFiveAfterTheFirstHeaderEndsTheData) {
  std::vector<uint8_t> bytes = Fixture("music-32k-32-mono.mp3");
  const Decoded whole = Decode(bytes);
  const std::vector<uint8_t> late = Fixture("mpeg25-8k.mpa");
  bytes.insert(bytes.end(), late.begin(), late.end());
  const Decoded d = Decode(bytes);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.samples, whole.samples);
}

TEST(Mp3Frames, TheOutputStoppingTheRunIsAFailure) {
  const Decoded d = Decode(Fixture("music-32k-32-mono.mp3"), 3);
  EXPECT_EQ(d.result, -1);
  EXPECT_EQ(d.granules, 3);
}

TEST(Mp3Frames, RateAndChannelsComeFromTheHeaders) {
  struct Case {
    const char* name;
    int32_t rate;
    int16_t stereo;
  } cases[] = {{"music-32k-32-mono.mp3", 32000, 0},    {"music-48k-320-stereo.mp3", 48000, 1},
               {"flying-22k-64-joint.mp3", 22050, 1},  {"flying-24k-v4.mp3", 24000, 1},
               {"flying-16k-8-mono.mp3", 16000, 0},    {"noise-48k-192-dual.mp3", 48000, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Decoded d = Decode(Fixture(c.name));
    EXPECT_EQ(d.result, 0);
    EXPECT_EQ(d.rate, c.rate);
    EXPECT_EQ(d.stereo, c.stereo);
    EXPECT_EQ(d.channels, c.stereo ? 2 : 1);
  }
}

// A stream started part-way in: the frames that point back into data never
// read give nothing; from the first whole frame on the sound is the one of
// the whole stream.
TEST(Mp3Frames, AStreamCutMidReservoirStartsWhereItsDataIs) {
  const Decoded cut = Decode(Fixture("cut-mid-reservoir.mpa"));
  const Decoded whole = Decode(Fixture("music-44k-128-joint.mp3"));
  EXPECT_EQ(cut.result, 0);
  ASSERT_GT(cut.granules, 20);
  // 40 frames of 417 or 418 bytes were cut; the first frames found point
  // back into them.
  const int32_t frames = static_cast<int32_t>(Fixture("cut-mid-reservoir.mpa").size() / 417);
  EXPECT_LT(cut.granules, 2 * frames);
  EXPECT_GT(cut.granules, 2 * frames - 12);
  // Its last granules equal the whole stream's once the filter bank has
  // caught up.
  const size_t tail = 576 * 2 * 10;
  ASSERT_GT(whole.samples.size(), tail);
  EXPECT_TRUE(std::equal(cut.samples.end() - static_cast<long>(tail), cut.samples.end(),
                         whole.samples.end() - static_cast<long>(tail)));
}

// A frame whose main data would begin before anything the reservoir ever
// held gives no output; the frames around it decode.
TEST(Mp3Frames, AFramePointingBeforeTheReservoirIsLeftOut) {
  std::vector<uint8_t> bytes = Fixture("flying-16k-8-mono.mp3");
  const Decoded whole = Decode(bytes);
  size_t at = 0;
  for (int frame = 0; frame < 5; ++frame) {
    ASSERT_LT(at + 4, bytes.size());
    ASSERT_EQ(bytes[at], 0xFF);
    at += static_cast<size_t>(Mp3FrameLength((bytes[at + 1] >> 3) & 1, bytes[at + 2] >> 4, (bytes[at + 2] >> 2) & 3,
                                             (bytes[at + 2] >> 1) & 1));
  }
  ASSERT_EQ(bytes[at], 0xFF);
  ASSERT_EQ(bytes[at + 1] & 1, 1);  // no CRC: the side information follows
  bytes[at + 4] = 0xFF;             // main_data_begin 255 of 8 bits
  const Decoded d = Decode(bytes);
  EXPECT_EQ(d.result, 0);
  EXPECT_EQ(d.granules, whole.granules - 1);
}

TEST(Mp3Frames, DamagedStreamsDecodeWhatTheyCan) {
  const Decoded whole = Decode(Fixture("music-44k-128-joint.mp3"));
  const Decoded cut = Decode(Fixture("cut-mid-frame.mpa"));
  EXPECT_EQ(cut.result, 0);
  EXPECT_GT(cut.samples.size(), whole.samples.size() / 2 - 2 * 1152 * 2);
  EXPECT_LT(cut.samples.size(), whole.samples.size() / 2 + 2 * 1152 * 2);
  // Up to the cut frame the samples are the whole stream's.
  const size_t same = cut.samples.size() - 2 * 1152 * 2;
  EXPECT_TRUE(std::equal(cut.samples.begin(), cut.samples.begin() + static_cast<long>(same), whole.samples.begin()));
}

TEST(Mp3Frames, GarbageBetweenFramesIsPassedOver) {
  const std::vector<uint8_t> bytes = Fixture("garbage-between-frames.mpa");
  const Decoded d = Decode(bytes);
  EXPECT_EQ(d.result, 0);
  // Two streams of 1.5 s at 44100 Hz each, without info frames: every frame
  // of both decodes.
  const double seconds = static_cast<double>(d.samples.size()) / 2 / 44100;
  EXPECT_NEAR(seconds, 3.0, 0.1);
  for (int16_t s : d.samples) ASSERT_LT(std::abs(s), 32767);  // no click of garbage decoded as sound
}

TEST(Mp3Frames, AnId3TagIsSkippedWithTheFalseSyncInside) {
  const std::vector<uint8_t> tagged = Fixture("flying-44k-96-id3v2.mp3");
  // The tag's stated size and its header.
  const size_t tag = 10 + ((tagged[6] << 21) | (tagged[7] << 14) | (tagged[8] << 7) | tagged[9]);
  ASSERT_LT(tag, tagged.size());
  const Decoded withTag = Decode(tagged);
  const Decoded without = Decode(std::vector<uint8_t>(tagged.begin() + static_cast<long>(tag), tagged.end()));
  EXPECT_EQ(withTag.result, 0);
  EXPECT_EQ(withTag.samples, without.samples);
}

TEST(Mp3Frames, AFileDecodesAsItsBytesInMemory) {
  const std::string path = std::string(CAVELO_TEST_FIXTURES) + "/mp3_decoder/sweep-22k-v9.mp3";
  FILE* file = std::fopen(path.c_str(), "rb");
  ASSERT_NE(file, nullptr);
  Decoded fromFile;
  fromFile.result = RunMp3FromFile(file, Keep, &fromFile, &fromFile.rate, &fromFile.stereo);
  std::fclose(file);
  const Decoded fromMemory = Decode(Fixture("sweep-22k-v9.mp3"));
  EXPECT_EQ(fromFile.result, 0);
  EXPECT_EQ(fromFile.rate, 22050);
  EXPECT_EQ(fromFile.samples, fromMemory.samples);
  EXPECT_EQ(RunMp3FromFile(nullptr, Keep, &fromFile, nullptr, nullptr), -1);
}

// ---- The score stream into an audio sample stream ----

class Mp3ToSound : public ::testing::Test {
 protected:
  void TearDown() override {
    CloseStream();
    ResetFluxTableForTesting();
  }
  std::vector<int32_t> Run(const std::vector<uint8_t>& bytes, int32_t expected, int32_t skip, int16_t* result) {
    const int32_t id = CreateFlux("mp3", 0, 1, 44100, 32);
    EXPECT_NE(id, 0);
    EXPECT_TRUE(OpenBytesFileStream(bytes.data(), bytes.size()));
    *result = DecodeMp3ToSound(id, static_cast<int32_t>(bytes.size()), expected, skip);
    EXPECT_EQ(GetFluxPosition(id), expected);
    // Frames too many are cut by the position: what follows is written over.
    std::vector<int32_t> out(static_cast<size_t>(std::max(expected, 0)));
    SeekFlux(id, 0);
    if (!out.empty()) ReadFlux32b(out.data(), static_cast<int32_t>(out.size()), id);
    return out;
  }
};

TEST_F(Mp3ToSound, StereoIsTheMeanFadedInSkippedAndFittedToTheLength) {
  // A whole stream, and one started part-way in, whose first samples are
  // already loud enough to show the fade.
  for (const char* name : {"music-44k-128-joint.mp3", "cut-mid-reservoir.mpa"}) {
    const std::vector<uint8_t> bytes = Fixture(name);
    const Decoded plain = Decode(bytes);
    const int32_t frames = static_cast<int32_t>(plain.samples.size() / 2);
    for (int32_t skip : {0, 50, 1000}) {
      for (int32_t expected : {frames - skip - 3000, frames - skip + 777}) {
        SCOPED_TRACE(testing::Message() << name << " " << skip << " " << expected);
        int16_t result = 99;
        const std::vector<int32_t> out = Run(bytes, expected, skip, &result);
        EXPECT_EQ(result, 0);
        ASSERT_EQ(static_cast<int32_t>(out.size()), expected);
        for (int32_t i = 0; i < expected; ++i) {
          const int32_t k = i + skip;
          int32_t want = 0;
          if (k < frames) {
            want = (plain.samples[2 * k] + plain.samples[2 * k + 1]) / 2;
            if (k < 104) want = want * k / 104;
          }
          ASSERT_EQ(out[static_cast<size_t>(i)], want * 65536) << i;
        }
      }
    }
  }
  const Decoded cut = Decode(Fixture("cut-mid-reservoir.mpa"));
  int32_t loud = 0;
  for (int k = 50; k < 104; ++k) loud = std::max(loud, std::abs(cut.samples[2 * k] + cut.samples[2 * k + 1]));
  EXPECT_GT(loud, 5);  // the fade has something to act on
}

TEST_F(Mp3ToSound, UndecodableBytesGiveSilenceOfTheLengthAndFail) {
  int16_t result = 0;
  const std::vector<int32_t> out = Run(std::vector<uint8_t>(3000, 7), 500, 0, &result);
  EXPECT_EQ(result, -1);
  ASSERT_EQ(out.size(), 500u);
  for (int32_t s : out) ASSERT_EQ(s, 0);
}

// ---- Inside a granule ----

// Granule decoding over hand-made main data.
class Mp3Granule : public ::testing::Test {
 protected:
  void SetUp() override {
    InitMp3PowerTable();
    InitMp3ImdctWindows();
    ScaleMp3SynthesisWindow();
    ClearMp3SynthesisState();
    header_ = Mp3FrameHeader{};
    header_.id = 1;
    header_.layer = 1;
    header_.mode = 3;
    SelectMp3ScaleFactorBands(header_);
    side_ = Mp3SideInfo{};
  }
  void TearDown() override { Mp3MainData() = Mp3BitReader{}; }
  // Bits as '0'/'1' characters into the reader's bytes.
  void Bits(const std::string& bits, uint32_t limitBits = 0) {
    bytes_.assign(bits.size() / 8 + 32, 0);
    for (size_t i = 0; i < bits.size(); ++i)
      if (bits[i] == '1') bytes_[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
    Mp3MainData() = Mp3BitReader{bytes_.data(), 0, limitBits ? limitBits : static_cast<uint32_t>(bits.size())};
  }
  Mp3GranuleInfo& Info() { return side_.granule[0][0]; }
  void Huffman() { DecodeMp3Huffman(side_, 0, 0, 0, 0); }

  Mp3FrameHeader header_;
  Mp3SideInfo side_;
  std::vector<uint8_t> bytes_;
};

TEST_F(Mp3Granule, LinbitsAllOnesGiveTheLargestValue) {
  // Table 23 (the code of table 16, 13 linbits): (15, 15) is "00000011".
  const std::string ones(13, '1');
  Bits("00000011" + ones + "0" + ones + "1");
  Info().big_values = 1;
  Info().table_select[0] = 23;
  Info().region0_count = 15;
  Info().region1_count = 7;
  Info().part2_3_length = 8 + 28;
  Huffman();
  EXPECT_EQ(Mp3DecodedValues(0)[0], 8206);
  EXPECT_EQ(Mp3DecodedValues(0)[1], -8206);
  EXPECT_EQ(Mp3DecodedCount(0), 2);
  EXPECT_EQ(Mp3MainData().position, 36u);
  EXPECT_FLOAT_EQ(Mp3Power(8206), static_cast<float>(std::pow(8206.0, 4.0 / 3.0)));
}

TEST_F(Mp3Granule, GlobalGain210WithoutScaleFactorsGivesOne) {
  // Table 1: (1, 0) is "01", then the sign of the 1.
  Bits("010");
  Info().big_values = 1;
  Info().table_select[0] = 1;
  Info().global_gain = 210;
  Info().part2_3_length = 3;
  Huffman();
  DequantizeMp3Channel(0, 0, side_, header_);
  EXPECT_EQ(Mp3Spectrum(0)[0], 1.0f);
  EXPECT_EQ(Mp3Spectrum(0)[1], 0.0f);
  struct Case {
    int32_t e;
    float gain;
  } gains[] = {{0, 1.0f}, {4, 2.0f}, {-4, 0.5f}, {2, std::sqrt(2.0f)}, {-127 * 4, std::ldexp(1.0f, -127)},
               {-127 * 4 - 1, 0.0f}, {-2000, 0.0f}};
  for (const Case& c : gains) EXPECT_FLOAT_EQ(Mp3Gain(c.e), c.gain) << c.e;
}

// Side information no stream may hold: the granule is silent and the reader
// goes to its end, nothing is read out of bounds.
TEST_F(Mp3Granule, ImpossibleSideInformationSilencesTheGranule) {
  struct Case {
    const char* name;
    int32_t bigValues, table0, table1, region0, region1;
  } cases[] = {
      {"big_values above 288", 300, 1, 1, 3, 3},
      {"big_values at its 9-bit top", 511, 1, 1, 15, 7},
      {"table 4", 100, 4, 1, 3, 3},
      {"table 14 in region 1", 100, 1, 14, 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bits(std::string(3000, '1'));
    Info() = Mp3GranuleInfo{};
    Info().big_values = c.bigValues;
    Info().table_select[0] = c.table0;
    Info().table_select[1] = c.table1;
    Info().table_select[2] = 1;
    Info().region0_count = c.region0;
    Info().region1_count = c.region1;
    Info().part2_3_length = 2000;
    Huffman();
    EXPECT_EQ(Mp3DecodedCount(0), 0);
    for (int i = 0; i < 578; ++i) ASSERT_EQ(Mp3DecodedValues(0)[i], 0) << i;
    EXPECT_EQ(Mp3MainData().position, 2000u);
  }
}

TEST_F(Mp3Granule, RegionsAndReadsStayInsideTheirBounds) {
  // Region boundaries past the last band and a part2_3_length past the
  // reservoir's filled part: 576 values at most, and the reader stops at the
  // filled part.
  Bits(std::string(200, '1'), 200);
  Info().big_values = 288;
  Info().table_select[0] = Info().table_select[1] = Info().table_select[2] = 15;
  Info().region0_count = 15;
  Info().region1_count = 7;
  Info().part2_3_length = 4095;
  Huffman();
  EXPECT_LE(Mp3DecodedCount(0), 576);
  EXPECT_EQ(Mp3MainData().position, 200u);
  EXPECT_EQ(Mp3DecodedValues(0)[576], 0);
  EXPECT_EQ(Mp3DecodedValues(0)[577], 0);
  EXPECT_EQ(GetMp3MainDataBits(5), 0u);  // past the filled part: zeros
}

TEST_F(Mp3Granule, ASilentJointStereoGranuleTransformsTwoSubbands) {
  header_.mode = 1;
  header_.modeExtension = 2;
  Bits(std::string(64, '0'));
  side_.granule[0][0].global_gain = side_.granule[0][1].global_gain = 210;
  DecodeMp3Huffman(side_, 0, 0, 0, 0);
  DecodeMp3Huffman(side_, 0, 1, 0, 0);
  DequantizeMp3JointStereo(0, side_, header_);
  EXPECT_EQ(Mp3NonZeroSubbands(0), 1);  // with subbands 0 and 1, always transformed
  std::vector<int16_t> pcm(1152, 99);
  for (int ch = 0; ch < 2; ++ch) {
    ReduceMp3Aliasing(ch, side_.granule[0][ch]);
    RunMp3FilterBank(ch, side_.granule[0][ch]);
    for (int slot = 0; slot < 18; ++slot) Mp3PolyphaseSynthesis(ch, slot, pcm.data(), 2);
  }
  for (int16_t s : pcm) ASSERT_EQ(s, 0);
}

// A loud line clips to the limits and keeps the sign of the quiet one.
TEST_F(Mp3Granule, ClippingNeverChangesTheSign) {
  Mp3GranuleInfo info{};
  std::vector<int16_t> quiet(576), loud(576);
  for (std::vector<int16_t>* out : {&quiet, &loud}) {
    ClearMp3SynthesisState();
    const float level = out == &quiet ? 2000.0f / 32768 : 400.0f;
    for (int granule = 0; granule < 2; ++granule) {
      std::fill(Mp3Spectrum(0), Mp3Spectrum(0) + 576, 0.0f);
      Mp3Spectrum(0)[3] = level;
      Mp3Spectrum(0)[40] = -level;
      RunMp3FilterBank(0, info);
      for (int slot = 0; slot < 18; ++slot) Mp3PolyphaseSynthesis(0, slot, out->data(), 1);
    }
  }
  int clipped = 0;
  for (size_t i = 0; i < 576; ++i) {
    if (std::abs(quiet[i]) < 20) continue;
    ASSERT_EQ(quiet[i] > 0, loud[i] > 0) << i;
    if (loud[i] == 32767 || loud[i] == -32768) ++clipped;
  }
  EXPECT_GT(clipped, 100);
}

}  // namespace

namespace {

// Intensity stereo (ISO/IEC 11172-3): a left line of 1.0 above the bound
// splits by the right channel's position; 7 is no position.
class Mp3Intensity : public Mp3Granule {};

TEST_F(Mp3Intensity, PositionsSplitTheLeftLine) {
  struct Case {
    int32_t position;
    float left, right;
  } cases[] = {{0, 0.0f, 1.0f},
               {2, 0.57735027f / 1.57735027f, 1.0f / 1.57735027f},
               {3, 0.5f, 0.5f},
               {6, 1.0f, 0.0f},
               {7, 1.0f, 0.0f}};
  header_.mode = 1;
  header_.modeExtension = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.position);
    std::string position;
    for (int b = 2; b >= 0; --b) position += ((c.position >> b) & 1) ? '1' : '0';
    // Left: table 1's (1, 0), sign +. Right: slen1 3 over bands 0..10, no values.
    Bits("010" + position + std::string(30, '0'));
    side_ = Mp3SideInfo{};
    for (int ch = 0; ch < 2; ++ch) side_.granule[0][ch].global_gain = 210;
    side_.granule[0][0].big_values = 1;
    side_.granule[0][0].table_select[0] = 1;
    side_.granule[0][0].part2_3_length = 3;
    side_.granule[0][1].scalefac_compress = 4;  // slen1 3, slen2 0
    side_.granule[0][1].part2_3_length = 33;
    for (int ch = 0; ch < 2; ++ch) {
      const uint32_t start = Mp3MainData().position;
      const int32_t part2 = ReadMp3ScaleFactors(side_, header_, 0, ch);
      DecodeMp3Huffman(side_, 0, ch, part2, start);
    }
    EXPECT_EQ(Mp3MainData().position, 36u);
    DequantizeMp3JointStereo(0, side_, header_);
    EXPECT_NEAR(Mp3Spectrum(0)[0], c.left, 1e-6);
    EXPECT_NEAR(Mp3Spectrum(1)[0], c.right, 1e-6);
    EXPECT_EQ(Mp3Spectrum(0)[1], 0.0f);
  }
}

}  // namespace

namespace {

// Intensity stereo at the lower sampling frequencies (ISO/IEC 13818-3): odd
// positions scale the left line, even ones the right, by io = 2^-1/4 (or
// 2^-1/2 with the intensity scale); the largest value is no position.
TEST_F(Mp3Intensity, LowerFrequencyPositionsScaleOneSide) {
  const float io0 = std::pow(2.0f, -0.25f), io1 = std::sqrt(0.5f);
  struct Case {
    int32_t position, scale;
    float left, right;
  } cases[] = {{0, 0, 1.0f, 1.0f},        {1, 0, io0, 1.0f},        {2, 0, 1.0f, io0},
               {5, 0, io0 * io0 * io0, 1.0f}, {2, 1, 1.0f, io1},   {7, 0, 1.0f, 0.0f}};
  header_.id = 0;
  header_.mode = 1;
  header_.modeExtension = 1;
  SelectMp3ScaleFactorBands(header_);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.position << " " << c.scale);
    std::string position;
    for (int b = 2; b >= 0; --b) position += ((c.position >> b) & 1) ? '1' : '0';
    // Right: half of scalefac_compress 108 gives slen 3, 0, 0: seven
    // factors of 3 bits.
    Bits("010" + position + std::string(18, '0'));
    side_ = Mp3SideInfo{};
    for (int ch = 0; ch < 2; ++ch) side_.granule[0][ch].global_gain = 210;
    side_.granule[0][0].big_values = 1;
    side_.granule[0][0].table_select[0] = 1;
    side_.granule[0][0].part2_3_length = 3;
    side_.granule[0][1].scalefac_compress = 216 + c.scale;
    side_.granule[0][1].part2_3_length = 21;
    for (int ch = 0; ch < 2; ++ch) {
      const uint32_t start = Mp3MainData().position;
      const int32_t part2 = ReadMp3ScaleFactors(side_, header_, 0, ch);
      DecodeMp3Huffman(side_, 0, ch, part2, start);
    }
    EXPECT_EQ(Mp3MainData().position, 24u);
    DequantizeMp3JointStereo(0, side_, header_);
    EXPECT_NEAR(Mp3Spectrum(0)[0], c.left, 1e-6);
    EXPECT_NEAR(Mp3Spectrum(1)[0], c.right, 1e-6);
  }
}

}  // namespace
