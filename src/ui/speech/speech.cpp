/*
 * Turns text into speech through the platform's engine and gives the result as samples in a handle
 * or as a sound file. Speaking yields 16-bit mono frames in memory; these are trimmed into a
 * handle, packed as AIFF bytes, or made again at other rates until their length suits a target.
 * The first request for the voice count builds the voice table and chooses voice 1; the calls that
 * look up or select a voice go through that count, so they may trigger the build. Voice, rate and
 * pitch are set on the engine and hold for later speech, including the last rate the length
 * fitting tried.
 */
#include "ui/speech/speech.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "foundation/host/error_report.h"
#include "foundation/memory/memory.h"
#include "foundation/text/strings.h"
#include "platform/platform_speech.h"

VoiceTableEntry* VoiceTable = nullptr;

namespace {

// Number of entries filled from the front of VoiceTable without a gap. It stays 0 when there is no
// table or voice 1 can't be read.
int16_t gVoiceCount = 0;
// Counted from 1, with 0 for none. SetSynthVoice leaves it alone, so a voice set that way does not
// change the base the pitch ratios use.
int16_t gCurrentVoice = 0;
bool gTableBuilt = false;

constexpr int32_t kStringLimit = 255;
constexpr FourCharTag kVoiceTag = MakeTag("voic");

// The engine's pitch is 0..100 with 50 its usual one; base-pitch units
// count 100 there.
int32_t EnginePitchOfUnits(int32_t units) { return std::clamp((units + 1) / 2, 0, 100); }
// Clamped before doubling, so the result is 0..200. Engine pitch 50 gives 100 units.
uint16_t UnitsOfEnginePitch(int32_t pitch) { return static_cast<uint16_t>(std::clamp(pitch, 0, 100) * 2); }

// Nothing is remembered: each call asks the platform again, and each failure is logged.
bool Synth() {
  if (PlatformSpeechAvailable()) return true;
  DebugPrintf("OxelMacOXSpeak err %d: can't initialise speak synth.", 28);
  return false;
}

// A null target means the caller doesn't want the string. Any other target must hold 256 bytes,
// because the copy is bounded by kStringLimit and not by the real buffer.
void CopyOut(char* to, const char* from) {
  if (!to) return;
  std::snprintf(to, kStringLimit + 1, "%s", from ? from : "");
}

// The terminating zero isn't copied; it comes from the block being cleared and one byte longer
// than the text. A failed allocation gives null, which CopyOut later turns into an empty string.
char* StringBlock(const char* text) {
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  char* block = reinterpret_cast<char*>(NewPtrClearTagged(length + 1, kVoiceTag));
  if (block) std::memcpy(block, text, static_cast<size_t>(length));
  return block;
}

// The cases are the numbers SpeechLanguageOfCode returns. English (1) and an unknown language
// (0xFFFF) share the default.
const char* Greeting(uint16_t language) {
  switch (language) {
    case 0: return "Bonjour, je m'appelle %s.";
    case 2: return "Ciao, mi chiamo %s.";
    case 3: return "Hallo, ich heiße %s.";
    case 4: return "Hola mi nombre es %s.";
    case 5: return "こんにちは、私の名前は%sです.";
    case 6: return "Olá, meu nome é %s.";
    case 7: return "Hallo, mijn naam is %s.";
    default: return "Hello, my name is %s.";
  }
}

// Reads the table without building it, and never returns 0, so SetSpeechPitch can divide by the
// result.
uint16_t BasePitchOf(int16_t voice) {
  if (voice >= 1 && voice <= gVoiceCount && VoiceTable && VoiceTable[voice - 1].basePitch > 0)
    return VoiceTable[voice - 1].basePitch;
  return 100;
}

void BuildVoiceTable() {
  // Set before the early returns, so a build that fails is not tried again and the count stays 0.
  gTableBuilt = true;
  const int16_t count = CountSystemVoices();
  if (count <= 0) return;
  VoiceTable = reinterpret_cast<VoiceTableEntry*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(VoiceTableEntry)) * count, kVoiceTag));
  if (!VoiceTable) return;
  for (int16_t v = 1; v <= count; ++v) {
    char name[kStringLimit + 1], code[kStringLimit + 1], region[kStringLimit + 1], demo[kStringLimit + 1];
    VoiceTableEntry& e = VoiceTable[v - 1];
    // Stops rather than skips: gVoiceCount describes a filled front part of the table, and a hole
    // in it would be handed out as a voice.
    if (GetSystemVoiceAttributes(v, name, &e.gender, &e.age, &e.basePitch, &e.language, code, region, demo) != 0)
      break;
    if (!*demo) {
      // The greeting's one "%s" is the name; it ends the sentence.
      const char* greeting = Greeting(e.language);
      const char* at = std::strstr(greeting, "%s");
      // For English the 18 bytes before "%s" are printed, then the name, then what follows the two
      // marker characters. The name is cut at 200 bytes so that the end of the sentence still
      // fits.
      std::snprintf(demo, sizeof demo, "%.*s%.200s%s", static_cast<int>(at - greeting), greeting, name, at + 2);
    }
    e.name = StringBlock(name);
    e.languageCode = StringBlock(code);
    e.region = StringBlock(region);
    e.demoText = StringBlock(demo);
    gVoiceCount = v;
  }
  // Voice 1 with the engine's own settings: once at the end gives what
  // setting it after each voice would, without loading every voice.
  gCurrentVoice = gVoiceCount > 0 ? 1 : 0;
  if (gCurrentVoice) {
    SetSynthVoice(1);
    SetSpeechPitch(150);
    SetSpeechRate(180);
    ResetSpeech();
  }
}

