/*
 * Builds instrument and effect blocks byte by byte with NativeBytes, feeds them to the block
 * readers and compares the records that come out. A ReadBytesStream makes the bytes the current
 * input, so the readers take just a record to fill, and the file version reaches them through the
 * global CurrentFileVersion, which a test sets before it reads. Many inputs end in the word
 * 0x4242: reading it back afterwards shows that the reader took exactly the bytes of its block.
 * Damaged inputs must make the reader return false, leave the caller's record as it was and name
 * the bad block in InstrumentBlockError.
 */
#include "score/native/instrument_blocks.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "score/native_block_bytes.h"
#include "score/read_bytes_stream.h"
#include "score/native/score_stream.h"
#include "support/handle_bytes.h"
#include "support/test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The sample block of format 768 with one slot holding a 4-byte sample.
NativeBytes& DigitalChunk(NativeBytes& b, uint16_t flags) {
  // The part before the slots is fixed: six words (12 bytes), one byte, then four groups of 13
  // bytes (52). The format 768 cases further down write the same part as Fill(12,
  // 0).U8(0).Fill(52, 0), so a change of layout has to be made there too.
  b.Tag("DGIT").U16(768).U8(0).U8(1);
  for (int i = 0; i < 6; ++i) b.U16(10 + i);
  b.U8(7);
  for (int i = 0; i < 4; ++i) b.U8(i).U32(1).U32(2).U32(3);
  b.U16(1).U16(60).U16(61).U16(62).U16(63).U16(0xFFFE);  // one slot, upper -2
  // The size 4 counts the sample bytes alone. Between it and the samples come the flags, 22 more
  // bytes and 16 zeros, 40 bytes in all.
  b.U32(4).U16(flags).U16(0x0102).U32(0x03040506).U8(0).U8(0x77).U8(0).U8(0x88);
  b.U32(1).U32(2).U32(3).Fill(16, 0).U8(0xA1).U8(0xA2).U8(0xA3).U8(0xA4);
  return b;
}

// A present instrument of a file at the version (below 38448, from 1808).
Bytes InstrumentBytes(uint16_t version, int16_t deviceCode, uint16_t sampleFlags = 0x10) {
  // The order of the fields is the layout itself, as nothing in the block names a field before the
  // chunk list. Tests that need other values build their own block instead of patching this one,
  // and SamplesOfACodedFileAreStoredOutsideTheCoding counts back from its end, so whatever is
  // added after the samples changes that offset.
  NativeBytes b;
  b.U16(1).PStr("Flute").U8(1).U8(0).U32(73).U16(static_cast<uint16_t>(deviceCode));
  b.U8(0);                      // no model
  b.U8(0xFE);                   // transposition -2
  b.U16(1).U16(2).U16(3);
  // Four settings of a switch byte and a word, with the values 100 to 103, so that a setting read
  // from the wrong place shows in its value.
  for (int i = 0; i < 4; ++i) b.U8(1).U16(100 + i);
  b.U8(1).U16(5).U16(6).U16(7).U16(8).U8(0);  // first 4-value block only
  b.U8(1).Effect(version, 0x0A0B, {1, 2, 3});
  b.Tag("MIDI").U16(258).U16(41).U8(0x03).U8(0x05).U8(9);
  b.Tag("ONDE").U16(257).Fill(512, 0x5C);
  DigitalChunk(b, sampleFlags);
  b.Tag("ABCD");                // unknown: nothing more read for it
  // A zero tag ends the chunk list; without it the reader would take the bytes that follow as
  // further tags.
  b.U32(0);
  return b.Bytes();
}

// ---- The writer, pinned by hand-checked bytes ----

