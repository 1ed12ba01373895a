#include "platform/platform_speech.h"

#include <espeak-ng/speak_lib.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

int gRate = 0;  // the engine's output rate; 0 not started, -1 failed
std::vector<int16_t>* gSink = nullptr;

int Collect(short* wav, int count, espeak_EVENT*) {
  if (wav && count > 0 && gSink) gSink->insert(gSink->end(), wav, wav + count);
  return 0;
}

bool Started() {
  if (gRate == 0) {
    gRate = espeak_Initialize(AUDIO_OUTPUT_SYNCHRONOUS, 0, nullptr, 0);
    if (gRate <= 0) gRate = -1;
    else {
      espeak_SetSynthCallback(Collect);
      std::atexit([] { espeak_Terminate(); });
    }
  }
  return gRate > 0;
}

constexpr int32_t kBasePitch = 50;  // the engine's own default on its 0..100 scale

// The installed voices in the engine's order; a voice's locale is the first
// of its languages ("en-us": code "en", region "us"). Listed once: each
// listing reads every voice file again and frees the previous list, which
// nothing else here asks for.
const espeak_VOICE* const* Voices(int32_t* count) {
  static const espeak_VOICE** list = nullptr;
  static int32_t listed = 0;
  *count = 0;
  if (!Started()) return nullptr;
  if (!list) {
    list = espeak_ListVoices(nullptr);
    while (list && list[listed]) ++listed;
  }
  *count = listed;
  return list;
}

