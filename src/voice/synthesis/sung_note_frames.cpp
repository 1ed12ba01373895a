#include "voice/synthesis/sung_note_frames.h"

#include <algorithm>
#include <cmath>

#include "score/objects/control_curves.h"
#include "synth/render/output_config.h"
#include "synth/tracks/track_playback.h"
#include "voice/presets/voice_parameters.h"

namespace {

constexpr double kTwoPi = 2.0 * 3.14159265358979323846;

uint32_t gSungFrameSeed = 1;
uint32_t gModulationCycleStart = 0;
float CentsRatioTable[800];
float PercentDecibelTable[201];
bool gSungTablesBuilt = false;

void BuildSungFrameTables() {
  if (gSungTablesBuilt) return;
  for (int32_t c = -400; c < 400; ++c)
    CentsRatioTable[c + 400] = static_cast<float>(std::pow(1.0594630943592953, c / 100.0));
  PercentDecibelTable[0] = -42.0f;
  for (int32_t i = 1; i <= 200; ++i)
    PercentDecibelTable[i] = static_cast<float>(std::log(i / 100.0) / 0.1155245304107666);
  gSungTablesBuilt = true;
}

// The voice's jitter settings hold each block as three consecutive fields
// (depth, speed, state); the block is stepped and its state written back.
float StepSettingsJitter(float max, float speed, float* state) {
  JitterBlock block{max, speed, *state};
  const float offset = StepJitter(&block);
  *state = block.State;
  return offset;
}

inline bool IsVowelKind(int32_t kind) { return kind != 1 && kind != 2 && kind != 3; }

// The envelope's speed settings 5 .. 70 (attack) or 5 .. 120 (decay) as steps
// of 5.0 down to 0.1 level units a frame.
inline float EnvelopeStep(float setting, float divisor) { return ((setting - 5.0f) / divisor + 1.0f) * 4.9f + 0.1f; }

// The deviation in cents of one curve at a tick, when it is present, enabled
// and gives a value.
bool CurveCents(StaffHandle staff, int32_t curve, uint32_t tick, int16_t* cents) {
  if (!staff || curve < 0) return false;
  const ControlCurve* c = GetStaffCurve(staff, curve);
  if (!c || c->disabled) return false;
  return GetCurveValueAtTime(staff, curve, tick, cents);
}

}  // namespace

uint32_t& SungFrameSeed() { return gSungFrameSeed; }
uint32_t& ModulationCycleStart() { return gModulationCycleStart; }

float CentsRatio(int32_t cents) {
  BuildSungFrameTables();
  return CentsRatioTable[std::clamp(cents, -400, 399) + 400];
}

float PercentDecibel(int32_t percent) {
  BuildSungFrameTables();
  return PercentDecibelTable[std::clamp(percent, 0, 200)];
}

void StartSungNote(SungLineRecord* line, uint32_t noteFrames) {
  SungNoteEnvelope& e = line->Envelope;
  e.Phase = 65535;
  e.Advance = 1;
  e.FrameCount = 0;
  e.NoteFrames = noteFrames;
}

float StepJitter(JitterBlock* block) {
  if (block->Max == 0.0f) return 0.0f;
  const float a = block->Speed * block->Max / 100.0f;
  float r = -a;
  if (a > 0.0f) {
    gSungFrameSeed = gSungFrameSeed * 1103515245u + 12345u;
    r = static_cast<float>(gSungFrameSeed >> 17) * 2.0f * a / 32767.0f - a;
  }
  const float limit = std::fabs(block->Max);
  block->State = std::clamp(block->State + r, -limit, limit);
  return block->State;
}

