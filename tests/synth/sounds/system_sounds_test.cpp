#include "synth/sounds/system_sounds.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "foundation/memory/memory.h"
#include "foundation/resources/resource_file.h"

namespace {

using Bytes = std::vector<uint8_t>;

void Be16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
void Be32(Bytes& b, uint32_t v) {
  for (int i = 3; i >= 0; --i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A sound resource: format 1 with one synthesizer and one command, or format
// 2; a standard header (8-bit mono) or an extended one.
Bytes Resource(uint16_t format, uint8_t encoding, uint32_t rateCode, uint32_t lengthOrChannels, const Bytes& samples,
               uint32_t frames = 0, uint16_t bits = 8, uint16_t marker = 0) {
  Bytes b;
  Be16(b, format);
  if (format == 1) {
    Be16(b, 1);
    for (int i = 0; i < 6; ++i) b.push_back(0);
  } else {
    Be16(b, 0);
  }
  Be16(b, 1);
  Be16(b, 0x8051);  // a buffer command
  Be16(b, 0);
  Be32(b, 20);
  Be32(b, 0);  // sample pointer
  Be32(b, lengthOrChannels);
  Be32(b, rateCode);
  Be32(b, 0);
  Be32(b, 0);
  b.push_back(encoding);
  b.push_back(60);
  if (encoding == 0xFF) {
    Be32(b, frames);
    for (int i = 0; i < 10; ++i) b.push_back(0);
    for (int i = 0; i < 12; ++i) b.push_back(0);
    Be16(b, bits);
    Be16(b, marker);
    for (int i = 0; i < 12; ++i) b.push_back(0);
  }
  b.insert(b.end(), samples.begin(), samples.end());
  return b;
}

Handle HandleOf(const Bytes& bytes) {
  Handle h = NewHandleTagged(static_cast<int32_t>(bytes.size()), 0);
  if (!bytes.empty()) std::memcpy(*h, bytes.data(), bytes.size());
  return h;
}

uint32_t Le32At(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24; }

class SystemSounds : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* old = std::getenv("SDL_AUDIODRIVER");
    hadDriver_ = old != nullptr;
    oldDriver_ = old ? old : "";
    setenv("SDL_AUDIODRIVER", "dummy", 1);
  }
  void TearDown() override {
    ResetSystemSoundsForTesting();
    if (hadDriver_)
      setenv("SDL_AUDIODRIVER", oldDriver_.c_str(), 1);
    else
      unsetenv("SDL_AUDIODRIVER");
  }
  bool hadDriver_ = false;
  std::string oldDriver_;
};

TEST_F(SystemSounds, ResourcesBecomeWavImages) {
  const Bytes eight = {0x80, 0x90, 0xA0, 0xB0};
  const Bytes big16 = {0x12, 0x34, 0x56, 0x78};
  const struct {
    const char* name;
    Bytes resource;
    OSErr error;
    uint32_t rate;
    uint16_t channels, bits;
    Bytes samples;
  } cases[] = {
      {"format 1, standard", Resource(1, 0, 0x56220000, 4, eight), 0, 22050, 1, 8, eight},
      {"format 2, standard", Resource(2, 0, 0x2B110000, 4, eight), 0, 11025, 1, 8, eight},
      {"extended 16-bit stereo, swapped", Resource(1, 0xFF, 0xAC440000, 2, big16, 1, 16), 0, 44100, 2, 16,
       {0x34, 0x12, 0x78, 0x56}},
      {"extended 16-bit, already little-endian", Resource(1, 0xFF, 0xAC440000, 1, big16, 2, 16, 5822), 0, 44100, 1, 16,
       big16},
      {"format 3", Resource(3, 0, 0x56220000, 4, eight), -204, 0, 0, 0, {}},
      {"compressed", Resource(1, 254, 0x56220000, 4, eight), -206, 0, 0, 0, {}},
      {"more samples announced than held", Resource(1, 0, 0x56220000, 5, eight), -207, 0, 0, 0, {}},
      {"a huge frame count", Resource(1, 0xFF, 0xAC440000, 2, big16, 0xFFFFFFFF, 16), -207, 0, 0, 0, {}},
      {"a header past the end", [&] {
         Bytes b = Resource(1, 0, 0x56220000, 4, eight);
         b.resize(30);
         return b;
       }(), -207, 0, 0, 0, {}},
      {"a command count past the end", [] {
         Bytes b = Resource(2, 0, 0x56220000, 4, {0x80, 0x90, 0xA0, 0xB0});
         b[4] = 0x7F;
         return b;
       }(), -207, 0, 0, 0, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Handle sound = HandleOf(c.resource);
    Handle wav = reinterpret_cast<Handle>(1);
    EXPECT_EQ(SndToWav(sound, &wav), c.error);
    DisposeHandle(sound);
    if (c.error != 0) {
      EXPECT_EQ(wav, nullptr);
      continue;
    }
    ASSERT_NE(wav, nullptr);
    const auto* w = reinterpret_cast<const uint8_t*>(*wav);
    ASSERT_EQ(GetHandleSize(wav), 44 + static_cast<int32_t>(c.samples.size()));
    EXPECT_EQ(0, std::memcmp(w, "RIFF", 4));
    EXPECT_EQ(w[22], c.channels);
    EXPECT_EQ(Le32At(w + 24), c.rate);
    EXPECT_EQ(w[34], c.bits);
    EXPECT_EQ(Le32At(w + 40), c.samples.size());
    EXPECT_EQ(Bytes(w + 44, w + 44 + c.samples.size()), c.samples);
    DisposeHandle(wav);
  }
}

TEST_F(SystemSounds, AChannelPlaysItsSoundsAndEmptiesItsQueue) {
  SoundChannel* channel = nullptr;
  EXPECT_EQ(SndNewChannel(&channel, 5, 0, nullptr), 0);
  ASSERT_NE(channel, nullptr);
  Handle sound = HandleOf(Resource(1, 0, 0x56220000, 4, {0x80, 0x90, 0xA0, 0xB0}));
  EXPECT_EQ(SndPlay(channel, sound, 1), 0);
  EXPECT_EQ(SndProcessCommand(nullptr), 0);  // nothing left queued
  EXPECT_EQ(SndPlay(channel, sound, 0), 0);  // waits for the sound's end
  // A conversion error comes back at once.
  Handle bad = HandleOf(Resource(3, 0, 0x56220000, 4, {0x80}));
  EXPECT_EQ(SndPlay(channel, bad, 1), -204);
  // No device: the play fails and nothing stays queued.
  setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
  SndDisposeChannel(channel, 1);
  channel = nullptr;
  SndNewChannel(&channel, 5, 0, nullptr);
  EXPECT_EQ(SndPlay(channel, sound, 1), -1);
  EXPECT_EQ(SndProcessCommand(nullptr), 0);
  EXPECT_EQ(SndDisposeChannel(channel, 1), 0);
  DisposeHandle(sound);
  DisposeHandle(bad);
}

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}
void RecordFlash(int16_t menu) { Calls().push_back("flash " + std::to_string(menu)); }
void RecordDelay(int32_t ticks) { Calls().push_back("delay " + std::to_string(ticks)); }
int gCallBacks = 0;
void CountCallBack(SoundChannel*, SoundCommand*) { ++gCallBacks; }

TEST_F(SystemSounds, TheBeepFlashesTheMenuBarUntilAVolumeIsSet) {
  ScopedSystemSoundProcs procs({.FlashMenuById = RecordFlash, .Delay = RecordDelay});
  Calls().clear();
  SysBeep(10);
  EXPECT_EQ(Calls(), (std::vector<std::string>{"flash 0", "delay 10", "flash 0"}));
  SoundChannel* channel = nullptr;
  SndNewChannel(&channel, 0, 0, CountCallBack);
  const SoundCommand volume{kSoundVolumeCmd, 0, 0x00400040};
  const SoundCommand callBack{kSoundCallBackCmd, 0, 0};
  SndDoCommand(channel, &volume, 0);
  SndDoCommand(channel, &callBack, 0);
  EXPECT_EQ(SndProcessCommand(nullptr), 1);
  EXPECT_EQ(GetSoundChannelVolume(), 2);
  gCallBacks = 0;
  EXPECT_EQ(SndProcessCommand(nullptr), 0);
  EXPECT_EQ(gCallBacks, 1);
  Calls().clear();
  SysBeep(10);
  EXPECT_TRUE(Calls().empty());  // the platform beep instead
  SndDisposeChannel(channel, 1);
}

TEST_F(SystemSounds, TheStagedBeepAndClickAreSoundResources) {
  SetApplicationFolderForTesting(std::string(CAVELO_APP_DIR) + "/");
  const int16_t file = OpenResFile("Cavelo Player.rsr");
  SetApplicationFolderForTesting("");
  ASSERT_GT(file, 0);
  const struct {
    int16_t id;
    int32_t minFrames, maxFrames;
  } sounds[] = {{128, 2000, 8000}, {130, 100, 1000}};
  for (const auto& c : sounds) {
    SCOPED_TRACE(c.id);
    Handle sound = GetResource(MakeTag("snd "), c.id);
    ASSERT_NE(sound, nullptr);
    Handle wav = nullptr;
    ASSERT_EQ(SndToWav(sound, &wav), 0);
    const auto* w = reinterpret_cast<const uint8_t*>(*wav);
    EXPECT_EQ(Le32At(w + 24), 22050u);
    const int32_t frames = GetHandleSize(wav) - 44;
    EXPECT_GE(frames, c.minFrames);
    EXPECT_LE(frames, c.maxFrames);
    // Audible: the samples swing well away from the middle.
    int loudest = 0;
    for (int32_t i = 0; i < frames; ++i) loudest = std::max(loudest, std::abs(w[44 + i] - 128));
    EXPECT_GT(loudest, 60);
    SoundChannel* channel = nullptr;
    SndNewChannel(&channel, 5, 0, nullptr);
    EXPECT_EQ(SndPlay(channel, sound, 1), 0);
    SndDisposeChannel(channel, 1);
    DisposeHandle(wav);
  }
  CloseResFile(file);
}

}  // namespace
