// The records of the physical-model (plucked-string) instrument: the object
// an instrument record owns through `physicalModel`, its play mode and
// strike levels, and the small records its strings and microphones share.
// The calls that act on them are in physical_instrument.h and
// plucked_string.h.
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "synth/strings/physical_body.h"
#include "synth/strings/strokes.h"

struct PluckedString;

constexpr int32_t kMicrophoneRowCount = 3;

// A wave table or a view of one of the body's sample arrays.
struct FretWaveTable {
  uint32_t length;
  float* samples;
};

struct MicrophoneEntry {
  float position;  // fraction of the length from the bridge; 0 reads the outgoing wave there
  float volume;    // 0: no microphone on this string
};

// One attack strength 0..127 of the play mode.
struct StrikeLevel {
  uint8_t present;
  float prelength;  // ms
  float preimpulseratio, prevolume, bodyharmotilt, harmopower;
  float harmolen;  // periods
  float harmosustainratio, randompower;
  float randomlen;  // periods
  float randomsustainratio;
};

constexpr int32_t kStrikeLevelCount = 128;
constexpr FourCharTag kPhysicalInstrumentMagic = MakeTag("vtls");
constexpr int32_t kPanelNameSize = 64;
constexpr int32_t kStringSetNameSize = 64;

// How the strings are attacked: the values of the "PLAY" chunk.
struct PluckPlayMode {
  char playModeCurrentPanel[kPanelNameSize];
  uint8_t isSimplifiedStrumming;
  float material, thickness, gripheight, power;
  StrikeLevel* strikeLevels;  // kStrikeLevelCount records ('pl34'), owned by the stored mode
  float strumMinDistance, strumMaxDistance, slappower, slapsharpness;
  int32_t slapsize;
  float slideFromCell, slideVolume, slidePressure, slideCmPerSec, slideMinDuration, slideMaxDuration,
      slideNoteRatio;
  float startMute, stopMute;
  float volMicRow1, volMicRow2, volMicRow3;
  uint8_t revertMicRow1, revertMicRow2, revertMicRow3, ambiantMic;
  float plectrumHitVol, volumeGolpe, ratioDryGolpe, sympathyGolpe;
  uint8_t humanModeArpeggio;
  float humanArpeggioStrength;
  uint8_t humanModeVelocity;
  float humanVelocityStrength;
  uint8_t humanModeAppui, humanStopOnRest;
};

struct PhysicalInstrument {
  FourCharTag magic;  // 'vtls'
  uint8_t prepared;   // set once prepared for the current sample rate
  char physicalCurrentPanel[kPanelNameSize];
  PhysicalBody body;  // its sampleRate is the rate the instrument is prepared for
  float sympathyPower, sympathyDecay, sympathySharpness, sympathyDetune;
  uint8_t isSimplifiedStrings;
  char stringSetName[kStringSetNameSize];
  int16_t nbStrings;
  PluckedString** strings;  // nbStrings ('vsts')
  uint8_t isSimplifiedMicrophones;
  MicrophoneEntry* micRows[kMicrophoneRowCount];  // one entry per string ('vimc')
  int16_t micRowSizes[kMicrophoneRowCount];       // entries each row holds
  PluckPlayMode playMode;
  PluckPlayMode livePlayMode;  // what score parameters change while playing
  float gain;
  uint8_t rendered;
  float currentStartMute, currentStopMute;
  // The strum being spread: the last chord number seen, the tick it started
  // at, and whether its notes go from the highest down.
  uint32_t lastStrumChord;
  int64_t lastStrumStart;
  uint8_t strumFromTop;
  // The instrument's vibrato and tremolo ("VIBR", "TREM"): delay, rise,
  // speed, amplitude; notes without their own take these.
  int16_t vibrato[4], tremolo[4];
  InstrumentStrokes strokes;  // body-filtered copies of the stroke bank and the playing slots
  // Views of the body's arrays that the strings' excitations play.
  FretWaveTable bodyImpulse;
  FretWaveTable slapShape;
};

