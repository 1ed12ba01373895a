#include "synth/samples/audio_streams.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "support/test_support.h"

namespace {

class AudioStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTempFolderForTesting(folder_.path());
    GetEnginePreferences() = EnginePreferences{};
  }
  void TearDown() override {
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
    GetEnginePreferences() = EnginePreferences{};
  }
  // A temporary file holding the bytes.
  int16_t FileOf(const std::vector<uint8_t>& bytes) {
    const int16_t slot = CreateTempFile("Src", static_cast<int64_t>(bytes.size()));
    EXPECT_NE(slot, 0);
    EXPECT_EQ(WriteTempFile(bytes.data(), 1, bytes.size(), slot), bytes.size());
    return slot;
  }
  static std::vector<int16_t> Read16(int32_t id) {
    std::vector<int16_t> out(static_cast<size_t>(GetFluxLength(id)));
    SeekFlux(id, 0);
    ReadFlux(out.data(), static_cast<int32_t>(out.size()), id);
    return out;
  }
  TempFolder folder_;
};

// Memory and file streams behave the same once written; they differ in the
// length a new stream reports.
TEST_F(AudioStreamsTest, MemoryAndFileStreams) {
  for (int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    const int32_t id = CreateFlux("Test", 1000, mode, 44100, 16);
    ASSERT_EQ(id, 1);
    EXPECT_EQ(GetFluxLength(id), mode == 1 ? 1000 : 0);
    EXPECT_EQ(GetFluxBytesPerSample(id), 2);
    EXPECT_EQ(GetFluxRate(id), 44100);
    // Writing past the end grows the stream to exactly position + n.
    std::vector<int16_t> samples(50);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(i * 100 - 2000);
    ASSERT_EQ(SeekFlux(id, 990), 0);
    EXPECT_EQ(WriteFluxNatif(samples.data(), 50, id), 50);
    EXPECT_EQ(GetFluxLength(id), 1040);
    EXPECT_EQ(GetFluxPosition(id), 1040);
    // Reading past the end: the real samples, then zeros; the position
    // moves by the whole request.
    std::vector<int16_t> back(100, 7);
    SeekFlux(id, 1030);
    EXPECT_EQ(ReadFlux(back.data(), 100, id), 100);
    EXPECT_EQ(GetFluxPosition(id), 1130);
    EXPECT_EQ(std::vector<int16_t>(back.begin(), back.begin() + 10),
              std::vector<int16_t>(samples.begin() + 40, samples.end()));
    EXPECT_EQ(std::vector<int16_t>(back.begin() + 10, back.end()), std::vector<int16_t>(90, 0));
    // What lay before the write is silence in both kinds.
    SeekFlux(id, 980);
    int16_t gap[10] = {1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    ReadFlux(gap, 10, id);
    EXPECT_EQ(std::vector<int16_t>(gap, gap + 10), std::vector<int16_t>(10, 0));
    EXPECT_EQ(DisposeFlux(id), 1);
  }
  // Disposed records are reused; id 0 and unknown ids are nothing to do.
  EXPECT_EQ(CreateFlux("Again", 10, 1, 22050, 8), 1);
  EXPECT_EQ(DisposeFlux(0), 1);
  EXPECT_EQ(DisposeFlux(77), 1);
  EXPECT_EQ(GetFluxLength(77), 0);
}

TEST_F(AudioStreamsTest, RefusesWhatCannotBeAStream) {
  EXPECT_EQ(CreateFlux("Bad", 10, 1, 44100, 12), 0);
  EXPECT_EQ(CreateFlux("Bad", 10, 1, 44100, 0), 0);
  EXPECT_EQ(CreateFlux("Bad", -1, 1, 44100, 16), 0);
  EXPECT_EQ(CreateFlux("Big", 0x40000000, 1, 44100, 32), 0);  // past 2^31 bytes
  const int32_t id = CreateFlux("Ok", 4, 1, 44100, 16);
  EXPECT_NE(SeekFlux(id, -5), 0);
  EXPECT_EQ(GetFluxPosition(id), 0);
  EXPECT_EQ(WriteFluxNatif(nullptr, 4, id), 0);
  EXPECT_EQ(ReadFlux(nullptr, 4, id), 0);
  EXPECT_EQ(GetFluxLength(id), 4);
}

// Silence and the widening and narrowing of samples, in every width.
TEST_F(AudioStreamsTest, SilenceAndWidths) {
  struct Case {
    int32_t bits;
    uint8_t silence;
  };
  for (const Case c : {Case{8, 128}, Case{16, 0}, Case{24, 0}, Case{32, 0}}) {
    SCOPED_TRACE(c.bits);
    for (int32_t mode : {1, 0}) {
      const int32_t id = CreateFlux("W", 0, mode, 44100, c.bits);
      ASSERT_NE(id, 0);
      EXPECT_EQ(WriteFluxSilence(id, 3), 1);
      std::vector<uint8_t> raw(3 * c.bits / 8, 1);
      SeekFlux(id, 0);
      ReadFlux(raw.data(), 3, id);
      EXPECT_EQ(raw, std::vector<uint8_t>(raw.size(), c.silence));
      // Values in 32 bits go in narrowed (top bits kept) and come back.
      std::vector<int32_t> values(12);
      for (size_t i = 0; i < values.size(); ++i) values[i] = static_cast<int32_t>(0x7F000000u - i * 0x13000000u);
      for (int32_t n : {12, 5}) {  // through the work buffer, and one at a time
        SeekFlux(id, 0);
        EXPECT_EQ(WriteFlux32b(values.data(), n, id), n);
        std::vector<int32_t> back(static_cast<size_t>(n));
        SeekFlux(id, 0);
        EXPECT_EQ(ReadFlux32b(back.data(), n, id), n);
        for (int32_t i = 0; i < n; ++i) {
          const uint32_t keep = c.bits == 32 ? 0xFFFFFFFFu : ~((1u << (32 - c.bits)) - 1);
          EXPECT_EQ(static_cast<uint32_t>(back[i]), static_cast<uint32_t>(values[i]) & keep) << i;
        }
      }
      DisposeFlux(id);
    }
  }
}

TEST_F(AudioStreamsTest, ResampledBuffersAreAppended) {
  const int32_t id = CreateFlux("R", 0, 0, 22050, 16);
  std::vector<int16_t> source(441);
  for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<int16_t>(i * 10);
  EXPECT_EQ(ResampleBufferToFlux(source.data(), 441, 44100, 16, 1, id), 1);
  EXPECT_EQ(GetFluxLength(id), 220);
  const std::vector<int16_t> back = Read16(id);
  EXPECT_EQ(back[0], 0);
  EXPECT_EQ(back[219], 4380);  // every second source sample
  EXPECT_EQ(ResampleBufferToFlux(source.data(), 0, 44100, 16, 1, id), 0);
}

// Raw file samples into a stream: a direct copy, a widened copy of unsigned
// 8-bit samples, and a rate conversion; the file goes when asked.
TEST_F(AudioStreamsTest, NormalizeSamples) {
  const std::vector<uint8_t> pcm16 = {0x34, 0x12, 0xFF, 0x7F, 0x00, 0x80, 0x01};  // and an odd byte
  int16_t slot = FileOf(pcm16);
  int32_t id = NormalizeSamples(slot, 44100, 16, 1, 0, 44100, 16);
  ASSERT_NE(id, 0);
  EXPECT_EQ(Read16(id), (std::vector<int16_t>{0x1234, 0x7FFF, -32768}));
  EXPECT_TRUE(TempSlotStateForTesting(slot).inUse);
  TempDispose(slot);

  // 8-bit samples are unsigned by their layout; the signed flag speaks of
  // wider samples stored unsigned.
  slot = FileOf({0x80, 0xFF, 0x00});
  id = NormalizeSamples(slot, 44100, 8, 1, 1, 44100, 16);
  EXPECT_EQ(Read16(id), (std::vector<int16_t>{0, 0x7F00, -32768}));
  EXPECT_FALSE(TempSlotStateForTesting(slot).inUse);
  slot = FileOf({0x00, 0x80, 0x00, 0x00, 0xFF, 0xFF});
  id = NormalizeSamples(slot, 44100, 16, 0, 1, 44100, 16);
  EXPECT_EQ(Read16(id), (std::vector<int16_t>{0, -32768, 0x7FFF}));

  std::vector<uint8_t> long16(441 * 2);
  slot = FileOf(long16);
  GetEnginePreferences().SampleIoBufferSize = 1000;  // several pieces
  id = NormalizeSamples(slot, 44100, 16, 1, 1, 22050, 16);
  EXPECT_EQ(GetFluxRate(id), 22050);
  EXPECT_GE(GetFluxLength(id), 219);
  EXPECT_LE(GetFluxLength(id), 221);

  slot = FileOf({1, 2});
  EXPECT_EQ(NormalizeSamples(slot, 44100, 13, 1, 1, 44100, 16), 0);
}

TEST_F(AudioStreamsTest, SplitChannelsToFlux) {
  // L0 R0 L1 R1 L2 R2 L3 R3, 16-bit.
  std::vector<uint8_t> stereo;
  for (int16_t v : {100, -1, 200, -2, 300, -3, 400, -4}) {
    stereo.push_back(static_cast<uint8_t>(v));
    stereo.push_back(static_cast<uint8_t>(v >> 8));
  }
  GetEnginePreferences().SampleIoBufferSize = 12;  // three frames a piece
  int16_t slot = FileOf(stereo);
  int32_t left = -1;
  int32_t right = -1;
  int16_t two = -1;
  ASSERT_EQ(SplitChannelsToFlux(slot, 44100, 1, 16, 1, 44100, 16, &left, &right, &two), 1);
  EXPECT_EQ(two, 1);
  EXPECT_EQ(Read16(left), (std::vector<int16_t>{100, 200, 300, 400}));
  EXPECT_EQ(Read16(right), (std::vector<int16_t>{-1, -2, -3, -4}));
  EXPECT_FALSE(TempSlotStateForTesting(slot).inUse);

  // Mono: one stream at the file's own rate.
  slot = FileOf(stereo);
  ASSERT_EQ(SplitChannelsToFlux(slot, 44100, 0, 16, 1, 22050, 16, &left, &right, &two), 1);
  EXPECT_EQ(two, 0);
  EXPECT_EQ(right, 0);
  EXPECT_EQ(GetFluxRate(left), 44100);
  EXPECT_EQ(GetFluxLength(left), 8);
  EXPECT_FALSE(TempSlotStateForTesting(slot).inUse);

  // A width that is no sample layout makes nothing.
  slot = FileOf(stereo);
  EXPECT_EQ(SplitChannelsToFlux(slot, 44100, 1, 12, 1, 44100, 16, &left, &right, &two), 0);
  EXPECT_EQ(left, 0);
  EXPECT_EQ(right, 0);
}

// A 16-bit stream of the given kind holding 0, 1, 2, ... n-1.
int32_t Ramp(int32_t mode, int32_t n, int32_t rate = 44100) {
  const int32_t id = CreateFlux("Ramp", 0, mode, rate, 16);
  std::vector<int16_t> values(static_cast<size_t>(n));
  for (int32_t i = 0; i < n; ++i) values[static_cast<size_t>(i)] = static_cast<int16_t>(i);
  WriteFluxNatif(values.data(), n, id);
  return id;
}

std::vector<int16_t> RampOf(std::initializer_list<std::pair<int32_t, int32_t>> runs) {
  std::vector<int16_t> out;
  for (auto [from, to] : runs)
    for (int32_t i = from; i < to; ++i) out.push_back(static_cast<int16_t>(i));
  return out;
}

TEST_F(AudioStreamsTest, PositionedCallsSeekFirst) {
  for (int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    const int32_t id = Ramp(mode, 20);
    int32_t values[3] = {};
    EXPECT_EQ(ReadFlux32bAt(id, 5, values, 3), 3);
    EXPECT_EQ(values[0], 5 << 16);
    EXPECT_EQ(values[2], 7 << 16);
    const int16_t two[2] = {-1, -2};
    EXPECT_EQ(WriteFluxNatifAt(id, 18, two, 2), 2);
    const int32_t wide[2] = {100 << 16, 101 << 16};
    EXPECT_EQ(WriteFlux32bAt(id, 21, wide, 2), 2);  // past the end: grows over a silent gap
    EXPECT_EQ(GetFluxLength(id), 23);
    EXPECT_EQ(WriteFluxSilenceAt(id, 0, 2), 1);
    EXPECT_EQ(WriteFluxSilenceAt(id, -1, 2), 0);
    EXPECT_EQ(ReadFlux32bAt(id, -4, values, 3), 0);
    const std::vector<int16_t> all = Read16(id);
    const std::vector<int16_t> expected = {0, 0, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, -1, -2, 0,
                                           100, 101};
    EXPECT_EQ(all, expected);
    DisposeFlux(id);
  }
}

// Overlapping moves both ways, through pieces smaller than the range, in
// memory and in files. The result is what a copy through a buffer as big
// as the range gives: the source read first (silence past the end), then
// written at the destination.
TEST_F(AudioStreamsTest, MoveFluxRangeKeepsTheMovedSamples) {
  struct Case {
    int32_t from, to, count, position;
  };
  const Case cases[] = {
      {2, 5, 10, 5},    // up, overlapping
      {8, 3, 10, 13},   // down, overlapping
      {4, 4, 6, 10},    // no move: the position becomes to + count
      {15, 18, 5, 18},  // up past the end: the track grows
      {12, 0, 10, 10},  // down from a range reaching past the end
  };
  for (int32_t mode : {1, 0}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << mode << " " << c.from << "->" << c.to);
      GetEnginePreferences().SampleIoBufferSize = 6;  // three samples a piece
      const int32_t id = Ramp(mode, 20);
      std::vector<int16_t> expected = RampOf({{0, 20}});
      std::vector<int16_t> moved;
      for (int32_t i = c.from; i < c.from + c.count; ++i) moved.push_back(i < 20 ? static_cast<int16_t>(i) : 0);
      expected.resize(std::max<size_t>(20, static_cast<size_t>(c.to + c.count)), 0);
      std::copy(moved.begin(), moved.end(), expected.begin() + c.to);
      ASSERT_EQ(MoveFluxRange(id, c.from, c.to, c.count), 1);
      EXPECT_EQ(GetFluxPosition(id), c.position);
      EXPECT_EQ(Read16(id), expected);
      DisposeFlux(id);
    }
  }
  const int32_t id = Ramp(1, 4);
  EXPECT_EQ(MoveFluxRange(id, -1, 0, 2), 0);
  EXPECT_EQ(MoveFluxRange(id, 0, 1, -2), 0);
  EXPECT_EQ(MoveFluxRange(id, 0, 0x7FFFFFFF, 2), 0);
}