void SetDriftCoefficients(VoiceParameters* p, int32_t d, int16_t fixed) {
  float* cache = p->driftState;  // up coefficient, down coefficient, smoothed F0
  if (cache[2] == 0.0f) cache[2] = -1.0f;
  if (static_cast<float>(d) == p->lastNoteLength) return;
  p->lastNoteLength = static_cast<float>(d);
  const float percentages[2] = {p->F0_Drift_pourcentNoteStableMontee, p->F0_Drift_pourcentNoteStableDescente};
  for (int32_t i = 0; i < 2; ++i) {
    const double t = fixed < 0
                         ? std::min<double>(p->F0_Drift_maxDuree,
                                            std::max<double>(p->F0_Drift_minDuree, percentages[i] * d / 100.0))
                         : fixed * static_cast<double>(d) / 100.0;
    const double x = fixed < 0 ? 0.005 : 0.2;
    cache[i] = t > 0.0 ? static_cast<float>(1.0 - std::exp(std::log(x) / t)) : 1.0f;
  }
}

void StepSungEnvelope(SungLineRecord* line, int32_t kind, uint8_t noAttackPitch, float* amplitude,
                      float* pitchFactor, float volume) {
  SungNoteEnvelope& e = line->Envelope;
  const VoiceParameters& p = *line->Voice;
  const int32_t release =
      std::max(10, static_cast<int32_t>(e.NoteFrames * (p.enveloppe_relache - 5.0f) / 195.0f));

  // A vowel after a consonant restarts the attack.
  if (e.Phase == 0 && e.VowelAttack == 0 && IsVowelKind(kind)) {
    e.Advance = 1;
    e.Phase = 65535;
  }
  if (e.Advance) {
    e.Advance = 0;
    e.Phase = static_cast<uint16_t>(e.Phase + 1);
    auto signedStep = [&](float magnitude) { return e.Target < e.Level ? -magnitude : magnitude; };
    if (e.Phase == 0 && IsVowelKind(kind)) {
      e.Target = 2.0f * p.enveloppe_coeff_max;
      e.Step = signedStep(EnvelopeStep(p.enveloppe_attaque_voyelle, -65.0f));
      e.VowelAttack = 1;
    } else if (e.Phase == 0) {
      e.Target = 2.0f * p.enveloppe_coeff_consonne;
      e.Step = signedStep(EnvelopeStep(p.enveloppe_attaque_consonne, -65.0f));
      e.VowelAttack = 0;
    } else if (e.Phase == 1) {
      e.Target = 2.0f * p.enveloppe_coeff_sustain;
      e.Step = signedStep(EnvelopeStep(p.enveloppe_chute, -115.0f));
      e.VowelAttack = 0;
    } else if (e.Phase == 2) {
      e.Target = 2.0f * p.enveloppe_coeff_weak;
      e.Step = (e.Target - e.Level) / release;
      e.VowelAttack = 0;
    }
  }

  e.Level += e.Step;
  if ((e.Step > 0.0f && e.Level >= e.Target) || (e.Step <= 0.0f && e.Level <= e.Target)) {
    e.Level = e.Target;
    if (e.Phase == 1 && static_cast<int64_t>(e.FrameCount) > static_cast<int64_t>(e.NoteFrames) - release)
      e.Advance = 1;  // the release begins
    else if (e.Phase == 0 && e.VowelAttack)
      e.Advance = 1;  // the decay begins
  }
  ++e.FrameCount;

  *amplitude =
      volume > 0.0f ? std::max(0.0f, e.Level * (100.0f - p.RangeVelociteNotes * (100.0f - volume) / 100.0f) / 100.0f)
                    : 0.0f;
  *pitchFactor = noAttackPitch ? 1.0f : static_cast<float>(std::pow(2.0, p.PitchAttaque / 12.0));
}