// Writes the lowest bytes of the value, highest first: 18 in 4 bytes is 0, 0, 0, 18.
void PutBigEndian(std::vector<uint8_t>* out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out->push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// An 80-bit extended float of a whole, positive rate.
void PutExtended(std::vector<uint8_t>* out, uint32_t rate) {
  // The rate sits in the upper 32 bits, so bit 63 stands for 2^31. Each shift to bring the top bit
  // there lowers the exponent by one: 22050 has its top bit at 14, which takes 17 shifts and gives
  // 16383 + 14.
  int exponent = 16383 + 31;
  uint64_t mantissa = static_cast<uint64_t>(rate) << 32;
  while (mantissa && !(mantissa & (1ull << 63))) {
    mantissa <<= 1;
    --exponent;
  }
  if (!mantissa) exponent = 0;
  PutBigEndian(out, static_cast<uint64_t>(exponent), 2);
  PutBigEndian(out, mantissa, 8);
}

std::vector<uint8_t> AiffOfFrames(const std::vector<int16_t>& frames, uint32_t rate) {
  std::vector<uint8_t> out;
  const uint64_t soundBytes = frames.size() * 2;
  out.insert(out.end(), {'F', 'O', 'R', 'M'});
  // Counts what follows this field: 4 for the form type, 26 for COMM with its header, 16 for the
  // SSND header with offset and block size. 100 frames give 4 + 26 + 16 + 200 = 246.
  PutBigEndian(&out, 4 + 26 + 16 + soundBytes, 4);
  out.insert(out.end(), {'A', 'I', 'F', 'F', 'C', 'O', 'M', 'M'});
  // 18 bytes: channels 2, frame count 4, sample size 2, rate 10.
  PutBigEndian(&out, 18, 4);
  PutBigEndian(&out, 1, 2);
  PutBigEndian(&out, frames.size(), 4);
  PutBigEndian(&out, 16, 2);
  PutExtended(&out, rate);
  out.insert(out.end(), {'S', 'S', 'N', 'D'});
  PutBigEndian(&out, 8 + soundBytes, 4);
  PutBigEndian(&out, 0, 8);
  for (int16_t s : frames) PutBigEndian(&out, static_cast<uint16_t>(s), 2);
  return out;
}

}  // namespace

// A frame is silent only when every channel is within -1..1. Mono samples 5, 0, 1, -1, 0 shrink
// from 5 frames to 2, where the loop stops whatever the rest holds.
int32_t SpokenFramesWithoutTrailingSilence(const int16_t* frames, int32_t count, int32_t channels) {
  if (channels < 1) return count;
  const auto silent = [&](int32_t frame) {
    for (int32_t c = 0; c < channels; ++c) {
      const int32_t s = frames[static_cast<int64_t>(frame) * channels + c];
      if (s >= 2 || s <= -2) return false;
    }
    return true;
  };
  while (count > 2 && silent(count - 1)) --count;
  return count;
}

// Rounds down: 88200 bytes of 16-bit mono at 22050 are 44100 bytes a second, so 2000 ms.
int64_t SpokenMilliseconds(int64_t bytes, int32_t channels, uint32_t sampleRate, int32_t bytesPerSample) {
  const int64_t perSecond = static_cast<int64_t>(channels) * sampleRate * bytesPerSample;
  if (perSecond <= 0) return -1;
  return bytes * 1000 / perSecond;
}

// The position in kCodes is the language number stored in the table, so the order must not change.
// The whole string has to match: "en-us" gives 0xFFFF, which is why callers cut the region off
// first.
uint16_t SpeechLanguageOfCode(const char* code) {
  static const char* const kCodes[] = {"fr", "en", "it", "de", "es", "ja", "pt", "nl"};
  for (uint16_t i = 0; i < 8; ++i)
    if (code && CompareStringNoCaseNoAccent(code, kCodes[i]) == 0) return i;
  return 0xFFFF;
}

