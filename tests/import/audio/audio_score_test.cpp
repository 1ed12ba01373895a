#include "import/audio/audio_score.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "platform/platform_audio.h"
#include "platform/wav_header.h"
#include "playback/devices/digital_output.h"
#include "playback/playback_host.h"
#include "playback/transport.h"
#include "score/score_host.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/time/measure_table.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"

namespace {

const std::string kDir = std::string(CAVELO_TEST_FIXTURES) + "/audio_files/";

class AudioScore : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTempFolderForTesting(folder_.path());
    InitDocumentRecord(&document_);
  }
  void TearDown() override {
    DisposeDocumentContents(&document_);
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
  }
  TempFolder folder_;
  DocumentRecord document_;
};

TEST_F(AudioScore, OneTrackStaffPerChannelAtTheFilesRateAndWidth) {
  const struct {
    const char* fixture;
    int16_t staves;
    int32_t rate, bits, samples;
  } cases[] = {
      {"pcm16-6ch-22k.wav", 2, 22050, 16, 1103},  // the first two of six
      {"aiff24-stereo-48k.aiff", 2, 48000, 24, 1920},
      {"pcm8-mono-8k.wav", 1, 8000, 8, 800},
      {"powermanga-music-menu.ogg", 2, 22050, 16, 2039808},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    DisposeDocumentContents(&document_);
    InitDocumentRecord(&document_);
    ASSERT_EQ(ImportAudioFileAsScore(&document_, (kDir + c.fixture).c_str()), 1);
    ScoreHandle score = document_.currentScore;
    ASSERT_NE(score, nullptr);
    ASSERT_EQ((*score)->staffCount, c.staves);
    for (int16_t i = 0; i < c.staves; ++i) {
      StaffHandle staff = (*score)->staves[i];
      EXPECT_EQ((*staff)->kind, 10u);
      EXPECT_NE((*staff)->visible, 0);
      EXPECT_EQ(GetAudioTrackSampleRate(staff), c.rate);
      EXPECT_EQ(GetAudioTrackBits(staff), c.bits);
      EXPECT_EQ(GetAudioTrackLength(staff), c.samples);
    }
    // The measures reach past the track's end at the score's tempo.
    const double seconds = static_cast<double>(c.samples) / c.rate;
    const int32_t measures = (*score)->measureCount;
    const double measureSeconds = GetMeasureDuration(score, 0) / static_cast<double>(kQuarterTicks) * 60.0 / (*score)->tempo;
    EXPECT_GE(measures * measureSeconds, seconds);
    EXPECT_LT((measures - 1) * measureSeconds, seconds);
  }
}