void ComputeVoiceModulation(SungLineRecord* line, VoiceParameters* p, FormantFrame* frame, int32_t position,
                            const SungModulationItem* vibrato, const SungModulationItem* tremolo, float pitch,
                            float volume) {
  BuildSungFrameTables();
  FormantSynthState& s = CurrentFormantSynth();

  if (pitch >= 0.0f) {
    frame->F0 = static_cast<int32_t>(GetDigitalOutputConfig().Tuning * static_cast<double>(pitch) * 100.0 / 4400.0);
    const float strength = frame->SingingFormantStrength / 100.0f;
    if (frame->SingingFormantStrength > 0 && frame->AV >= 11) {
      const int32_t f = frame->F0 / 100;
      if (f > frame->F1) {
        frame->AV = std::max(1, static_cast<int32_t>(frame->AV - 0.03f * strength * (f - frame->F1)));
        const int32_t raised = static_cast<int32_t>(frame->F1 + strength * (f - frame->F1));
        // A frame without a first formant has no bandwidth ratio to keep.
        if (frame->F1 > 0 && raised > 0)
          frame->B1p = static_cast<int32_t>(frame->B1p / std::sqrt(static_cast<double>(frame->F1) / raised));
        frame->F1 = raised;
      }
      if (f > frame->F2)
        frame->F2 = static_cast<int32_t>(frame->F2 + ((1.0f - strength) * 0.5f + strength) * (f - frame->F2));
      if (f > frame->F3)
        frame->F3 = static_cast<int32_t>(frame->F3 + ((1.0f - strength) * 0.75f + strength) * (f - frame->F3));
      frame->F4 = std::max(frame->F4, f);
      frame->F5 = std::max(frame->F5, f);
      frame->F6 = std::max(frame->F6, f);
    }
  }

  if (pitch != s.LastPitch)
    s.FramesSincePitchChange = 1;
  else
    ++s.FramesSincePitchChange;
  s.LastPitch = pitch;

  {
    float* cache = p->driftState;
    const float stored = cache[2];
    const float from = stored < 0.0f ? static_cast<float>(frame->F0) : stored;
    const float v = from + (frame->F0 - from) * (from > frame->F0 ? cache[1] : cache[0]);
    cache[2] = std::fabs(v - stored) >= 0.01f ? v : static_cast<float>(frame->F0);
    frame->F0 = static_cast<int32_t>(v);
  }

  // The F1_Jitter block moves the second formant and the F2_Jitter block
  // the third; the first formant has none.
  const float F0_Jitter = StepSettingsJitter(p->F0_Jitter_max, p->F0_Jitter_vitesse, &p->pitchJitter);
  const float F1_Jitter = StepSettingsJitter(p->F1_Jitter_max, p->F1_Jitter_vitesse, &p->firstFormantJitter);
  const float F2_Jitter = StepSettingsJitter(p->F2_Jitter_max, p->F2_Jitter_vitesse, &p->secondFormantJitter);
  frame->F0 = static_cast<int32_t>(frame->F0 * CentsRatio(static_cast<int32_t>(F0_Jitter)));
  frame->F2 = static_cast<int32_t>(frame->F2 * CentsRatio(static_cast<int32_t>(F1_Jitter)));
  frame->F3 = static_cast<int32_t>(frame->F3 * CentsRatio(static_cast<int32_t>(F2_Jitter)));

  const double c = s.FramesSincePitchChange;
  auto itemWeight = [c](const SungModulationItem& item) {
    return item.Ramp == 0 ? c - 10.0 * item.Start : (c - 10.0 * item.Start) / (10.0 * item.Ramp);
  };
  if (vibrato && vibrato->Period != 0) {
    const double w = itemWeight(*vibrato);
    if (w > 0.0)
      frame->F0 = static_cast<int32_t>(
          frame->F0 * (1.0 + std::sin(kTwoPi * c * (100.0 / vibrato->Period) / 1000.0) * std::min(1.0, w) *
                                 (std::pow(2.0, vibrato->Depth / 1200.0) - 1.0) * 0.5));
  } else if (c > p->F0_Vibrato_delaiAvantVibrato && frame->F0 != 0) {
    const double w = p->F0_Vibrato_dureeMonteeVibrato > 0.0f
                         ? (c - p->F0_Vibrato_delaiAvantVibrato) / p->F0_Vibrato_dureeMonteeVibrato
                         : 1.0;
    const double semitones = std::log(frame->F0 / 44000.0) / 0.05776226504666215;
    double frequency = p->F0_Vibrato_freqMinVibrato;
    if (p->F0_Vibrato_ratioVibratoFrequence != 0.0f) frequency += semitones / p->F0_Vibrato_ratioVibratoFrequence;
    double depth = p->F0_Vibrato_puissanceVibrato;
    if (p->F0_Vibrato_ratioPuissanceFrequenceVibrato != 0.0f)
      depth += semitones * 50.0 / p->F0_Vibrato_ratioPuissanceFrequenceVibrato;
    depth = std::max(0.0, depth);
    frame->F0 = static_cast<int32_t>(frame->F0 * (1.0 + std::min(1.0, w) * (std::pow(2.0, 2.0 * depth / 1200.0) - 1.0) *
                                                           std::sin(kTwoPi * frequency * c / 1000.0)));
  }

  double v = 0.0;
  if (volume != 0.0f) {
    StepSettingsJitter(p->volume_Jitter_max, p->volume_Jitter_vitesse, &p->loudnessJitter);
    v = volume * (1.0 + p->loudnessJitter / 100.0);
    if (tremolo && tremolo->Period != 0) {
      const double w = itemWeight(*tremolo);
      if (w > 0.0)
        v *= 1.0 - (std::sin(kTwoPi * c * (100.0 / tremolo->Period) / 1000.0) + 1.0) * 0.5 * std::min(1.0, w) *
                       tremolo->Depth / 100.0;
    }
  }
  frame->Volume = static_cast<float>(v);
  frame->SingingFormantStrength = p->keptSetting;

  auto decibels = [](double percent) {
    return PercentDecibel(static_cast<int32_t>(std::clamp(percent, 0.0, 200.0)));
  };
  frame->AV = static_cast<int32_t>(std::max(0.0f, frame->AV + decibels(v)));
  frame->AVS = static_cast<int32_t>(std::max(0.0f, frame->AVS + decibels(v)));
  const double noiseIndex = std::pow(std::max(0.0, v) / 128.0, 0.4) * 110.0;
  frame->AH = static_cast<int32_t>(std::max(0.0f, frame->AH + decibels(noiseIndex)));
  frame->AF = static_cast<int32_t>(std::max(0.0f, frame->AF + decibels(noiseIndex)));
  frame->EndGain = std::max(0.0f, frame->EndGain + decibels(v * 0.2 + 80.0));

  if (s.ModulationDepth > 1.0f) {
    int64_t k = static_cast<int64_t>(s.FrameCounter) - gModulationCycleStart;
    // Another line started the shared cycle later: this line's cycle restarts.
    if (k < 0) {
      gModulationCycleStart = s.FrameCounter;
      k = 0;
    }
    if ((k / 20) % 2 == 0) {
      const double t = 1.0 - std::fabs(static_cast<double>(k % 20) - 10.0) / 10.0;
      frame->EndGain =
          std::max(0.0f, frame->EndGain + decibels(100.0 - s.ModulationDepth * std::min(1.0, 2.0 * t)));
    }
  } else {
    gModulationCycleStart = s.FrameCounter;
  }
  ++s.FrameCounter;

  if (line && line->CurveFlag) {
    const uint32_t tick = static_cast<uint32_t>(
        std::max(0, SamplesToScoreTicks(line->Score, 44100, position + line->StartOffset)));
    int16_t cents = 0;
    if (CurveCents(line->LineCurveStaff, line->LineCurve, tick, &cents) ||
        CurveCents(line->StaffCurveStaff, line->StaffCurve, tick, &cents))
      frame->F0 = static_cast<int32_t>(frame->F0 * std::pow(2.0, cents / 1200.0));
  }
}
