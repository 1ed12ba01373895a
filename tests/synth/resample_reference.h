// The voice resampler as first written, frame by frame with every check in
// the loop: the reference the optimised render must match sample for sample.
#pragma once
#include <algorithm>
#include <cstdint>

#include "foundation/memory/memory.h"
#include "synth/effects/effect_channels.h"
#include "synth/samples/sample_block.h"
#include "synth/voices/voices.h"

namespace reference {

// The 16-bit samples a voice may read: the data and the guard behind it,
// never past the handle.
struct SampleView {
  const int16_t* data = nullptr;
  int64_t frames = 0;  // readable frames, the guard included
  int32_t operator[](int64_t k) const { return data[std::clamp<int64_t>(k, 0, frames - 1)]; }
};

inline SampleView ViewOf(Handle block) {
  SampleView view;
  if (!SampleBlockHeaderOf(block)) return view;
  const int32_t readable = (GetHandleSize(block) - kSampleBlockHeaderSize) / 2;
  if (readable <= 0) return view;
  view.data = static_cast<const int16_t*>(SampleBlockData(block));
  view.frames = readable;
  return view;
}

inline int32_t AddLimited(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, -kMixLimit, kMixLimit));
}

// The resampler of one voice over one chunk, adding into `buffer` (4
// interleaved channels). `Read` gives sample k (cross-faded when the voice has
// two samples); positions never pass EndPosition, which lies inside both
// samples, so the reads stay inside the blocks. The voice ends (State 0) when
// an unlooped sample runs out.
template <bool kTwo, typename Read>
void ResampleLoop(SynthVoice* v, int32_t* buffer, int32_t frames, const Read& x) {
  int64_t n = v->Position / 2;
  int64_t u = v->PhaseFraction;
  const int64_t inc = v->Increment;
  const double perSpan = 1.0 / (2.0 * static_cast<double>(inc));
  int64_t g = static_cast<int64_t>(v->PreviousAmplitude) << 16;
  const int64_t slope = v->AmplitudeSlope;
  int64_t last = v->LastSample;
  const int64_t endFrame = v->EndPosition / 2;
  bool ended = false;
  // One sample forward; false when the sample has ended.
  auto advance = [&](int64_t& fraction) -> bool {
    ++n;
    if (n < endFrame) return true;
    if (v->LoopLength == 0) return false;
    int64_t jump = v->LoopLength;
    fraction -= v->LoopEndFraction;
    if (fraction < 0) {
      jump += 2;
      fraction &= 0xFFFF;
    }
    int64_t p = n * 2 - jump;
    if (p < 0 || p > static_cast<int64_t>(v->EndPosition)) p = 0;
    n = p / 2;
    return true;
  };
  int32_t f = 0;
  // Up-sampling far from the end: at most one sample boundary a frame and no
  // wrap, so both cases are computed and one is kept, without a branch.
  if (inc < 65536 && n + 2 < endFrame) {
    const int64_t safe = ((endFrame - 2 - n) * 65536 - u) / inc;
    const int32_t run = static_cast<int32_t>(std::min<int64_t>(frames, std::max<int64_t>(safe, 0)));
    for (; f < run; ++f) {
      const int64_t t = u + inc;
      const int64_t c = t >> 16;  // 0 or 1
      const int64_t x0 = x(n);
      const int64_t x1 = x(n + 1);
      const int64_t x2 = x(n + 2);
      const int64_t yA = x0 + (((t >> 1) * (x1 - x0)) >> 15);
      const int64_t rest = t & 0xFFFF;
      const int64_t yB = x1 + (((rest >> 1) * (x2 - x1)) >> 15);
      const int64_t area = (last + x1) * (65536 - u) + (x1 + yB) * rest;
      const auto outB = static_cast<int64_t>(static_cast<double>(area) * perSpan);
      const int64_t out = c ? outB : (last + yA) >> 1;
      last = c ? yB : yA;
      n += c;
      u = rest;
      const int64_t value = (g * out) / 131072;
      int32_t* frame = buffer + f * kMixChannels;
      frame[0] = AddLimited(frame[0], value);
      frame[1] = AddLimited(frame[1], value);
      if constexpr (kTwo) {
        frame[2] = AddLimited(frame[2], value);
        frame[3] = AddLimited(frame[3], value);
      }
      g += slope;
    }
  }
  for (; f < frames; ++f) {
    int64_t out;
    const int64_t t = u + inc;
    if (t < 65536) {
      const int64_t x0 = x(n);
      const int64_t y = x0 + (((t >> 1) * (x(n + 1) - x0)) >> 15);
      out = (last + y) >> 1;
      last = y;
      u = t;
    } else {
      // Twice the area under the interpolated wave over the span crossed.
      int64_t area = (last + x(n + 1)) * (65536 - u);
      int64_t rest = t - 65536;
      if (!advance(rest)) {
        ended = true;
        out = static_cast<int64_t>(static_cast<double>(area) * perSpan);
      } else {
        while (rest >= 65536) {
          area += static_cast<int64_t>((x(n) + x(n + 1)) >> 1) * 131072;
          rest -= 65536;
          if (!advance(rest)) {
            ended = true;
            break;
          }
        }
        const int64_t x0 = x(n);
        const int64_t yEnd = x0 + (((rest >> 1) * (x(n + 1) - x0)) >> 15);
        area += (x0 + yEnd) * rest;
        out = static_cast<int64_t>(static_cast<double>(area) * perSpan);
        last = yEnd;
        u = rest;
      }
    }
    const int64_t value = (g * out) / 131072;  // amplitude (16.16) x sample, to 30-bit precision
    int32_t* frame = buffer + f * kMixChannels;
    frame[0] = AddLimited(frame[0], value);
    frame[1] = AddLimited(frame[1], value);
    if constexpr (kTwo) {
      frame[2] = AddLimited(frame[2], value);
      frame[3] = AddLimited(frame[3], value);
    }
    g += slope;
    if (ended) break;
  }
  v->Position = static_cast<uint32_t>(n * 2);
  v->PhaseFraction = static_cast<uint16_t>(u);
  v->LastSample = static_cast<int32_t>(last);
  v->PreviousAmplitude = static_cast<int16_t>(std::clamp<int64_t>(g >> 16, -32768, 32767));
  if (ended) v->State = kVoiceFree;
}

