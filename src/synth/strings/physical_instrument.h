// The physical-model (plucked-string) instrument object that an instrument
// record owns through `physicalModel`: its strings (each a pair of
// waveguides), the resonant body, three rows of microphones, the instrument's
// copies of the stroke bank, and the play mode that says how strings are
// attacked. Its life: created empty, filled by a reader, prepared at the
// output rate, rendered chunk by chunk, reset after playback, disposed with
// its instrument.
//
// Preparation, reading, cloning and disposal run on the main thread (the
// callers take the synthesizer mutex around a live instrument); rendering
// runs on the render thread and allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "foundation/types.h"
#include "synth/strings/physical_body.h"
#include "synth/strings/plucked_string.h"
#include "synth/strings/strokes.h"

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
  InstrumentStrokes strokes;  // body-filtered copies of the stroke bank and the playing slots
  // Views of the body's arrays that the strings' excitations play.
  FretWaveTable bodyImpulse;
  FretWaveTable slapShape;
};

float FrequencyToPitch(float hz);
float PitchToFrequency(float key);

// A zero-filled object ('pl32') with its magic and a zero-filled strike
// table; null when memory ran out.
PhysicalInstrument* CreatePhysicalInstrument();
// 0 when "INST" is missing or the model it holds cannot be played (see
// ReadPhysicalChunk); the caller then disposes of the model.
int16_t ReadInstrumentChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);
// 0 when "IPHY" is missing, or when its strings and microphones make no
// playable model (a string missing, fewer microphones than strings, fewer
// fret positions than nbfrets, a fret ratio outside (0, 1], an open
// frequency below 10 Hz): the reason goes to Collapse.
int16_t ReadPhysicalChunk(Handle file, int32_t parentOffset, PhysicalInstrument* instrument);
// The check ReadPhysicalChunk makes: 1 when playable, else 0 with the
// reason written into `reason`.
int16_t ValidatePhysicalModel(const PhysicalInstrument* instrument, char* reason, size_t size);
void PreparePhysicalInstrument(PhysicalInstrument* instrument, float rate);
void RenderPhysicalInstrument(PhysicalInstrument* instrument, int32_t* left, int32_t* right, int32_t frames,
                              int32_t bits, float gain);
void ResetPhysicalInstrumentPlay(PhysicalInstrument* instrument);
// A deep copy, not prepared; null for null or when memory ran out (nothing
// half-made is left).
PhysicalInstrument* ClonePhysicalInstrument(const PhysicalInstrument* instrument);
// Nothing for null.
void DisposePhysicalInstrument(PhysicalInstrument* instrument);
int32_t GetPhysicalModelLatency();
bool IsPhysicalModelActive();

// Each makes a folder of the synthesizer's data current: "VtlSynth/", or
// "Instruments", "Bodies", "Golpe", "PlectrumHit" of its "Guitars". noErr,
// or the error (the current folder is then unchanged).
OSErr SetSynthFolderCurrent();
OSErr SetInstrumentsFolderCurrent();
OSErr SetBodiesFolderCurrent();
OSErr SetGolpeFolderCurrent();
OSErr SetPlectrumHitFolderCurrent();
