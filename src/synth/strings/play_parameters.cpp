// Sections: the play mode; the added settings.
#include "synth/strings/play_parameters.h"

#include <cstddef>
#include <cstring>

#include "synth/strings/tagged_chunks.h"

namespace {

constexpr int32_t kStrikeValueCount = 10;
constexpr const char* kStrikeValueNames[kStrikeValueCount] = {
    "prelength",  "preimpulseratio", "prevolume", "bodyharmotilt", "harmopower",
    "harmolen",   "harmosustainratio", "randompower", "randomlen",   "randomsustainratio"};

float* StrikeValues(StrikeLevel* level) { return &level->prelength; }

void ReadPlayFloat(Handle file, int32_t body, const char* name, float* to) {
  ReadChunkField(file, body, name, kChunkFloat, 1, to, sizeof *to);
}
void ReadPlayByte(Handle file, int32_t body, const char* name, uint8_t* to) {
  ReadChunkField(file, body, name, kChunkByte, 1, to, sizeof *to);
}

// Between two ends (a present level, or 0 and 127 always) every level
// without its mark takes the straight line between them.
void InterpolateStrikeLevels(StrikeLevel* levels) {
  int32_t from = 0;
  for (int32_t i = 1; i < kStrikeLevelCount; ++i) {
    if (!levels[i].present && i != kStrikeLevelCount - 1) continue;
    const float* a = StrikeValues(&levels[from]);
    const float* b = StrikeValues(&levels[i]);
    for (int32_t k = from + 1; k < i; ++k) {
      const float t = static_cast<float>(k - from) / static_cast<float>(i - from);
      float* v = StrikeValues(&levels[k]);
      for (int32_t f = 0; f < kStrikeValueCount; ++f) v[f] = a[f] + (b[f] - a[f]) * t;
    }
    from = i;
  }
}

struct AddedField {
  const char* name;
  size_t offset;
  bool flag;  // stored as 0 or 1
};

#define ADDED(name, field) {name, offsetof(InstrumentAddedSettings, field), false}
#define ADDED_FLAG(name, field) {name, offsetof(InstrumentAddedSettings, field), true}
constexpr AddedField kEffectFields[] = {
    ADDED_FLAG("resonateur.activite", resonatorOn),
    ADDED("resonateurFixe.frequence", fixedFrequency),
    ADDED("resonateurFixe.resonance", fixedResonance),
    ADDED("resonateurFixe.gain", fixedGain),
    ADDED("resonateurLfo.frequenceDepart", lfoStartFrequency),
    ADDED("resonateurLfo.frequenceMin", lfoFrequencyMin),
    ADDED("resonateurLfo.frequenceMax", lfoFrequencyMax),
    ADDED("resonateurLfo.resonance", lfoResonance),
    ADDED("resonateurLfo.gain", lfoGain),
    ADDED("resonateurLfo.periode", lfoPeriod),
    ADDED_FLAG("resonateurLfo.sens", lfoDirection),
    ADDED("resonateurWah.frequenceMin", wahFrequencyMin),
    ADDED("resonateurWah.frequenceMax", wahFrequencyMax),
    ADDED("resonateurWah.volumeMin", wahVolumeMin),
    ADDED("resonateurWah.volumeMax", wahVolumeMax),
    ADDED("resonateurWah.resonance", wahResonance),
    ADDED("resonateurWah.gain", wahGain),
    ADDED_FLAG("distorsion.activite", distortionOn),
    ADDED("distorsion.puissance", distortionPower),
    ADDED("distorsion.gain", distortionGain),
    ADDED("distorsion.tone", distortionTone),
    ADDED("overdrive.puissance", overdrivePower),
    ADDED("overdrive.gain", overdriveGain),
    ADDED("overdrive.tone", overdriveTone),
    ADDED_FLAG("flanger.activite", flangerOn),
    ADDED("flanger.delaiMin", flangerDelayMin),
    ADDED("flanger.delaiMax", flangerDelayMax),
    ADDED("flanger.periode", flangerPeriod),
    ADDED("flanger.puissance", flangerPower),
    ADDED_FLAG("panning.activite", panningOn),
    ADDED("panningFixe.positionStereo", fixedStereo),
    ADDED("panningFixe.positionFading", fixedFading),
    ADDED("panningLfo.positionStereoDepart", lfoStereoStart),
    ADDED("panningLfo.positionStereoMin", lfoStereoMin),
    ADDED("panningLfo.positionStereoMax", lfoStereoMax),
    ADDED("panningLfo.positionFaderMin", lfoFaderMin),
    ADDED("panningLfo.positionFaderMax", lfoFaderMax),
    ADDED("panningLfo.periode", lfoPanningPeriod),
    ADDED_FLAG("panningLfo.sens", lfoPanningDirection),
    ADDED_FLAG("reverb.activite", reverbOn),
    ADDED("reverb.delai.temps", delayTime),
    ADDED("reverb.delai.puissance", delayPower),
    ADDED_FLAG("reverb.delai.pingPong", delayPingPong),
    ADDED("reverb.delaiMultiple.temps", multiDelayTime),
    ADDED("reverb.delaiMultiple.puissance", multiDelayPower),
    ADDED_FLAG("reverb.delaiMultiple.pingPong", multiDelayPingPong),
    ADDED("reverb.reverb.temps", reverbTime),
    ADDED("reverb.reverb.puissance", reverbPower),
    ADDED_FLAG("reverb.reverb.pingPong", reverbPingPong),
    ADDED_FLAG("equalizer.activite", equalizerOn),
    ADDED("equalizer.grave", equalizerBass),
    ADDED("equalizer.aigu", equalizerTreble),
    ADDED("equalizer.gain", equalizerGain),
    ADDED("equalizer.limiter", equalizerLimiter),
};
#undef ADDED
#undef ADDED_FLAG

int16_t ReadAddedShort(Handle file, int32_t body, const char* name) {
  int16_t v = 0;
  ReadChunkField(file, body, name, kChunkShort, 1, &v, sizeof v);
  return v;
}

// A modulation sub-chunk: its flag, and the four settings only when it is set.
void ReadModulation(Handle file, int32_t adds, const char* tag, const char* const names[5], int16_t* fields) {
  const int32_t chunk = FindChunk(file, adds, tag, 0);
  if (chunk < 0) return;
  fields[0] = ReadAddedShort(file, chunk, names[0]);
  if (fields[0] == 0) return;
  for (int32_t i = 1; i < 5; ++i) fields[i] = ReadAddedShort(file, chunk, names[i]);
}

}  // namespace

