// Multiband equalizer: a cascade of fixed peaking sections an octave apart
// from 32 Hz. Each section is designed once for a 30 dB boost and the
// matching cut; a band's gain only picks boost or cut and how much of the
// section's output is blended with its input (24 dB blends all of it).
// The top band that fits below half the rate is a high shelf on its cut side.
//
// Designed on the main thread when a channel set opens; applied on the render
// thread in place, allocating nothing.
#pragma once
#include <cstdint>

constexpr int32_t kEqualizerBandCount = 11;
constexpr float kEqualizerGainLimit = 99.99f;  // the decibel table's range

struct EqualizerBand {
  float BoostB0, BoostB1, BoostB2, BoostA2;  // boost a1 equals b1
  float CutB0, CutB1, CutB2, CutA1, CutA2;   // CutA1 non-zero only on the shelf
  float Gain;                                // dB
  float Slope;                               // dB per tick while ramping
  uint32_t Type;                             // 0 none, 1 boost, 2 cut
  float Wet;
  float S1[4];  // the section's states times Wet (the blend folded in)
  float S2[4];
  // The last chunk's section (blend folded in) and the gain it was made for;
  // 0 when the band passed or was designed since.
  float SectionGain;
  float Section[5];
};

// Designs the bands for a rate; answers how many were built (0 below 64 Hz).
int32_t InitEqualizerBands(EqualizerBand* bands, int32_t rateHz);
void ComputeEqualizerBand(EqualizerBand* band, int32_t rateHz, bool peak, double frequency, double q,
                          double designGainDb);
void InitDecibelTable();
// 10^(dB / 20), dB clamped to the table's range (hundredths truncated).
float DecibelFactor(float dB);
// Runs `bandCount` bands over `frames` frames; source and destination may
// be the same buffer. Strides are samples per frame. Gains are clamped.
void ApplyEqualizer(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
                    int32_t frames, int32_t channels, EqualizerBand* bands, int32_t bandCount, float outputGainDb);

// One channel of a set that the equalizer runs together: its buffer of
// 4-channel frames (worked in place), bands and output gain.
struct EqualizerChannel {
  int32_t* buffer;
  EqualizerBand* bands;
  int32_t bandCount;
  float outputGainDb;
  uint8_t* rearSilent = nullptr;  // when given, set to whether the rear pair came out silent
  uint8_t knownPairs = 0;         // the buffer's pairs as PackPairSamples makes them (0: scanned here)
};
// As ApplyEqualizer on each channel's buffer in place, the channels' sample
// columns side by side. A pair of columns (front, rear) silent in its samples
// and states stays silent without running; one whose two columns are equal in
// both runs once.
void ApplyEqualizerChannels(const EqualizerChannel* channels, int32_t count, int32_t frames);

// One channel's equalizer for a chunk: its active bands' sections (the blend
// folded in, in band order), which bands they are, and the output factor.
// Planning designs the changed sections and rescales the states of a changed
// blend, so a chunk plans a channel once, before its samples run.
struct EqualizerPlan {
  int32_t active;
  int32_t used[kEqualizerBandCount];
  float k[kEqualizerBandCount][5];
  float gain;
};
void PlanEqualizer(EqualizerBand* bands, int32_t bandCount, float outputGainDb, int32_t frames, EqualizerPlan* plan);
// ApplyEqualizerChannels with each channel's plan already made.
void ApplyPlannedEqualizerChannels(const EqualizerChannel* channels, const EqualizerPlan* plans, int32_t count,
                                   int32_t frames);

// Sample columns that an insert holds in its scratch (rows of kColumnLanes
// values, see effect_columns.h), each lane through its channel's planned
// equalizer as ApplyEqualizerChannels runs a column: Begin takes the lanes'
// sections and states; Run takes a block of rows (floats in, samples out in
// the floats' room); End puts the states back, into the lane's column and,
// when `copy`, into the next column too.
struct EqualizerLane {
  EqualizerBand* bands;
  const EqualizerPlan* plan;
  int32_t state;
  bool copy;
};
typedef float EqualizerVector __attribute__((vector_size(32)));
struct EqualizerLanes {
  EqualizerVector n0[kEqualizerBandCount], n1[kEqualizerBandCount], n2[kEqualizerBandCount],
      a1[kEqualizerBandCount], a2[kEqualizerBandCount], u1[kEqualizerBandCount], u2[kEqualizerBandCount];
  double gain[8];
  int32_t sections;
  bool unitGain;
};
void BeginEqualizerLanes(EqualizerLanes& g, const EqualizerLane* lanes, int32_t count);
void RunEqualizerLanes(EqualizerLanes& g, float* scratch, int32_t n);
void EndEqualizerLanes(const EqualizerLanes& g, const EqualizerLane* lanes, int32_t count);