// Files cut short load what they hold and say they are damaged, with how
// much they hold where the header tells; whole files load without a word.
TEST_F(AudioScore, CutFilesLoadWhatTheyHoldAndSaySo) {
  const std::string cut = std::string(CAVELO_TEST_FIXTURES) + "/audio_cut/";
  const struct {
    std::string path;
    const char* warning;  // "" for none; null when nothing can be read
  } cases[] = {
      {cut + "pcm16-stereo-44k-cut15.wav",
       "The file is cut short: it holds 15 % of the samples its header announces (1058 of 7056 bytes)"},
      {cut + "lbreakout2-speedup-cut15.wav",
       "The file is cut short: it holds 15 % of the samples its header announces (2752 of 18352 bytes)"},
      {cut + "aiff16-stereo-44k-cut15.aif",
       "The file is cut short: it holds 15 % of the samples its header announces (1058 of 7056 bytes)"},
      {cut + "flying-22k-64-joint-cut5.mp3", "The file is cut short: it holds 4 of the 117 frames its header announces"},
      {cut + "full-scale-44k-128-noinfo-cut5.mp3", "The file is cut short: it ends inside a frame"},
      {cut + "powermanga-music-menu-cut10.ogg", "The file is cut short: it ends before its last page"},
      {cut + "ogg-stereo-44k-cut10.ogg", nullptr},
      {kDir + "pcm16-stereo-44k.wav", ""},
      {kDir + "aiff16-stereo-44k.aif", ""},
      {cut + "flying-22k-64-joint.mp3", ""},
      {cut + "full-scale-44k-128-noinfo.mp3", ""},
      {kDir + "powermanga-music-menu.ogg", ""},
      {kDir + "ogg-chained-44k.ogg", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    DisposeDocumentContents(&document_);
    InitDocumentRecord(&document_);
    std::vector<std::string> warnings;
    const int16_t ok = ImportAudioFileAsScore(&document_, c.path.c_str(), &warnings);
    if (!c.warning) {
      EXPECT_EQ(ok, 0);
      EXPECT_EQ(document_.scoreCount, 0);
      continue;
    }
    ASSERT_EQ(ok, 1);
    ASSERT_NE(document_.currentScore, nullptr);
    EXPECT_GT(GetAudioTrackLength((*document_.currentScore)->staves[0]), 0);
    if (!*c.warning) {
      EXPECT_TRUE(warnings.empty()) << ::testing::PrintToString(warnings);
      continue;
    }
    ASSERT_EQ(warnings.size(), 1u) << ::testing::PrintToString(warnings);
    EXPECT_EQ(warnings[0].rfind(c.warning, 0), 0u) << warnings[0];
  }
}

TEST_F(AudioScore, AFileThatCannotBeReadLeavesTheDocumentAsItWas) {
  for (const char* fixture : {"float32-mono-22k.wav", "aifc-alaw-8k.aifc", "opus-stereo.ogg", "LICENSE-ltris.txt"}) {
    SCOPED_TRACE(fixture);
    EXPECT_EQ(ImportAudioFileAsScore(&document_, (kDir + fixture).c_str()), 0);
    EXPECT_EQ(document_.scoreCount, 0);
  }
  EXPECT_EQ(ImportAudioFileAsScore(nullptr, (kDir + "pcm8-mono-8k.wav").c_str()), 0);
  EXPECT_EQ(ImportAudioFileAsScore(&document_, nullptr), 0);
}

TEST_F(AudioScore, TheToolsKnowAudioFilesByTheirFirstBytes) {
  const struct {
    std::vector<uint8_t> head;
    bool audio;
  } cases[] = {
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}, true},
      {{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'R', 'M', 'I', 'D'}, false},
      {{'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'I', 'F', 'C'}, true},
      {{'F', 'O', 'R', 'M', 0, 0, 0, 0, '8', 'S', 'V', 'X'}, false},
      {{'O', 'g', 'g', 'S'}, true},
      {{'I', 'D', '3', 4}, true},
      {{0xFF, 0xFB, 0x90}, true},   // MPEG-1 Layer III
      {{0xFF, 0xF3, 0x90}, true},   // MPEG-2 Layer III
      {{0xFF, 0xFD, 0x90}, false},  // Layer II
      {{'X', ':', '1'}, false},
      {{}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(LooksLikeAudioFile(c.head.data(), c.head.size()), c.audio);
}

// The 16-bit frames of a WAV file's data chunk, one vector a channel.
std::vector<std::vector<int16_t>> WavChannels(const std::string& bytes, int32_t channels, int32_t* rate) {
  std::vector<std::vector<int16_t>> out(static_cast<size_t>(channels));
  if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0) return out;
  auto u32 = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at]) | (static_cast<uint8_t>(bytes[at + 1]) << 8) |
                                 (static_cast<uint8_t>(bytes[at + 2]) << 16) |
                                 (static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 3])) << 24));
  };
  for (size_t at = 12; at + 8 <= bytes.size();) {
    const size_t size = u32(at + 4);
    if (bytes.compare(at, 4, "fmt ") == 0 && at + 16 <= bytes.size()) *rate = static_cast<int32_t>(u32(at + 12));
    if (bytes.compare(at, 4, "data") == 0) {
      const size_t end = std::min(bytes.size(), at + 8 + size);
      for (size_t i = at + 8; i + 2 * channels <= end; i += 2 * static_cast<size_t>(channels))
        for (int32_t c = 0; c < channels; ++c)
          out[static_cast<size_t>(c)].push_back(static_cast<int16_t>(
              static_cast<uint8_t>(bytes[i + 2 * c]) | (static_cast<uint8_t>(bytes[i + 2 * c + 1]) << 8)));
      break;
    }
    at += 8 + size + (size & 1);
  }
  return out;
}