// A copy holds the same samples in its own storage; it takes over the
// source's position, except from a file into memory, where both end at the
// length.
TEST_F(AudioStreamsTest, DuplicatesAreIndependentCopies) {
  for (int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    const int32_t id = Ramp(mode, 30);
    SeekFlux(id, 7);
    const int32_t copy = FlxDpl(id);
    ASSERT_NE(copy, 0);
    EXPECT_EQ(GetFluxLength(copy), 30);
    EXPECT_EQ(GetFluxRate(copy), 44100);
    const bool fileIntoMemory = mode == 0 && FluxRecordForTesting(copy)->inMemory;
    EXPECT_EQ(GetFluxPosition(copy), fileIntoMemory ? 30 : 7);
    EXPECT_EQ(Read16(copy), RampOf({{0, 30}}));
    const int16_t change = 999;
    WriteFluxNatifAt(copy, 0, &change, 1);
    EXPECT_EQ(Read16(id), RampOf({{0, 30}}));
    DisposeFlux(copy);
    DisposeFlux(id);
  }
  // Both in files: the copy gets a private file of its own.
  GetEnginePreferences().SampleIoBufferSize = 0x40000000;  // no memory to spare
  const int32_t id = Ramp(0, 30);
  SeekFlux(id, 9);
  const int32_t copy = FlxDpl(id);
  ASSERT_NE(copy, 0);
  EXPECT_FALSE(FluxRecordForTesting(copy)->inMemory);
  EXPECT_NE(FluxRecordForTesting(copy)->tempSlot, FluxRecordForTesting(id)->tempSlot);
  EXPECT_EQ(GetFluxPosition(copy), 9);
  EXPECT_EQ(GetFluxPosition(id), 9);
  EXPECT_EQ(Read16(copy), RampOf({{0, 30}}));
  const int16_t change = -5;
  WriteFluxNatifAt(copy, 3, &change, 1);
  EXPECT_EQ(Read16(id)[3], 3);
  EXPECT_EQ(FlxDpl(0), 0);
}