// ---------------------------------------------------------------------------
// Play mode

int16_t ReadStrumParameters(Handle file, int32_t parentOffset, PhysicalInstrument* instrument) {
  if (!instrument) return 0;
  PluckPlayMode& m = instrument->playMode;
  m.plectrumHitVol = kDefaultPlectrumHitVolume;
  const int32_t play = FindChunk(file, parentOffset, "PLAY", 0);
  if (play < 0) return 0;
  ReadPlayByte(file, play, "isSimplifiedStrumming", &m.isSimplifiedStrumming);
  ReadPlayFloat(file, play, "material", &m.material);
  ReadPlayFloat(file, play, "thickness", &m.thickness);
  ReadPlayFloat(file, play, "gripheight", &m.gripheight);
  ReadPlayFloat(file, play, "power", &m.power);
  if (StrikeLevel* levels = m.strikeLevels) {
    for (uint32_t n = 0; n < kStrikeLevelCount; ++n) {
      const int32_t strm = FindChunk(file, play, "STRM", n);
      if (strm < 0) continue;
      StrikeLevel& level = levels[n];
      level.present = 1;
      float* values = StrikeValues(&level);
      for (int32_t f = 0; f < kStrikeValueCount; ++f) ReadPlayFloat(file, strm, kStrikeValueNames[f], &values[f]);
    }
    InterpolateStrikeLevels(levels);
  }
  ReadPlayFloat(file, play, "strumMinDistance", &m.strumMinDistance);
  ReadPlayFloat(file, play, "strumMaxDistance", &m.strumMaxDistance);
  ReadPlayFloat(file, play, "slappower", &m.slappower);
  ReadPlayFloat(file, play, "slapsharpness", &m.slapsharpness);
  ReadChunkField(file, play, "slapsize", kChunkLong, 1, &m.slapsize, sizeof m.slapsize);
  ReadPlayFloat(file, play, "slideFromCell", &m.slideFromCell);
  ReadPlayFloat(file, play, "slideVolume", &m.slideVolume);
  ReadPlayFloat(file, play, "slidePressure", &m.slidePressure);
  ReadPlayFloat(file, play, "slideCmPerSec", &m.slideCmPerSec);
  ReadPlayFloat(file, play, "slideMinDuration", &m.slideMinDuration);
  ReadPlayFloat(file, play, "slideMaxDuration", &m.slideMaxDuration);
  ReadPlayFloat(file, play, "slideNoteRatio", &m.slideNoteRatio);
  ReadPlayFloat(file, play, "startMute", &m.startMute);
  ReadPlayFloat(file, play, "stopMute", &m.stopMute);
  instrument->currentStartMute = m.startMute;
  instrument->currentStopMute = m.stopMute;
  ReadPlayFloat(file, play, "volMicRow1", &m.volMicRow1);
  ReadPlayFloat(file, play, "volMicRow2", &m.volMicRow2);
  ReadPlayFloat(file, play, "volMicRow3", &m.volMicRow3);
  ReadPlayByte(file, play, "revertMicRow1", &m.revertMicRow1);
  ReadPlayByte(file, play, "revertMicRow2", &m.revertMicRow2);
  ReadPlayByte(file, play, "revertMicRow3", &m.revertMicRow3);
  ReadPlayByte(file, play, "ambiantMic", &m.ambiantMic);
  ReadPlayFloat(file, play, "plectrumHitVol", &m.plectrumHitVol);
  ReadPlayFloat(file, play, "volumeGolpe", &m.volumeGolpe);
  ReadPlayFloat(file, play, "ratioDryGolpe", &m.ratioDryGolpe);
  ReadPlayFloat(file, play, "sympathyGolpe", &m.sympathyGolpe);
  ReadPlayByte(file, play, "humanModeArpeggio", &m.humanModeArpeggio);
  ReadPlayFloat(file, play, "humanArpeggioStrength", &m.humanArpeggioStrength);
  ReadPlayByte(file, play, "humanModeVelocity", &m.humanModeVelocity);
  ReadPlayFloat(file, play, "humanVelocityStrength", &m.humanVelocityStrength);
  ReadPlayByte(file, play, "humanModeAppui", &m.humanModeAppui);
  ReadPlayByte(file, play, "humanStopOnRest", &m.humanStopOnRest);
  return 1;
}

