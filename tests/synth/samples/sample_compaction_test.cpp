/*
 * Checks that sample data stored in half, run-length, delta-table and lossless forms is expanded
 * to plain samples, and that damaged data is refused. Each test puts the stored bytes together by
 * hand or with WriteLosslessStream, wraps them in a header through StoredBlock and passes the
 * handle to UndoStoredCompaction. The result is a separate handle or null, and the test still has
 * to dispose of the stored block.
 */
#include "synth/samples/sample_compaction.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "synth/lossless_stream_writer.h"
#include "synth/samples/sample_block.h"

namespace {

// A stored block: the header and exactly these data bytes.
Handle StoredBlock(uint16_t forms, uint16_t bits, uint32_t frames, const std::vector<uint8_t>& data) {
  // The handle is sized by the data alone and never by `frames`, so damaged cases can claim more
  // frames than they hold.
  Handle h = NewHandleClearTagged(kSampleBlockHeaderSize + static_cast<int32_t>(data.size()), 0);
  SampleBlock* hd = SampleBlockHeaderOf(h);
  hd->compaction = forms;
  hd->sampleBits = bits;
  hd->sampleRate = RateCodeFromHz(22050);
  hd->rootKey = 60;
  hd->highestKey = 127;
  hd->frameCount = frames;
  // An empty vector may give a null data pointer, which memcpy must not receive even for zero
  // bytes.
  if (!data.empty()) std::memcpy(*h + kSampleBlockHeaderSize, data.data(), data.size());
  return h;
}

std::vector<int16_t> Samples16(Handle block) {
  const SampleBlock* h = SampleBlockHeaderOf(block);
  const auto* p = static_cast<const int16_t*>(SampleBlockData(block));
  // The samples are copied out, so the result outlives the handle. This holds for 16-bit blocks
  // only.
  return {p, p + h->frameCount};
}

void Be16(std::vector<uint8_t>& out, int v) {
  // Going through uint16_t first keeps the shift free of sign bits: -2 becomes 0xFFFE and is
  // stored as 0xFF, 0xFE.
  out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
  out.push_back(static_cast<uint8_t>(v));
}

std::vector<uint8_t> Native16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> out(2 * s.size());
  std::memcpy(out.data(), s.data(), out.size());
  return out;
}

TEST(SampleCompaction, HalfFormInterpolatesOddPositions) {
  std::vector<uint8_t> data = Native16({0, 100, 200, 300, 400, 0 /* guard */});
  Handle block = StoredBlock(kSampleCompactionHalf, 16, 10, data);
  Handle plain = UndoStoredCompaction(block);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(plain)->compaction, 0);
  // Stored words fill the even positions and each odd one is the mean of its neighbours, such as
  // 50 between 0 and 100. Position 9 has only the guard word after it, giving (400 + 0) / 2 = 200.
  EXPECT_EQ(Samples16(plain), (std::vector<int16_t>{0, 50, 100, 150, 200, 250, 300, 350, 400, 200}));
  DisposeHandle(plain);
  DisposeHandle(block);
  // Two stored words restore as silence.
  block = StoredBlock(kSampleCompactionHalf, 16, 4, Native16({500, 700, 0}));
  plain = UndoStoredCompaction(block);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Samples16(plain), (std::vector<int16_t>{0, 0, 0, 0}));
  DisposeHandle(plain);
  DisposeHandle(block);
}

TEST(SampleCompaction, RunLengthBytesAndWords) {
  // Bytes 2 to 5 hold the expanded size in bytes, high byte first, here 6. 0x41 is copied as it
  // is, 0x80 opens a run whose count of 3 gives four copies of 0x42, and 0x80 with a count of 0
  // stands for a single 0x80.
  Handle block = StoredBlock(kSampleCompactionRunLength, 8, 6, {0, 0, 0, 0, 0, 6, 0x41, 0x80, 0x03, 0x42, 0x80, 0x00});
  Handle plain = UndoStoredCompaction(block);
  ASSERT_NE(plain, nullptr);
  const auto* p = static_cast<const uint8_t*>(SampleBlockData(plain));
  EXPECT_EQ(std::vector<uint8_t>(p, p + 6), (std::vector<uint8_t>{0x41, 0x42, 0x42, 0x42, 0x42, 0x80}));
  DisposeHandle(plain);
  DisposeHandle(block);

  // Words: 0x1234, a literal 0x8000, three copies of -2.
  std::vector<uint8_t> words{0, 0, 0, 0, 0, 10};
  // The size above still counts bytes, 10 for five words, but the marker and the count are now
  // words. A count of 2 again gives one copy more, three in all.
  for (int w : {0x1234, 0x8000, 0, 0x8000, 2, 0xFFFE}) Be16(words, w);
  block = StoredBlock(kSampleCompactionRunLength, 16, 5, words);
  plain = UndoStoredCompaction(block);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(Samples16(plain), (std::vector<int16_t>{0x1234, -32768, -2, -2, -2}));
  DisposeHandle(plain);
  DisposeHandle(block);
}

