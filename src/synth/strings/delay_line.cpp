/*
 * Creates, copies, resizes and tunes the delay lines that the header's inline calls step and tap.
 * The capacity is fixed at creation, and later length changes only move the loop's end within that
 * buffer. Loss settings become targets and ramp steps here, which StepDelayLine then works off
 * sample by sample. Ramp times depend on the active length, so the length has to be set before the
 * decay.
 */
#include "synth/strings/delay_line.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"

namespace {

constexpr FourCharTag kLineTag = MakeTag("vidl");

// A drop towards the target falls linearly over two passes of the loop; a
// rise applies at once.
void RampTowards(float target, float activeLength, float* current, float* step) {
  // From 0.9 to 0.5 with an active length of 100 the step is -0.002, which takes 200 line steps.
  // Steps are never positive, and AdvanceRamp relies on that to detect the end.
  if (*current > target) {
    *step = (target - *current) / (activeLength * 2.0F);
  } else {
    *current = target;
    *step = 0.0F;
  }
}

// The loop starts at slot 0 afterwards. The whole buffer turns in place, so
// a note start on the render thread allocates nothing.
void RotateLoopToStart(DelayLine* line) {
  const int32_t head = line->head;
  if (head <= 0 || head >= line->capacity) {
    line->head = 0;
    return;
  }
  // A loop that wrapped past the buffer's end becomes one run from slot 0, which the plain block
  // moves in SpliceKeptLoop need.
  std::rotate(line->buffer, line->buffer + head, line->buffer + line->capacity);
  line->head = 0;
}

// The fade keeps the splice beyond the farthest microphone.
int32_t SpliceFade(int32_t size, int32_t capacity, float farthestMicrophone) {
  const int32_t half = size / 2;
  int32_t fade = static_cast<int32_t>(static_cast<float>(size) * 0.7F * 0.5F);
  const float q = farthestMicrophone > 0.0F ? std::min(farthestMicrophone, 1.0F) : 0.0F;
  // With size 200, capacity 203 and a microphone at 0.5, the reach is 50.75, so the fade shrinks
  // from 70 to 49.
  const float micReach = static_cast<float>(capacity) * q * 0.5F;
  if (micReach > static_cast<float>(half - fade)) fade = static_cast<int32_t>(static_cast<float>(half) - micReach);
  // The minimum keeps the divisor of the fade weights positive when the microphone reaches the
  // middle.
  return std::max(fade, 10);
}

void SpliceKeptLoop(DelayLine* line, int32_t newActive, float farthestMicrophone) {
  const int32_t old = line->activeLength;
  float* const b = line->buffer;
  int32_t gap = 0;
  int32_t fade = 0;
  // Growing from 100 to 110 moves slots 50 to 99 up to 60 and clears 50 to 59, leaving a gap of 5
  // on each side of the new middle. The ranges can overlap, hence memmove.
  if (newActive >= old) {
    const int32_t lowerHalf = old / 2;
    const int32_t upperCount = old - lowerHalf;
    std::memmove(b + newActive - upperCount, b + lowerHalf, sizeof(float) * static_cast<size_t>(upperCount));
    std::fill(b + lowerHalf, b + lowerHalf + (newActive - old), 0.0F);
    gap = (newActive - old) / 2;
    fade = SpliceFade(old, line->capacity, farthestMicrophone);
  } else {
    // Shrinking from 110 to 100 drops slots 50 to 59 and closes the two outer halves together.
    const int32_t keepLast = (newActive + 1) / 2;
    std::memmove(b + newActive / 2, b + old - keepLast, sizeof(float) * static_cast<size_t>(keepLast));
    fade = SpliceFade(newActive, line->capacity, farthestMicrophone);
  }
  line->activeLength = static_cast<int16_t>(newActive);
  const int32_t middle = newActive / 2;
  // The weights start at 0 beside the splice and rise outwards, so the cut makes no jump. The
  // first condition keeps both indexes inside a short loop.
  for (int32_t j = 0; gap + 1 + j < middle && j + 1 < fade; ++j) {
    const float w = static_cast<float>(j) / static_cast<float>(fade);
    b[middle - gap - j] *= w;
    b[middle + gap + j] *= w;
  }
}

// Without it the string only runs slower.
float* NewScratch(int32_t capacity) {
  const int32_t samples = capacity + 3 * kDelayLineScratchSteps + 3;
  return reinterpret_cast<float*>(NewPtrClearTagged(static_cast<int32_t>(sizeof(float)) * samples, kLineTag));
}

}  // namespace

DelayLine* NewDelayLine(uint8_t kind, float length, float frequency, float sharpness, float decay, float rate) {
  // The negated comparisons also refuse NaN.
  if (!(frequency >= kLowestDelayLineFrequency) || !(length > 0.0F)) return nullptr;
  // Each travelling wave gets the open length rounded up, so the loop of the
  // open string always fits beside the two guard samples.
  const double span = kind == 1 ? 2.0 * std::ceil(static_cast<double>(length)) : static_cast<double>(length);
  if (!(span + 3.0 <= 65535.0)) return nullptr;
  auto* line = reinterpret_cast<DelayLine*>(NewPtrClearTagged(sizeof(DelayLine), kLineTag));
  if (!line) return nullptr;
  line->kind = kind;
  line->nominalLength = length;
  // For kind 0 and length 100.3 this gives 103 slots, leaving room for a loop of 101, the length
  // rounded up.
  line->capacity = static_cast<uint16_t>(static_cast<int32_t>(span) + 3);
  line->buffer = reinterpret_cast<float*>(
      NewPtrClearTagged(static_cast<int32_t>(sizeof(float)) * line->capacity, kLineTag));
  if (!line->buffer) {
    DisposePtrTagged(line);
    return nullptr;
  }
  line->scratch = NewScratch(line->capacity);
  line->activeLength = static_cast<int16_t>(line->capacity - 2);
  line->head = 0;
  SetDelayLineLength(line, false, length, 0.0F);
  line->pitchFactor = 1.0F;
  // The cleared line has a lowpass and gain of 0, so these first values count as a rise and apply
  // at once.
  SetDelayLineDecay(line, frequency, sharpness, decay, rate);
  return line;
}

