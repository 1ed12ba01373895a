// The singing voice's settings record, alone: what the fragment set reads of
// a voice (its formant factors, balance and own fragments) without the
// preset calls, which use the fragment set in turn.
#pragma once
#include <cstdint>

#include "foundation/types.h"

constexpr FourCharTag kVoiceParametersTag = MakeTag("vxpr");
constexpr int32_t kVoiceIconBytes = 3076;
constexpr int32_t kSilentPhonemeLength = 198;

struct VoiceParameters {
  float timeShiftMax;
  float PitchAttaque;
  float RangeVelociteNotes;
  float F0_Jitter_max, F0_Jitter_vitesse, pitchJitter;
  float F1_Jitter_max, F1_Jitter_vitesse, firstFormantJitter;
  float F2_Jitter_max, F2_Jitter_vitesse, secondFormantJitter;
  float volume_Jitter_max, volume_Jitter_vitesse, loudnessJitter;
  float lastNoteLength;
  float F0_Drift_pourcentNoteStableMontee, F0_Drift_pourcentNoteStableDescente;
  float F0_Drift_maxDuree, F0_Drift_minDuree;
  float driftState[3];
  float enveloppe_coeff_max, enveloppe_coeff_consonne, enveloppe_coeff_sustain, enveloppe_coeff_weak;
  float enveloppe_attaque_consonne, enveloppe_attaque_voyelle, enveloppe_chute, enveloppe_relache;
  float F0_Vibrato_freqMinVibrato, F0_Vibrato_ratioVibratoFrequence, F0_Vibrato_delaiAvantVibrato;
  float F0_Vibrato_dureeMonteeVibrato, F0_Vibrato_puissanceVibrato, F0_Vibrato_ratioPuissanceFrequenceVibrato;
  int16_t SingingFormantDureeMontee, SingingFormantSharpness, SingingFormantPower;
  float amplificationVoix;
  float coeffF[6];  // coeffF1 .. coeffF6
  float graveAigu;
  float open_ratio;
  float clipping;
  Handle fragments;  // the voice's own VoiceFragment records ('frag'), owned; null none
  int16_t DureeMinSilence;
  uint8_t TailleChoeur;
  uint8_t DephasageChoeur;
  uint8_t spare1[2];
  int16_t decalageOctave;
  int16_t decalageDemiTon;
  uint8_t Icone[kVoiceIconBytes];
  char PhonemeSansParole[kSilentPhonemeLength + 1];
  uint8_t spare2[9];
  int16_t keptSetting;  // 100; kept with the voice
  uint32_t keptValues[5];
};
