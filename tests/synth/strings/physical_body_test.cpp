#include "synth/strings/physical_body.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/folder_table.h"
#include "foundation/memory/memory.h"
#include "support/handle_bytes.h"
#include "support/test_support.h"
#include "synth/strings/chunk_bytes.h"

namespace {

struct OwnedBody {
  PhysicalBody body{};
  ~OwnedBody() { DisposeBody(&body); }
};

struct OwnedHandle {
  explicit OwnedHandle(const std::vector<uint8_t>& bytes) : h(HandleWith(bytes)) {}
  ~OwnedHandle() { DisposeHandle(h); }
  Handle h;
};

ChunkBytes BodyChunk(const std::vector<float>& spectrum, int16_t nbeq, const std::vector<float>& eq,
                     uint8_t simplified = 0, const char* name = "nylon") {
  ChunkBytes body;
  body.Field("isSimplifiedBody", 1, 1, {simplified}).Text("name", name).Longs("apertureType", {0});
  body.Floats("apertureScale", {1.0f}).Floats("scale", {1.0f}).Floats("thickness", {1.0f});
  body.Floats("hue", {0.5f}).Floats("volume", {0.8f});
  body.Floats("sympathyPower", {0.1f}).Floats("sympathyDecay", {0.2f});
  body.Floats("sympathySharpness", {0.3f}).Floats("sympathyDetune", {4.0f});
  if (!spectrum.empty())
    body.Chunk("SPEC", 0,
               ChunkBytes().Longs("IRSpectrumsize", {static_cast<int32_t>(spectrum.size())}).Floats("IRSpectrum", spectrum));
  body.Floats("IRSharpness", {1.0f}).Shorts("nbeq", {nbeq}).Floats("equalizer", eq);
  return ChunkBytes().Chunk("BODY", 0, body);
}

std::vector<float> Spectrum(uint32_t bins, std::initializer_list<uint32_t> peaks) {
  std::vector<float> s(bins, 0.05f);
  for (uint32_t p : peaks) s[p] = 1.0f;
  return s;
}

TEST(PhysicalBody, ReadsItsChunkWithTheSympathyValues) {
  OwnedHandle file(BodyChunk(Spectrum(1025, {100}), 2, {100, 0.5f, 2000, 1}).Bytes());
  OwnedBody b;
  BodySympathy s{};
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &b.body, &s), 1);
  EXPECT_STREQ(b.body.name, "nylon");
  EXPECT_EQ(b.body.volume, 0.8f);
  EXPECT_EQ(s.sympathyDecay, 0.2f);
  EXPECT_EQ(s.sympathyDetune, 4.0f);
  EXPECT_EQ(b.body.IRSpectrumsize, 1025u);
  EXPECT_EQ(b.body.IRSpectrum[100], 1.0f);
  EXPECT_EQ(b.body.nbeq, 2);
  EXPECT_EQ(b.body.equalizer[2], 2000.0f);

  OwnedHandle none(ChunkBytes().Chunk("STGS", 0, ChunkBytes()).Bytes());
  OwnedBody untouched;
  untouched.body.volume = 0.25f;
  EXPECT_EQ(ReadBodyChunk(none.h, 0, &untouched.body, &s), 0);
  EXPECT_EQ(untouched.body.volume, 0.25f);
}

TEST(PhysicalBody, SpectraOfOtherSizesAreSpreadOverTheDefaultBins) {
  std::vector<float> ramp(101);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  OwnedHandle file(BodyChunk(ramp, 0, {}).Bytes());
  OwnedBody b;
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &b.body, nullptr), 1);
  ASSERT_EQ(b.body.IRSpectrumsize, kDefaultBodyBins);
  EXPECT_EQ(b.body.IRSpectrum[0], 0.0f);
  EXPECT_NEAR(b.body.IRSpectrum[4096], 50.0f, 1e-3);
  EXPECT_NEAR(b.body.IRSpectrum[8192], 100.0f, 1e-3);
  b.body.sampleRate = 44100;
  PrepareBody(&b.body);
  EXPECT_EQ(b.body.responseSize, kDefaultBodyBins);
  EXPECT_EQ(b.body.impulseLength, 8192u);
}

TEST(PhysicalBody, DamagedCountsKeepOnlyWhatTheFileHolds) {
  // The spectrum claims 4097 values and holds 6; nbeq claims 40 pairs and holds 1.
  ChunkBytes spec;
  spec.Longs("IRSpectrumsize", {4097}).Floats("IRSpectrum", {1, 2, -3, NAN, 5, 6});
  ChunkBytes body;
  body.Chunk("SPEC", 0, spec).Shorts("nbeq", {40}).Floats("equalizer", {100, 0.5f});
  OwnedHandle file(ChunkBytes().Chunk("BODY", 0, body).Bytes());
  OwnedBody b;
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &b.body, nullptr), 1);
  EXPECT_EQ(b.body.IRSpectrumsize, kDefaultBodyBins);
  // Negative and not-a-number magnitudes read as 0.
  for (uint32_t i = 0; i < b.body.IRSpectrumsize; ++i) ASSERT_TRUE(b.body.IRSpectrum[i] >= 0.0f) << i;
  EXPECT_EQ(b.body.nbeq, 1);
  b.body.sampleRate = 44100;
  PrepareBody(&b.body);
  for (uint32_t i = 0; i < b.body.impulseLength; ++i) ASSERT_TRUE(std::isfinite(b.body.impulse[i])) << i;
}

