// The waveguide of one plucked string: a circular float buffer holding both
// travelling waves end to end (kind 1) or one (kind 0), with a one-pole
// lowpass and a gain in the loop, ramps that soften every drop of those
// values, fractional stepping for exact pitch, taps at a point of the string
// and a length change that splices the buffer in its middle.
//
// A line is made and resized on the main thread (preparation) and stepped
// on the render thread; nothing here allocates once the line exists, except
// the rotation of a kept loop that crosses the buffer's end.
#pragma once
#include <cstdint>

struct DelayLine {
  uint8_t kind;          // 1: both travelling waves, 0: one
  float nominalLength;   // string samples given at creation
  uint16_t capacity;     // buffer samples: int(kind 1 ? 2 × nominal : nominal) + 3
  float* buffer;         // capacity samples ('vidl')
  float length;          // requested string length in samples
  int16_t activeLength;  // loop samples: ceil of the requested length (doubled for kind 1)
  int16_t head;          // write slot, moving downward
  float targetGain;
  float gainStep;  // 0: no ramp running
  float gain;
  float targetLowpass;
  float lowpassStep;
  float lowpass;  // 1: no filtering
  float lowpassState;
  float stepFraction;
  float stepRatio;    // active length / requested loop length, at least 1
  float pitchFactor;  // 1.0, or 2^(cents/1200)
};

// Open frequencies below this are refused: their lines outgrow the buffer's
// 16-bit capacity at ordinary rates.
constexpr float kLowestDelayLineFrequency = 10.0F;

// Null when the frequency is below kLowestDelayLineFrequency (or not a
// number), when the length gives no buffer that a 16-bit capacity can hold,
// or when memory ran out.
DelayLine* NewDelayLine(uint8_t kind, float length, float frequency, float sharpness, float decay, float rate);
void DisposeDelayLine(DelayLine* line);
// A deep copy with its own buffer; null for null or when memory ran out.
DelayLine* CloneDelayLine(const DelayLine* line);

void SetDelayLineDecay(DelayLine* line, float frequency, float sharpness, float decay, float rate);
// Lengths are limited to what the buffer can hold (and to at least one
// sample); answers the new active length.
int16_t SetDelayLineLength(DelayLine* line, bool keepContent, float length, float farthestMicrophone);
void SetDelayLinePitch(DelayLine* line, float factor);
void SetDelayLineLossTarget(DelayLine* line, float coefficient);

void StepDelayLine(DelayLine* line);
// The whole steps to run for one output sample (step ratio × pitch factor
// plus the kept fraction); the new fraction is kept in the line.
int32_t TakeDelayLineSteps(DelayLine* line);

// Taps at an integer number of samples from the head. Mode 0: the forward
// tap; otherwise bit 0 the backward tap and bit 1 the forward tap with the
// opposite sign.
float ReadDelayLine(const DelayLine* line, int32_t position, int32_t mode);
float ReadDelayLineInterpolated(const DelayLine* line, int32_t position, int32_t mode);
void AddToDelayLine(DelayLine* line, int32_t position, int32_t mode, float value);
