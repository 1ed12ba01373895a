/*
 * Pins down how single PCM samples are read and written and how whole buffers are converted. A
 * sample of any tested width travels as a signed 32-bit value aligned to the top, so reading it
 * and writing it back must give the same bytes. Buffer conversion returns a new pointer and a
 * frame count, and the caller disposes of the pointer.
 */
#include "synth/samples/pcm_samples.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/memory/memory.h"

namespace {

TEST(PcmSamples, ReadAndWriteEveryWidth) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t bits, order;
    uint32_t value;
  } cases[] = {{{0x80}, 8, -1, 0},
               {{0xFF}, 8, -1, 0x7F000000u},
               {{0x00}, 8, -1, 0x80000000u},
               {{0x12, 0x34}, 16, 1, 0x12340000u},
               {{0x12, 0x34}, 16, 0, 0x34120000u},
               {{0x01, 0x02, 0x03}, 24, -1, 0x03020100u},
               {{0x01, 0x02, 0x03, 0x84}, 32, -1, 0x84030201u}};
  for (const auto& c : cases) {
    EXPECT_EQ(static_cast<uint32_t>(ReadPcmSample(c.bytes.data(), c.bits, c.order)), c.value) << c.bits;
    // The 0xEE fill shows up any byte the writer leaves out.
    std::vector<uint8_t> back(c.bytes.size(), 0xEE);
    WritePcmSample(static_cast<int32_t>(c.value), c.bits, back.data(), c.order);
    EXPECT_EQ(back, c.bytes) << c.bits;
  }
  uint8_t b = 0;
  // Full scale keeps only its top byte 0x7F, and the 0x80 offset of unsigned 8-bit data makes that
  // 0xFF without wrapping to 0.
  WritePcmSample(0x7FFFFFFF, 8, &b, -1);
  EXPECT_EQ(b, 0xFF);
  EXPECT_EQ(ReadPcmSample(&b, 12, -1), 0);
}

TEST(PcmSamples, ConvertByChunkRatio) {
  std::vector<int16_t> src(441);
  for (size_t i = 0; i < src.size(); ++i) src[i] = static_cast<int16_t>(i * 10);
  int32_t n = 0;
  Ptr out = ConvertSampleBuffer(src.data(), 441, 44100, 16, true, 22050, 16, &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, 220);
  const auto* o = reinterpret_cast<const int16_t*>(out);
  EXPECT_EQ(o[0], 0);
  // Halving the rate takes input 2 * i, so the last output, 219, is input 438.
  EXPECT_EQ(o[219], src[438]);
  DisposePtr(out);

  out = ConvertSampleBuffer(src.data(), 239, 48000, 16, true, 44100, 8, &n);
  ASSERT_NE(out, nullptr);
  // 239 * 44100 / 48000 is 219.58 and gives 220, while the 220.5 above also gave 220, so the count
  // is neither cut off nor rounded up from the exact ratio.
  EXPECT_EQ(n, 220);
  DisposePtr(out);

  // Unsigned 16-bit in (the top bit inverted), signed 16-bit out;
  // up-sampling interpolates and never reads past the last sample.
  std::vector<uint16_t> u16 = {0x8000, 0xC000};
  out = ConvertSampleBuffer(u16.data(), 2, 22050, 16, false, 44100, 16, &n);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(n, 4);
  o = reinterpret_cast<const int16_t*>(out);
  EXPECT_EQ(o[0], 0);
  EXPECT_EQ(o[2], 0x4000);
  // Output 3 falls at input position 1.5, and with no input 2 to interpolate towards the last
  // sample is held.
  EXPECT_EQ(o[3], 0x4000);
  DisposePtr(out);

  EXPECT_EQ(ConvertSampleBuffer(src.data(), 0, 44100, 16, true, 22050, 16, &n), nullptr);
  EXPECT_EQ(ConvertSampleBuffer(src.data(), 10, 0, 16, true, 22050, 16, &n), nullptr);
  EXPECT_EQ(ConvertSampleBuffer(src.data(), 10, 44100, 12, true, 22050, 16, &n), nullptr);
}

}  // namespace