TEST(SampleCompaction, DeltaTableKeepsTheFirstSampleAndClamps) {
  std::vector<uint8_t> data;
  for (int i = 0; i < 128; ++i) Be16(data, i * 100);
  Be16(data, 32000);
  // After the 128 table steps and the first sample, each later sample is one signed byte that
  // indexes the table.
  for (int8_t index : {int8_t{10}, int8_t{-3}, int8_t{0}}) data.push_back(static_cast<uint8_t>(index));
  data.push_back(0), data.push_back(0);  // guard
  Handle block = StoredBlock(kSampleCompactionDelta, 16, 4, data);
  Handle plain = UndoStoredCompaction(block);
  ASSERT_NE(plain, nullptr);
  // 32000 + 1000 is clamped to 32767, and the next step starts from the clamped value: index -3
  // subtracts entry 3, giving 32767 - 300 = 32467.
  EXPECT_EQ(Samples16(plain), (std::vector<int16_t>{32000, 32767, 32467, 32467}));
  DisposeHandle(plain);
  DisposeHandle(block);
}

TEST(SampleCompaction, LosslessWithAndWithoutSwap) {
  const std::vector<int16_t> samples{1, -2, 300, 0x1234, -32768, 32767, 5};
  for (bool swapped : {false, true}) {
    std::vector<uint8_t> bytes = Native16(samples);
    if (swapped)
      for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    // The bytes were swapped before packing, so restoring has to unpack first and swap afterwards;
    // swapping the packed stream would scramble it.
    const uint16_t forms = kSampleCompactionLossless | (swapped ? kSampleCompactionSwapped : 0);
    Handle block = StoredBlock(forms, 16, 7, WriteLosslessStream(bytes, {4, 2, -1, -1, true, true}));
    Handle plain = UndoStoredCompaction(block);
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(Samples16(plain), samples);
    DisposeHandle(plain);
    DisposeHandle(block);
  }
}

TEST(SampleCompaction, DamagedBlocksGiveNull) {
  AlertRecorder alerts;
  std::vector<uint8_t> stream = WriteLosslessStream(Native16({1, 2, 3, 4}), {});
  std::vector<uint8_t> shortDelta(200, 0);
  struct Case {
    const char* what;
    uint16_t forms;
    uint16_t bits;
    uint32_t frames;
    std::vector<uint8_t> data;
  } cases[] = {
      {"lossless total above the frame count", kSampleCompactionLossless, 16, 2, stream},
      {"lossless cut short", kSampleCompactionLossless, 16, 4, {stream.begin(), stream.begin() + 12}},
      {"run-length size beyond the block", kSampleCompactionRunLength, 8, 6, {0, 0, 0x7F, 0, 0, 0, 0x41}},
      {"run-length marker at the end", kSampleCompactionRunLength, 8, 3, {0, 0, 0, 0, 0, 3, 0x41, 0x80}},
      {"run-length short of its size", kSampleCompactionRunLength, 8, 6, {0, 0, 0, 0, 0, 6, 0x41}},
      {"delta table cut", kSampleCompactionDelta, 16, 10, shortDelta},
      {"half form of bytes", kSampleCompactionHalf, 8, 4, {1, 2, 3, 4}},
      {"swap with run-length", kSampleCompactionSwapped | kSampleCompactionRunLength, 16, 1, {0, 0, 0, 0, 0, 2, 1, 2}},
      {"frame count above the data", kSampleCompactionHalf, 16, 100, Native16({1, 2, 3, 0})},
      {"header only", kSampleCompactionHalf, 16, 4, {}},
  };
  // The cases break different rules: four packed samples exceed two frames, a run marker lacks its
  // count, the delta table needs 256 bytes but has 200, and four words cannot fill 100 frames. The
  // half form of bytes and a swap joined with run-length are refused as combinations, whatever
  // their data.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Handle block = StoredBlock(c.forms, c.bits, c.frames, c.data);
    EXPECT_EQ(UndoStoredCompaction(block), nullptr);
    DisposeHandle(block);
  }
  // One recorder spans the whole loop, so this asks for at least one alert overall; the null
  // result is what is checked case by case.
  EXPECT_FALSE(alerts.alerts.empty());
}

}  // namespace
