/*
 * Checks the lossless sample decoder and the bit streams beneath it. Most streams are either
 * written bit by bit with known field values or produced by the stream writer from a test signal;
 * both are decoded into a growing handle, and the result code and output bytes are compared.
 * Hand-made streams pin down the layout, while writer streams cover round trips, damage and
 * truncation. The last test uses a bit stream alone, writing, reading and seeking without the
 * decoder.
 */
#include "synth/samples/lossless_codec.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/memory/memory.h"
#include "synth/samples/bit_stream.h"
#include "synth/lossless_stream_writer.h"

namespace {

struct Decoded {
  int result = 0;
  std::vector<uint8_t> bytes;
};

Decoded Decode(const std::vector<uint8_t>& stream) {
  Decoded d;
  Handle out = NewHandleTagged(0, 0);
  BitStream* in = OpenBufferBitStream(const_cast<uint8_t*>(stream.data()), static_cast<uint32_t>(stream.size()), 0, false);
  BitStream* o = OpenHandleBitStream(out, 0, true);
  d.result = DecodeLosslessSamples(in, o);
  CloseBitStream(in);
  // The output stream must be closed before the handle is measured, because closing trims the
  // handle to the bytes really written.
  CloseBitStream(o);
  d.bytes.assign(*out, *out + GetHandleSize(out));
  DisposeHandle(out);
  return d;
}

// A hand-made stream, field by field.
struct StreamBits {
  // Declared before the stream because members initialise in declaration order and the stream is
  // opened on this handle.
  Handle h = NewHandleTagged(0, 0);
  BitStream* s = OpenHandleBitStream(h, 0, true);
  // The header takes 15 bytes: magic at 0, version at 4, total output bytes at 6, samples per
  // block at 10 and history length at 14. The damage test patches fields by these offsets.
  StreamBits(uint32_t total, uint32_t blockSamples, uint8_t history) {
    for (char c : {'K', 'S', 'P', 'W'}) Put(static_cast<uint8_t>(c), 8);
    Put(1, 16);
    Put(total, 32);
    Put(blockSamples, 32);
    Put(history, 8);
  }
  ~StreamBits() { DisposeHandle(h); }
  void Put(uint32_t v, int n) { WriteBits(s, v, n); }
  // Writes one Rice code: the magnitude's quotient by 2^k as zero bits, a closing one bit, the low
  // k bits, then the sign. For r = 5 and k = 2 the quotient is 1 and the remainder 1, giving 0 1
  // 01 0. Zero carries a sign bit too.
  void Residual(int32_t r, int k) {
    const uint32_t m = static_cast<uint32_t>(r < 0 ? -r : r);
    for (uint32_t q = m >> k; q > 0; --q) Put(0, 1);
    Put(1, 1);
    Put(m & ((1u << k) - 1), k);
    Put(r < 0 ? 1 : 0, 1);
  }
  // Call this once, after the last field: it closes the stream and clears the pointer, so no
  // further bits can be written. The bytes are copied out, so they outlive the handle that the
  // destructor frees.
  std::vector<uint8_t> Finish() {
    CloseBitStream(s);
    s = nullptr;
    return {*h, *h + GetHandleSize(h)};
  }
};

std::vector<uint8_t> Le16(const std::vector<int16_t>& samples) {
  std::vector<uint8_t> out;
  for (int16_t v : samples) {
    out.push_back(static_cast<uint8_t>(v));
    out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  }
  return out;
}

std::vector<int16_t> TestSignal(size_t n) {
  std::vector<int16_t> s(n);
  uint32_t seed = 7;
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    const double tone = 20000.0 * std::sin(static_cast<double>(i) * 0.05);
    s[i] = static_cast<int16_t>(tone + static_cast<double>((seed >> 16) % 64) - 32.0);
  }
  // Neighbouring samples at both limits make a step of 65535, so a first-order residual here needs
  // more than 16 bits.
  s[n / 2] = -32768;
  s[n / 2 + 1] = 32767;
  return s;
}

