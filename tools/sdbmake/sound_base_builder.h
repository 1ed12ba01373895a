// The sound base "Velk.sdb" made from a SoundFont or from generated
// waveforms: a main file "Velk.rsr" ('STRc' 1000, the version), one ".rsl"
// resource file per General MIDI family and per drum kit holding 'Dgig'
// templates, their 'son ' samples (big-endian, attenuation baked in, fine
// tuning folded into the rate code) and the kits' 'Dset' names, and "%05d.rsd"
// sample data files for the samples that would not fit a resource file.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "sf2_reader.h"

struct BaseSample {
  std::vector<int16_t> frames;
  uint32_t rateCode = 0;
  int8_t rootKey = 60;
  int8_t highestKey = 127;
  uint32_t loopStart = 0, loopEnd = 0;  // no loop when equal
};

struct BaseZone {
  int32_t sample = -1;  // index into BaseTemplate::samples
  int8_t highestKey = 127;
  int16_t attack = 9999, decay = 0, release = 1000, keepLoop = 0;
  uint8_t layer = 0;
  int8_t curve = 0;  // 0 straight ramps; kEnvelopeCurve the exponential one
  uint8_t hold = 0;  // the decay waits until the voice reaches the sample's loop
};

// The envelope curve of converted zones: the format's curved ramp with the
// smallest offset, nearest to a decay that is straight in decibels.
constexpr int8_t kEnvelopeCurve = 100;

// A layered template's velocity response: a layer table whose velocity
// ranges meet without overlapping (one voice a note), each layer's gain a
// straight line. `ranges` holds each layer's highest velocity.
struct VelocityLayers {
  int count = 1;
  int8_t table[14] = {};
  int highest[4] = {127, 127, 127, 127};
  double worstDb = 0;  // against (v / 127)^2 over velocities 16..127
  double worstExcessDb = 0;  // beyond the least error whole gains allow there
};
// The table of `count` layers (1..4) nearest to the SoundFont's default
// velocity response, amplitude (v / 127)^2, as the format's integer
// interpolation computes it: the worst error beyond what whole gains allow
// is the least.
VelocityLayers FitVelocityLayers(int count);
// A layer table under which two zones sound at once on every note with
// the same gain: layers 1 (the louder zone) and 3 (the other) silent up to
// `highest[0]`, then two straight lines; layers 0 and 2 hold zones but
// never sound (the voices stop at the first layer without zones, so they
// must have them). `worstDb` is layer 1's error against (v / 127)^2 over
// velocities 16..127, `otherWorstDb` layer 3's.
struct LayersAtOnce {
  int8_t table[14] = {};
  int highest[2] = {0, 0};
  double worstDb = 0, otherWorstDb = 0;
};
LayersAtOnce FitLayersAtOnce();
// The gain the format gives velocity v through layer table `t`, layer
// `layer` (-1: no voice), as the digital device computes it.
int32_t LayerTableGain(const int8_t* t, int layer, int v);

struct BaseTemplate {
  int16_t code = 0;
  std::string name;
  int16_t fixedKey = 0;
  uint16_t exclusiveGroup = 0;
  std::vector<BaseSample> samples;
  std::vector<BaseZone> zones;  // by layer, each layer sorted by highest key
  bool layered = false;
  int8_t layerTable[14] = {};
  // The program's effect preset ("DebutParamFx" ... "DebutFinParamFx"
  // keyword text), stored as its 'FXpr' resource; none when empty.
  std::string effectPreset;
  // The 'Vibr' and 'Trem' words (delay in 10 ms, rise, rate: half the
  // triangle's period in 5 ms steps, depth); none when the depth is 0.
  int16_t vibrato[4] = {}, tremolo[4] = {};
};

struct BaseKit {
  int16_t kit = 0;
  std::string name;
};

struct SoundBaseContent {
  std::string version = "1.0.0";
  std::vector<BaseTemplate> templates;
  std::vector<BaseKit> kits;
  // Sample data beyond this many bytes in one resource file goes to the
  // sample data files (a resource file addresses its data with 24 bits).
  size_t maxResourceData = 14u << 20;
};

struct BaseFileBytes {
  std::string name;
  std::string bytes;
};

// FluidSynth-compatible reading of the attenuation generator scales it by
// this factor; the builder bakes the same level into the samples.
constexpr double kSf2AttenuationFactor = 0.4;

// Templates for every melodic preset of banks 0..99 (code p × 100 + the
// bank's digits swapped) and every drum key of banks 128 kits 0..102
// (20000 + kit × 125 + key), their zones chosen for velocity 100.
SoundBaseContent ContentFromSoundFont(const SoundFont& font, std::string& log);
// The fixed panning preset position (-100..100) that gives a drum key of
// SoundFont pan `pan` (-500..500) on a centred channel the left/right
// balance a SoundFont player gives it.
int PresetStereoForPan(int32_t pan);
// A tiny deterministic base: a looped waveform for every program, noise and
// clicks for the keys 27 to 87 of kit 0 (with the metronome's 33 and 34).
SoundBaseContent SyntheticContent();

// The files of the base folder, or false with a message.
bool WriteSoundBase(const SoundBaseContent& content, std::vector<BaseFileBytes>& files, std::string& error);

// Envelope rates of a zone from the lengths of the format's ramps in
// seconds, for 5 ms steps.
int16_t AttackRateFor(double seconds);
int16_t DecayRateFor(double seconds);  // 0 (hold) for no decay
int16_t ReleaseRateFor(double seconds);
// The length of the format's curved ramp from full level to silence that
// passes `db` below full level (0 < db <= 60) when a SoundFont envelope,
// straight in decibels at 96 dB a `seconds`, does.
double CurvedFallSeconds(double seconds, double db);
// The length of the curved attack that reaches half level when the
// SoundFont's straight attack of `seconds` does.
double CurvedRiseSeconds(double seconds);
// The level (0..1) of the curved fall of length 1 at time `t` (0..1).
double CurvedFallLevel(double t);
// The 16.16 rate code (0xF0000000 + Hz above 61439 Hz) of a rate in Hz.
uint32_t RateCodeForHz(double hz);
