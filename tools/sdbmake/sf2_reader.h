// A small, bounded reader of SoundFont 2 files ("RIFF" "sfbk"): the sample
// pool and the preset and instrument zones, with every generator resolved
// into one flat zone per preset zone × instrument zone. Counts come from the
// chunk sizes, every index is checked against its table, every sample range
// against the pool; a damaged file gives false and a message, never a read
// outside the file. Modulators are not read.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct Sf2Sample {
  std::string name;
  uint32_t start = 0, end = 0, loopStart = 0, loopEnd = 0;  // in the pool
  uint32_t rate = 0;
  uint8_t originalPitch = 60;
  int8_t pitchCorrection = 0;  // cents
  uint16_t link = 0;
  uint16_t type = 1;  // 1 mono, 2 right, 4 left, 8 linked
};

// The generators of one sounding zone, preset values added to the
// instrument's as the format asks.
struct Sf2Zone {
  uint8_t keyLo = 0, keyHi = 127, velLo = 0, velHi = 127;
  uint16_t sample = 0;  // index into samples
  int32_t startOffset = 0, endOffset = 0, loopStartOffset = 0, loopEndOffset = 0;  // frames
  int16_t rootKey = -1;  // overriding root key, -1 none
  int32_t coarseTune = 0, fineTune = 0;  // semitones, cents
  int32_t scaleTuning = 100;
  int32_t attenuation = 0;  // centibels
  int32_t pan = 0;          // -500..500
  uint16_t sampleModes = 0;  // 0 none, 1 loop, 3 loop until release
  uint16_t exclusiveClass = 0;
  int32_t delayVol = -12000, attackVol = -12000, holdVol = -12000, decayVol = -12000;  // timecents
  int32_t sustainVol = 0;  // centibels of attenuation
  int32_t releaseVol = -12000;
  int32_t keyToHold = 0, keyToDecay = 0;  // timecents per key from key 60
  int32_t filterFc = 13500;  // low-pass cutoff, cents above 8.176 Hz (13500: open)
  int32_t filterQ = 0;       // resonance, centibels
  // The modulation envelope as far as it moves the cutoff (cents at its
  // peak; times in timecents, the sustain in 0.1 % below the peak).
  int32_t modEnvToFc = 0;
  int32_t modEnvToPitch = 0;  // cents at the modulation envelope's peak
  int32_t delayMod = -12000, attackMod = -12000, holdMod = -12000, decayMod = -12000, sustainMod = 0, releaseMod = -12000;
  int32_t delayVib = -12000, freqVib = 0, vibToPitch = 0;  // timecents, cents of 8.176 Hz, cents
  // The modulation LFO: its delay and rate as the vibrato's, its depths on
  // the pitch (cents), the cutoff (cents) and the level (centibels).
  int32_t delayModLfo = -12000, freqModLfo = 0;
  int32_t modLfoToPitch = 0, modLfoToFc = 0, modLfoToVolume = 0;
};

struct Sf2Preset {
  std::string name;
  uint16_t program = 0, bank = 0;
  std::vector<Sf2Zone> zones;
};

struct SoundFont {
  std::string name;
  std::vector<int16_t> pool;  // the "smpl" chunk
  std::vector<Sf2Sample> samples;
  std::vector<Sf2Preset> presets;
};

// Zones resolved per preset beyond this are dropped (a damaged file could
// otherwise multiply its tables into millions).
constexpr size_t kSf2MaxZonesPerPreset = 2048;

bool ReadSoundFont(const uint8_t* data, size_t size, SoundFont& font, std::string& error);
