// The player's audio output choices and behaviour options, kept in the
// keyword text file "PlayerDgit.cfg": one per user in the preferences
// folder, the defaults in the application folder. Main thread only.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

struct DigitalOutputConfig;

inline constexpr const char* kDigitalSettingsFileName = "PlayerDgit.cfg";

struct DigitalSettings {
  int32_t sampleRateHz = 44100;
  int16_t stereo = 1;
  int16_t quality = 1;
  int16_t effects = 1;
  int16_t pauseBetweenTunes = 0;     // seconds
  int16_t pedalStartsPlayback = 0;   // page keys start and stop playback
  int16_t preciseMusicPosition = 0;  // the page cursor through the note positions
  int16_t autoStart = 0;             // a list opened starts playing
  int16_t scrollPageByPage = 0;      // the scrolling page view moves by pages
  int16_t antiAlias = 0;
  int16_t rowHeight = 16;     // play-list rows, 12..25
  int16_t digitalDelayMs = 0; // replaces the latency presets' when not 0
  int32_t rightHandColour = 0x0000FF;
  int32_t leftHandColour = 0xFF0000;
  friend bool operator==(const DigitalSettings&, const DigitalSettings&) = default;
};

// The process-wide options.
DigitalSettings& PlayerDigitalSettings();

// A rate value of the file to the rate used: 44 001 or more 44 100 Hz,
// above 20 000 22 050 Hz, else 11 025 Hz.
int32_t MapSampleRateValue(int32_t value);
// The value written for a rate (11 025 Hz is written 11127).
int32_t SampleRateValueFor(int32_t hz);
// "#RRGGBB" or "RRGGBB" (the last six hexadecimal digits count); false when
// the text holds no hexadecimal digit or anything else.
bool ParseKeyColourText(const char* text, int32_t* colour);
std::string KeyColourText(int32_t colour);

// Every "DebugCfgDigit" block of the text, later values winning; unknown
// keys skipped, values brought into range. False when no block was found.
bool ParseDigitalSettings(const uint8_t* data, size_t size, DigitalSettings* settings);
std::string FormatDigitalSettings(const DigitalSettings& settings);

// The file of the folder; false (settings untouched) when missing or not a
// readable file.
bool ReadDigitalSettingsFile(const std::string& folder, DigitalSettings* settings);
// Written beside the old file and renamed over it: a failed write keeps the
// old file. False with the reason when it could not be written.
bool WriteDigitalSettingsFile(const std::string& folder, const DigitalSettings& settings, std::string* reason);

// The options into the output configuration (rate, stereo, quality, effects,
// digital delay).
void ApplyDigitalSettings(const DigitalSettings& settings, DigitalOutputConfig* config);
// The user's file, else the data folder's defaults, into the options and the
// process-wide output configuration. The folder read, or "".
std::string ReadDigitalOutputConfig(const std::string& preferencesFolder);