TEST(LosslessCodec, RoundTripsEveryOrderHistoryAndBlockSize) {
  const std::vector<uint8_t> bytes = Le16(TestSignal(1000));
  // With 1000 samples, a block of 7 leaves a last block of 6, and 4096 is larger than the whole
  // signal. Orders given explicitly stay within the history length.
  struct Case {
    uint32_t block;
    uint8_t history;
    int order;
    bool lowFirst;
  } cases[] = {{64, 8, -1, true}, {64, 0, 0, true},  {7, 1, 1, false}, {1, 2, 2, true},
               {256, 255, 7, true}, {1000, 3, 3, false}, {4096, 8, -1, false}, {5, 8, 5, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "block " << c.block << " history " << int(c.history) << " order " << c.order);
    std::vector<uint8_t> input = bytes;
    if (!c.lowFirst)
      for (size_t i = 0; i + 1 < input.size(); i += 2) std::swap(input[i], input[i + 1]);
    const Decoded d = Decode(WriteLosslessStream(input, {c.block, c.history, c.order, -1, c.lowFirst, true}));
    EXPECT_EQ(d.result, 1);
    EXPECT_EQ(d.bytes, input);
  }
}

TEST(LosslessCodec, SilentBlocksDecodeToZerosWithChecksumZero) {
  StreamBits b(8, 2, 4);
  // The value 127 marks a block with no residuals. Eight bytes at two samples a block make two
  // such blocks, one for each byte-order flag.
  b.Put(1, 1), b.Put(127, 7);
  b.Put(0, 1), b.Put(127, 7);
  b.Put(0, 32);
  const Decoded d = Decode(b.Finish());
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, std::vector<uint8_t>(8, 0));
}

TEST(LosslessCodec, OrderZeroRiceZeroResidualIsUnary) {
  // 3: three zero bits, a one bit, the sign bit: 0001 0 then a zero residual 1 0.
  StreamBits b(4, 2, 0);
  // With flag 0 the high byte comes first, so the sample 3 is output as 00 03.
  b.Put(0, 1), b.Put(0, 7);
  b.Put(0b00010, 5);
  b.Put(0b10, 2);
  b.Put(3, 32);
  const Decoded d = Decode(b.Finish());
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, (std::vector<uint8_t>{0x00, 0x03, 0x00, 0x00}));
}

TEST(LosslessCodec, FirstOrderPredictionCarriesHistoryAcrossBlocks) {
  StreamBits b(12, 3, 1);
  b.Put(1, 1), b.Put(0 * 17 + 7, 7);  // order 0, k 7: 0, 0, 100
  b.Residual(0, 7), b.Residual(0, 7), b.Residual(100, 7);
  b.Put(1, 1), b.Put(1 * 17 + 2, 7);  // order 1, k 2: residuals 5, 1, -2
  // Prediction starts from 100, the last sample of the block before: 100 + 5 = 105, 105 + 1 = 106,
  // 106 - 2 = 104.
  b.Residual(5, 2), b.Residual(1, 2), b.Residual(-2, 2);
  // The checksum adds up the sample values, here 415, and not the residuals, which sum to 104.
  b.Put(100 + 105 + 106 + 104, 32);
  const Decoded d = Decode(b.Finish());
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, Le16({0, 0, 100, 105, 106, 104}));
}

TEST(LosslessCodec, OrderFlagChoosesByteOrder) {
  for (int lowFirst : {1, 0}) {
    StreamBits b(2, 1, 0);
    b.Put(static_cast<uint32_t>(lowFirst), 1), b.Put(16, 7);  // order 0, k 16
    b.Residual(0x1234, 16);
    // The checksum is of the sample's value, so it is the same for both byte orders.
    b.Put(0x1234, 32);
    const Decoded d = Decode(b.Finish());
    EXPECT_EQ(d.result, 1);
    const std::vector<uint8_t> want = lowFirst ? std::vector<uint8_t>{0x34, 0x12} : std::vector<uint8_t>{0x12, 0x34};
    EXPECT_EQ(d.bytes, want);
  }
}

TEST(LosslessCodec, OddTotalEndsWithAnUncodedZeroByte) {
  // Blocks of 4 and 1 bytes; the second reads no bits.
  StreamBits b(5, 2, 0);
  b.Put(1, 1), b.Put(16, 7);
  b.Residual(0x0102, 16), b.Residual(0x0304, 16);
  b.Put(0x0102 + 0x0304, 32);
  const Decoded d = Decode(b.Finish());
  EXPECT_EQ(d.result, 1);
  EXPECT_EQ(d.bytes, (std::vector<uint8_t>{0x02, 0x01, 0x04, 0x03, 0x00}));
  // An odd byte inside a block is stored raw after the residuals.
  std::vector<uint8_t> odd = Le16(TestSignal(9));
  // Nine samples and this byte make 19 bytes, which fit in one block of 16 samples.
  odd.push_back(0xAB);
  const Decoded raw = Decode(WriteLosslessStream(odd, {16, 2, -1, -1, true, true}));
  EXPECT_EQ(raw.result, 1);
  EXPECT_EQ(raw.bytes, odd);
}