TEST(NativeBlockBytes, WriterMatchesHandCheckedBytes) {
  // A short string is a length byte and its characters, and numbers are stored high byte first:
  // 256 as a U32 gives 0, 0, 1, 0.
  EXPECT_EQ((Bytes{2, 'a', 'b', 0x12, 0x34, 'm', 'i', 'd', 'i', 0, 0, 1, 0}),
            NativeBytes().PStr("ab").U16(0x1234).Tag("midi").U32(256).Bytes());
  EXPECT_EQ((Bytes{0, 5, 2, 'T', 'i', 0, 1, 0, 12, 0x11, 0x11, 0x22, 0x22, 0x33, 0x33}),
            NativeBytes().Style(2404, 5, "Ti", 1, 12).Bytes());
  // A length of 255 or more does not fit the single byte, so 255 stands there as an escape and the
  // true length follows as a word: 300 is 0x012C.
  const Bytes longString = NativeBytes().PStr(std::string(300, 'x')).Bytes();
  EXPECT_EQ((Bytes{255, 0x01, 0x2C, 'x'}), Bytes(longString.begin(), longString.begin() + 4));
  // Effect block sizes counted by hand from the layout: 78 + 17 bytes in
  // every file, 12 more from 1808, 6 + 2 more and the levels from 2404, and
  // the length-prefixed tail from 38917.
  EXPECT_EQ(95u, NativeBytes().Effect(1280, 0, {}).Size());
  EXPECT_EQ(107u, NativeBytes().Effect(1808, 0, {}).Size());
  // Fourteen two-byte levels make 28 of the 145 bytes, so 10 others are added to the 107 of
  // version 1808, the two-byte level count among them.
  EXPECT_EQ(145u, NativeBytes().Effect(2404, 0, std::vector<int16_t>(14, 1)).Size());
  EXPECT_EQ(124u, NativeBytes().Effect(38917, 0, {}).Size());
}

// ---- Effect parameter block ----

TEST(EffectParameterBlock, FourteenLevelsKeepElevenAndTheNextFieldFollowsAllOfThem) {
  // The version has to be the one given to Effect below: the writer takes it as an argument, the
  // reader from this global, and a mismatch would make them disagree on which fields exist.
  CurrentFileVersion = 2404;
  std::vector<int16_t> levels;
  for (int16_t i = 1; i <= 14; ++i) levels.push_back(static_cast<int16_t>(i * 10));
  ReadBytesStream s(NativeBytes().Effect(2404, 0x0102, levels).U16(0x4242).Bytes());
  EffectParameterBlock block;
  ASSERT_TRUE(ReadEffectParameterBlock(&block));
  // The stored levels are 10, 20 and so on to 140. The record keeps the first eleven, up to 110,
  // but 120, 130 and 140 must still be read past, or the word after the block would come out as
  // 120 instead of 0x4242.
  EXPECT_EQ(11, block.levelCount);
  EXPECT_EQ(10, block.levels[0]);
  EXPECT_EQ(110, block.levels[10]);
  EXPECT_EQ(0x4242, ReadInt16BE());
  // Word fields keep both bytes, byte fields the low one, in stored order.
  EXPECT_EQ(0x01, block.fixed[0]);
  EXPECT_EQ(0x02, block.fixed[1]);
  EXPECT_EQ(0x02, block.fixed[12]);  // the u8 after five i16 and a u16
}

TEST(EffectParameterBlock, OlderFilesGetTheDefaultsOfTheMissingFields) {
  CurrentFileVersion = 1280;
  ReadBytesStream s(NativeBytes().Effect(1280, 0x0707, {}).U16(0x4242).Bytes());
  EffectParameterBlock block;
  ASSERT_TRUE(ReadEffectParameterBlock(&block));
  // All three defaults share one bit pattern, as 65436 - 65536 is -100, which is 0xFF9C in 16
  // bits.
  const uint8_t defaults[6] = {0xFF, 0x9C, 0xFF, 0x9C, 0xFF, 0x9C};  // -100, 65436, 65436
  EXPECT_EQ(0, std::memcmp(defaults, block.fixed + 78, 6));
  // The six default bytes take up 78 to 83 of the record though the file holds nothing for them,
  // so the 17 bytes that follow in the file land at 84 to 100. Byte 101 is then the first one that
  // a file of version 1280 leaves at zero.
  EXPECT_EQ(0x07, block.fixed[84]);  // the next run is read from the file
  EXPECT_EQ(0, block.fixed[101]);    // fields from 1808 are absent
  EXPECT_EQ(0, block.levelCount);
  EXPECT_EQ(0x4242, ReadInt16BE());
}

// ---- Embedded instruments ----

