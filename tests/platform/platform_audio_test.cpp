#include "platform/platform_audio.h"
#include "platform/wav_header.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace {

std::vector<int32_t> gRefills;
std::vector<uint8_t> gRing;
void Refill(int32_t slot) {
  gRefills.push_back(slot);
  // A refilled slot holds its own number plus 10 in every byte.
  std::fill(gRing.begin() + slot * 100, gRing.begin() + (slot + 1) * 100, static_cast<uint8_t>(10 + slot));
}

std::vector<std::string> gLog;
void LogLine(const char* line) { gLog.emplace_back(line); }

TEST(PlatformAudio, RingCallbackServesAcrossSlots) {
  TempFolder folder;
  SetOfflineAudioSink(folder.File("ring.wav").c_str());
  ASSERT_EQ(OpenMacAudioUnit(), 1);
  EXPECT_EQ(OpenMacAudioUnit(), 0);  // one at a time
  // Above 44100 Hz the header takes the extensible form, which names the speakers.
  ASSERT_EQ(SetupMacAudioOutputUnit(48000, 2, 16, 0, Refill), 1);
  gRing.assign(300, 0);
  for (int s = 0; s < 3; ++s) std::fill(gRing.begin() + s * 100, gRing.begin() + (s + 1) * 100, static_cast<uint8_t>(s));
  gRefills.clear();
  SetAudioOutputRing(gRing.data(), 100, 3, 0);
  ASSERT_EQ(StartMacAudioUnit(), 1);
  std::vector<uint8_t> out(150);
  // A buffer straddling the end of a slot: one refill in between.
  AudioRenderCallback(out.data(), 150);
  EXPECT_EQ(gRefills, (std::vector<int32_t>{0}));
  EXPECT_EQ(out[99], 0);
  EXPECT_EQ(out[100], 1);
  // A buffer larger than a slot is served from as many slots as it takes.
  out.assign(350, 0xEE);
  AudioRenderCallback(out.data(), 350);
  EXPECT_EQ(gRefills, (std::vector<int32_t>{0, 1, 2, 0, 1}));
  EXPECT_EQ(out[0], 1);
  EXPECT_EQ(out[50], 2);
  EXPECT_EQ(out[150], 10);  // slot 0 as refilled
  EXPECT_EQ(out[250], 11);
  EXPECT_EQ(std::count(out.begin(), out.end(), 0xEE), 0);
  EXPECT_EQ(PumpOfflineAudio(400), 400);
  FreeMacAudioOuputUnit();
  SetOfflineAudioSink(nullptr);
  const std::string wav = ReadWholeFile(folder.File("ring.wav"));
  ASSERT_EQ(wav.size(), 68u + 400);
  EXPECT_EQ(wav.substr(0, 4), "RIFF");
  EXPECT_EQ(static_cast<uint8_t>(wav[40]), 3);  // a speaker mask of 0 is stereo
}

// The offline WAV starts with the first rendered slot: the ring's first
// contents are the device's latency, not part of the recording.
TEST(PlatformAudio, OfflineRecordingSkipsTheRingsFirstContents) {
  TempFolder folder;
  SetOfflineAudioSink(folder.File("lead.wav").c_str());
  ASSERT_EQ(OpenMacAudioUnit(), 1);
  ASSERT_EQ(SetupMacAudioOutputUnit(44100, 2, 16, 0, Refill), 1);
  gRing.assign(300, 0x55);
  gRefills.clear();
  SetAudioOutputRing(gRing.data(), 100, 3, 0);
  ASSERT_EQ(StartMacAudioUnit(), 1);
  EXPECT_EQ(PumpOfflineAudio(250), 250);  // two slots and a half of the first contents
  EXPECT_EQ(PumpOfflineAudio(250), 250);
  FreeMacAudioOuputUnit();
  SetOfflineAudioSink(nullptr);
  const std::string wav = ReadWholeFile(folder.File("lead.wav"));
  // 44100 Hz stereo 16-bit: the plain 16-byte PCM form every reader knows.
  ASSERT_EQ(wav.size(), 44u + 200);
  EXPECT_EQ(static_cast<uint8_t>(wav[20]), 1);
  EXPECT_EQ(wav.substr(36, 4), "data");
  EXPECT_EQ(static_cast<uint8_t>(wav[40]), 200);
  EXPECT_EQ(wav.substr(44), std::string(100, '\x0a') + std::string(100, '\x0b'));
}