TEST(LosslessCodec, DamagedStreamsFail) {
  const std::vector<uint8_t> good = WriteLosslessStream(Le16(TestSignal(300)), {32, 4, -1, -1, true, true});
  ASSERT_EQ(Decode(good).result, 1);
  struct Damage {
    const char* what;
    size_t at;
    uint8_t value;
  } damages[] = {
      {"magic", 0, 'k'},           {"version", 5, 2},       {"total zero", 6, 0},
      {"block size zero", 10, 0},  {"checksum", good.size() - 2, static_cast<uint8_t>(good[good.size() - 2] ^ 1)},
  };
  for (const Damage& dm : damages) {
    SCOPED_TRACE(dm.what);
    std::vector<uint8_t> bad = good;
    bad[dm.at] = dm.value;
    // The total is 600, or 0x00000258, so its lower bytes must be cleared as well for the field to
    // become zero.
    if (std::string(dm.what) == "total zero") bad[7] = bad[8] = bad[9] = 0;
    if (std::string(dm.what) == "block size zero") bad[11] = bad[12] = bad[13] = 0;
    EXPECT_EQ(Decode(bad).result, 0);
  }
  // Block sizes beyond the limit are refused before anything is allocated.
  std::vector<uint8_t> huge = good;
  huge[10] = 0x7F;
  EXPECT_EQ(Decode(huge).result, 0);
  // Each proper prefix must fail, from the empty stream to one lacking just its last byte, where
  // the checksum is incomplete.
  for (size_t cut = 0; cut < good.size(); ++cut) {
    std::vector<uint8_t> shorter(good.begin(), good.begin() + static_cast<long>(cut));
    EXPECT_EQ(Decode(shorter).result, 0) << "cut at " << cut;
  }
}

TEST(LosslessCodec, EndlessZeroRunAndRefusingOutputFail) {
  std::vector<uint8_t> zeros(4096, 0);
  StreamBits b(2, 1, 0);
  b.Put(0, 1), b.Put(0, 7);
  std::vector<uint8_t> stream = b.Finish();
  // The residual's run of zeros now meets no closing one bit before the input ends, so decoding
  // has to stop with a failure.
  stream.insert(stream.end(), zeros.begin(), zeros.end());
  EXPECT_EQ(Decode(stream).result, 0);

  const std::vector<uint8_t> good = WriteLosslessStream(Le16(TestSignal(100)), {});
  // The 100 samples need 200 bytes, so the output refuses the very last one.
  std::vector<uint8_t> small(199);
  BitStream* in = OpenBufferBitStream(const_cast<uint8_t*>(good.data()), static_cast<uint32_t>(good.size()), 0, false);
  BitStream* out = OpenBufferBitStream(small.data(), static_cast<uint32_t>(small.size()), 0, true);
  EXPECT_EQ(DecodeLosslessSamples(in, out), 0);
  CloseBitStream(in);
  CloseBitStream(out);
}

TEST(BitStream, HandleWriterCutsSlackAndReaderSeeks) {
  Handle h = NewHandleTagged(0, 0);
  BitStream* w = OpenHandleBitStream(h, 0, true);
  WriteBits(w, 0b101, 3);
  WriteBits(w, 0xABCDE, 20);
  CloseBitStream(w);
  // The 23 bits written round up to 3 bytes, with one padding bit at the end.
  ASSERT_EQ(GetHandleSize(h), 3);
  BitStream* r = OpenHandleBitStream(h, 0, false);
  EXPECT_EQ(ReadBits(r, 0), 0u);
  EXPECT_EQ(ReadBits(r, 3), 0b101u);
  EXPECT_EQ(ReadBits(r, 20), 0xABCDEu);
  EXPECT_EQ(r->ended, 0);
  // Seeking counts in bytes and drops the bit offset, so the next 8 bits are exactly byte 1, 0x79.
  // Only 8 bits then remain, and asking for 16 sets the ended flag.
  r->seek(r, 1);
  EXPECT_EQ(ReadBits(r, 8), static_cast<uint32_t>(static_cast<uint8_t>((*h)[1])));
  ReadBits(r, 16);
  EXPECT_EQ(r->ended, 1);
  CloseBitStream(r);
  DisposeHandle(h);
}

}  // namespace