TEST(EmbeddedInstrument, ReadsEveryPartOfAPresentInstrument) {
  CurrentFileVersion = 30000;
  ReadBytesStream s(NativeBytes().Raw(InstrumentBytes(30000, 12)).U16(0x4242).Bytes());
  EmbeddedInstrument in{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << InstrumentBlockError();
  EXPECT_EQ(0x4242, ReadInt16BE());  // every byte of the instrument was read
  EXPECT_EQ(1, in.present);
  EXPECT_STREQ("Flute", in.name);
  EXPECT_EQ(73u, in.programCode);
  EXPECT_EQ(kDeviceMidi, in.deviceTag);  // device code 12
  EXPECT_EQ(3u, in.deviceIndex);
  EXPECT_EQ(-2, in.transposition);
  EXPECT_EQ(103, in.settings[3].value);
  // At version 30000 the file stores four settings, so the fifth one of the record stays off.
  EXPECT_EQ(0, in.settings[4].on);
  EXPECT_EQ(1, in.hasBlock[0]);
  EXPECT_EQ(8, in.blocks[0][3]);
  EXPECT_EQ(0, in.hasBlock[1]);
  EXPECT_EQ(1, in.hasEffect);
  EXPECT_EQ(3, in.effect.levelCount);
  EXPECT_EQ(1, in.hasMidi);
  EXPECT_EQ(41, in.midiProgram);
  EXPECT_EQ(1, in.midiFlag);
  // 3 x 64 is 192, the mask leaves 128 of it, and the low part 5 brings the bank to 133. The same
  // byte 0x03 also gives midiFlag its 1.
  EXPECT_EQ(5 + (0x03 * 64 & 0x3F80), in.midiBank);
  EXPECT_EQ(1, in.hasWaveform);
  EXPECT_EQ(0x5C, in.waveform[511]);
  ASSERT_EQ(1, in.hasDigital);
  ASSERT_EQ(1u, in.digital.slots.size());
  const DigitalSampleSlot& slot = in.digital.slots[0];
  EXPECT_EQ(63, slot.values[3]);
  // The word 0xFFFE has to be read as a signed number to become -2.
  EXPECT_EQ(-2, slot.upper);
  EXPECT_EQ(0x10, slot.flags);
  EXPECT_EQ(0x88, slot.headerBytes[1]);
  EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3, 0xA4}), slot.samples);
}

TEST(EmbeddedInstrument, OldDeviceCodes) {
  struct Case { int16_t code; uint32_t tag; uint32_t index; };
  // Device codes turn into a tag and an index. Codes 2 and 4 count from 2, giving 0 and 2, while 9
  // and 21 count from 9, giving 0 and 12; code 12 in the test above gives 3 in the same way. Codes
  // 6 and 7 have tags of their own, and 5 and 22 have no mapping, so the number itself stays as
  // the tag.
  const Case cases[] = {{2, kDeviceMidi, 0}, {4, kDeviceMidi, 2}, {7, kDeviceQuic, 0}, {9, kDeviceMidi, 0},
                        {21, kDeviceMidi, 12}, {6, kDeviceObsn, 0}, {5, 5, 0}, {22, 22, 0}};
  CurrentFileVersion = 30000;
  for (const Case& c : cases) {
    ReadBytesStream s(InstrumentBytes(30000, c.code));
    EmbeddedInstrument in{};
    ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << c.code;
    EXPECT_EQ(c.tag, in.deviceTag) << c.code;
    EXPECT_EQ(c.index, in.deviceIndex) << c.code;
  }
}

TEST(EmbeddedInstrument, EmptySlotIsFollowedDirectlyByTheNextInstrument) {
  CurrentFileVersion = 30000;
  // An absent instrument is the zero word and nothing else. If the reader took even one byte more,
  // the second instrument would start at the wrong place and its name would be lost.
  ReadBytesStream s(NativeBytes().U16(0).Raw(InstrumentBytes(30000, 2)).Bytes());
  EmbeddedInstrument first{}, second{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&first));
  EXPECT_EQ(0, first.present);
  ASSERT_TRUE(ReadEmbeddedInstrument(&second));
  EXPECT_STREQ("Flute", second.name);
}