// A latency the caller adds (a score's playback delay) is left out like the
// ring's: it starts counting after the ring's first contents, in whole frames.
TEST(PlatformAudio, OfflineRecordingSkipsAnAddedLatency) {
  struct Case {
    int64_t frames;
    size_t dataBytes;    // written of 500 pumped
    uint8_t firstByte;  // the slot the file starts in
  };
  for (const Case& c : {Case{0, 200, 10}, Case{10, 160, 10}, Case{25, 100, 11}, Case{1000, 0, 0}}) {
    SCOPED_TRACE(c.frames);
    TempFolder folder;
    SetOfflineAudioSink(folder.File("late.wav").c_str());
    ASSERT_EQ(OpenMacAudioUnit(), 1);
    ASSERT_EQ(SetupMacAudioOutputUnit(44100, 2, 16, 0, Refill), 1);
    gRing.assign(300, 0x55);
    SetAudioOutputRing(gRing.data(), 100, 3, 0);
    SkipOfflineAudioFrames(c.frames);  // 4 bytes a frame
    ASSERT_EQ(StartMacAudioUnit(), 1);
    EXPECT_EQ(PumpOfflineAudio(500), 500);
    FreeMacAudioOuputUnit();
    SetOfflineAudioSink(nullptr);
    const std::string wav = ReadWholeFile(folder.File("late.wav"));
    ASSERT_EQ(wav.size(), 44u + c.dataBytes);
    if (c.dataBytes) {
      EXPECT_EQ(static_cast<uint8_t>(wav[44]), c.firstByte);
      EXPECT_EQ(static_cast<uint8_t>(wav.back()), 11);
    }
  }
  SkipOfflineAudioFrames(5);  // no unit: nothing to skip, no fault
}

TEST(PlatformAudio, WavFormatChunkIsPlainOnlyWhereEveryReaderKnowsIt) {
  struct Case {
    int32_t rate, bits, channels;
    uint32_t mask;
    size_t size;
  };
  const Case cases[] = {
      {44100, 16, 2, 3, 16}, {22050, 8, 1, 1, 16},  {44100, 16, 2, 0, 16},  {44101, 16, 2, 3, 40},
      {48000, 16, 2, 3, 40}, {44100, 24, 2, 3, 40}, {44100, 16, 3, 7, 40}, {44100, 16, 2, 4, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz " << c.bits << " bits " << c.channels << " ch mask " << c.mask);
    const std::vector<uint8_t> body = BuildWavFormatChunk(c.rate, c.bits, c.channels, c.mask);
    ASSERT_EQ(body.size(), c.size);
    EXPECT_EQ(body[0] | body[1] << 8, c.size == 16 ? 1 : 0xFFFE);
    const uint32_t block = body[12] | body[13] << 8;
    EXPECT_EQ(block, static_cast<uint32_t>(c.channels * c.bits / 8));
    EXPECT_EQ(body[8] | body[9] << 8 | body[10] << 16 | static_cast<uint32_t>(body[11]) << 24,
              static_cast<uint32_t>(c.rate) * block);
    if (c.size == 40) {
      EXPECT_EQ(body[20], c.mask);
    }
  }
  // The header's sizes: RIFF = format + data + 20; a data size past 4 GiB is held at the largest.
  const std::vector<uint8_t> h = BuildWavHeader(44100, 16, 2, 3, 1000);
  ASSERT_EQ(h.size(), 44u);
  EXPECT_EQ(h[4] | h[5] << 8, 16 + 1000 + 20);
  const std::vector<uint8_t> huge = BuildWavHeader(44100, 16, 2, 3, int64_t{1} << 33);
  EXPECT_EQ(huge[4] & huge[5] & huge[6] & huge[7], 0xFF);
  EXPECT_GT(huge[40] | huge[41] << 8 | huge[42] << 16 | static_cast<uint32_t>(huge[43]) << 24, 0xFFFFFF00u);
}

TEST(PlatformAudio, SpeakerOrdersAndLogLines) {
  int32_t position[8];
  ASSERT_TRUE(MapSpeakersToDeviceOrder(0x3F, 6, position));
  EXPECT_EQ(std::vector<int32_t>(position, position + 6), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  // 6.1: our centre surround goes to the device's back centre.
  ASSERT_TRUE(MapSpeakersToDeviceOrder(0x13F, 7, position));
  EXPECT_EQ(std::vector<int32_t>(position, position + 7), (std::vector<int32_t>{0, 1, 2, 3, 5, 6, 4}));
  EXPECT_FALSE(MapSpeakersToDeviceOrder(0x73F, 9, position));

  gLog.clear();
  SetAudioLogProc(LogLine);
  ReportAudioUnitError("AudioUnitSetProperty", -10868);
  ReportAudioUnitError("StartMacAudioUnit", -12345);
  ReportAudioUnitError("Quiet", 0);
  ReportAudioUnitError("Setup", -50);
  SetAudioLogProc(nullptr);
  EXPECT_EQ(gLog, (std::vector<std::string>{"AudioUnitSetProperty err kAudioUnitErr_FormatNotSupported\n",
                                            "StartMacAudioUnit err -12345\n", "Setup err Error in parameter list\n"}));
}

}  // namespace