TEST(PhysicalBody, ResponseFollowsTheEqualizerPoints) {
  OwnedBody b;
  float eq[] = {1000, 1, 5000, 0.5f};
  b.body.equalizer = eq;
  b.body.nbeq = 2;
  struct Case {
    float hz;
    double gain;
  };
  // Below the first point from (0 Hz, 0); above the last down to 0 at 22050 Hz.
  for (const Case c : {Case{500, 0.5}, Case{3000, 0.75}, Case{13525, 0.25}, Case{22050, 0}, Case{30000, 0}}) {
    EXPECT_NEAR(ComputeBodyResponse(&b.body, c.hz), std::pow(c.gain, 5), 1e-6) << c.hz;
  }
  b.body.equalizer = nullptr;
  b.body.nbeq = 0;
}

TEST(PhysicalBody, ABodyWithoutSpectrumHasTheDefaultBinsAndItsImpulseAtEachRate) {
  OwnedBody at44, at22;
  at44.body.sampleRate = 44100;
  at22.body.sampleRate = 22050;
  PrepareBody(&at44.body);
  PrepareBody(&at22.body);
  ASSERT_EQ(at44.body.responseSize, 8193u);
  EXPECT_EQ(at44.body.response[2], 0.0f);
  EXPECT_EQ(at44.body.response[3], 1.0f);  // flat, normalised
  ASSERT_EQ(at44.body.impulseLength, 8192u);
  ASSERT_EQ(at22.body.impulseLength, 4096u);
  // Every second sample of the same signal, each normalised by its own peak.
  double ratio = 0;
  for (uint32_t i = 0; i < 4096; ++i) {
    const float a = at44.body.impulse[2 * i], b = at22.body.impulse[i];
    if (std::fabs(a) < 1e-3f) continue;
    if (ratio == 0) ratio = b / a;
    ASSERT_NEAR(b / a, ratio, 1e-3) << i;
  }
  EXPECT_NE(ratio, 0);
  // The peak is 1 and the onset precedes it by the last change of sign.
  const PhysicalBody& b = at44.body;
  ASSERT_GT(b.peakIndex, 0);
  EXPECT_FLOAT_EQ(std::fabs(b.impulse[b.peakIndex]), 1.0f);
  ASSERT_GE(b.onset, 0);
  for (int32_t k = b.onset + 1; k <= b.peakIndex; ++k) EXPECT_GT(b.impulse[k] * b.impulse[b.peakIndex], 0) << k;
  if (b.onset >= 2) {
    EXPECT_LE(b.impulse[b.onset] * b.impulse[b.peakIndex], 0);
  }
}

TEST(PhysicalBody, PreparedTwiceIsTheSameBody) {
  OwnedHandle file(BodyChunk(Spectrum(2049, {40, 90, 300}), 2, {100, 0.5f, 2000, 1}).Bytes());
  OwnedBody first, second;
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &first.body, nullptr), 1);
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &second.body, nullptr), 1);
  for (OwnedBody* b : {&first, &second}) {
    b->body.sampleRate = 48000;
    PrepareBody(&b->body);
    BuildSlapShape(&b->body, 300, 0.5f, 0.2f);
  }
  // And the first once more, as a second preparation of the same instrument would.
  std::vector<float> impulse(first.body.impulse, first.body.impulse + first.body.impulseLength);
  PrepareBody(&first.body);
  BuildSlapShape(&first.body, 300, 0.5f, 0.2f);
  ASSERT_EQ(first.body.impulseLength, second.body.impulseLength);
  EXPECT_EQ(std::memcmp(first.body.impulse, second.body.impulse, first.body.impulseLength * 4), 0);
  EXPECT_EQ(std::vector<float>(first.body.impulse, first.body.impulse + first.body.impulseLength), impulse);
  ASSERT_EQ(first.body.slapLength, 300u);
  EXPECT_EQ(std::memcmp(first.body.slapShape, second.body.slapShape, 300 * 4), 0);

  OwnedBody copy;
  ASSERT_EQ(DuplicateBody(&first.body, &copy.body), 1);
  EXPECT_NE(copy.body.impulse, first.body.impulse);
  EXPECT_EQ(std::memcmp(copy.body.slapShape, first.body.slapShape, 300 * 4), 0);
}

