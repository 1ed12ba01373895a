// Speech through the system's voices: the voice table and its search, the
// spoken samples with their trailing silence cut, files of them, and a
// length fitted to a target by trying rates.
#include "ui/speech/speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "foundation/memory/memory.h"
#include "platform/platform_speech.h"
#include "support/test_support.h"

namespace {

// Every field starts empty or 0, so a value that GetVoiceInfo does not fill in shows up as such in
// the checks.
struct Info {
  char name[256] = "", code[256] = "", region[256] = "", demo[256] = "";
  uint16_t gender = 0, age = 0, pitch = 0, language = 0;
};

// The check inside does not stop the caller: with a refused voice number the test is marked as
// failed, but the struct still comes back with whatever was filled in.
Info VoiceInfo(int16_t voice) {
  Info i;
  EXPECT_EQ(GetVoiceInfo(voice, i.name, &i.gender, &i.age, &i.pitch, &i.language, i.code, i.region, i.demo), 0);
  return i;
}

// The handle's size is in bytes, and the 1 and 2 stand for mono and two bytes a sample, so this
// fits only the 16-bit mono samples that the tests below get: 44100 bytes at 22050 Hz are 1000 ms.
int64_t Milliseconds(Handle samples, uint32_t rate) { return SpokenMilliseconds(GetHandleSize(samples), 1, rate, 2); }

TEST(SpeechPieces, TrailingSilenceIsCutDownToTwoFrames) {
  struct Case {
    std::vector<int16_t> frames;
    int32_t channels, kept;
  } cases[] = {
      {{500, -300, 0, 1, -1, 0}, 1, 2},       // 0 and +-1 are silent
      {{500, -300, 2, 1, 0}, 1, 3},           // 2 is not
      {{0, 0, 0, 0}, 1, 2},                   // two frames always stay
      {{0}, 1, 1},
      {{9, 9, 0, 5, 1, 0, 0, 0}, 2, 2},       // a frame is silent only when each channel is
  };
  // The vectors hold interleaved samples, so the frame count is the size divided by the channels.
  // The last case has 8 samples in 2 channels, or 4 frames: (9,9), (0,5), (1,0) and (0,0). The
  // second still sounds in one channel, so 2 frames are kept.
  for (const Case& c : cases)
    EXPECT_EQ(SpokenFramesWithoutTrailingSilence(c.frames.data(), static_cast<int32_t>(c.frames.size()) / c.channels,
                                                 c.channels),
              c.kept);
  // A second of frames ending in 100 frames of 0 and +-1.
  std::vector<int16_t> spoken(22050, 1000);
  // The values run -1, 0, 1 and around again, so each of the 100 added frames counts as silent and
  // exactly the 22050 loud ones remain.
  for (int i = 0; i < 100; ++i) spoken.push_back(static_cast<int16_t>(i % 3 - 1));
  EXPECT_EQ(SpokenFramesWithoutTrailingSilence(spoken.data(), static_cast<int32_t>(spoken.size()), 1), 22050);
}

TEST(SpeechPieces, DurationsNeverOverflowOrDivideByZero) {
  // 88200 bytes of mono at 2 bytes a sample are 44100 frames, which last 2 seconds at 22050 Hz.
  EXPECT_EQ(SpokenMilliseconds(44100 * 2, 1, 22050, 2), 2000);
  // 3 GB of stereo 16-bit at 48 kHz: past 32 bits once multiplied by 1000.
  EXPECT_EQ(SpokenMilliseconds(3'000'000'000LL, 2, 48000, 2), 15'625'000);
  // A rate or a channel count of 0 would be a divisor, so the answer is -1, which no real duration
  // can be.
  EXPECT_EQ(SpokenMilliseconds(1000, 1, 0, 2), -1);
  EXPECT_EQ(SpokenMilliseconds(1000, 0, 22050, 2), -1);
  EXPECT_EQ(SpeechLanguageOfCode("en"), 1);
  // Capitals are accepted. A code without a number of its own gives 0xFFFF, and the voice table
  // test relies on that value to find voices greeted in English for want of another language.
  EXPECT_EQ(SpeechLanguageOfCode("FR"), 0);
  EXPECT_EQ(SpeechLanguageOfCode("nl"), 7);
  EXPECT_EQ(SpeechLanguageOfCode("cmn"), 0xFFFF);
  EXPECT_EQ(SpeechLanguageOfCode(""), 0xFFFF);
}

TEST(Speech, TheVoiceTableHoldsTheSystemsVoices) {
  if (!PlatformSpeechAvailable()) GTEST_SKIP() << "no speech engine";
  const int16_t count = GetVoiceCount();
  ASSERT_GE(count, 2);
  EXPECT_EQ(count, CountSystemVoices());
  // The voice selection is shared by the whole process. This expects voice 1 on entry, so it
  // depends on running before the tests below, which may select another voice.
  EXPECT_EQ(CurrentSpeechVoice(), 1);
  bool sawEnglishUs = false, sawGreeting = false;
  // Voice numbers run from 1 to the count, both included; 0 and count + 1 are refused further
  // down.
  for (int16_t v = 1; v <= count; ++v) {
    const Info i = VoiceInfo(v);
    EXPECT_NE(i.name[0], 0) << v;
    EXPECT_NE(i.demo[0], 0) << v;  // the engine gives none: its language's greeting
    EXPECT_EQ(i.language, SpeechLanguageOfCode(i.code)) << i.name;
    EXPECT_TRUE(i.gender == 1 || i.gender == 2 || i.gender == 0xFFFF) << i.name;
    if (!std::strcmp(i.code, "en") && !std::strcmp(i.region, "us")) {
      sawEnglishUs = true;
      EXPECT_EQ(i.language, 1);
      EXPECT_EQ(std::string(i.demo), std::string("Hello, my name is ") + i.name + ".");
    }
    // A voice whose language has no number is greeted in English. The two flags prove that these
    // branches were reached, since a loop that never met such a voice would otherwise pass
    // unnoticed.
    if (i.language == 0xFFFF) {
      sawGreeting = true;
      EXPECT_EQ(std::string(i.demo), std::string("Hello, my name is ") + i.name + ".");
    }
    if (i.language == 0) {
      EXPECT_EQ(std::string(i.demo), std::string("Bonjour, je m'appelle ") + i.name + ".");
    }
  }
  EXPECT_TRUE(sawEnglishUs);
  EXPECT_TRUE(sawGreeting);
  // The table and the search count the voices alike.
  EXPECT_EQ(FindSpeechVoice("*", "", "", -1, -1, -1, 2), 2);
  // The last argument picks which match is wanted: 2 with nothing restricted gave voice 2 above,
  // and 1 here gives the first French voice. A null name restricts nothing, like "*".
  const int16_t french = static_cast<int16_t>(FindSpeechVoice(nullptr, "fr", "", -1, -1, -1, 1));
  ASSERT_GT(french, 0);
  EXPECT_EQ(VoiceInfo(french).language, 0);
  Info none;
  EXPECT_EQ(GetVoiceInfo(0, none.name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  EXPECT_EQ(GetVoiceInfo(count + 1, none.name, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -1);
  // A refused number must leave the selection as it was, which the check for voice 1 after these
  // two calls confirms.
  EXPECT_EQ(SelectVoice(0), -1);
  EXPECT_EQ(SelectVoice(static_cast<int16_t>(count + 1)), -1);
  EXPECT_EQ(CurrentSpeechVoice(), 1);
  EXPECT_EQ(SelectVoice(french), 0);
  EXPECT_EQ(CurrentSpeechVoice(), french);
  EXPECT_EQ(SelectVoice(1), 0);
}

TEST(Speech, PitchAndRateReachTheEngine) {
  if (!PlatformSpeechAvailable()) GTEST_SKIP() << "no speech engine";
  ASSERT_EQ(SelectVoice(static_cast<int16_t>(FindSpeechVoice(nullptr, "en", "us", -1, -1, -1, 1))), 0);
  // The expected values lie 15 engine units from 50 for each 1.0 of factor: 1 gives 65, -1 gives
  // 35, and 0.5 gives 57.5, listed as 58. The tolerance of 1 below lets the rounding go either
  // way.
  struct Case {
    double factor;
    int32_t engine;
  } cases[] = {{0, 50}, {1, 65}, {-1, 35}, {0.5, 58}};
  for (const Case& c : cases) {
    ASSERT_EQ(SetSpeechPitchFactor(c.factor), 0);
    EXPECT_NEAR(PlatformSpeechPitch(), c.engine, 1) << c.factor;
  }
  // This call uses another scale than the factor: 150 reaches the engine as 75, half the number.
  ASSERT_EQ(SetSpeechPitch(150), 0);
  EXPECT_EQ(PlatformSpeechPitch(), 75);
  ASSERT_EQ(SetSpeechRate(300), 0);
  EXPECT_EQ(PlatformSpeechRate(), 300);
  // One call brings back both pitch 50 and rate 175. The tests below call it before they speak, so
  // that settings made here do not change their samples.
  ASSERT_EQ(ResetSpeech(), 0);
  EXPECT_EQ(PlatformSpeechPitch(), 50);
  EXPECT_EQ(PlatformSpeechRate(), 175);
}

TEST(Speech, TextsBecomeSamplesAndFiles) {
  if (!PlatformSpeechAvailable()) GTEST_SKIP() << "no speech engine";
  ASSERT_EQ(SelectVoice(static_cast<int16_t>(FindSpeechVoice(nullptr, "en", "", -1, -1, -1, 1))), 0);
  ResetSpeech();
  uint32_t rate = 0;
  // These start at values other than the expected 0, 1 and 16, so a call that leaves one of them
  // unwritten is noticed.
  uint8_t stereo = 9, isSigned = 0;
  int16_t bits = 0;
  Handle said = OxelSayOnMemory("Good morning, everyone.", 0, &rate, &stereo, &bits, &isSigned);
  ASSERT_NE(said, nullptr);
  EXPECT_GT(rate, 8000u);
  EXPECT_EQ(stereo, 0);
  EXPECT_EQ(bits, 16);
  EXPECT_EQ(isSigned, 1);
  // Dividing by 2 gives frames only because the checks above found mono 16-bit samples.
  const int32_t frames = GetHandleSize(said) / 2;
  // This points into the handle's block, so the handle must not be disposed of before the last use
  // of s, the comparison with the file's first sample.
  const auto* s = reinterpret_cast<const int16_t*>(*said);
  EXPECT_GT(frames, static_cast<int32_t>(rate) / 2);
  // It ends on sound, not on the engine's trailing silence.
  EXPECT_TRUE(s[frames - 1] >= 2 || s[frames - 1] <= -2);
  EXPECT_EQ(OxelSayOnMemory("", 0, &rate, &stereo, &bits, &isSigned), nullptr);

  // The same samples in an AIFF file.
  TempFolder temporary;
  const std::filesystem::path folder = temporary.path();
  const std::string path = (folder / "said.aiff").string();
  ASSERT_EQ(SpeakToFile(path.c_str(), "Good morning, everyone."), 0);
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The headers take 54 bytes: 12 for FORM, 26 for the COMM chunk and 16 for the start of SSND.
  // Larger than that, the file has samples and the fixed offsets below can be read.
  ASSERT_GT(bytes.size(), 54u);
  EXPECT_EQ(std::string(bytes.data(), 4), "FORM");
  EXPECT_EQ(std::string(bytes.data() + 8, 8), "AIFFCOMM");
  // AIFF numbers are big-endian. Each char goes through uint8_t first, since a negative char would
  // spread its sign over the higher bytes.
  const auto u32 = [&](size_t at) {
    return (uint32_t(uint8_t(bytes[at])) << 24) | (uint32_t(uint8_t(bytes[at + 1])) << 16) |
           (uint32_t(uint8_t(bytes[at + 2])) << 8) | uint8_t(bytes[at + 3]);
  };
  // The size stored in FORM leaves out the 8 bytes of its own tag and size field.
  EXPECT_EQ(u32(4) + 8, bytes.size());
  // The frame count follows FORM's 12 bytes, the COMM tag and size (8) and the channel count (2),
  // so it sits at offset 22.
  const uint32_t fileFrames = u32(22);
  EXPECT_EQ(54 + fileFrames * 2, bytes.size());
  EXPECT_GE(fileFrames, static_cast<uint32_t>(frames));  // the file keeps the engine's silence
  // Silence is cut only at the end, so the first sample in the file, put together from its
  // big-endian bytes, must equal the first one in memory.
  EXPECT_EQ(int16_t((uint8_t(bytes[54]) << 8) | uint8_t(bytes[55])), s[0]);
  DisposeHandle(said);
  EXPECT_EQ(SpeakToFile((folder / "no-such-folder" / "x.aiff").string().c_str(), "Hello."), -1);
  EXPECT_EQ(SpeakToFile("", "Hello."), -1);
}

TEST(Speech, SpokenLengthsAreFittedToTheirTargets) {
  if (!PlatformSpeechAvailable()) GTEST_SKIP() << "no speech engine";
  ASSERT_EQ(SelectVoice(static_cast<int16_t>(FindSpeechVoice(nullptr, "en", "", -1, -1, -1, 1))), 0);
  ResetSpeech();
  struct Case {
    const char* text;
    int32_t target;
  } cases[] = {{"Good morning to you.", 800},
               {"The quick brown fox jumps over the lazy dog.", 1500},
               {"The quick brown fox jumps over the lazy dog.", 3000}};
  // The first rate tried is 80, and the result may miss its target by 100 ms either way, so 1400
  // to 1600 ms pass for 1500.
  for (const auto& [text, target] : cases) {
    uint32_t rate = 0;
    int16_t bits = 0;
    Handle said = SayWithDuration(text, target, &rate, &bits, 80, 450);
    ASSERT_NE(said, nullptr) << target;
    EXPECT_EQ(bits, 16);
    EXPECT_NEAR(static_cast<double>(Milliseconds(said, rate)), target, 100) << target;
    DisposeHandle(said);
  }
  // Already shorter at the first rate: taken at once, at that rate.
  uint32_t rate = 0;
  int16_t bits = 0;
  Handle quick = SayWithDuration("Yes.", 3000, &rate, &bits, 175, 450);
  ASSERT_NE(quick, nullptr);
  // A text shorter than its target is not stretched to reach it.
  EXPECT_LT(Milliseconds(quick, rate), 3000);
  EXPECT_EQ(PlatformSpeechRate(), 175);
  DisposeHandle(quick);
}

// Every entry of a folder, sorted; a folder that cannot be read gives none.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code error;
  // With the error code passed in, a folder that cannot be opened gives an empty range instead of
  // an exception. The order of a directory listing is unspecified, so the names are sorted before
  // they are compared.
  for (const auto& e : std::filesystem::directory_iterator(folder, error)) names.push_back(e.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Speaking into memory, fitting a length and speaking to a file leave
// nothing behind in the temporary folders the process is pointed at, nor in
// its working folder: the only file is the one asked for.
TEST(Speech, NothingIsLeftInATemporaryFolder) {
  if (!PlatformSpeechAvailable()) GTEST_SKIP() << "no speech engine";
  TempFolder temporary, working, target;
  ScopedEnv tmpdir("TMPDIR", temporary.path()), tmp("TMP", temporary.path()), temp("TEMP", temporary.path());
  const std::filesystem::path before = std::filesystem::current_path();
  // The working folder belongs to the whole process, so the old one is kept in before and put back
  // ahead of the checks, before the temporary folders go out of scope.
  std::filesystem::current_path(working.path());
  for (const char* language : {"en", "fr"}) {
    ASSERT_EQ(SelectVoice(static_cast<int16_t>(FindSpeechVoice(nullptr, language, "", -1, -1, -1, 1))), 0) << language;
    uint32_t rate = 0;
    uint8_t stereo = 0, isSigned = 0;
    int16_t bits = 0;
    Handle said = OxelSayOnMemory("One more time, please.", 0, &rate, &stereo, &bits, &isSigned);
    EXPECT_NE(said, nullptr) << language;
    DisposeHandle(said);
    Handle fitted = SayWithDuration("One more time, please.", 1500, &rate, &bits, 80, 450);
    EXPECT_NE(fitted, nullptr) << language;
    DisposeHandle(fitted);
    EXPECT_EQ(SpeakToFile(target.File(std::string(language) + ".aiff").c_str(), "One more time."), 0);
  }
  ResetSpeech();
  std::filesystem::current_path(before);
  EXPECT_EQ(Entries(temporary.path()), std::vector<std::string>{});
  EXPECT_EQ(Entries(working.path()), std::vector<std::string>{});
  // The exact list proves both that each file was written and that nothing else was put beside
  // them.
  EXPECT_EQ(Entries(target.path()), (std::vector<std::string>{"en.aiff", "fr.aiff"}));
}

}  // namespace