TEST_F(AudioStreamsTest, ClosedFileStreamsReopen) {
  const int32_t id = Ramp(0, 10);
  EXPECT_EQ(CloseFlux(id), 1);
  EXPECT_EQ(Read16(id), RampOf({{0, 10}}));  // opened again on demand
  EXPECT_EQ(CloseFlux(id), 1);
  EXPECT_EQ(ReopenFlux(id), 1);
  EXPECT_EQ(Read16(id), RampOf({{0, 10}}));
  const int32_t memory = Ramp(1, 3);
  EXPECT_EQ(CloseFlux(memory), 1);
  EXPECT_EQ(ReopenFlux(memory), 1);
  EXPECT_EQ(CloseFlux(0), 1);
  // Making sure the file is open answers whether it is.
  EXPECT_EQ(CloseFlux(id), 1);
  EXPECT_EQ(EnsureFluxFileOpen(id), 1);
  EXPECT_EQ(Read16(id), RampOf({{0, 10}}));
  EXPECT_EQ(EnsureFluxFileOpen(memory), 1);
  const int16_t slot = FluxRecordForTesting(id)->tempSlot;
  CloseFlux(id);
  std::remove(TempSlotStateForTesting(slot).path.c_str());  // the file gone from under the stream
  EXPECT_EQ(EnsureFluxFileOpen(id), 0);
}

