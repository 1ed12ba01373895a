// The waveguide of one plucked string: a circular float buffer holding both
// travelling waves end to end (kind 1) or one (kind 0), with a one-pole
// lowpass and a gain in the loop, ramps that soften every drop of those
// values, fractional stepping for exact pitch, taps at a point of the string
// and a length change that splices the buffer in its middle.
//
// A line is made on the main thread (preparation), at the capacity of the
// open string, and stepped and resized on the render thread (note starts,
// slides): nothing here allocates once the line exists.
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
  // Room the string's block render lays the loop out in: capacity +
  // kDelayLineScratchSteps samples, then twice kDelayLineScratchSteps + 1
  // for its microphone sums. Null: the string steps the buffer itself.
  float* scratch;
};

// The most line steps one block of the string's render takes in its
// scratch; a block that needs more steps the buffer itself.
constexpr int32_t kDelayLineScratchSteps = 640;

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

// The per-sample calls follow, inline: the string steps and taps its lines
// several times for every output sample.

namespace delay_line_detail {

inline int32_t WrapOnce(int32_t slot, int32_t capacity) {
  if (slot >= capacity) slot -= capacity;
  if (slot < 0) return 0;
  return slot < capacity ? slot : capacity - 1;  // a tap beyond a whole turn stays inside
}

inline int32_t BackwardSlot(const DelayLine* line, int32_t position) {
  return WrapOnce(line->head - position + line->activeLength, line->capacity);
}

inline int32_t ForwardSlot(const DelayLine* line, int32_t position) {
  return WrapOnce(line->head + position, line->capacity);
}

inline void AdvanceRamp(float target, float* current, float* step) {
  if (*step == 0.0F) return;
  *current += *step;
  if (target > *current) {
    *current = target;
    *step = 0.0F;
  }
}

}  // namespace delay_line_detail

inline void StepDelayLine(DelayLine* line) {
  const int32_t capacity = line->capacity;
  int32_t slot = line->head - 1 + line->activeLength;
  if (slot >= capacity) slot -= capacity;
  const float x = line->buffer[slot];
  line->head = static_cast<int16_t>(line->head == 0 ? capacity - 1 : line->head - 1);
  // Flushed of denormals as the loop rings down.
  constexpr float guard = 1e-18F;
  float y = line->lowpassState + (x - line->lowpassState) * line->lowpass;
  y += guard;
  y -= guard;
  line->lowpassState = y;
  line->buffer[line->head] = y * line->gain;
  delay_line_detail::AdvanceRamp(line->targetLowpass, &line->lowpass, &line->lowpassStep);
  delay_line_detail::AdvanceRamp(line->targetGain, &line->gain, &line->gainStep);
}

// Steps a sample can take: beyond them (or not a number) the pitch factor
// is out of range and the line does not move.
constexpr float kMostDelayLineSteps = 1024.0F;

// The whole steps to run for one output sample (step ratio × pitch factor
// plus the kept fraction); the new fraction is kept in the line.
inline int32_t TakeDelayLineSteps(DelayLine* line) {
  const float s = line->stepRatio * line->pitchFactor + line->stepFraction;
  if (!(s < kMostDelayLineSteps && s > -kMostDelayLineSteps)) {  // a pitch out of range: no step
    line->stepFraction = 0.0F;
    return 0;
  }
  const auto n = static_cast<int32_t>(s);
  line->stepFraction = s - static_cast<float>(n);
  return n;
}

// Taps at an integer number of samples from the head. Mode 0: the forward
// tap; otherwise bit 0 the backward tap and bit 1 the forward tap with the
// opposite sign.
inline float ReadDelayLine(const DelayLine* line, int32_t position, int32_t mode) {
  using namespace delay_line_detail;
  if (mode == 0) return line->buffer[ForwardSlot(line, position)];
  float v = 0.0F;
  if (mode & 1) v += line->buffer[BackwardSlot(line, position)];
  if (mode & 2) v -= line->buffer[ForwardSlot(line, position)];
  return v;
}

inline float ReadDelayLineInterpolated(const DelayLine* line, int32_t position, int32_t mode) {
  using namespace delay_line_detail;
  if (mode == 0) return line->buffer[ForwardSlot(line, position)];
  const float f = line->stepFraction;
  const int32_t capacity = line->capacity;
  float v = 0.0F;
  if (mode & 1) {
    const int32_t b = BackwardSlot(line, position);
    const int32_t below = b == 0 ? capacity - 1 : b - 1;
    v += (1.0F - f) * line->buffer[b] + f * line->buffer[below];
  }
  if (mode & 2) {
    const int32_t w = ForwardSlot(line, position);
    const int32_t above = w + 1 >= capacity ? 0 : w + 1;
    v -= f * line->buffer[w] + (1.0F - f) * line->buffer[above];
  }
  return v;
}

inline void AddToDelayLine(DelayLine* line, int32_t position, int32_t mode, float value) {
  using namespace delay_line_detail;
  if (mode == 0) {
    line->buffer[ForwardSlot(line, position)] += value;
    return;
  }
  if (mode & 1) line->buffer[BackwardSlot(line, position)] += value;
  if (mode & 2) line->buffer[ForwardSlot(line, position)] -= value;
}