inline void ReferenceResampleVoice(SynthVoice* v, int32_t* buffer, int32_t frames) {
  const SampleView main = ViewOf(v->Sample);
  if (!main.data || v->Increment == 0) {
    v->State = kVoiceFree;
    return;
  }
  const SampleView second = v->SecondSample ? ViewOf(v->SecondSample) : SampleView{};
  // Reads go up to EndPosition's frame (the one after the position when it
  // starts there); within the readable frames (the guard included) they need
  // no check.
  const int64_t highest = std::max<int64_t>(v->EndPosition / 2, v->Position / 2 + 1);
  const bool inside = highest < main.frames && (!second.data || highest < second.frames);
  if (second.data) {
    const int32_t w = 256 - v->SampleWeight;
    if (inside) {
      const int16_t* a = main.data;
      const int16_t* b = second.data;
      ResampleLoop<true>(v, buffer, frames, [a, b, w](int64_t k) -> int32_t { return a[k] + (((b[k] - a[k]) * w) >> 8); });
    } else {
      ResampleLoop<true>(v, buffer, frames, [&](int64_t k) -> int32_t { return main[k] + (((second[k] - main[k]) * w) >> 8); });
    }
  } else if (inside) {
    const int16_t* a = main.data;
    ResampleLoop<false>(v, buffer, frames, [a](int64_t k) -> int32_t { return a[k]; });
  } else {
    ResampleLoop<false>(v, buffer, frames, [&](int64_t k) -> int32_t { return main[k]; });
  }
}

}  // namespace reference
