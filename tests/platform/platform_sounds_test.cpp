#include "platform/platform_sounds.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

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

}  // namespace
