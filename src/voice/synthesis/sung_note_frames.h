// The sung-note frame steps: for every 44-sample block of a sung line, after
// the phoneme's formants are in the frame, the note's drift coefficients,
// its amplitude envelope and the per-frame modulation (tuning, the pull of
// the formants toward a high pitch, drift, jitter, vibrato, tremolo,
// loudness, amplitude flutter, the pitch curve) finish the frame for the
// formant synthesizer (synth/singing/formant_synth.h). Constants count in
// frames of 44 samples (about a millisecond). Main thread only.
//
// They live above the synthesizer because they read the voice's settings.
#pragma once
#include <cstdint>

#include "synth/singing/formant_synth.h"

struct VoiceParameters;
struct ScoreRecord;
struct StaffRecord;
using ScoreHandle = ScoreRecord**;
using StaffHandle = StaffRecord**;

// Max, Speed (percent of Max per frame), State (the current offset): three
// consecutive floats of the voice's settings.
struct JitterBlock {
  float Max;
  float Speed;
  float State;
};

struct SungNoteEnvelope {
  float Level;
  uint16_t Phase;  // 0 attack, 1 decay to sustain, 2 release; 65535 before the first attack
  uint8_t Advance;
  uint8_t VowelAttack;
  float Step;
  float Target;
  uint32_t FrameCount;
  uint32_t NoteFrames;  // the note's length, tied continuations included
};

// A note's vibrato or tremolo.
struct SungModulationItem {
  int16_t Start;   // units of 10 frames
  int16_t Ramp;    // units of 10 frames
  int16_t Period;  // hundredths of a second; 0 = none
  int16_t Depth;   // cents (vibrato) or percent (tremolo)
};

// What the frame steps use of a sung line's synthesis record.
struct SungLineRecord {
  SungNoteEnvelope Envelope;
  const VoiceParameters* Voice;  // the line's settings, read by the envelope
  // The pitch curve: sample positions (44100 Hz) plus StartOffset are score
  // ticks through Score's time map; the line's curve is asked before the
  // staff's. A curve index below 0 is none.
  uint8_t CurveFlag;
  int32_t StartOffset;
  ScoreHandle Score;
  StaffHandle LineCurveStaff;
  int32_t LineCurve;
  StaffHandle StaffCurveStaff;
  int32_t StaffCurve;
};

// A new note: the envelope restarts, its level carries over.
void StartSungNote(SungLineRecord* line, uint32_t noteFrames);

float StepJitter(JitterBlock* block);
void SetDriftCoefficients(VoiceParameters* p, int32_t noteFrames, int16_t fixedPercent);
void StepSungEnvelope(SungLineRecord* line, int32_t kind, uint8_t noAttackPitch, float* amplitude,
                      float* pitchFactor, float volume);
// pitch in Hz at A = 440 (below 0 keeps the frame's F0); volume in percent.
void ComputeVoiceModulation(SungLineRecord* line, VoiceParameters* p, FormantFrame* frame, int32_t position,
                            const SungModulationItem* vibrato, const SungModulationItem* tremolo, float pitch,
                            float volume);

// The seed of the jitter (1 at program start), separate from the synthesizer's.
uint32_t& SungFrameSeed();
// Shared by every line: the frame at which the flutter cycle started.
uint32_t& ModulationCycleStart();
// 2^(c / 1200) for c = -400 .. 399 (limited to that range).
float CentsRatio(int32_t cents);
// ln(i / 100) as dB at 6 dB a doubling, i = 0 .. 200 (limited); entry 0 is -42.
float PercentDecibel(int32_t percent);