TEST_F(AudioStreamsTest, ConversionsOfRateAndWidth) {
  for (int32_t mode : {1, 0}) {
    SCOPED_TRACE(mode);
    // The same format: an exact copy.
    const int32_t id = Ramp(mode, 100);
    const int32_t same = CvtFluxSR(id, 44100, 16);
    ASSERT_NE(same, 0);
    EXPECT_EQ(Read16(same), RampOf({{0, 100}}));
    // Half the rate, twice the width: every second sample, widened.
    std::vector<int16_t> loud(8820);
    for (size_t i = 0; i < loud.size(); ++i) loud[i] = static_cast<int16_t>((i % 100) * 300 - 15000);
    const int32_t song = CreateFlux("Song", 0, mode, 44100, 16);
    WriteFluxNatif(loud.data(), static_cast<int32_t>(loud.size()), song);
    const int32_t half = CvtFluxSR(song, 22050, 32);
    ASSERT_NE(half, 0);
    EXPECT_EQ(GetFluxRate(half), 22050);
    EXPECT_EQ(GetFluxBits(half), 32);
    EXPECT_EQ(GetFluxPosition(half), 0);
    EXPECT_NEAR(GetFluxLength(half), 4410, 3);
    std::vector<int32_t> values(100);
    ReadFlux32bAt(half, 0, values.data(), 100);
    for (int32_t i = 1; i < 40; ++i) EXPECT_NEAR(values[i] >> 16, loud[2 * i], 2) << i;
    // In place: the samples, the rate, and the position scaled by the rate.
    SeekFlux(song, 4410);
    const int16_t oldSlot = FluxRecordForTesting(song)->tempSlot;
    ASSERT_EQ(MatchStreamFormat(song, 22050, 16), 1);
    EXPECT_EQ(GetFluxRate(song), 22050);
    EXPECT_EQ(GetFluxPosition(song), 2205);
    EXPECT_NEAR(GetFluxLength(song), 4410, 3);
    if (mode == 0) {
      EXPECT_FALSE(TempSlotStateForTesting(oldSlot).inUse);
    }
    std::vector<int16_t> back(50);
    SeekFlux(song, 0);
    ReadFlux(back.data(), 50, song);
    for (int32_t i = 1; i < 40; ++i) EXPECT_NEAR(back[i], loud[2 * i], 2) << i;
    // Rates that give no sample per chunk are refused; the stream stays.
    EXPECT_EQ(CvtFluxSR(song, 50, 16), 0);
    EXPECT_EQ(MatchStreamFormat(song, 99, 16), 0);
    EXPECT_EQ(GetFluxRate(song), 22050);
  }
  EXPECT_EQ(MatchStreamFormat(0, 44100, 16), 1);
  // An empty stream only takes the new format.
  const int32_t empty = CreateFlux("E", 0, 1, 44100, 16);
  EXPECT_EQ(MatchStreamFormat(empty, 48000, 24), 1);
  EXPECT_EQ(GetFluxBits(empty), 24);
  EXPECT_EQ(GetFluxRate(empty), 48000);
}

// Ids are 16-bit: past 32,766 streams a creation fails, and disposing one
// frees its id for the next.
TEST_F(AudioStreamsTest, StreamIdsStopAt32766) {
  int32_t last = 0;
  for (int32_t i = 0; i < 32766; ++i) last = CreateFlux("N", 0, 1, 44100, 16);
  EXPECT_EQ(last, 32766);
  EXPECT_EQ(CreateFlux("N", 0, 1, 44100, 16), 0);
  DisposeFlux(500);
  EXPECT_EQ(CreateFlux("N", 0, 1, 44100, 16), 500);
}

}  // namespace
