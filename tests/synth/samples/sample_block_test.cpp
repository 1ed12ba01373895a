/*
 * Exercises the conversion of sample blocks, handles with a packed header followed by the data,
 * between widths, rates and stored forms. CvtBuffDugit reads a source block and returns a new one,
 * so the tests dispose of both, while MakePlain16InPlace rewrites the block it is given. The tests
 * fill the data and then set header fields directly to produce loops, swapped data or damage. The
 * top byte of loopEnd is a fraction of a frame and the lower 24 bits are the index, so loop checks
 * mask or shift it.
 */
#include "synth/samples/sample_block.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "foundation/memory/memory.h"
#include "support/test_support.h"

namespace {

// A 16-bit block holding `frames` samples of a sine, optionally looped.
Handle SineBlock(int32_t frames, int32_t hz, uint32_t loopStart = 0, uint32_t loopEnd = 0) {
  Handle block = NewSampleBlock(frames, 16, RateCodeFromHz(hz));
  auto* data = static_cast<int16_t*>(SampleBlockData(block));
  for (int32_t i = 0; i < frames; ++i) data[i] = static_cast<int16_t>(std::lround(20000.0 * std::sin(i * 0.05)));
  // The bounds are stored as given, even beyond `frames`; the tests of damaged and wrapping loops
  // depend on that.
  SampleBlockHeaderOf(block)->loopStart = loopStart;
  SampleBlockHeaderOf(block)->loopEnd = loopEnd;
  return block;
}

bool AlertMentions(const AlertRecorder& recorder, const std::string& text) {
  for (const auto& a : recorder.alerts) {
    if (a.find(text) != std::string::npos) return true;
  }
  return false;
}

TEST(SampleBlock, LayoutAndRateCodes) {
  // Offsets 10 and 18 are not multiples of four, so these 32-bit fields need a packed struct.
  EXPECT_EQ(offsetof(SampleBlock, loopStart), 10u);
  EXPECT_EQ(offsetof(SampleBlock, frameCount), 18u);
  // A rate that fits 16 bits sits in the upper half of the code: 44100 is 0xAC44, giving
  // 0xAC440000. 96000 does not fit, so it is added to 0xF0000000 as a plain number.
  EXPECT_EQ(RateCodeFromHz(44100), 0xAC440000u);
  EXPECT_EQ(RateCodeFromHz(96000), 0xF0000000u + 96000u);
  EXPECT_EQ(RateCodeToHz(0xAC440000u), 44100);
  EXPECT_EQ(RateCodeToHz(0xF0000000u + 96000u), 96000);
  Handle block = NewSampleBlock(100, 16, RateCodeFromHz(44100));
  ASSERT_NE(block, nullptr);
  // 24 header bytes plus 100 frames of two bytes.
  EXPECT_EQ(GetHandleSize(block), 224);
  DisposeHandle(block);
}

TEST(SampleBlock, OwnRateAndBitsGiveACopyWithTheLoopAdjusted) {
  Handle block = SineBlock(1000, 44100, 200, 1000);
  Handle copy = CvtBuffDugit(block, 16, RateCodeFromHz(44100), 0);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(std::memcmp(SampleBlockData(copy), SampleBlockData(block), 2000), 0);
  // Both bounds move down by one even when nothing is resampled, 200 to 199 and 1000 to 999, so
  // the loop keeps its length of 800.
  EXPECT_EQ(SampleBlockHeaderOf(copy)->loopStart, 199u);
  EXPECT_EQ(SampleBlockHeaderOf(copy)->loopEnd, 999u);
  EXPECT_EQ(SampleBlockHeaderOf(block)->loopEnd, 1000u);  // the source is untouched
  DisposeHandle(copy);
  DisposeHandle(block);
}

TEST(SampleBlock, WidthChanges) {
  struct Case {
    int32_t fromBits;
    uint16_t stored;
    int32_t toBits;
    uint16_t expected;
  } cases[] = {{8, 0x00, 16, 0x8000}, {8, 0x80, 16, 0x0000}, {8, 0xFF, 16, 0x7F00},
               {16, 0x7FFF, 8, 0xFF}, {16, 0x8000, 8, 0x00}, {16, 0x0000, 8, 0x80}};
  // 8-bit data is unsigned around 0x80 and 16-bit data is signed around 0. Widening takes off 0x80
  // and shifts up by eight, so 0xFF becomes 0x7F00; narrowing keeps the top byte and adds 0x80, so
  // 0x7FFF becomes 0xFF.
  for (const auto& c : cases) {
    Handle block = NewSampleBlock(4, c.fromBits, RateCodeFromHz(22050));
    for (int i = 0; i < 4; ++i) {
      if (c.fromBits == 8) {
        static_cast<uint8_t*>(SampleBlockData(block))[i] = static_cast<uint8_t>(c.stored);
      } else {
        std::memcpy(static_cast<uint8_t*>(SampleBlockData(block)) + 2 * i, &c.stored, 2);
      }
    }
    Handle out = CvtBuffDugit(block, c.toBits, RateCodeFromHz(22050), 0);
    ASSERT_NE(out, nullptr);
    uint16_t got = 0;
    if (c.toBits == 8) {
      // The last of the four samples is the one compared, which also shows that the conversion
      // reaches the end of the data.
      got = static_cast<uint8_t*>(SampleBlockData(out))[3];
    } else {
      std::memcpy(&got, static_cast<uint8_t*>(SampleBlockData(out)) + 6, 2);
    }
    EXPECT_EQ(got, c.expected) << c.fromBits << " -> " << c.toBits << " of " << c.stored;
    EXPECT_EQ(SampleBlockHeaderOf(out)->sampleBits, c.toBits);
    DisposeHandle(out);
    DisposeHandle(block);
  }
  AlertRecorder recorder;
  Handle block = NewSampleBlock(4, 16, RateCodeFromHz(22050));
  // Only the width change itself is asked for here; an unsupported target gives null together with
  // an alert, and the source stays with the caller.
  EXPECT_EQ(ChangeSampleBits(block, 24), nullptr);
  EXPECT_TRUE(AlertMentions(recorder, "BIG_BAD_ERROR"));
  DisposeHandle(block);
}

TEST(SampleBlock, ResamplingHalvesTheCountAndScalesTheLoop) {
  Handle block = SineBlock(1000, 44100, 100, 900);
  Handle out = CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0);
  ASSERT_NE(out, nullptr);
  const SampleBlock* h = SampleBlockHeaderOf(out);
  EXPECT_EQ(h->frameCount, 500u);
  EXPECT_EQ(h->sampleRate, RateCodeFromHz(22050));
  EXPECT_EQ(h->loopEnd & kSampleIndexMask, 450u);
  EXPECT_EQ(h->loopStart, 50u);
  const auto* src = static_cast<const int16_t*>(SampleBlockData(block));
  const auto* dst = static_cast<const int16_t*>(SampleBlockData(out));
  // Halving the rate picks every second frame unchanged, without averaging, so exact equality can
  // be demanded.
  for (int i = 0; i < 500; ++i) ASSERT_EQ(dst[i], src[2 * i]) << i;
  DisposeHandle(out);
  // 8-bit data is widened first; up-sampling interpolates between neighbours.
  Handle narrow = CvtBuffDugit(block, 8, RateCodeFromHz(44100), 0);
  // 88200 does not fit 16 bits, so this also takes a rate code of the 0xF0000000 form through the
  // resampler.
  Handle up = CvtBuffDugit(narrow, 16, RateCodeFromHz(88200), 0);
  ASSERT_NE(up, nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(up)->frameCount, 2000u);
  EXPECT_TRUE(IsUsableSampleBlock(up));
  DisposeHandle(up);
  DisposeHandle(narrow);
  DisposeHandle(block);
}