// ---------------------------------------------------------------------------
// Added settings

int16_t ReadAddsChunk(Handle file, InstrumentRecord* record) {
  if (!record) return 0;
  const int32_t adds = FindChunk(file, 0, "ADDS", 0);
  if (adds < 0) return 0;
  InstrumentAddedSettings& a = record->added;
  static constexpr const char* kVibrato[5] = {"IsVibrato", "delaiVibrato", "dureeVibrato", "vitesseVibrato",
                                              "amplitudeVibrato"};
  static constexpr const char* kTremolo[5] = {"IsTremolo", "delaiTremolo", "dureeTremolo", "vitesseTremolo",
                                              "amplitudeTremolo"};
  ReadModulation(file, adds, "VIBR", kVibrato, &a.vibratoFlag);
  ReadModulation(file, adds, "TREM", kTremolo, &a.tremoloFlag);
  const int32_t fx = FindChunk(file, adds, "DGFX", 0);
  if (fx < 0) return 1;
  a.effectsFlag = ReadAddedShort(file, fx, "IsFx");
  if (a.effectsFlag == 0) return 1;
  auto* base = reinterpret_cast<unsigned char*>(&a);
  for (const AddedField& f : kEffectFields) {
    const int16_t v = ReadAddedShort(file, fx, f.name);
    if (f.flag) {
      base[f.offset] = v != 0 ? 1 : 0;
    } else {
      std::memcpy(base + f.offset, &v, sizeof v);
    }
  }
  return 1;
}