void DisposeDelayLine(DelayLine* line) {
  if (!line) return;
  DisposePtrTagged(line->buffer);
  DisposePtrTagged(line->scratch);
  DisposePtrTagged(line);
}

DelayLine* CloneDelayLine(const DelayLine* line) {
  if (!line) return nullptr;
  // The copied record still points at the original's buffer and scratch. Until both are replaced
  // only the record itself may be freed, so DisposeDelayLine must not be used on the failure path.
  auto* copy = reinterpret_cast<DelayLine*>(DuplicatePointer(line, sizeof(DelayLine)));
  if (!copy) return nullptr;
  copy->buffer = reinterpret_cast<float*>(
      DuplicatePointer(line->buffer, static_cast<int32_t>(sizeof(float)) * line->capacity));
  if (!copy->buffer) {
    DisposePtr(copy);
    return nullptr;
  }
  copy->scratch = NewScratch(copy->capacity);
  return copy;
}

void SetDelayLineDecay(DelayLine* line, float frequency, float sharpness, float decay, float rate) {
  if (!line || !(frequency > 0.0F)) return;
  const float c = std::clamp(1.0F - 20.0F / frequency, 0.4F, 0.995F);
  // Sharpness 0 gives c, 1 gives 1 (no filtering) and -1 gives 0. At 100 Hz c is 0.8, so sharpness
  // 0.5 gives 0.9 and -0.5 gives 0.4.
  const float g = sharpness > 0.0F ? sharpness * (1.0F - c) + c : (sharpness + 1.0F) * c;
  const float r = rate > 0.0F ? rate : 44100.0F;
  // A mute fade sets this every sample: at 44.1 kHz the power is 1, which
  // gives the base itself.
  const float power = r / 44100.0F;
  // Sharpness below -1 would make the base negative, and a fractional power of that is NaN.
  const float lowpass = power == 1.0F ? std::max(g, 0.0F) : std::pow(std::max(g, 0.0F), power);
  // Decay 0 gives 3 seconds from either formula, 1 gives 30 and -0.5 gives 0.75.
  const float seconds = decay >= 0.0F ? 3.0F * (9.0F * decay + 1.0F) : 3.0F * (decay + 1.0F) * (decay + 1.0F);
  // No time at all silences the loop: exp(-infinity).
  const float gain = seconds > 0.0F ? std::exp(-std::log(10.0F) / (seconds * frequency)) : 0.0F;
  const auto active = static_cast<float>(line->activeLength);
  line->targetLowpass = lowpass;
  RampTowards(lowpass, active, &line->lowpass, &line->lowpassStep);
  line->targetGain = gain;
  RampTowards(gain, active, &line->gain, &line->gainStep);
}

int16_t SetDelayLineLength(DelayLine* line, bool keepContent, float length, float farthestMicrophone) {
  if (!line) return 0;
  const float factor = line->kind == 1 ? 2.0F : 1.0F;
  // The buffer fixed at creation bounds the loop; a loop needs one sample.
  const auto room = static_cast<float>(line->capacity - 2);
  float loop = factor * length;
  if (!(loop >= 1.0F)) loop = 1.0F;
  if (loop > room) loop = room;
  // The stored length is the limited one, not the one asked for.
  length = loop / factor;
  const float old = line->length;
  line->length = length;
  const float whole = std::floor(loop);
  const int32_t n = whole == loop ? static_cast<int32_t>(whole) : static_cast<int32_t>(whole) + 1;
  if (!keepContent) {
    std::fill(line->buffer, line->buffer + line->capacity, 0.0F);
    line->activeLength = static_cast<int16_t>(n);
    line->head = 0;
  } else if (line->activeLength >= 2 && line->activeLength != n) {
    RotateLoopToStart(line);
    SpliceKeptLoop(line, n, farthestMicrophone);
  } else {
    line->activeLength = static_cast<int16_t>(n);
  }
  // A loop of 200.6 occupies 201 slots, so the line runs about 1.002 steps per sample to keep the
  // exact pitch.
  line->stepRatio = static_cast<float>(n) / loop;
  // The pending fraction shrinks or grows with the string; a new line has no old length and skips
  // this.
  if (old > 0.0F) line->stepFraction *= length / old;
  return line->activeLength;
}

void SetDelayLinePitch(DelayLine* line, float factor) {
  if (line) line->pitchFactor = factor;
}

void SetDelayLineLossTarget(DelayLine* line, float coefficient) {
  // No ramp is started: a running one ends at the new target, and without one the lowpass stays as
  // it is.
  if (line) line->targetLowpass = coefficient;
}