TEST(PhysicalBody, SlapSizeIsBounded) {
  OwnedBody b;
  b.body.sampleRate = 44100;
  PrepareBody(&b.body);
  struct Case {
    int32_t asked;
    uint32_t built;
  };
  for (const Case c : {Case{-5, 0}, Case{0, 0}, Case{10000, 10000}, Case{2000000000, kMaxSlapSize}}) {
    BuildSlapShape(&b.body, c.asked, 1.0f, 0.5f);
    EXPECT_EQ(b.body.slapLength, c.built) << c.asked;
  }
  // Past the impulse's length the shape is the ramp and the sine alone.
  for (uint32_t i = 8192; i < 10000; i += 500) {
    BuildSlapShape(&b.body, 10000, 0.0f, 0.5f);
    EXPECT_NEAR(b.body.slapShape[i], std::sin(i * 3.1415 / 10000) * 0.5, 1e-5) << i;
  }
}

class SimplifiedBody : public ::testing::Test {
 protected:
  void SetUp() override {
    ResetApplicationFoldersForTesting();
    std::filesystem::create_directories(guitars_.path() + "/Bodies");
    RecordAppFolder(AppFolder::Guitars, RegisterFolderPath(guitars_.path() + "/"));
  }
  void TearDown() override { ResetApplicationFoldersForTesting(); }
  void WriteBodyFile(const char* name, const std::vector<float>& spectrum) {
    ChunkBytes spec;
    spec.Longs("IRSpectrumsize", {static_cast<int32_t>(spectrum.size())}).Floats("IRSpectrum", spectrum);
    const std::vector<uint8_t> bytes = ChunkBytes().Chunk("SPEC", 0, spec).Bytes();
    std::ofstream(guitars_.path() + "/Bodies/" + name + "_IR.dat", std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  TempFolder guitars_;
};

TEST_F(SimplifiedBody, TakesTheFileSpectrumAndStandardEqualizer) {
  WriteBodyFile("nylon", Spectrum(4097, {200}));
  OwnedHandle file(BodyChunk(Spectrum(1025, {10}), 2, {100, 0.5f, 2000, 1}, 1).Bytes());
  OwnedBody b;
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &b.body, nullptr), 1);
  b.body.sampleRate = 44100;
  const std::string before = CurrentFolderPath();
  PrepareBody(&b.body);
  EXPECT_EQ(CurrentFolderPath(), before);
  EXPECT_EQ(b.body.isSimplifiedBody, 1);
  EXPECT_EQ(b.body.IRSpectrumsize, 4097u);
  EXPECT_EQ(b.body.IRSpectrum[200], 1.0f);
  ASSERT_EQ(b.body.nbeq, 5);
  // thickness 1 and scale 1: x = 0.5, point 1 at 1/x^3 + 70 Hz.
  const float want[10] = {0, 0, 78, 0.625f - 0.5f * 0.25f, 1000, 0.5f, 15000, 0.5f, 22000, 0};
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(b.body.equalizer[i], want[i], 1e-5) << i;
  EXPECT_EQ(b.body.IRSharpness, 1.0f);
}

TEST_F(SimplifiedBody, ThicknessTimesScaleZeroPutsThePointAt900Hz) {
  WriteBodyFile("flat", Spectrum(1025, {}));
  OwnedBody b;
  std::strcpy(b.body.name, "flat");
  b.body.thickness = 0;
  b.body.apertureType = 1;
  b.body.apertureScale = 3;
  ASSERT_EQ(VIBodyApplyStdParams(&b.body), 1);
  EXPECT_EQ(b.body.equalizer[2], 900.0f);
  EXPECT_EQ(b.body.equalizer[4], 5000.0f);
  EXPECT_EQ(b.body.equalizer[5], 1.0f);  // 3 / 1.5, limited to 1
  EXPECT_FLOAT_EQ(b.body.IRSharpness, 0.9f);
}

TEST_F(SimplifiedBody, AMissingFileKeepsTheBodysOwnAndEndsTheSimplification) {
  OwnedHandle file(BodyChunk(Spectrum(1025, {10}), 2, {100, 0.5f, 2000, 1}, 1, "absent").Bytes());
  OwnedBody b;
  ASSERT_EQ(ReadBodyChunk(file.h, 0, &b.body, nullptr), 1);
  b.body.sampleRate = 44100;
  PrepareBody(&b.body);
  EXPECT_EQ(b.body.isSimplifiedBody, 0);
  EXPECT_EQ(b.body.IRSpectrumsize, 1025u);
  EXPECT_EQ(b.body.nbeq, 2);
  EXPECT_EQ(b.body.responseSize, 1025u);
  // A name that would leave the folder is not looked for.
  WriteBodyFile("nylon", Spectrum(1025, {}));
  std::strcpy(b.body.name, "../Bodies/nylon");
  EXPECT_EQ(VIBodyApplyStdParams(&b.body), 0);
}

}  // namespace
