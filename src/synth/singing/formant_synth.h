// The singing voice's formant synthesizer: a cascade-parallel design with a
// glottal source (one glottis or a choir of up to 19 drifting sources),
// aspiration and frication noise, six cascade and six parallel resonators,
// driven by a frame the caller renews for every block of 44 samples.
//
// There is one current state; the sung-line renderer keeps a copy per line
// and copies it in whole around each line's blocks. The dB table, the
// glottal table and the noise seed are shared by every line. Main thread
// only (one line is rendered at a time); nothing is locked.
#pragma once
#include <cstdint>

struct FormantResonator {
  float A, B, C;
  float Y1, Y2;  // the last two outputs
  uint16_t Active;
};

struct FormantSynthState {
  float MasterGain;     // the voice's amplification x 0.85
  int32_t SampleRate;   // 44100
  int32_t BlockLength;  // 44; only the low 16 bits count
  int32_t PeriodPosition;
  int32_t PeriodFraction;      // 16.16 accumulator advancing the position
  int32_t PeriodFractionStep;  // added to the accumulator per sample
  int32_t Period;              // samples; 0 = none, at most 4410
  int32_t NoiseModulationPoint;
  float MinusPiOverRate;
  float TwoPiOverRate;
  float VoicingGain, ParallelVoicingGain, AspirationGain, FricationGain;
  float CurrentGain;
  float StartGain;
  float LastParallelSource;
  float ClippingPercent;
  float OpenRatioPercent;
  FormantResonator ParallelResonators[6];  // F1p .. F6p
  FormantResonator CascadeResonators[6];   // F1c .. F6c
  float LastGlottalValue;
  int16_t ChoirCount;  // 1 .. 19 (0 before the first setup)
  int16_t ChoirSpread;
  float ChoirPhase[20];  // periods, 0 .. 1
  float ChoirDrift[20];  // phase change per sample
  // Kept by the sung-note frame steps (sung_note_frames.h).
  uint32_t FrameCounter;
  float ModulationDepth;
  uint32_t FramesSincePitchChange;
  float LastPitch;
};

// The caller's frame; i32 unless said. Frequencies and bandwidths in Hz,
// amplitudes in dB.
struct FormantFrame {
  int32_t F0;  // 1/100 Hz; below 1 = no voicing
  int32_t AV;  // cascade voicing
  int32_t F1, B1, F2, B2, F3, B3, F4, B4, F5, B5, F6, B6;
  int32_t AH;  // aspiration
  int32_t SourceSetting;  // carried for the frame's builder; the synthesizer does not read it
  int32_t AF;  // frication
  int32_t A1, B1p, A2, B2p, A3, B3p, A4, B4p, A5, B5p, A6, B6p;
  int32_t AVS;  // parallel voicing
  float ModulationDepth;  // amplitude flutter, read by the frame steps
  float EndGain;          // dB at the end of the block
  float StartGain;        // dB at the start of the block
  // Written by the frame steps (sung_note_frames.h).
  float Volume;                    // percent
  int16_t SingingFormantStrength;  // percent
};

constexpr int32_t kMaxGlottalPeriod = 4410;
constexpr int32_t kMaxChoirVoices = 19;

FormantSynthState& CurrentFormantSynth();
// The seed of the noise and of the choir setup (1 at program start).
uint32_t& FormantSynthSeed();

void InitFormantSynth(int32_t choirCount, int32_t choirSpread);
void SetChoirVoices(int32_t count);
// Renders BlockLength samples; overwrite 0 adds to what the buffer holds.
void RenderFormantBlock(const FormantFrame* frame, int16_t* samples, int32_t overwrite);
void EndFormantSynth();

void ResetPitchPeriod(const FormantFrame* frame);
void BuildGlottalTable();
void SetResonator(float frequency, float bandwidth, FormantResonator* resonator);
void SetParallelResonator(float frequency, float bandwidth, FormantResonator* resonator, float gain);

// The shared tables, for the frame steps and the tests.
// The gain of a dB value (the entry at tenths of a dB); 0 outside the table.
float DecibelGain(float decibels);
const float* GlottalFlowTable();
extern const float ChoirDivisorTable[20];
