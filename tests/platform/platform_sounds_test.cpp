#include "platform/platform_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "platform/platform_audio.h"
#include "platform/wav_header.h"
#include "support/test_support.h"

namespace {

// A mono 8-bit WAV image of a square wave.
std::vector<uint8_t> SquareWave(int32_t frames) {
  std::vector<uint8_t> image = BuildWavHeader(8000, 8, 1, 1, frames);
  for (int32_t i = 0; i < frames; ++i) image.push_back((i / 8) % 2 ? 200 : 56);
  return image;
}

class PlatformSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    hadDriver_ = old != nullptr;
    oldDriver_ = old ? old : "";
  }
  void TearDown() override {
    StopSoundImage();
    SetPlatformBeepImage(nullptr, 0);
    if (hadDriver_)
      setenv("SDL_AUDIODRIVER", oldDriver_.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
    unsetenv("SDL_DISKAUDIOFILE");
  }
  bool hadDriver_ = false;
  std::string oldDriver_;
};

TEST_F(PlatformSounds, TheBeepPlaysThroughTheDiskDriver) {
  TempFolder folder;
  const std::string out = folder.File("beep.raw");
  setenv("SDL_AUDIODRIVER", "disk", 1);
  setenv("SDL_DISKAUDIOFILE", out.c_str(), 1);
  EXPECT_EQ(PlatformBeep(), 0);  // no beep yet
  const std::vector<uint8_t> image = SquareWave(800);
  SetPlatformBeepImage(image.data(), static_cast<int32_t>(image.size()));
  ASSERT_EQ(PlatformBeep(), 1);
  for (int i = 0; i < 400 && IsSoundImagePlaying(); ++i) usleep(5000);
  EXPECT_FALSE(IsSoundImagePlaying());
  usleep(100000);  // the last buffer reaches the file
  StopSoundImage();
  std::ifstream in(out, std::ios::binary);
  const std::vector<uint8_t> written((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The device writes the samples as they are, then silence; on a busy
  // machine it may have written a buffer of silence before the beep came.
  size_t start = 0;
  while (start < written.size() && written[start] == 0x80) ++start;
  ASSERT_GE(written.size(), start + 800u);
  const std::vector<uint8_t> samples(image.end() - 800, image.end());
  EXPECT_EQ(std::vector<uint8_t>(written.begin() + static_cast<std::ptrdiff_t>(start),
                                 written.begin() + static_cast<std::ptrdiff_t>(start + 800)),
            samples);
}

TEST_F(PlatformSounds, ImagesThatCannotPlay) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  const std::vector<uint8_t> image = SquareWave(100);
  std::vector<uint8_t> damaged = image;
  damaged[20] = 0x55;  // an unknown format tag
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    int16_t played;
  } cases[] = {
      {"a WAV image", image, 1},
      {"an unknown format", damaged, 0},
      {"cut in its header", std::vector<uint8_t>(image.begin(), image.begin() + 30), 0},
      {"nothing", {}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(PlaySoundImage(c.bytes.data(), static_cast<int32_t>(c.bytes.size())), c.played);
  }
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  EXPECT_EQ(PlaySoundImage(image.data(), static_cast<int32_t>(image.size())), 0);
  EXPECT_FALSE(IsSoundImagePlaying());
}

std::atomic<int32_t> gOutputRefills{0};
std::vector<uint8_t> gOutputRing;

// Whether the output unit's device asks for more within a second.
bool OutputKeepsPlaying() {
  const int32_t before = gOutputRefills.load();
  for (int i = 0; i < 200; ++i) {
    if (gOutputRefills.load() > before + 2) return true;
    usleep(5000);
  }
  return false;
}

// A system sound and the output unit share SDL's audio: a sound's end never
// stops the output, whichever started SDL's audio first, and the output
// opens even while a sound holds a driver of one device at a time.
TEST_F(PlatformSounds, ASoundsEndLeavesTheOutputUnitPlaying) {
  setenv("SDL_AUDIODRIVER", "dummy", 1);
  SetOfflineAudioSink(nullptr);
  const std::vector<uint8_t> image = SquareWave(8000);  // a second
  SetPlatformBeepImage(image.data(), static_cast<int32_t>(image.size()));
  struct Case {
    const char* name;
    bool beepFirst;
  };
  for (const Case& c : {Case{"the sound started the audio", true}, Case{"the output started it", false}}) {
    SCOPED_TRACE(c.name);
    if (c.beepFirst) {
      ASSERT_EQ(1, PlatformBeep());
    }
    ASSERT_EQ(1, OpenMacAudioUnit());
    ASSERT_EQ(1, SetupMacAudioOutputUnit(44100, 2, 16, 0, [](int32_t) { ++gOutputRefills; }));
    gOutputRing.assign(4 * 1024, 0);
    SetAudioOutputRing(gOutputRing.data(), 1024, 4, 0);
    ASSERT_EQ(1, StartMacAudioUnit());
    EXPECT_TRUE(OutputKeepsPlaying());
    // A beep now plays where the driver has room for it; its end, or the
    // next sound's start, leaves the output playing.
    PlatformBeep();
    StopSoundImage();
    EXPECT_TRUE(OutputKeepsPlaying()) << "the sound's end stopped the output";
    StopMacAudioUnit();
    FreeMacAudioOuputUnit();
    // The output gone, a sound plays again.
    ASSERT_EQ(1, PlatformBeep());
    EXPECT_TRUE(IsSoundImagePlaying());
    StopSoundImage();
  }
}

}  // namespace
