/*
 * Converts the player's options to and from keyword text and carries them into the output
 * configuration. Reading passes the file's bytes to ParseDigitalSettings, whose key handler fills
 * a working copy; that copy is brought into range and only then replaces the caller's options.
 * Writing formats the options and hands the text to an atomic file write. Both directions use the
 * table kShortKeys, so a 16-bit option added there is read and written alike.
 * ReadDigitalOutputConfig works directly on the shared options and then applies them.
 */
#include "player/settings/digital_settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <vector>

#include "foundation/files/app_folders.h"
#include "foundation/files/bundle_paths.h"
#include "foundation/files/files.h"
#include "foundation/memory/memory.h"
#include "foundation/text/keyword_file.h"
#include "synth/render/output_config.h"

namespace {

constexpr size_t kMostSettingsBytes = 64 * 1024;
constexpr int16_t kTokenSize = 255;

// Ties a keyword to the 16-bit field it sets. The rate and the two colours are 32-bit, so they are
// handled by name outside the table.
struct Key {
  const char* name;
  int16_t DigitalSettings::* field;
};
// The short keys, in the order they are written.
constexpr Key kShortKeys[] = {
    {"Stereo", &DigitalSettings::stereo},
    {"Qualite", &DigitalSettings::quality},
    {"FX", &DigitalSettings::effects},
    {"DelaiEntreMorceaux", &DigitalSettings::pauseBetweenTunes},
    {"PedaleLanceMusique", &DigitalSettings::pedalStartsPlayback},
    {"PreciseMusicPosition", &DigitalSettings::preciseMusicPosition},
    {"AutoStart", &DigitalSettings::autoStart},
    {"IsScrollModePageAPage", &DigitalSettings::scrollPageByPage},
    {"AntiAlias", &DigitalSettings::antiAlias},
    {"tailleCelluleListe", &DigitalSettings::rowHeight},
    {"retardNumerique", &DigitalSettings::digitalDelayMs},
};

// A colour value: "#RRGGBB" or a decimal number.
int32_t ReadColourValue(int32_t old) {
  char token[kTokenSize + 1];
  if (!ReadToken(token, kTokenSize)) return old;
  int32_t colour = old;
  if (token[0] == '#') {
    // A malformed value such as "#12G" leaves colour alone, so the old colour is kept.
    ParseKeyColourText(token, &colour);
    return colour;
  }
  char* end = nullptr;
  const long long v = std::strtoll(token, &end, 10);
  // end equals token when no digit was read, and the old colour stays. Otherwise the low 24 bits
  // count: 16711680 gives 0xFF0000, and -1 gives 0xFFFFFF.
  return end == token ? old : static_cast<int32_t>(static_cast<unsigned long long>(v) & 0xFFFFFF);
}

bool HandleDigitalOutputKey(const char* keyword, void* context) {
  DigitalSettings& s = *static_cast<DigitalSettings*>(context);
  if (std::strcmp(keyword, "SampleRate") == 0) {
    // The rate is mapped as it is read, so the working copy holds one of the three supported rates
    // whatever number the file gave.
    s.sampleRateHz = MapSampleRateValue(ReadTokenInt());
  } else if (std::strcmp(keyword, "couleurMainDroite") == 0) {
    s.rightHandColour = ReadColourValue(s.rightHandColour);
  } else if (std::strcmp(keyword, "couleurMainGauche") == 0) {
    s.leftHandColour = ReadColourValue(s.leftHandColour);
  } else {
    // A keyword that matches no entry changes nothing. The values stored here are raw;
    // BringIntoRange limits them once all blocks have been read.
    for (const Key& k : kShortKeys) {
      if (std::strcmp(keyword, k.name) == 0) {
        s.*k.field = ReadTokenShort();
        break;
      }
    }
  }
  return true;
}

// Limits numbers to their nearest bound and turns any non-zero flag into 1, so a flag of -1 or 2
// counts as on. The rate is left out because MapSampleRateValue has already dealt with a value
// that was read.
void BringIntoRange(DigitalSettings* s) {
  s->stereo = std::clamp<int16_t>(s->stereo, 0, 2);
  s->quality = std::clamp<int16_t>(s->quality, 0, 2);
  s->effects = s->effects ? 1 : 0;
  s->pauseBetweenTunes = std::clamp<int16_t>(s->pauseBetweenTunes, 0, 3600);
  for (int16_t DigitalSettings::* flag :
       {&DigitalSettings::pedalStartsPlayback, &DigitalSettings::preciseMusicPosition, &DigitalSettings::autoStart,
        &DigitalSettings::scrollPageByPage, &DigitalSettings::antiAlias})
    s->*flag = s->*flag ? 1 : 0;
  s->rowHeight = std::clamp<int16_t>(s->rowHeight, 12, 25);
  s->digitalDelayMs = std::clamp<int16_t>(s->digitalDelayMs, 0, 5000);
  s->rightHandColour &= 0xFFFFFF;
  s->leftHandColour &= 0xFFFFFF;
}

}  // namespace

DigitalSettings& PlayerDigitalSettings() {
  static DigitalSettings settings;
  return settings;
}

int32_t MapSampleRateValue(int32_t value) {
  // The test is at 44001, not at 44100: 48000 gives 44100, while 44000 falls through to 22050.
  if (value >= 44001) return 44100;
  if (value > 20000) return 22050;
  return 11025;
}

int32_t SampleRateValueFor(int32_t hz) {
  if (hz == 22050) return 22050;
  if (hz == 44100) return 44100;
  // Any rate other than the two above is written as 11127. Reading it back is stable, since 11127
  // is not above 20000 and maps to 11025.
  return 11127;
}

