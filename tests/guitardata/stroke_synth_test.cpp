#include "stroke_synth.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "support/test_support.h"
#include "foundation/files/app_folders.h"
#include "synth/strings/plectrum_hits.h"
#include "synth/strings/spectral.h"
#include "synth/strings/strokes.h"

namespace guitardata {
namespace {

// The spectral centroid (by power) of 4096 samples from `from`, in Hz.
double Centroid(const std::vector<int16_t>& samples, size_t from = 0) {
  std::vector<float> frame(4096, 0.0f), mag(2049);
  for (size_t i = 0; i < frame.size() && from + i < samples.size(); ++i) frame[i] = samples[from + i] / 32768.0f;
  EXPECT_EQ(ComputeSpectrum(frame.data(), 12, kWindowHann, mag.data(), nullptr), 1);
  double weighted = 0, total = 0;
  for (size_t k = 1; k < mag.size(); ++k) {
    weighted += k * 44100.0 / 4096 * mag[k] * mag[k];
    total += double{mag[k]} * mag[k];
  }
  return weighted / total;
}

TEST(StrokeSynth, EachKindSoundsInItsOwnRegister) {
  const std::vector<SynthStroke> strokes = SynthesizeStrokes();
  std::map<std::string, double> centroid;
  for (const SynthStroke& s : strokes) {
    ASSERT_FALSE(s.samples.empty()) << s.file;
    centroid[s.file] = Centroid(s.samples);
  }
  EXPECT_GT(centroid["nail-soft.wav"], 3000) << "a nail click is high-passed";
  EXPECT_GT(centroid["nail-hard.wav"], 2500);
  EXPECT_LT(centroid["palm.wav"], 800) << "a palm hit is low";
  EXPECT_LT(centroid["knock.wav"], 1500) << "a knock rings the body's low modes";
  EXPECT_LT(centroid["thumb.wav"], centroid["knock.wav"]) << "a thumb is softer than a knuckle";
  // A wipe sweeps upwards.
  const std::vector<int16_t>& wipe = strokes[5].samples;
  ASSERT_EQ(strokes[5].file, "wipe.wav");
  EXPECT_GT(Centroid(wipe, wipe.size() - 4096), 2 * Centroid(wipe));
  // The same sounds on every run.
  EXPECT_EQ(SynthesizeStrokes()[2].samples, strokes[2].samples);
}

TEST(StrokeSynth, TheWrittenFolderLoadsIntoTheStrokeBank) {
  TempFolder folder;
  const std::vector<SynthStroke> strokes = SynthesizeStrokes();
  for (const SynthStroke& s : strokes) {
    const std::string bytes = StrokeWavBytes(s.samples, kStrokeRate);
    std::ofstream(folder.File(s.file), std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const std::string config = GolpeConfigText(strokes);
  std::ofstream(folder.File("golpe-config.txt"), std::ios::binary).write(config.data(), static_cast<std::streamsize>(config.size()));

  const std::string saved = CurrentFolderPath();
  HSetVol(kFolderVolume, RegisterFolderPath(folder.path() + "/"));
  FreeStrokeBank();
  ASSERT_EQ(LoadGolpeConfig(44100), 1);
  ASSERT_EQ(CountStrokeBank(), static_cast<int32_t>(strokes.size()));
  for (size_t i = 0; i < strokes.size(); ++i) {
    const StrokeSample* e = GetStrokeBankEntry(static_cast<int32_t>(i));
    EXPECT_EQ(e->length, static_cast<int32_t>(strokes[i].samples.size())) << strokes[i].file;
    EXPECT_EQ(e->min, strokes[i].min);
    EXPECT_EQ(e->max, strokes[i].max);
    EXPECT_EQ(std::vector<int16_t>(e->samples, e->samples + e->length), strokes[i].samples);
  }
  EXPECT_EQ(GetStrokeBankEntry(0)->kind, kStrokeNail);
  EXPECT_EQ(GetStrokeBankEntry(5)->kind, kStrokeWipe);
  // At 22050 Hz every stroke has half its samples.
  ASSERT_EQ(LoadGolpeConfig(22050), 1);
  EXPECT_EQ(GetStrokeBankEntry(2)->length, static_cast<int32_t>(strokes[2].samples.size() / 2));
  FreeStrokeBank();
  HSetVol(kFolderVolume, RegisterFolderPath(saved));
}

TEST(StrokeSynth, PlectrumHitsBrightenAndLoadAsTheSet) {
  const std::vector<std::vector<int16_t>> hits = SynthesizePlectrumHits();
  ASSERT_EQ(hits.size(), static_cast<size_t>(kPlectrumHitCount));
  double previous = 0;
  for (size_t i = 0; i < hits.size(); ++i) {
    ASSERT_EQ(hits[i].size(), 529u) << i;  // 12 ms
    const double c = Centroid(hits[i]);
    EXPECT_GT(c, previous * 1.05) << "hit " << i << " is brighter than the one before";
    previous = c;
  }
  EXPECT_EQ(SynthesizePlectrumHits()[3], hits[3]);

  TempFolder guitars;
  ASSERT_TRUE(std::filesystem::create_directory(guitars.path() + "/PlectrumHit"));
  for (size_t i = 0; i < hits.size(); ++i) {
    const std::string bytes = StrokeWavBytes(hits[i], kStrokeRate);
    std::ofstream(guitars.path() + "/PlectrumHit/" + std::to_string(i) + ".wav", std::ios::binary)
        .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  }
  const int32_t kept = GetAppFolderRef(AppFolder::Guitars).dirId;
  RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(guitars.path() + "/"));
  FreePlectrumHitSamples();
  LoadPlectrumHitSamples(44100.0F);
  ASSERT_NE(CurrentPlectrumHitSet(), nullptr);
  EXPECT_EQ(CurrentPlectrumHitSet()->count, kPlectrumHitCount);
  float gain = 0;
  int32_t frames = 0;
  const int16_t* loudest = GetPlectrumHitSample(&gain, &frames, 44100.0F, 1.0F);
  ASSERT_NE(loudest, nullptr);
  EXPECT_EQ(std::vector<int16_t>(loudest, loudest + frames), hits.back());
  FreePlectrumHitSamples();
  RecordAppFolder(AppFolder::Guitars, kept);
}

}  // namespace
}  // namespace guitardata
