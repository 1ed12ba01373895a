// Speech through the desktop's engine: a phrase gives samples at 44.1 kHz
// that sound, a longer phrase lasts longer, and nothing gives nothing.
#include "platform/platform_speech.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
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

// The search agrees with the engine's own voice list, read voice by voice:
// for each language code, region and gender found there, the n-th voice the
// search gives is the n-th of the list that has it, and each voice is found
// by its own name.
TEST(PlatformSpeech, TheSearchAgreesWithTheEnginesVoiceList) {
  struct Listed {
    std::string name, code, region;
    int32_t gender;
  };
  std::vector<Listed> listed;
  const int32_t count = PlatformSpeechVoiceCount();
  ASSERT_GE(count, 2);
  for (int32_t v = 1; v <= count; ++v) {
    char name[256] = "", locale[256] = "";
    int32_t gender = -1, age = -1;
    ASSERT_TRUE(PlatformSpeechVoiceAttributes(v, name, sizeof name, locale, sizeof locale, &gender, &age)) << v;
    const std::string l = locale;
    const size_t dash = l.find('-');
    listed.push_back({name, l.substr(0, dash), dash == std::string::npos ? "" : l.substr(dash + 1),
                      gender == 1 || gender == 2 ? gender : 0xFFFF});
  }
  char none[8] = "";
  EXPECT_FALSE(PlatformSpeechVoiceAttributes(count + 1, none, sizeof none, none, sizeof none, nullptr, nullptr));
  EXPECT_FALSE(PlatformSpeechVoiceAttributes(0, none, sizeof none, none, sizeof none, nullptr, nullptr));

  // The numbers the search should give, from the list alone.
  const auto expected = [&](auto passes) {
    std::vector<int32_t> numbers;
    for (int32_t v = 1; v <= count; ++v)
      if (passes(listed[static_cast<size_t>(v - 1)])) numbers.push_back(v);
    return numbers;
  };
  const auto searched = [](const char* pattern, const char* code, const char* region, int32_t gender) {
    std::vector<int32_t> numbers;
    for (int32_t n = 1; n <= 2000; ++n) {
      const int32_t v = FindSpeechVoice(pattern, code, region, gender, -1, -1, n);
      if (v == 0) break;
      numbers.push_back(v);
    }
    return numbers;
  };
  std::vector<std::string> codes, regions;
  for (const Listed& l : listed) {
    codes.push_back(l.code);
    if (!l.region.empty()) regions.push_back(l.region);
  }
  for (const std::string& code : codes)
    EXPECT_EQ(searched(nullptr, code.c_str(), "", -1), expected([&](const Listed& l) { return l.code == code; }))
        << code;
  for (const std::string& region : regions)
    EXPECT_EQ(searched(nullptr, "", region.c_str(), -1),
              expected([&](const Listed& l) { return l.region == region; }))
        << region;
  for (const int32_t gender : {0, 1, 2})
    EXPECT_EQ(searched(nullptr, "", "", gender), expected([&](const Listed& l) { return l.gender == gender; }))
        << gender;
  ASSERT_FALSE(listed.empty());
  const Listed& french = listed[static_cast<size_t>(FindSpeechVoice(nullptr, "fr", "", -1, -1, -1, 1) - 1)];
  EXPECT_EQ(french.code, "fr");
  const auto sameName = [](const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  for (const Listed& l : listed) {
    EXPECT_EQ(FindSpeechVoice(l.name.c_str(), "", "", -1, -1, -1, 1),
              expected([&](const Listed& o) { return sameName(o.name, l.name); })[0])
        << l.name;
    const int32_t gender = l.gender == 0xFFFF ? -1 : l.gender;
    EXPECT_EQ(FindSpeechVoice(l.name.c_str(), l.code.c_str(), l.region.c_str(), gender, -1, -1, 1),
              expected([&](const Listed& o) {
                return sameName(o.name, l.name) && o.code == l.code && o.region == l.region &&
                       (gender < 0 || o.gender == gender);
              })[0])
        << l.name << " by every field";
  }
}

}  // namespace
