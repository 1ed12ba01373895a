// Effect presets: which channel effects a staff uses from a point of the
// score on, and with which settings. The text form (".fx" files, and the
// effect resource of a sound base) is a keyword file of "Debut" ... "Fin"
// blocks; every block read fills the same entry.
//
// Main thread only (the keyword reader is process-wide).
#pragma once
#include <cstdint>
#include <cstdio>

#include "foundation/types.h"

struct EffectParameters {
  int32_t resonatorMode;  // 0 keep, 1 off, 2 fixed, 3 LFO, 4 wah
  int16_t fixedFrequency;
  uint8_t fixedFrequencySmoothing;
  int16_t fixedResonance;
  uint8_t fixedResonanceSmoothing;
  int16_t fixedGain;
  int16_t lfoFrequency, lfoFrequencyMin, lfoFrequencyMax, lfoResonance;
  uint8_t lfoResonanceSmoothing;
  int16_t lfoGain, lfoPeriod;
  uint8_t lfoDirection;
  int16_t wahFrequencyMin, wahFrequencyMax, wahLevelMin, wahLevelMax, wahResonance;
  uint8_t wahResonanceSmoothing;
  int16_t wahGain;
  int32_t distortionMode;  // 0 keep, 1 off, 2 distortion, 3 overdrive
  int16_t distortionPower, distortionGain, distortionTone;
  int16_t overdrivePower, overdriveGain, overdriveTone;
  int32_t flangerMode;  // 0 keep, 1 off, 2 or 3 on
  int16_t flangerDelayMin, flangerDelayMax, flangerPeriod, flangerPower;
  int32_t equalizerMode;  // 0 keep, 1 off, 2 bass/treble, 3 multiband
  uint8_t bassTrebleSmoothing, gainSmoothing;
  int16_t equalizerGain, bass, treble, limiter, multibandGain;
  int16_t multibandLevels[11];
  int32_t panningMode;  // 0 keep, 1 off, 2 fixed, 3 LFO
  int16_t stereo, fading;
  uint8_t stereoSmoothing;
  int16_t lfoStereo, lfoStereoMin, lfoStereoMax, lfoFadingMin, lfoFadingMax, lfoPanningPeriod;
  uint8_t lfoPanningDirection;
  int32_t reverbMode;  // 0 keep, 1 none, 2 delay, 3 multiple delay, 4 reverb
  int16_t delayTime, delayPower;
  uint8_t delayPingPong;
  int16_t multiDelayTime, multiDelayPower;
  uint8_t multiDelayPingPong;
  int16_t reverbTime, reverbPower;
  uint8_t reverbPingPong;
};

// What a preset file names besides its parameters.
struct EffectPresetEntry {
  char name[200];
  char comment[200];
  uint8_t icon[1024];
  uint8_t colour[1024];
  EffectParameters parameters;
};

void InitEffectParameters(EffectParameters* block);
// Reads a preset from an open file (the caller closes it); 1 when there
// was a file, whatever it held.
int16_t ReadEffectPresetStream(FILE* file, EffectPresetEntry* entry);
int16_t ReadEffectPresetFile(const char* path, EffectPresetEntry* entry);
// A program's effect resource: "DebutParamFx" ... "DebutFinParamFx" blocks.
int16_t ReadEffectPresetHandle(Handle text, EffectParameters* out);
