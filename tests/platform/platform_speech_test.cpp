// Speech through the desktop's engine: a phrase gives samples at 44.1 kHz
// that sound, a longer phrase lasts longer, and nothing gives nothing.
#include "platform/platform_speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

namespace {

double Rms(const std::vector<int16_t>& s) {
  double sum = 0;
  for (int16_t v : s) sum += static_cast<double>(v) * v;
  return s.empty() ? 0 : std::sqrt(sum / static_cast<double>(s.size()));
}

TEST(PlatformSpeech, PhrasesBecomeSamples) {
  ASSERT_TRUE(PlatformSelectSpeechVoice("en"));
  std::vector<int16_t> shortPhrase, longPhrase;
  ASSERT_TRUE(PlatformSpeakToSamples("Good day.", 140, &shortPhrase));
  ASSERT_TRUE(PlatformSpeakToSamples("Good day. How are you today, my friend?", 140, &longPhrase));
  // Between a tenth of a second and ten seconds at 44.1 kHz, and audible.
  EXPECT_GT(shortPhrase.size(), 4410u);
  EXPECT_LT(shortPhrase.size(), 441000u);
  EXPECT_GT(Rms(shortPhrase), 100.0);
  EXPECT_GT(longPhrase.size(), shortPhrase.size() * 2);
  // Faster speech is shorter.
  std::vector<int16_t> fast;
  ASSERT_TRUE(PlatformSpeakToSamples("Good day. How are you today, my friend?", 400, &fast));
  EXPECT_LT(fast.size(), longPhrase.size());
  // French has its own voice; "" the default one.
  EXPECT_TRUE(PlatformSelectSpeechVoice("fr"));
  std::vector<int16_t> french;
  EXPECT_TRUE(PlatformSpeakToSamples("Bonjour.", 140, &french));
  EXPECT_TRUE(PlatformSelectSpeechVoice(""));
  std::vector<int16_t> none = {1, 2, 3};
  EXPECT_FALSE(PlatformSpeakToSamples("", 140, &none));
  EXPECT_TRUE(none.empty());
  EXPECT_FALSE(PlatformSpeakToSamples(nullptr, 140, &none));
}

}  // namespace

namespace {

int32_t VoiceCount() {
  int32_t n = 0;
  while (FindSpeechVoice("*", "", "", -1, -1, -1, n + 1) != 0) ++n;
  return n;
}

// The voice search's filters over the installed voices: the same voice by
// any spelling of its language, none for what no voice has, the n-th of
// those that pass.
TEST(PlatformSpeech, VoicesFoundByTheirFilters) {
  const int32_t count = VoiceCount();
  ASSERT_GE(count, 2);
  EXPECT_EQ(FindSpeechVoice("*", "", "", -1, -1, -1, 2), 2);
  EXPECT_EQ(FindSpeechVoice(nullptr, "", "", -1, -1, -1, count), count);
  EXPECT_EQ(FindSpeechVoice("*", "", "", -1, -1, -1, count + 1), 0);
  EXPECT_EQ(FindSpeechVoice("*", "", "", -1, -1, -1, 0), 0);
  const int32_t french = FindSpeechVoice(nullptr, "fr", "", -1, -1, -1, 1);
  ASSERT_GT(french, 0);
  struct Case {
    const char* pattern;
    const char* code;
    const char* region;
    int32_t gender, minimumAge, maximumAge;
    bool found;
  };
  const Case cases[] = {
      {nullptr, "FR", "", -1, -1, -1, true},  // without case
      {"", "fr", "", -1, -1, -1, true},       // an empty pattern is no filter
      {"*", "fr", "", -1, -1, -1, true},
      {"?*", "fr", "", -1, -1, -1, true},
      {"no voice is named so", "", "", -1, -1, -1, false},
      {nullptr, "zz", "", -1, -1, -1, false},
      {nullptr, "en", "us", -1, -1, -1, true},
      {nullptr, "en", "US", -1, -1, -1, true},
      {nullptr, "en", "nowhere", -1, -1, -1, false},
      {nullptr, "fr", "", 7, -1, -1, false},  // no voice has that gender
      // The engine gives its voices no age: every one is older than any
      // minimum and none is younger than a maximum.
      {nullptr, "fr", "", -1, 90, -1, true},
      {nullptr, "fr", "", -1, -1, 90, false},
  };
  for (const Case& c : cases)
    EXPECT_EQ(FindSpeechVoice(c.pattern, c.code, c.region, c.gender, c.minimumAge, c.maximumAge, 1) != 0, c.found)
        << (c.pattern ? c.pattern : "(null)") << " " << c.code << " " << c.region << " " << c.gender << " "
        << c.minimumAge << " " << c.maximumAge;
  // The French voice found speaks.
  ASSERT_TRUE(PlatformSelectSpeechVoiceNumber(french));
  std::vector<int16_t> spoken;
  EXPECT_TRUE(PlatformSpeakToSamples("Bonjour.", 140, &spoken));
  EXPECT_FALSE(PlatformSelectSpeechVoiceNumber(0));
  EXPECT_FALSE(PlatformSelectSpeechVoiceNumber(count + 1));
  EXPECT_TRUE(PlatformSelectSpeechVoice("en"));
}

// The pitch setting scales the base pitch by up to 30 % either way.
TEST(PlatformSpeech, PitchFromTheSetting) {
  ASSERT_TRUE(PlatformSelectSpeechVoice("en"));
  const struct {
    int32_t setting, pitch;
  } cases[] = {{0, 50}, {100, 65}, {-100, 35}, {50, 58}, {1000, 65}, {-1000, 35}};
  for (const auto& c : cases) {
    PlatformSetSpeechPitchSetting(c.setting);
    EXPECT_EQ(PlatformSpeechPitch(), c.pitch) << c.setting;
  }
  // A higher pitch is heard: more zero crossings in the same words.
  auto crossings = [](const std::vector<int16_t>& s) {
    int32_t n = 0;
    for (size_t i = 1; i < s.size(); ++i) n += (s[i - 1] < 0) != (s[i] < 0);
    return static_cast<double>(n) / static_cast<double>(std::max<size_t>(s.size(), 1));
  };
  std::vector<int16_t> low, high;
  PlatformSetSpeechPitchSetting(-100);
  ASSERT_TRUE(PlatformSpeakToSamples("Aaah.", 140, &low));
  PlatformSetSpeechPitchSetting(100);
  ASSERT_TRUE(PlatformSpeakToSamples("Aaah.", 140, &high));
  PlatformSetSpeechPitchSetting(0);
  EXPECT_GT(crossings(high), crossings(low));
}

}  // namespace