TEST(EmbeddedInstrument, SampleFlagsAreNormalised) {
  // Pairs of stored and expected flags. Where several of the bits 0x04, 0x10 and 0x20 are set, the
  // lowest one wins: 0x34 holds all three and becomes 0x04, 0x30 becomes 0x10. Flags without any
  // bit become 0x4000, and 0x08 passes unchanged.
  const uint16_t cases[][2] = {{0x0014, 0x0004}, {0x0034, 0x0004}, {0x0010, 0x0010}, {0x0030, 0x0010},
                               {0x0020, 0x0020}, {0x0000, 0x4000}, {0x0008, 0x0008}};
  CurrentFileVersion = 30000;
  for (const auto& c : cases) {
    ReadBytesStream s(InstrumentBytes(30000, 2, c[0]));
    EmbeddedInstrument in{};
    ASSERT_TRUE(ReadEmbeddedInstrument(&in));
    ASSERT_EQ(1u, in.digital.slots.size());
    EXPECT_EQ(c[1], in.digital.slots[0].flags) << c[0];
  }
}

TEST(EmbeddedInstrument, BeforeVersion512OnlyTheNameAndChunks) {
  CurrentFileVersion = 400;
  // Files this old have no leading presence word: the name comes first and the chunk list follows
  // at once. The reader has to fill in the presence, the first option and the MIDI device by
  // itself, as the checks below show. The chunk version 0x101 is 257.
  ReadBytesStream s(NativeBytes().PStr("Old").Tag("HP\0\0").U16(0x101).U16(77).U32(0).U16(0x4242).Bytes());
  EmbeddedInstrument in{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&in));
  EXPECT_STREQ("Old", in.name);
  EXPECT_EQ(1, in.present);
  EXPECT_EQ(1, in.options[0]);
  EXPECT_EQ(kDeviceMidi, in.deviceTag);
  EXPECT_EQ(77, in.hpValue);
  EXPECT_EQ(0x4242, ReadInt16BE());
}

TEST(EmbeddedInstrument, ModelDataAndPlainStringModelsFromVersion38448) {
  CurrentFileVersion = 38448;
  NativeBytes b;
  // From this version the device is a four-character tag and an index instead of the word used
  // before.
  b.U16(1).PStr("Guitar").U8(0).U8(0).U32(2483).Tag("obsn").U32(0);
  // The model is a presence byte, a length, that many bytes and then the path as a plain string.
  b.U8(1).U32(3).U8(1).U8(2).U8(3).PStr("/no/such/model");
  b.U8(0x05).U16(0).U16(0).U16(0);
  for (int i = 0; i < 4; ++i) b.U8(0).U16(0);
  b.U8(0).U8(0).U8(0).U32(0);
  ReadBytesStream s(b.Bytes());
  EmbeddedInstrument in{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << InstrumentBlockError();
  EXPECT_EQ((Bytes{1, 2, 3}), in.modelData);
  EXPECT_STREQ("/no/such/model", in.modelPath);
  // The stored 5 comes out as -7.
  EXPECT_EQ(5 - 12, in.transposition);  // this plucked string sounded an octave low before 38657

  NativeBytes e;
  e.U16(1).PStr("Exmo").U8(0).U8(0).U32(1).Tag("exmo").U32(0);
  // With the tag exmo more fields follow the model's string, and the two 0xEE bytes match the 2
  // stored before them. All of it must be read past for the transposition and settings to line up.
  // The record then reports the obsn device and no model data.
  e.U8(1).U32(0).PStr("skipped").U32(0).U32(0).U32(2).U8(0xEE).U8(0xEE);
  e.U8(0).U16(0).U16(0).U16(0);
  for (int i = 0; i < 4; ++i) e.U8(0).U16(0);
  e.U8(0).U8(0).U8(0).U32(0);
  ReadBytesStream s2(e.Bytes());
  EmbeddedInstrument ex{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&ex)) << InstrumentBlockError();
  EXPECT_EQ(kDeviceObsn, ex.deviceTag);
  EXPECT_TRUE(ex.modelData.empty());
}