// The loop's sub-sample fraction keeps only its low byte; a long loop taken
// up in rate, or an end before its start once masked, passes 32 bits and
// wraps as integer arithmetic does (it once overflowed the conversion).
TEST(SampleBlock, LoopFractionsPastThirtyTwoBitsWrap) {
  const struct {
    const char* what;
    int32_t fromHz, toHz;
    uint32_t loopStart, loopEnd, end, fraction;
  } cases[] = {
      {"a loop of 16 M frames, four times up", 11025, 44100, 0, 0x00FFFFF0, 0x00FFFFBF, 0},
      {"an end before the start once masked", 44100, 48000, 0x10, 0x01000005, 5, 7},
      {"an ordinary loop", 44100, 48000, 100, 900, 979, 0xBF},
  };
  // The fraction is that of the scaled loop length, not of the end. The ordinary loop becomes 800
  // * 48000 / 44100 = 870.748 frames, and 0.748 * 256 is cut to 191, or 0xBF. A masked end of 5
  // with start 16 gives a length of -11, which scaled and multiplied by 256 is cut to -3065, whose
  // low byte is 7. The long loop needs 0x3FFFFC000, wider than 32 bits, with a low byte of 0.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The block has 100 frames although two of the loops claim more; the loop is scaled from the
    // header values and not limited to the data.
    Handle block = SineBlock(100, c.fromHz, c.loopStart, c.loopEnd);
    Handle out = CvtBuffDugit(block, 16, RateCodeFromHz(c.toHz), 0);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(SampleBlockHeaderOf(out)->loopEnd & kSampleIndexMask, c.end);
    EXPECT_EQ(SampleBlockHeaderOf(out)->loopEnd >> 24, c.fraction);
    DisposeHandle(out);
    DisposeHandle(block);
  }
}

