#include "voice/fragments/spectra_coding.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

// Bytes from a string of '0' and '1' (spaces ignored), padded with zero bits.
std::vector<uint8_t> Bits(const std::string& bits) {
  std::vector<uint8_t> out;
  int32_t n = 0;
  for (char c : bits) {
    if (c == ' ') continue;
    if (n % 8 == 0) out.push_back(0);
    if (c == '1') out.back() = static_cast<uint8_t>(out.back() | (0x80 >> (n % 8)));
    ++n;
  }
  return out;
}

std::vector<uint8_t> Block(uint8_t k, const std::string& bits) {
  std::vector<uint8_t> out{k};
  const std::vector<uint8_t> rest = Bits(bits);
  out.insert(out.end(), rest.begin(), rest.end());
  return out;
}

TEST(TextCodedBytes, KnownCharactersGiveTheirBits) {
  struct Case {
    const char* name;
    std::string chars;
    std::vector<uint8_t> bytes;
  };
  const Case cases[] = {
      {"three bytes from four characters", "0123", {0x00, 0x10, 0x83}},
      {"every bit set", "++++", {0xFF, 0xFF, 0xFF}},
      {"letters and '-'", "Az-0", {0x2B, 0xDF, 0x80}},
      // 40 bits: 4 characters give 3 bytes, the last 2 bytes come from the
      // continuing stream; the eighth character read only ends the run.
      {"five bytes", "0123451\n", {0x00, 0x10, 0x83, 0x10, 0x50}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> out(c.bytes.size(), 0xEE);
    ASSERT_TRUE(DecodeTextCodedBytes(c.chars.data(), static_cast<int64_t>(c.chars.size()), out.data(),
                                     static_cast<int64_t>(out.size())));
    EXPECT_EQ(out, c.bytes);
  }
  EXPECT_EQ(TextCodedCharsRead(5), 8);
  EXPECT_EQ(TextCodedCharsRead(3), 5);
  EXPECT_EQ(TextCodedCharsRead(0), 1);
}

TEST(TextCodedBytes, EncoderOutputDecodesToItsSource) {
  std::mt19937 random(7);
  for (int64_t n : {1, 2, 3, 4, 5, 6, 7, 8, 13, 256, 1027}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> bytes(static_cast<size_t>(n));
    for (uint8_t& b : bytes) b = static_cast<uint8_t>(random());
    std::string chars = EncodeTextCodedBytes(bytes.data(), n);
    EXPECT_EQ(static_cast<int64_t>(chars.size()), TextCodedCharsRead(n) - 1);
    chars.push_back('\n');
    std::vector<uint8_t> out(bytes.size());
    ASSERT_TRUE(DecodeTextCodedBytes(chars.data(), static_cast<int64_t>(chars.size()), out.data(), n));
    EXPECT_EQ(out, bytes);
  }
}

TEST(TextCodedBytes, ForeignOrMissingCharactersAreRefused) {
  uint8_t out[3];
  EXPECT_FALSE(DecodeTextCodedBytes("01 3", 4, out, 3));
  EXPECT_FALSE(DecodeTextCodedBytes("01*3", 4, out, 3));
  EXPECT_FALSE(DecodeTextCodedBytes("012", 3, out, 3));
  // The ending character may be anything.
  EXPECT_TRUE(DecodeTextCodedBytes("0123\x01", 5, out, 3));
}

TEST(RiceValues, BlocksReadAsWritten) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    bool isSigned;
    std::vector<int32_t> values;
  };
  const Case cases[] = {
      {"k 0: big-endian words as they are", {0, 0x00, 0x00, 0x01, 0x02, 0xFF, 0xFF, 0xFF, 0xFE}, false, {258, -2}},
      {"k 0 signed: no sign folding", {0, 0xFF, 0xFF, 0xFF, 0xFE}, true, {-2}},
      {"no run: k bits", Block(3, "0 101  0 011"), false, {5, 3}},
      {"a run of three with k 4 reads 16 bits", Block(4, "1110 1010101111001101"), false, {0xABCD}},
      {"a run asking for more than 32 bits reads 32", Block(4, "1111111110 " + std::string(31, '0') + "1"), false, {1}},
      {"signed: the lowest bit is the sign", Block(3, "0 111  0 110  0 001  0 000"), true, {-3, 3, 0, 0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> out(c.values.size(), 12345);
    ASSERT_TRUE(UnpackRiceValues(c.block.data(), static_cast<int32_t>(c.block.size()), out.data(),
                                 static_cast<int32_t>(out.size()), c.isSigned));
    EXPECT_EQ(out, c.values);
  }
}

TEST(RiceValues, BlocksThatRunShortAreRefused) {
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
    int32_t count;
  };
  const Case cases[] = {
      {"empty", {}, 1},
      {"k 0 with a word short", {0, 1, 2, 3}, 1},
      {"a one-bit run that never ends", {5, 0xFF, 0xFF, 0xFF, 0xFF}, 1},
      {"value bits past the end", Block(8, "0 1111"), 1},
      {"second value cut short", Block(2, "0 11 1111111"), 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<int32_t> out(static_cast<size_t>(c.count));
    EXPECT_FALSE(UnpackRiceValues(c.block.data(), static_cast<int32_t>(c.block.size()), out.data(), c.count, true));
  }
}

TEST(RiceValues, EncoderBlocksDecodeToTheirValues) {
  std::mt19937 random(11);
  const std::vector<std::vector<int32_t>> sets = {
      {0},
      {1, -1, 2, -2, 1000000, -1000000},
      {2147483647, -2147483647, 0},
      std::vector<int32_t>(300, 0),
  };
  for (const auto& values : sets) {
    for (bool isSigned : {true, false}) {
      if (!isSigned && values[0] != 0) continue;
      const std::vector<uint8_t> block = EncodeRiceValues(values.data(), static_cast<int32_t>(values.size()), isSigned);
      std::vector<int32_t> out(values.size());
      ASSERT_TRUE(UnpackRiceValues(block.data(), static_cast<int32_t>(block.size()), out.data(),
                                   static_cast<int32_t>(out.size()), isSigned));
      EXPECT_EQ(out, values);
    }
  }
  std::vector<int32_t> small(500);
  for (int32_t& v : small) v = static_cast<int32_t>(random() % 41) - 20;
  const std::vector<uint8_t> block = EncodeRiceValues(small.data(), 500, true);
  EXPECT_NE(block[0], 0) << "small values are Rice-coded, not raw";
  EXPECT_LT(block.size(), 500u * 2);
}

std::vector<float> Matrix(int32_t rows, int32_t columns, uint32_t seed, int32_t range) {
  std::mt19937 random(seed);
  std::vector<float> v(static_cast<size_t>(rows * columns));
  for (float& x : v) x = static_cast<float>(static_cast<int32_t>(random() % (2 * range + 1)) - range);
  return v;
}

TEST(RicePackedSpectra, EncoderBlocksDecodeToTheirSource) {
  struct Case {
    const char* name;
    int32_t rows, columns;
    std::vector<float> values;
  };
  std::vector<float> smooth(40 * 256);
  for (int32_t r = 0; r < 40; ++r)
    for (int32_t c = 0; c < 256; ++c) smooth[static_cast<size_t>(r * 256 + c)] = static_cast<float>(8388608 / (1 + c) + r * 7);
  const Case cases[] = {
      {"one value", 1, 1, {42}},
      {"one row", 1, 256, Matrix(1, 256, 1, 1000)},
      {"small mixed signs", 3, 5, Matrix(3, 5, 2, 50)},
      {"large values", 7, 64, Matrix(7, 64, 3, 8388607)},
      {"smooth spectra", 40, 256, smooth},
      {"largest", 256, 256, Matrix(256, 256, 4, 16)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<uint8_t> block = EncodeRicePackedSpectra(c.values.data(), c.rows, c.columns);
    ASSERT_FALSE(block.empty());
    std::vector<float> out(c.values.size(), -1.0f);
    ASSERT_TRUE(DecodeRiceSpectraValues(block.data(), static_cast<int32_t>(block.size()), out.data(), c.rows, c.columns));
    EXPECT_EQ(out, c.values);
  }
}

TEST(RicePackedSpectra, RowPredictionIsUndoneAsWritten) {
  // Hand-made block: row 0 as differences 10, +5, -3 (10 15 12); row 1 residuals
  // 1, 2, 3 on predictions 10, 11 + 15 - 10 = 16, 18 + 12 - 15 = 15.
  const int32_t first[] = {10, 5, -3};
  const int32_t rest[] = {1, 2, 3};
  const std::vector<uint8_t> a = EncodeRiceValues(first, 3, true);
  const std::vector<uint8_t> b = EncodeRiceValues(rest, 3, true);
  std::vector<uint8_t> block = {0, 0, 0, static_cast<uint8_t>(a.size())};
  block.insert(block.end(), a.begin(), a.end());
  block.insert(block.end(), {0, 0, 0, 3});
  block.insert(block.end(), b.begin(), b.end());
  std::vector<float> out(6);
  ASSERT_TRUE(DecodeRiceSpectraValues(block.data(), static_cast<int32_t>(block.size()), out.data(), 2, 3));
  EXPECT_EQ(out, (std::vector<float>{10, 15, 12, 11, 18, 18}));
  // One row uses only the first value block: what follows is not read.
  std::vector<uint8_t> oneRow(block.begin(), block.begin() + 4 + static_cast<long>(a.size()));
  ASSERT_TRUE(DecodeRiceSpectraValues(oneRow.data(), static_cast<int32_t>(oneRow.size()), out.data(), 1, 3));
  EXPECT_EQ(std::vector<float>(out.begin(), out.begin() + 3), (std::vector<float>{10, 15, 12}));
  EXPECT_FALSE(DecodeRiceSpectraValues(oneRow.data(), static_cast<int32_t>(oneRow.size()), out.data(), 2, 3));
  // A first block said to run past the end is refused even when nothing follows it.
  std::vector<uint8_t> cut = oneRow;
  cut.pop_back();
  EXPECT_FALSE(DecodeRiceSpectraValues(cut.data(), static_cast<int32_t>(cut.size()), out.data(), 1, 3));
}

TEST(RicePackedSpectra, DamagedBlocksAreRefusedWithSilentSpectra) {
  const std::vector<float> values = Matrix(4, 8, 5, 100);
  const std::vector<uint8_t> good = EncodeRicePackedSpectra(values.data(), 4, 8);
  struct Case {
    const char* name;
    std::vector<uint8_t> block;
  };
  std::vector<uint8_t> hugeFirst = good;
  hugeFirst[0] = 0x7F;
  std::vector<uint8_t> firstPastEnd = good;
  firstPastEnd[3] = static_cast<uint8_t>(good.size());
  std::vector<uint8_t> runaway = good;
  for (size_t i = 4; i < runaway.size(); ++i) runaway[i] = 0xFF;
  const Case cases[] = {
      {"shorter than its size word", {0, 0, 1}},
      {"first block size beyond the block", hugeFirst},
      {"first block ends past the block", firstPastEnd},
      {"cut inside the residuals", std::vector<uint8_t>(good.begin(), good.end() - 3)},
      {"cut before the second block", std::vector<uint8_t>(good.begin(), good.begin() + 4 + good[3] + 2)},
      {"runaway unary runs", runaway},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> out(32, 9.0f);
    EXPECT_FALSE(DecodeRiceSpectraValues(c.block.data(), static_cast<int32_t>(c.block.size()), out.data(), 4, 8));
    EXPECT_EQ(out, std::vector<float>(32, 0.0f));
  }
}

}  // namespace