Handle OxelSayOnMemory(const char* text, int32_t, uint32_t* sampleRate, uint8_t* stereo, int16_t* bits,
                       uint8_t* isSigned) {
  if (!Synth()) return nullptr;
  DebugPrintf("OxelSayOnMemory :[%s]", text ? text : "");
  // The samples come straight from the engine: no file in a shared folder.
  std::vector<int16_t> frames;
  int32_t rate = 0;
  // A failed attempt is repeated once before giving up.
  if (!PlatformSpeakAtEngineRate(text, &frames, &rate) && !PlatformSpeakAtEngineRate(text, &frames, &rate))
    return nullptr;
  // Keeps the byte count, twice the frames, within a signed 32-bit size.
  if (rate <= 0 || frames.size() > 0x3FFFFFFF / 2) return nullptr;
  const int32_t kept = SpokenFramesWithoutTrailingSilence(frames.data(), static_cast<int32_t>(frames.size()), 1);
  Handle samples = NewHandleTagged(kept * 2, kVoiceTag);
  if (!samples) return nullptr;
  std::memcpy(*samples, frames.data(), static_cast<size_t>(kept) * 2);
  // The outputs are written only now, so a null result leaves the caller's variables unchanged.
  if (sampleRate) *sampleRate = static_cast<uint32_t>(rate);
  if (stereo) *stereo = 0;
  if (bits) *bits = 16;
  if (isSigned) *isSigned = 1;
  return samples;
}