TEST(SampleBlock, DamagedBlocksAreRefusedOrReadWithinTheHandle) {
  AlertRecorder recorder;
  EXPECT_EQ(CvtBuffDugit(nullptr, 16, RateCodeFromHz(44100), 0), nullptr);
  EXPECT_TRUE(AlertMentions(recorder, "CvtBuffDugit: Sample NULL"));

  // A frame count far beyond the data is never read past the handle.
  Handle block = SineBlock(100, 44100);
  SampleBlockHeaderOf(block)->frameCount = 1u << 30;
  EXPECT_FALSE(IsUsableSampleBlock(block));
  Handle out = CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0);
  ASSERT_NE(out, nullptr);
  // The count follows from the handle's size and not from the header: 100 frames are present, and
  // half the rate leaves 50.
  EXPECT_EQ(SampleBlockHeaderOf(out)->frameCount, 50u);
  DisposeHandle(out);

  struct Case {
    const char* what;
    uint32_t loopStart, loopEnd;
    uint16_t bits;
    bool usable;
  } cases[] = {{"no loop", 0, 0, 16, true},        {"loop inside", 10, 90, 16, true},
               {"loop past the end", 10, 101, 16, false}, {"fraction only", 10, 0x05000000u | 10, 16, false},
               {"24-bit", 0, 0, 24, false}};
  // An end of 101 lies past the 100 frames. 0x05000000 | 10 masks to 10, equal to the start, so
  // that loop is empty, whereas 0 and 0 stand for no loop. The 24-bit case is refused on the
  // header field alone, as its data is still 16-bit.
  for (const auto& c : cases) {
    Handle b = SineBlock(100, 44100, c.loopStart, c.loopEnd);
    SampleBlockHeaderOf(b)->sampleBits = c.bits;
    EXPECT_EQ(IsUsableSampleBlock(b) != 0, c.usable) << c.what;
    DisposeHandle(b);
  }
  // A rate code of 0 cannot be resampled to.
  EXPECT_EQ(ResampleSample16(block, 0), nullptr);
  DisposeHandle(block);
}

TEST(SampleBlock, SwappedBlocksAreRestored) {
  Handle block = NewSampleBlock(2, 16, RateCodeFromHz(44100));
  auto* bytes = static_cast<uint8_t*>(SampleBlockData(block));
  bytes[0] = 0x12;
  bytes[1] = 0x34;
  // The flag marks bytes in the opposite order to the host's, so 0x12, 0x34 must come out as
  // 0x1234 on a little-endian machine. The result has to drop the flag, or a further conversion
  // would swap the bytes back.
  SampleBlockHeaderOf(block)->compaction = kSampleCompactionSwapped;
  Handle out = CvtBuffDugit(block, 16, RateCodeFromHz(44100), 0);
  ASSERT_NE(out, nullptr);
  EXPECT_EQ(SampleBlockHeaderOf(out)->compaction, 0);
  EXPECT_EQ(static_cast<int16_t*>(SampleBlockData(out))[0], 0x1234);
  DisposeHandle(out);
  DisposeHandle(block);
}


// Made plain in its own memory, a block must hold byte for byte what the
// converting copy holds; other forms are left as they are.
TEST(SampleBlock, PlainingInPlaceMatchesTheConvertedCopy) {
  struct Case {
    const char* name;
    int32_t bits;
    uint16_t compaction;
    uint32_t loopStart, loopEnd;
    int32_t spareBytes;  // held past the frames
    bool plained;
  };
  const Case cases[] = {
      {"plain, loop to the end", 16, 0, 10, 64, 0, true},
      {"swapped, loop to the end", 16, kSampleCompactionSwapped, 10, 64, 0, true},
      {"swapped, inner loop, spare bytes", 16, kSampleCompactionSwapped, 5, 40, 6, true},
      {"swapped 8-bit", 8, kSampleCompactionSwapped, 0, 0, 0, false},
      {"delta", 16, kSampleCompactionDelta, 0, 0, 0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Handle block = NewSampleBlock(64, c.bits, RateCodeFromHz(22050));
    ASSERT_NE(block, nullptr);
    // Resizing may move the block, so the data and header pointers are fetched only after it.
    SetHandleSize(block, GetHandleSize(block) + c.spareBytes);
    auto* bytes = static_cast<uint8_t*>(SampleBlockData(block));
    // As 37 is odd, no value repeats within 256 bytes, so a missed swap or a shifted copy changes
    // the contents.
    for (int32_t i = 0; i < 64 * c.bits / 8 + c.spareBytes; ++i) bytes[i] = static_cast<uint8_t>(i * 37 + 11);
    SampleBlock* h = SampleBlockHeaderOf(block);
    h->compaction = c.compaction;
    h->loopStart = c.loopStart;
    h->loopEnd = c.loopEnd;
    Handle before = DuplicateHandle(block);
    // This has to be made before the call below alters `block`.
    Handle expected = c.plained ? CvtBuffDugit(block, 16, RateCodeFromHz(22050), 0) : DuplicateHandle(block);
    ASSERT_NE(expected, nullptr);
    EXPECT_EQ(MakePlain16InPlace(block), c.plained);
    // The sizes must agree before the comparison below, which reads that many bytes from both
    // handles, header and loop bounds included.
    ASSERT_EQ(GetHandleSize(block), GetHandleSize(expected));
    EXPECT_EQ(std::memcmp(*block, *expected, static_cast<size_t>(GetHandleSize(block))), 0);
    if (!c.plained) {
      EXPECT_EQ(std::memcmp(*block, *before, static_cast<size_t>(GetHandleSize(block))), 0);
    }
    DisposeHandle(before);
    DisposeHandle(expected);
    DisposeHandle(block);
  }
}

}  // namespace