// A file read by the audio import and played through the offline sink at
// its own rate gives its samples back within one step from the first frame
// on: a stereo file's channels each on their own side, nothing of one in the
// other, a mono file the same on both sides. The tracks' gain is still
// volume / 64 (a track at 32 comes back at half).
TEST_F(AudioScore, AnImportedFileComesBackAtItsOwnLevel) {
  if (!ScorePlaybackTable().IsInstalled()) InstallPlaybackLayer();
  constexpr int32_t kRate = 44100, kFrames = 2 * kRate;
  std::vector<int16_t> left(kFrames), right(kFrames);
  for (int32_t i = 0; i < kFrames; ++i) {
    left[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i * 0.0713) + 1));
    right[i] = static_cast<int16_t>((i * 37) % 20000 - 10000);
  }
  struct Case {
    const char* what;
    int32_t channels;
    int16_t secondVolume;  // the second track's, when there is one
  };
  const Case cases[] = {{"stereo", 2, 64}, {"stereo, the right track at 32", 2, 32}, {"mono", 1, 64}};
  for (const Case& c : cases) {
    const std::vector<uint8_t> header = BuildWavHeader(kRate, 16, c.channels, 0, int64_t{kFrames} * 2 * c.channels);
    std::string file(header.begin(), header.end());
    for (int32_t i = 0; i < kFrames; ++i)
      for (int32_t k = 0; k < c.channels; ++k) {
        const int16_t v = k == 0 ? left[i] : right[i];
        file.push_back(static_cast<char>(v & 0xFF));
        file.push_back(static_cast<char>((v >> 8) & 0xFF));
      }
    const std::string path = folder_.File("in.wav");
    WriteWholeFile(path, file);
    ASSERT_EQ(ImportAudioFileAsScore(&document_, path.c_str()), 1) << c.what;
    ScoreHandle score = document_.currentScore;
    ASSERT_NE(score, nullptr);
    ASSERT_EQ((*score)->staffCount, c.channels) << c.what;
    if (c.channels == 2) (*(*score)->staves[1])->audioTrack.trackVolume = c.secondVolume;

    const std::string out = folder_.File("out.wav");
    SetAudioOutputExternal(false);
    SetDigitalOutputSampleRateHz(kRate);
    SetOfflineAudioSink(out.c_str());
    ASSERT_TRUE(StartPlayback(score, 1));
    EXPECT_EQ(GetPlaybackDelay(score), 0);
    ResumeDigitalOutput();
    RefillAudioTrackBuffers();
    const int64_t slot = RenderSideConfig().SlotBytes;
    for (int64_t n = 0; n < int64_t{kRate} * 3 / 2 * 4 / slot + 1; ++n) {
      PumpOfflineAudio(slot);
      RefillAudioTrackBuffers();
    }
    StopPlayback(1);
    SetOfflineAudioSink(nullptr);
    SetAudioOutputExternal(true);
    DisposeDocumentContents(&document_);
    InitDocumentRecord(&document_);

    int32_t rate = 0;
    const auto played = WavChannels(ReadWholeFile(out), 2, &rate);
    ASSERT_EQ(rate, kRate);
    ASSERT_GE(played[0].size(), 60000u);
    const std::vector<int16_t>& second = c.channels == 2 ? right : left;
    const double secondGain = c.secondVolume / 64.0;
    double num = 0, den = 0;
    for (size_t i = 0; i < 44100; ++i) {
      num += static_cast<double>(played[0][i]) * left[i];
      den += static_cast<double>(left[i]) * left[i];
    }
    EXPECT_NEAR(num / den, 1.0, 2e-4) << c.what;
    int32_t worst[2] = {0, 0};
    for (size_t i = 0; i < 60000; ++i) {
      worst[0] = std::max(worst[0], static_cast<int32_t>(std::lround(std::abs(played[0][i] - left[i]))));
      worst[1] = std::max(worst[1], static_cast<int32_t>(std::lround(std::abs(played[1][i] - second[i] * secondGain))));
    }
    EXPECT_LE(worst[0], 1) << c.what;
    EXPECT_LE(worst[1], 1) << c.what;
  }
}

}  // namespace