int16_t SpeakToFile(const char* path, const char* text) {
  if (!Synth()) return -1;
  if (!path || !*path) {
    DebugPrintf("OxelMacOXSpeak err %d: can't create fileURL for [%s].", 94, path ? path : "");
    return -1;
  }
  if (!text) {
    DebugPrintf("OxelMacOXSpeak err %d: can't allocate NSString for [%s].", 91, "");
    return -1;
  }
  std::vector<int16_t> frames;
  int32_t rate = 0;
  PlatformSpeakAtEngineRate(text, &frames, &rate);
  if (rate <= 0) return -1;
  const std::vector<uint8_t> bytes = AiffOfFrames(frames, static_cast<uint32_t>(rate));
  std::FILE* file = std::fopen(path, "wb");
  if (!file) {
    DebugPrintf("OxelMacOXSpeak err %d: can't create fileURL for [%s].", 94, path);
    return -1;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose comes first in the condition so that the file is closed even after a short write. Its
  // own failure counts too, since buffered bytes may be lost there, and a partial file is removed.
  if (std::fclose(file) != 0 || !written) {
    std::remove(path);
    return -1;
  }
  return 0;
}

Handle SayWithDuration(const char* text, int32_t targetMs, uint32_t* sampleRate, int16_t* bits, int32_t startRate,
                       int32_t upperRate) {
  int32_t current = startRate, last = startRate, upper = upperRate;
  bool everTooLong = false;
  // A failed synthesis also uses up a try and is repeated at the same rate. The ninth try (made is
  // 8) is returned whatever its length.
  for (int32_t made = 0;; ++made) {
    SetSpeechRate(current);
    uint32_t rate = 0;
    uint8_t stereo = 0, isSigned = 0;
    int16_t size = 0;
    Handle samples = OxelSayOnMemory(text, 0, &rate, &stereo, &size, &isSigned);
    if (!samples) {
      if (made >= 8) return nullptr;
      continue;
    }
    const int64_t ms = SpokenMilliseconds(GetHandleSize(samples), stereo ? 2 : 1, rate, size / 8);
    if (ms < 0) {
      DisposeHandle(samples);
      return nullptr;
    }
    const bool tooLong = ms > targetMs;
    if (made >= 8 || (!everTooLong && !tooLong) || std::llabs(ms - targetMs) <= 100) {
      if (sampleRate) *sampleRate = rate;
      if (bits) *bits = size;
      return samples;
    }
    // last is the fastest rate known to be too slow, upper the other bound. From 180 with upper
    // 360, a text that is too long goes to 270; if 270 is too short, upper becomes 270 and the
    // next rate is (180 + 270) / 2 = 225.
    const int32_t from = tooLong ? current : last;
    if (tooLong) everTooLong = true;
    else upper = current;
    current = (from + upper) / 2;
    last = from;
    DisposeHandle(samples);
  }
}

int16_t CountSystemVoices() {
  if (!PlatformSpeechAvailable()) return 0;
  return static_cast<int16_t>(std::min<int32_t>(PlatformSpeechVoiceCount(), 0x7FFF));
}

int16_t GetSystemVoiceAttributes(int16_t voice, char* name, uint16_t* gender, uint16_t* age, uint16_t* basePitch,
                                 uint16_t* language, char* languageCode, char* region, char* demoText) {
  if (!Synth()) return -1;
  char own[kStringLimit + 1], locale[kStringLimit + 1];
  int32_t g = 0, a = 0;
  if (!PlatformSpeechVoiceAttributes(voice, own, sizeof own, locale, sizeof locale, &g, &a)) {
    DebugPrintf("OxelMacOXSpeak err %d: can't extract voice index %d.", 404, voice);
    return -1;
  }
  // "en-us": code "en", region "us"; the engine's 0 is "not given".
  const char* dash = std::strchr(locale, '-');
  char code[kStringLimit + 1];
  // Without a dash the whole locale is the code and the region is empty.
  std::snprintf(code, sizeof code, "%.*s", dash ? static_cast<int>(dash - locale) : kStringLimit, locale);
  CopyOut(name, own);
  CopyOut(languageCode, code);
  CopyOut(region, dash ? dash + 1 : "");
  CopyOut(demoText, "");
  if (gender) *gender = g == 1 || g == 2 ? static_cast<uint16_t>(g) : 0xFFFF;
  if (age) *age = a > 0 && a < 0xFFFF ? static_cast<uint16_t>(a) : 0xFFFF;
  if (language) *language = SpeechLanguageOfCode(code);
  // The engine's voices share one base pitch, its usual one: no voice is
  // loaded to read it (each load keeps memory for the process's life).
  if (basePitch) *basePitch = UnitsOfEnginePitch(50);
  return 0;
}

// The first call has side effects: building the table also selects voice 1 and sets the engine's
// pitch and rate.
int16_t GetVoiceCount() {
  if (!gTableBuilt) BuildVoiceTable();
  return gVoiceCount;
}

int16_t GetVoiceInfo(int16_t voice, char* name, uint16_t* gender, uint16_t* age, uint16_t* basePitch,
                     uint16_t* language, char* languageCode, char* region, char* demoText) {
  if (voice < 1 || voice > GetVoiceCount()) return -1;
  const VoiceTableEntry& e = VoiceTable[voice - 1];
  CopyOut(name, e.name);
  CopyOut(languageCode, e.languageCode);
  CopyOut(region, e.region);
  CopyOut(demoText, e.demoText);
  if (gender) *gender = e.gender;
  if (age) *age = e.age;
  if (basePitch) *basePitch = e.basePitch;
  if (language) *language = e.language;
  return 0;
}

int16_t SelectVoice(int16_t voice) {
  // The count must be asked before gCurrentVoice is set, because building the table sets it to 1.
  if (voice < 1 || voice > GetVoiceCount()) return -1;
  gCurrentVoice = voice;
  return SetSynthVoice(voice);
}

int16_t CurrentSpeechVoice() { return gCurrentVoice; }

int16_t SetSynthVoice(int16_t voice) {
  if (!Synth()) return -1;
  if (!PlatformSelectSpeechVoiceNumber(voice)) {
    DebugPrintf("OxelMacOXSpeak err %d: can't set voice index %d.", 428, voice);
    return -1;
  }
  return 0;
}

int16_t SetSpeechRate(int32_t wordsPerMinute) {
  if (!Synth()) return -1;
  PlatformSetSpeechRate(wordsPerMinute);
  return 0;
}

int16_t SetPitchBase(int32_t pitch) {
  if (!Synth()) return -1;
  PlatformSetSpeechBasePitch(EnginePitchOfUnits(pitch));
  return 0;
}

int16_t SetSpeechPitch(int32_t pitch) {
  if (SetPitchBase(pitch) == 0) return 0;
  // Again as a ratio of the voice's own pitch, in hundredths.
  const int64_t base = BasePitchOf(gCurrentVoice);
  // x is the distance from the base in hundredths of 30 % of it. For pitch 115 and base 100, x is
  // 50 and the result 100 * 1150 / 1000 = 115; the clamp holds results to 70..130 for that base.
  const int64_t x = std::clamp<int64_t>((pitch - base) * 10000 / (base * 30), -100, 100);
  return SetPitchBase(static_cast<int32_t>(base * (1000 + 3 * x) / 1000));
}

int16_t SetSpeechPitchFactor(double f) {
  const double base = BasePitchOf(gCurrentVoice);
  // The 0.5 rounds to the nearest unit; with base 100, f = 1 gives 130 and f = -1 gives 70.
  return SetPitchBase(static_cast<int32_t>(base * (f * 0.3 + 1) + 0.5));
}

int16_t ResetSpeech() {
  if (!Synth()) return -1;
  PlatformResetSpeech();
  return 0;
}