bool ParseKeyColourText(const char* text, int32_t* colour) {
  if (*text == '#') ++text;
  if (!*text) return false;
  uint32_t value = 0;
  for (; *text; ++text) {
    // The cast matters: isxdigit is undefined for a negative char, which a byte above 127 can be.
    // A bad character returns before colour is written.
    if (!std::isxdigit(static_cast<unsigned char>(*text))) return false;
    const char c = static_cast<char>(std::tolower(static_cast<unsigned char>(*text)));
    // Each digit moves the earlier ones up four bits, and the final mask keeps the last six:
    // "12345678" gives 0x345678. A short text is a plain number, so "FF" gives 0x0000FF.
    value = (value << 4) | static_cast<uint32_t>(c <= '9' ? c - '0' : c - 'a' + 10);
  }
  *colour = static_cast<int32_t>(value & 0xFFFFFF);
  return true;
}

std::string KeyColourText(int32_t colour) {
  // Exactly "#", six digits and the terminator. The masks keep each component to two digits, so
  // the text cannot be cut.
  char text[8];
  std::snprintf(text, sizeof text, "#%02X%02X%02X", (colour >> 16) & 0xFF, (colour >> 8) & 0xFF, colour & 0xFF);
  return text;
}

bool ParseDigitalSettings(const uint8_t* data, size_t size, DigitalSettings* settings) {
  if (size > kMostSettingsBytes) size = kMostSettingsBytes;
  Handle text = NewHandleTagged(static_cast<int32_t>(size), 0);
  if (!text) return false;
  if (size) std::memcpy(*text, data, size);
  // Blocks are read into a copy, so the caller's options change only after a block was found and
  // the values were limited. Options no block mentions keep the caller's values.
  DigitalSettings s = *settings;
  const Handle previous = BeginKeywordHandle(text);
  bool found = false;
  while (SkipToKeyword("DebugCfgDigit", nullptr)) {
    found = true;
    // When a block reports failure the search ends, but found is already set, so the values read
    // up to there are still used.
    if (!ReadKeywordBlock("FinCfgDigit", HandleDigitalOutputKey, &s)) break;
  }
  // The keyword reader goes back to its earlier text before this handle is disposed, so it is not
  // left on released memory and an outer read can go on.
  BeginKeywordHandle(previous);
  DisposeHandle(text);
  if (!found) return false;
  BringIntoRange(&s);
  *settings = s;
  return true;
}

std::string FormatDigitalSettings(const DigitalSettings& s) {
  std::string out = "DebugCfgDigit\n";
  auto line = [&out](const char* key, long value) {
    char text[96];
    std::snprintf(text, sizeof text, "\t%s %ld\n", key, value);
    out += text;
  };
  line("SampleRate", SampleRateValueFor(s.sampleRateHz));
  for (const Key& k : kShortKeys) line(k.name, s.*k.field);
  // Colours are written in decimal, 0xFF0000 as 16711680, which ReadColourValue takes through its
  // branch for numbers without "#".
  line("couleurMainDroite", s.rightHandColour);
  line("couleurMainGauche", s.leftHandColour);
  out += "FinCfgDigit\n";
  return out;
}

namespace {
// Takes over the open file and closes it. A null file gives false, which lets callers pass the
// result of an open call straight in; bytes past 64 KB are not read.
bool ReadDigitalSettingsStream(FILE* file, DigitalSettings* settings) {
  if (!file) return false;
  std::vector<uint8_t> bytes(kMostSettingsBytes);
  const size_t got = std::fread(bytes.data(), 1, bytes.size(), file);
  std::fclose(file);
  return ParseDigitalSettings(bytes.data(), got, settings);
}
}  // namespace

bool ReadDigitalSettingsFile(const std::string& folder, DigitalSettings* settings) {
  const std::string path = folder + "/" + kDigitalSettingsFileName;
  return ReadDigitalSettingsStream(OpenUserFile(path.c_str(), "rb"), settings);
}

bool WriteDigitalSettingsFile(const std::string& folder, const DigitalSettings& settings, std::string* reason) {
  const std::string path = folder + "/" + kDigitalSettingsFileName;
  const std::string text = FormatDigitalSettings(settings);
  // Cleared first so that an error left by an earlier call is not reported as the reason; if it is
  // still 0 after the failure, the fixed text is used.
  errno = 0;
  if (WriteFileAtomically(path.c_str(), text.data(), text.size())) return true;
  if (reason) *reason = errno ? std::strerror(errno) : "the file could not be written";
  return false;
}

// Stereo values 1 and 2 give the same channel code and speaker mask; only 0 differs. The digital
// delay does not go into config but to a player-wide setting, so a call with any configuration
// changes it.
void ApplyDigitalSettings(const DigitalSettings& s, DigitalOutputConfig* config) {
  config->RateCode = EncodeSampleRate(s.sampleRateHz);
  config->ChannelCode = s.stereo == 0 ? 0 : 1;
  config->SpeakerMask = s.stereo == 0 ? 4 : 3;
  config->Quality = static_cast<uint32_t>(s.quality);
  config->EffectsOn = s.effects ? 1 : 0;
  SetPlayerDigitalDelayMs(s.digitalDelayMs);
}

std::string ReadDigitalOutputConfig(const std::string& preferencesFolder) {
  DigitalSettings& s = PlayerDigitalSettings();
  std::string used;
  // A failed read leaves the options untouched, so the second file starts from the same values. If
  // neither can be used, the options already held are still applied and the answer is "".
  if (!preferencesFolder.empty() && ReadDigitalSettingsFile(preferencesFolder, &s))
    used = preferencesFolder;
  else if (ReadDigitalSettingsStream(OpenFileInDataFolder(kDigitalSettingsFileName, "rb"), &s))
    used = GetApplicationFolderPath();
  ApplyDigitalSettings(s, &GetDigitalOutputConfig());
  return used;
}
