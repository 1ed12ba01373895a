#include "import/audio/audio_score.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/staff_record.h"
#include "score/time/measure_table.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"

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

}  // namespace