bool SameWithoutCase(const char* a, size_t n, const char* b) {
  if (std::strlen(b) != n) return false;
  for (size_t i = 0; i < n; ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// '*' any run (also none), '?' one character; letters without case.
bool VoiceNameMatches(const char* pattern, const char* text) {
  const char* star = nullptr;
  const char* resume = nullptr;
  while (*text) {
    if (*pattern == '*') {
      star = pattern++;
      resume = text;
    } else if (*pattern == '?' ||
               (*pattern && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                std::tolower(static_cast<unsigned char>(*text)))) {
      ++pattern;
      ++text;
    } else if (star) {
      pattern = star + 1;
      text = ++resume;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  return *pattern == 0;
}

bool Passes(const espeak_VOICE& v, const char* pattern, const char* code, const char* region, int32_t gender,
            int32_t minimumAge, int32_t maximumAge) {
  if (pattern && *pattern && !VoiceNameMatches(pattern, v.name ? v.name : "")) return false;
  // The first language: a priority byte, then the name.
  const char* locale = v.languages && v.languages[0] ? v.languages + 1 : "";
  const char* dash = std::strchr(locale, '-');
  const size_t codeLength = dash ? static_cast<size_t>(dash - locale) : std::strlen(locale);
  if (code && *code && !SameWithoutCase(locale, codeLength, code)) return false;
  const char* own = dash ? dash + 1 : "";
  if (region && *region && !SameWithoutCase(own, std::strlen(own), region)) return false;
  // The engine's 0 is "not given": no gender, no age.
  const int32_t voiceGender = v.gender == 1 ? 1 : v.gender == 2 ? 2 : 0xFFFF;
  const int32_t age = v.age ? v.age : 0xFFFF;
  if (gender >= 0 && gender != voiceGender) return false;
  if (minimumAge >= 0 && minimumAge > age) return false;
  if (maximumAge >= 0 && maximumAge < age) return false;
  return true;
}

}  // namespace

int32_t FindSpeechVoice(const char* namePattern, const char* languageCode, const char* region, int32_t gender,
                        int32_t minimumAge, int32_t maximumAge, int32_t n) {
  int32_t count = 0;
  const espeak_VOICE* const* voices = Voices(&count);
  for (int32_t i = 0, found = 0; i < count; ++i)
    if (Passes(*voices[i], namePattern, languageCode, region, gender, minimumAge, maximumAge) && ++found == n)
      return i + 1;
  return 0;
}

bool PlatformSelectSpeechVoiceNumber(int32_t number) {
  int32_t count = 0;
  const espeak_VOICE* const* voices = Voices(&count);
  if (number < 1 || number > count || !voices[number - 1]->name) return false;
  return espeak_SetVoiceByName(voices[number - 1]->name) == EE_OK;
}

void PlatformSetSpeechPitchSetting(int32_t setting) {
  if (!Started()) return;
  // base x (setting / 100 x 0.3 + 1), rounded, in whole numbers.
  const int32_t thousandths = 1000 + 3 * std::clamp(setting, -100, 100);
  espeak_SetParameter(espeakPITCH, (kBasePitch * thousandths + 500) / 1000, 0);
}

int32_t PlatformSpeechPitch() { return Started() ? espeak_GetParameter(espeakPITCH, 1) : 0; }

bool PlatformSelectSpeechVoice(const char* language) {
  if (!Started()) return false;
  espeak_VOICE wanted{};
  wanted.languages = language && *language ? language : "en";
  if (espeak_SetVoiceByProperties(&wanted) == EE_OK) return true;
  return espeak_SetVoiceByName("en") == EE_OK;
}

bool PlatformSpeechAvailable() { return Started(); }

int32_t PlatformSpeechVoiceCount() {
  int32_t count = 0;
  Voices(&count);
  return count;
}

bool PlatformSpeechVoiceAttributes(int32_t number, char* name, int32_t nameSize, char* locale, int32_t localeSize,
                                   int32_t* gender, int32_t* age) {
  int32_t count = 0;
  const espeak_VOICE* const* voices = Voices(&count);
  if (number < 1 || number > count) return false;
  const espeak_VOICE& v = *voices[number - 1];
  const auto copy = [](char* to, int32_t size, const char* from) {
    if (!to || size <= 0) return;
    std::snprintf(to, static_cast<size_t>(size), "%s", from ? from : "");
  };
  copy(name, nameSize, v.name);
  copy(locale, localeSize, v.languages && v.languages[0] ? v.languages + 1 : "");
  if (gender) *gender = v.gender;
  if (age) *age = v.age;
  return true;
}

void PlatformSetSpeechRate(int32_t wordsPerMinute) {
  if (Started()) espeak_SetParameter(espeakRATE, std::clamp(wordsPerMinute, 80, 450), 0);
}

int32_t PlatformSpeechRate() { return Started() ? espeak_GetParameter(espeakRATE, 1) : 0; }

void PlatformSetSpeechBasePitch(int32_t pitch) {
  if (Started()) espeak_SetParameter(espeakPITCH, std::clamp(pitch, 0, 100), 0);
}

void PlatformResetSpeech() {
  if (!Started()) return;
  espeak_SetParameter(espeakRATE, espeakRATE_NORMAL, 0);
  espeak_SetParameter(espeakPITCH, kBasePitch, 0);
}

bool PlatformSpeakAtEngineRate(const char* text, std::vector<int16_t>* samples, int32_t* rate) {
  samples->clear();
  if (rate) *rate = gRate > 0 ? gRate : 0;
  if (!text || !*text || !Started()) return false;
  if (rate) *rate = gRate;
  gSink = samples;
  const espeak_ERROR error = espeak_Synth(text, std::strlen(text) + 1, 0, POS_CHARACTER, 0, espeakCHARS_UTF8,
                                          nullptr, nullptr);
  espeak_Synchronize();
  gSink = nullptr;
  if (error != EE_OK) samples->clear();
  return !samples->empty();
}

bool PlatformSpeakToSamples(const char* text, int32_t rate, std::vector<int16_t>* samples) {
  samples->clear();
  if (!text || !*text || !Started()) return false;
  espeak_SetParameter(espeakRATE, rate > 0 ? std::clamp(rate, 80, 450) : 175, 0);
  std::vector<int16_t> spoken;
  int32_t engineRate = 0;
  if (!PlatformSpeakAtEngineRate(text, &spoken, &engineRate)) return false;
  // To 44.1 kHz by linear interpolation.
  const double step = static_cast<double>(gRate) / 44100.0;
  const size_t n = static_cast<size_t>(spoken.size() / step);
  samples->resize(n);
  for (size_t i = 0; i < n; ++i) {
    const double at = i * step;
    const size_t k = static_cast<size_t>(at);
    const double f = at - static_cast<double>(k);
    const double a = spoken[k], b = k + 1 < spoken.size() ? spoken[k + 1] : spoken[k];
    (*samples)[i] = static_cast<int16_t>(a + (b - a) * f);
  }
  return !samples->empty();
}