TEST(EmbeddedInstrument, AFifthSettingFromVersion38944) {
  // The two versions lie on either side of the change. At 38943 a reader that expected five
  // settings would take the flags after the fourth as a setting and fail to reach the 0x4242.
  for (uint16_t version : {uint16_t{38943}, uint16_t{38944}}) {
    CurrentFileVersion = version;
    NativeBytes b;
    b.U16(1).PStr("S").U8(0).U8(0).U32(0).Tag("midi").U32(1).U8(0).U8(0).U16(0).U16(0).U16(0);
    for (int i = 0; i < (version >= 38944 ? 5 : 4); ++i) b.U8(1).U16(200 + i);
    b.U8(0).U8(0).U8(1).Effect(version, 0, {}).U32(0).U16(0x4242);
    ReadBytesStream s(b.Bytes());
    EmbeddedInstrument in{};
    ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << version << ": " << InstrumentBlockError();
    EXPECT_EQ(version >= 38944 ? 204 : 0, in.settings[4].value) << version;
    EXPECT_EQ(0x4242, ReadInt16BE()) << version;
  }
}

TEST(EmbeddedInstrument, SampleFormat1024CarriesItsExtraFields) {
  CurrentFileVersion = 30000;
  NativeBytes b;
  b.U16(1).PStr("X").U8(0).U8(0).U32(0).U16(2).U8(0).U8(0).U16(0).U16(0).U16(0);
  for (int i = 0; i < 4; ++i) b.U8(0).U16(0);
  b.U8(0).U8(0).U8(0);
  b.Tag("DGIT").U16(1024).U8(0).U8(1).Fill(12, 0).U8(0).Fill(52, 0);
  // Fifteen bytes that format 768 does not have, counting up from 0x40, so the last one,
  // extra[14], is 0x4E.
  for (int i = 0; i < 15; ++i) b.U8(0x40 + i);
  b.U16(2);
  // In this format a slot has three bytes more than its five words, then a length and that many
  // bytes to skip, here three of 0xEE. The second slot has the length 0 and nothing to skip.
  b.U16(1).U16(2).U16(3).U16(4).U16(5).U8(7).U8(8).U8(9).U16(3).Fill(3, 0xEE);
  b.U16(1).U16(2).U16(3).U16(4).U16(6).U8(0).U8(0).U8(0).U16(0);
  // The samples follow after all the slot records, in the same order. A size of 0 stands alone,
  // without flags or header, so the next size comes directly after it.
  b.U32(0);                                                  // first slot: no sample
  b.U32(2).U16(4).Fill(22, 0).Fill(16, 0).U8(0x5A).U8(0x5B);  // second: two bytes
  b.U32(0).U16(0x4242);
  ReadBytesStream s(b.Bytes());
  EmbeddedInstrument in{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << InstrumentBlockError();
  EXPECT_EQ(0x4E, in.digital.extra[14]);
  ASSERT_EQ(2u, in.digital.slots.size());
  EXPECT_EQ(9, in.digital.slots[0].bytes[2]);
  EXPECT_EQ(0, in.digital.slots[0].hasSample);
  EXPECT_EQ(6, in.digital.slots[1].upper);
  EXPECT_EQ((Bytes{0x5A, 0x5B}), in.digital.slots[1].samples);
  EXPECT_EQ(0x4242, ReadInt16BE());
}

TEST(EmbeddedInstrument, SamplesOfACodedFileAreStoredOutsideTheCoding) {
  CurrentFileVersion = 30000;
  TempFolder folder;
  const std::string path = folder.File("coded.bin");
  const Bytes whole = NativeBytes().Raw(InstrumentBytes(30000, 2)).U16(0x4242).Bytes();
  // Counted from the end: 2 bytes of 0x4242, 8 for the unknown tag and the end tag, 4 for the
  // samples.
  const size_t samplesAt = whole.size() - 2 - 8 - 4;  // before the 4 sample bytes, 'ABCD' and the end tag
  ASSERT_TRUE(OpenFileStream(path.c_str(), "wb"));
  // The file is written in three stretches: coded up to the samples, the four sample bytes plain,
  // and the rest coded again.
  SetStreamLzw(true);
  StreamWriteBytes(whole.data(), static_cast<int32_t>(samplesAt));
  SetStreamLzw(false);
  StreamWriteBytes(whole.data() + samplesAt, 4);
  SetStreamLzw(true);
  StreamWriteBytes(whole.data() + samplesAt + 4, static_cast<int32_t>(whole.size() - samplesAt - 4));
  SetStreamLzw(false);
  CloseStream();

  ASSERT_TRUE(OpenFileStream(path.c_str(), "rb"));
  // The coding is switched on once for reading. ReadEmbeddedInstrument has to switch it off for
  // the samples and on again by itself, which the checks of IsStreamLzwOn and of the following
  // word confirm.
  SetStreamLzw(true);
  EmbeddedInstrument in{};
  EXPECT_TRUE(ReadEmbeddedInstrument(&in)) << InstrumentBlockError();
  ASSERT_EQ(1u, in.digital.slots.size());
  EXPECT_EQ((Bytes{0xA1, 0xA2, 0xA3, 0xA4}), in.digital.slots[0].samples);
  EXPECT_TRUE(IsStreamLzwOn());
  EXPECT_EQ(0x4242, ReadInt16BE());
  SetStreamLzw(false);
  CloseStream();
}

// ---- Damaged input ----

TEST(EmbeddedInstrument, CutAtEveryByteFailsAndLeavesTheRecord) {
  CurrentFileVersion = 30000;
  const Bytes whole = InstrumentBytes(30000, 12);
  // The cuts run from nothing at all to one byte short of the whole; the whole block is left out
  // because it reads well.
  for (size_t n = 0; n < whole.size(); ++n) {
    ReadBytesStream s(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    auto in = std::make_unique<EmbeddedInstrument>();
    // A name set beforehand shows whether a failed read touched the record. The reader may
    // therefore not fill the caller's record piece by piece and then give up halfway.
    std::strcpy(in->name, "kept");
    EXPECT_FALSE(ReadEmbeddedInstrument(in.get())) << "cut at " << n;
    EXPECT_STREQ("kept", in->name) << "cut at " << n;
    EXPECT_TRUE(in->digital.slots.empty());
    EXPECT_STRNE("", InstrumentBlockError()) << "cut at " << n;
  }
}

struct DamagedCase {
  const char* name;
  Bytes bytes;
  const char* error;  // a word of the message naming the bad block
};

// Writes a plain instrument without model, blocks or effect, up to where its chunk list starts,
// and lets the body append the list. The body has to write the zero end tag itself, which lets a
// case leave it out.
Bytes WithDigital(const std::function<void(NativeBytes&)>& body) {
  NativeBytes b;
  b.U16(1).PStr("X").U8(0).U8(0).U32(0).U16(2).U8(0).U8(0).U16(0).U16(0).U16(0);
  for (int i = 0; i < 4; ++i) b.U8(0).U16(0);
  b.U8(0).U8(0).U8(0);
  body(b);
  return b.Bytes();
}

TEST(EmbeddedInstrument, DamagedBlocksFailCleanly) {
  const DamagedCase cases[] = {
      {"unknown sample format", WithDigital([](NativeBytes& b) { b.Tag("DGIT").U16(999).Fill(64, 0); }), "format"},
      {"slot count beyond the limit",
       WithDigital([](NativeBytes& b) {
         // 65535 slots are announced with 100 bytes behind them, so the count has to be refused by
         // itself and not merely by running out of input.
         b.Tag("DGIT").U16(768).U8(0).U8(1).Fill(12, 0).U8(0).Fill(52, 0).U16(0xFFFF).Fill(100, 0);
       }),
       "slot count beyond the limit"},
      {"sample size wraps the block size",
       WithDigital([](NativeBytes& b) {
         // Adding the 40 bytes of flags and header to 0xFFFFFFF0 in 32 bits would give 24, a size
         // that looks harmless. The limit has to be tested on the stored size before any sum.
         b.Tag("DGIT").U16(768).U8(0).U8(1).Fill(12, 0).U8(0).Fill(52, 0).U16(1).Fill(10, 0).U32(0xFFFFFFF0);
       }),
       "sample larger than the limit"},
      {"sample far longer than the file",
       WithDigital([](NativeBytes& b) {
         b.Tag("DGIT").U16(768).U8(0).U8(1).Fill(12, 0).U8(0).Fill(52, 0).U16(1).Fill(10, 0).U32(0x0FFFFFFF).Fill(40, 0);
       }),
       "sample"},
      {"chunk list without an end", WithDigital([](NativeBytes& b) { b.Tag("ABCD").Tag("ABCD").U8(0).U8(0); }),
       "chunk"},
      {"endless unknown tags", WithDigital([](NativeBytes& b) { for (int i = 0; i < 300; ++i) b.Tag("ZZZZ"); }),
       "without an end"},
      {"waveform cut short", WithDigital([](NativeBytes& b) { b.Tag("ONDE").U16(257).Fill(100, 0); }), "chunk"},
      {"huge level count",
       [] {
         NativeBytes b;
         b.U16(1).PStr("X").U8(0).U8(0).U32(0).U16(2).U8(0).U8(0).U16(0).U16(0).U16(0);
         for (int i = 0; i < 4; ++i) b.U8(0).U16(0);
         // With no levels, an effect block of version 30000 ends in its level count, so the last
         // two bytes can be overwritten to announce 65535 levels, or -1 if read as signed.
         b.U8(0).U8(0).U8(1).Effect(30000, 0, {});
         Bytes bytes = b.Bytes();
         bytes[bytes.size() - 2] = 0xFF;  // the level count
         bytes[bytes.size() - 1] = 0xFF;
         return bytes;
       }(),
       "level"},
      {"huge model length",
       [] {
         NativeBytes b;
         b.U16(1).PStr("X").U8(0).U8(0).U32(0).U16(6).U8(1).U32(0xFFFFFFFF).Fill(20, 0);
         return b.Bytes();
       }(),
       "model data larger than the limit"},
      {"model data past the end",
       [] {
         NativeBytes b;
         // About 16 million bytes are announced and 20 are there.
         b.U16(1).PStr("X").U8(0).U8(0).U32(0).U16(6).U8(1).U32(0x00FFFFFF).Fill(20, 0);
         return b.Bytes();
       }(),
       "model"},
      {"negative name length", [] { NativeBytes b; b.U16(1).U8(255).U16(0x8000); return b.Bytes(); }(), "name"},
  };
  CurrentFileVersion = 30000;
  // The last case writes a name length of 0x8000 behind the escape byte 255, which is -32768 as a
  // signed word.
  for (const DamagedCase& c : cases) {
    ReadBytesStream s(c.bytes);
    auto in = std::make_unique<EmbeddedInstrument>();
    std::strcpy(in->name, "kept");
    EXPECT_FALSE(ReadEmbeddedInstrument(in.get())) << c.name;
    EXPECT_STREQ("kept", in->name) << c.name;
    EXPECT_NE(nullptr, std::strstr(InstrumentBlockError(), c.error)) << c.name << ": " << InstrumentBlockError();
  }
}

TEST(EmbeddedInstrument, UnknownChunkVersionsReadNothingMoreAndTheListGoesOn) {
  CurrentFileVersion = 30000;
  const Bytes bytes = WithDigital([](NativeBytes& b) {
    // Each of these chunks has a version the reader does not know, and the next tag stands
    // directly behind the version word. Skipping any further bytes would lose the rest of the
    // list.
    b.Tag("MIDI").U16(300).Tag("AALI").U16(1).Tag("HP\0\0").U16(2).Tag("ONDE").U16(9);
    // A waveform chunk of an unknown version comes before a good one and must not keep the good
    // one from being read.
    b.Tag("AALI").U16(257).Fill(22, 0xAA).Tag("ONDE").U16(0).Tag("ONDE").U16(257).Fill(512, 0x33).U32(0).U16(0x4242);
  });
  ReadBytesStream s(bytes);
  EmbeddedInstrument in{};
  ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << InstrumentBlockError();
  EXPECT_EQ(0, in.hasMidi);
  EXPECT_EQ(1, in.hasWaveform);
  EXPECT_EQ(0x33, in.waveform[0]);
  EXPECT_EQ(0x4242, ReadInt16BE());
}

// An old MIDI chunk (version 257) names program, bank and the decimal-code
// choice; they replace the stored program code (0 here).
TEST(EmbeddedInstrument, AnOldMidiChunkMakesTheProgramCode) {
  // The first four fields go into the chunk, code is the program code expected from them. The
  // sound 25 comes from the transposition word: 0x0C80 is 3200, or 25 x 128.
  struct Case {
    uint16_t program, storedBank, transposition;
    uint8_t decimal;
    uint32_t code;
  };
  const Case cases[] = {
      {5, 0x0100, 0, 0, 20627},      // bank halves exchanged: 2; 20000 + 5 x 125 + 2
      {70, 0x0003, 0, 0, 20124},     // program past 63 counts 0, bank 384 at most 124
      {41, 0x0100, 0x0C80, 1, 4152},  // 41 x 100, sound 25 with its digits reversed
      {41, 0x0100, 0x0C80, 2, 4152},  // any non-zero option
  };
  CurrentFileVersion = 30000;
  for (const Case& c : cases) {
    const Bytes bytes = WithDigital([&](NativeBytes& b) {
      b.Tag("MIDI").U16(257).U16(c.transposition).U16(1).U16(2).U16(3).U16(4).U8(0).U16(c.program);
      b.U8(1).U8(c.decimal).U16(c.storedBank).U8(0xFF).U16(5).U16(6).U16(0).U16(7).U16(0).U16(8);
      b.U32(0).U16(0x4242);
    });
    ReadBytesStream s(bytes);
    EmbeddedInstrument in{};
    ASSERT_TRUE(ReadEmbeddedInstrument(&in)) << InstrumentBlockError();
    EXPECT_EQ(c.code, in.programCode) << c.program << " " << int{c.decimal};
    EXPECT_EQ(c.transposition, in.midiTransposition);
    EXPECT_EQ(8, in.midiValues[6]);
    EXPECT_EQ(0x4242, ReadInt16BE());
  }
}

// ---- Effect entries ----

TEST(EffectEntry, ReadsEveryFieldAndFailsWhenCut) {
  CurrentFileVersion = 2404;
  NativeBytes b;
  b.PStr("Reverb").PStr("Hall").Style(2404, 3, "Times", 0, 10);
  // The two runs of 1024 bytes have different fillers because the icon is stored before the colour
  // picture; equal ones would hide an exchange.
  b.U32(1).U32(2).U32(3).U32(4).U16(5).U16(6).U8(7).Fill(1024, 0xB2).Fill(1024, 0xB1);
  b.Effect(2404, 0x0303, {4});
  const Bytes whole = NativeBytes().Raw(b.Bytes()).U16(0x4242).Bytes();
  {
    ReadBytesStream s(whole);
    auto e = std::make_unique<StaffEffectEntry>();
    ASSERT_TRUE(ReadStaffEffectEntry(e.get())) << InstrumentBlockError();
    EXPECT_STREQ("Reverb", e->name);
    EXPECT_STREQ("Hall", e->comment);
    EXPECT_EQ(10, e->style.tsSize);
    // Stored start tick, top, end tick, bottom.
    EXPECT_EQ(1, e->startTick);
    EXPECT_EQ(2, e->top);
    EXPECT_EQ(3, e->endTick);
    EXPECT_EQ(4, e->bottom);
    EXPECT_EQ(6, e->rightOffset);
    EXPECT_EQ(7, e->shown);
    EXPECT_EQ(0xB2, e->icon[1023]);
    EXPECT_EQ(0xB1, e->colour[0]);
    EXPECT_EQ(4, e->parameters.multibandLevels[0]);
    EXPECT_EQ(0, e->parameters.multibandLevels[1]);
    EXPECT_EQ(0x0303, e->parameters.reverbMode);
    EXPECT_EQ(0x4242, ReadInt16BE());
  }
  // The limit is the size of the entry without the 0x4242 added to whole, so each of these inputs
  // is short of at least one byte of the entry. Steps of 7 keep the number of runs down, as the
  // pictures alone take 2048 bytes.
  for (size_t n = 0; n < b.Size(); n += 7) {
    ReadBytesStream s(Bytes(whole.begin(), whole.begin() + static_cast<long>(n)));
    auto e = std::make_unique<StaffEffectEntry>();
    std::strcpy(e->name, "kept");
    EXPECT_FALSE(ReadStaffEffectEntry(e.get())) << n;
    EXPECT_STREQ("kept", e->name) << n;
  }
}

}  // namespace
