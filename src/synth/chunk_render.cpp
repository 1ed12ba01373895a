#include "synth/chunk_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/instrument_table.h"
#include "score/staff_record.h"
#include "synth/effect_channels.h"
#include "synth/effect_units.h"
#include "synth/master_effects.h"
#include "synth/mix_frame_vectors.h"
#include "synth/sample_block.h"
#include "synth/voices.h"

namespace {

int32_t Limit(double v) {
  if (v > kMixLimit) return kMixLimit;
  if (v < -kMixLimit) return -kMixLimit;
  return static_cast<int32_t>(v);
}

int32_t LimitFloat(float v) { return Limit(static_cast<double>(v)); }

// The 16-bit samples a voice may read: the data and the guard behind it,
// never past the handle.
struct SampleView {
  const int16_t* data = nullptr;
  int64_t frames = 0;  // readable frames, the guard included
  int32_t operator[](int64_t k) const { return data[std::clamp<int64_t>(k, 0, frames - 1)]; }
};

SampleView ViewOf(Handle block) {
  SampleView view;
  if (!SampleBlockHeaderOf(block)) return view;
  const int32_t readable = (GetHandleSize(block) - kSampleBlockHeaderSize) / 2;
  if (readable <= 0) return view;
  view.data = static_cast<const int16_t*>(SampleBlockData(block));
  view.frames = readable;
  return view;
}

uint32_t NextRandom(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed;
}

inline int32_t AddLimited(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, -kMixLimit, kMixLimit));
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CAVELO_WIDE_RESAMPLER 1
// The check-free stretch of a one-sample voice, eight frames at a time, for
// processors with 256-bit integer vectors. Each frame's start and end
// positions follow from the stretch's start, so nothing is carried from
// frame to frame but the first frame's previous wave value. The arithmetic
// is the scalar loop's: products stay below 2^31 in 32-bit lanes (16-bit
// samples), areas and gains are integers below 2^53 in doubles, and the
// limit after the add is done without overflow. Answers the frames made
// (a multiple of eight) and moves the state past them.
__attribute__((target("avx2"))) int32_t ResampleStretchWide(const int16_t* samples, int64_t* n, int64_t* u,
                                                             int64_t* last, int64_t* g, int64_t inc, int64_t slope,
                                                             double perSpan, int32_t* buffer, int32_t frames) {
  const int32_t groups = frames / 8;
  if (groups == 0) return 0;
  const int16_t* base = samples + *n;
  const auto step = static_cast<int32_t>(inc);
  const auto u0 = static_cast<int32_t>(*u);
  const __m256i lanes = _mm256_setr_epi32(0, 1, 2, 3, 4, 5, 6, 7);
  const __m256i laneSteps = _mm256_mullo_epi32(lanes, _mm256_set1_epi32(step));
  const __m256i low = _mm256_set1_epi32(0xFFFF);
  const __m256i next = _mm256_setr_epi32(1, 2, 3, 4, 5, 6, 7, 7);
  const __m256i full = _mm256_set1_epi32(65536);
  const __m256i limit = _mm256_set1_epi32(kMixLimit);
  const __m256i negLimit = _mm256_set1_epi32(-kMixLimit);
  const __m256d span = _mm256_set1_pd(perSpan);
  const __m256d scale = _mm256_set1_pd(1.0 / 131072.0);
  const __m256d midScale = _mm256_set1_pd(131072.0);
  const __m256d slopes = _mm256_set1_pd(static_cast<double>(slope));
  const __m256d lanes4 = _mm256_setr_pd(0, 1, 2, 3);
  const auto g0 = static_cast<double>(*g);
  // (Lambdas would not carry the function's target, so these are macros.)
#define CAVELO_WAVE(pair, frac, x0, x1)                                                     \
  x0 = _mm256_srai_epi32(_mm256_slli_epi32(pair, 16), 16);                                   \
  x1 = _mm256_srai_epi32(pair, 16);                                                          \
  const __m256i x0##Wave = _mm256_add_epi32(                                                 \
      x0, _mm256_srai_epi32(_mm256_mullo_epi32(_mm256_srli_epi32(frac, 1), _mm256_sub_epi32(x1, x0)), 15))
#define CAVELO_DOUBLES(v, h) _mm256_cvtepi32_pd((h) ? _mm256_extracti128_si256(v, 1) : _mm256_castsi256_si128(v))
  __m256i lastWave = _mm256_setzero_si256();
  __m256i lastWhole = _mm256_setzero_si256();
  __m256i lastFrac = _mm256_setzero_si256();
  for (int32_t q = 0; q < groups; ++q) {
    const __m256i p0 = _mm256_add_epi32(_mm256_set1_epi32(u0 + q * 8 * step), laneSteps);
    const __m256i p1 = _mm256_add_epi32(p0, _mm256_set1_epi32(step));
    const __m256i n0 = _mm256_srai_epi32(p0, 16);
    const __m256i n1 = _mm256_srai_epi32(p1, 16);
    const __m256i f0 = _mm256_and_si256(p0, low);
    const __m256i f1 = _mm256_and_si256(p1, low);
    // Eight plain reads: faster here than a gather instruction.
    const int32_t at0 = u0 + q * 8 * step;
    auto read = [base, at0, step](int32_t k) {
      int32_t pair;
      std::memcpy(&pair, base + ((at0 + k * step) >> 16), 4);
      return pair;
    };
    const __m256i pair0 = _mm256_setr_epi32(read(0), read(1), read(2), read(3), read(4), read(5), read(6), read(7));
    // Each frame ends where the next begins: the end pairs are the start
    // pairs one lane on, and one more read for the last frame's end.
    int32_t tail;
    std::memcpy(&tail, base + ((u0 + (q * 8 + 8) * step) >> 16), 4);
    const __m256i pair1 = _mm256_blend_epi32(_mm256_permutevar8x32_epi32(pair0, next), _mm256_set1_epi32(tail), 0x80);
    __m256i a0, a1, b0, b1;  // a1: the sample after the start; b0: the sample at the end
    CAVELO_WAVE(pair0, f0, a0, a1);
    CAVELO_WAVE(pair1, f1, b0, b1);
    __m256i y0 = a0Wave;
    const __m256i y1 = b0Wave;
    if (q == 0) y0 = _mm256_blend_epi32(y0, _mm256_set1_epi32(static_cast<int32_t>(*last)), 1);
    const __m256i crossed = _mm256_sub_epi32(n1, n0);
    const __m256i half = _mm256_srai_epi32(_mm256_add_epi32(y0, y1), 1);
    const __m256i t1 = _mm256_add_epi32(y0, a1);
    const __m256i w1 = _mm256_sub_epi32(full, f0);
    const __m256i mid = _mm256_mullo_epi32(_mm256_srai_epi32(_mm256_add_epi32(a1, b0), 1), _mm256_srai_epi32(crossed, 1));
    const __m256i t3 = _mm256_add_epi32(b0, y1);
    __m128i means[2];
    __m128i values[2];
    for (int h = 0; h < 2; ++h) {
      const __m256d area = _mm256_add_pd(
          _mm256_add_pd(_mm256_mul_pd(CAVELO_DOUBLES(t1, h), CAVELO_DOUBLES(w1, h)), _mm256_mul_pd(CAVELO_DOUBLES(mid, h), midScale)),
          _mm256_mul_pd(CAVELO_DOUBLES(t3, h), CAVELO_DOUBLES(f1, h)));
      means[h] = _mm256_cvttpd_epi32(_mm256_mul_pd(area, span));
    }
    const __m256i mean = _mm256_set_m128i(means[1], means[0]);
    const __m256i none = _mm256_cmpeq_epi32(crossed, _mm256_setzero_si256());
    const __m256i out = _mm256_blendv_epi8(mean, half, none);
    for (int h = 0; h < 2; ++h) {
      const __m256d k = _mm256_add_pd(_mm256_set1_pd(static_cast<double>(q * 8 + h * 4)), lanes4);
      const __m256d gain = _mm256_add_pd(_mm256_set1_pd(g0), _mm256_mul_pd(k, slopes));
      values[h] = _mm256_cvttpd_epi32(_mm256_mul_pd(_mm256_mul_pd(gain, CAVELO_DOUBLES(out, h)), scale));
    }
    const __m256i value = _mm256_set_m128i(values[1], values[0]);
    int32_t* frame = buffer + q * 8 * kMixChannels;
    for (int32_t pairIndex = 0; pairIndex < 4; ++pairIndex) {
      const __m256i index = _mm256_setr_epi32(2 * pairIndex, 2 * pairIndex, 2 * pairIndex, 2 * pairIndex,
                                              2 * pairIndex + 1, 2 * pairIndex + 1, 2 * pairIndex + 1, 2 * pairIndex + 1);
      const __m256i v = _mm256_permutevar8x32_epi32(value, index);
      auto* at = reinterpret_cast<__m256i*>(frame + pairIndex * 8);
      const __m256i a = _mm256_loadu_si256(at);
      // a + v limited to the mix limit: a lies within it, |v| below 2^30.
      const __m256i up = _mm256_add_epi32(_mm256_min_epi32(a, _mm256_sub_epi32(limit, v)), v);
      const __m256i down = _mm256_add_epi32(_mm256_max_epi32(a, _mm256_sub_epi32(negLimit, v)), v);
      const __m256i sum = _mm256_castps_si256(
          _mm256_blendv_ps(_mm256_castsi256_ps(up), _mm256_castsi256_ps(down), _mm256_castsi256_ps(v)));
      // The rear channels of a one-sample voice stay as they were.
      _mm256_storeu_si256(at, _mm256_blend_epi32(sum, a, 0xCC));
    }
    lastWave = y1;
    lastWhole = n1;
    lastFrac = f1;
  }
#undef CAVELO_WAVE
#undef CAVELO_DOUBLES
  const int32_t made = groups * 8;
  *n += _mm256_extract_epi32(lastWhole, 7);
  *u = _mm256_extract_epi32(lastFrac, 7);
  *last = _mm256_extract_epi32(lastWave, 7);
  *g += made * slope;
  return made;
}
const bool gHaveWideResampler = __builtin_cpu_supports("avx2") != 0;
#endif

// The resampler of one voice over one chunk, adding into `buffer` (4
// interleaved channels). `Read` gives sample k (cross-faded when the voice has
// two samples); positions never pass EndPosition, which lies inside both
// samples, so the reads stay inside the blocks. The voice ends (State 0) when
// an unlooped sample runs out.
template <bool kTwo, typename Read>
void ResampleLoop(SynthVoice* v, int32_t* buffer, int32_t frames, const Read& x, const int16_t* samples = nullptr) {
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
#ifdef CAVELO_WIDE_RESAMPLER
  // A one-sample voice far from the end: the wide stretch first.
  if (!kTwo && samples && gHaveWideResampler && inc < 131072) {
    const int64_t room = (endFrame - (inc < 65536 ? 2 : 1) - n) * 65536 - u;
    if (room > 0) {
      const auto wide = static_cast<int32_t>(std::min<int64_t>(frames, room / inc));
      f = ResampleStretchWide(samples, &n, &u, &last, &g, inc, slope, perSpan, buffer, wide);
    }
  }
#endif
  // Up-sampling far from the end: at most one sample boundary a frame and no
  // wrap, so both cases are computed and one is kept, without a branch.
  if (inc < 65536 && n + 2 < endFrame) {
    const int64_t safe = ((endFrame - 2 - n) * 65536 - u) / inc;
    const int32_t run = f + static_cast<int32_t>(std::min<int64_t>(frames - f, std::max<int64_t>(safe, 0)));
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
  // Down-sampling by less than two, far from the end: one or two sample
  // boundaries a frame and none reaching the end frame, so no wrap or end
  // check inside the run.
  if (inc >= 65536 && inc < 131072 && n + 1 < endFrame) {
    const int64_t safe = ((endFrame - 1 - n) * 65536 - u) / inc;
    const int32_t run = f + static_cast<int32_t>(std::min<int64_t>(frames - f, safe));
    for (; f < run; ++f) {
      int64_t area = (last + x(n + 1)) * (65536 - u);
      int64_t rest = u + inc - 65536;
      const int64_t twice = rest >> 16;  // 0 or 1
      const int64_t mid = (x(n + 1) + x(n + 1 + twice)) >> 1;
      area += (mid * 131072) & -twice;
      rest -= twice << 16;
      n += 1 + twice;
      const int64_t x0 = x(n);
      const int64_t yEnd = x0 + (((rest >> 1) * (x(n + 1) - x0)) >> 15);
      area += (x0 + yEnd) * rest;
      const auto out = static_cast<int64_t>(static_cast<double>(area) * perSpan);
      last = yEnd;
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

}  // namespace

void ResampleVoice(SynthVoice* v, int32_t* buffer, int32_t frames) {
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
    ResampleLoop<false>(v, buffer, frames, [a](int64_t k) -> int32_t { return a[k]; }, a);
  } else {
    ResampleLoop<false>(v, buffer, frames, [&](int64_t k) -> int32_t { return main[k]; });
  }
}

namespace {

void Decimate(EffectChannel* c, int32_t frames) {
  int32_t* buffer = c->MixBuffer;
  for (int32_t ch = 0; ch < kMixChannels; ++ch) {
    float s1 = c->DecimatorState[0][ch];
    float s2 = c->DecimatorState[1][ch];
    float previous = 0.0f;
    for (int32_t i = 0; i < frames * 2; ++i) {
      const float x = static_cast<float>(buffer[i * kMixChannels + ch]);
      const float y = x / 3.0f + s1;
      s1 = 2.0f * x / 3.0f + s2 + 1.4802973661668753e-16f * y;
      s2 = x / 3.0f - y / 3.0f;
      if (i & 1) {
        float v = (y + previous) * 0.5f;
        if (v > 2147483520.0f) v = 2147483519.0f;
        if (v < -2147483520.0f) v = -2147483519.0f;
        buffer[(i / 2) * kMixChannels + ch] = static_cast<int32_t>(v);
      }
      previous = y;
    }
    c->DecimatorState[0][ch] = s1;
    c->DecimatorState[1][ch] = s2;
  }
}

void MapSpeakers(const int32_t* mix, int32_t frames, uint32_t mask, int32_t outChannels, int32_t* out,
                 float width) {
  static constexpr uint32_t kBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400};
  const bool foldRear = (mask & 0x730) == 0 && width == 0;
  for (int32_t f = 0; f < frames; ++f) {
    float l = static_cast<float>(mix[f * 4]);
    float r = static_cast<float>(mix[f * 4 + 1]);
    float ls = static_cast<float>(mix[f * 4 + 2]);
    float rs = static_cast<float>(mix[f * 4 + 3]);
    if (foldRear) {
      l += 0.3f * ls;
      r += 0.3f * rs;
    }
    int32_t* o = out + f * outChannels;
    int32_t k = 0;
    for (uint32_t bit : kBits) {
      if ((mask & bit) == 0 || k >= outChannels) continue;
      float v = 0.0f;
      switch (bit) {
        case 0x1: v = l; break;
        case 0x2: v = r; break;
        case 0x4: v = 0.6f * (l + r); break;
        case 0x8: v = 0.25f * (l + r + ls + rs); break;
        case 0x10: v = ls; break;
        case 0x20: v = rs; break;
        case 0x100: v = 0.6f * (ls + rs); break;
        case 0x200: v = 0.5f * (l + ls); break;
        default: v = 0.5f * (r + rs); break;
      }
      const int32_t limited = LimitFloat(v);
      o[k++] = limited;
      switch (bit) {
        case 0x1: l = static_cast<float>(limited); break;
        case 0x2: r = static_cast<float>(limited); break;
        case 0x10: ls = static_cast<float>(limited); break;
        case 0x20: rs = static_cast<float>(limited); break;
        default: break;
      }
    }
    for (; k < outChannels; ++k) o[k] = 0;
  }
}

uint32_t PackLevels(const int32_t* buffer, int32_t channels, int32_t frames) {
  int32_t levels[4];
  GetBufferLevels(buffer, channels, frames, levels);
  return static_cast<uint32_t>(levels[0]) | (static_cast<uint32_t>(levels[1]) << 8) |
         (static_cast<uint32_t>(levels[2]) << 16) | (static_cast<uint32_t>(levels[3]) << 24);
}

}  // namespace

void ConvertMixToOutput(const int32_t* samples, int32_t count, int32_t bits, uint8_t* out, uint32_t* seed) {
  const int32_t shift = kMixPrecision - bits;
  for (int32_t i = 0; i < count; ++i) {
    int64_t x = samples[i];
    if (shift > 0) {
      if (bits == 8) {
        const auto random = static_cast<int32_t>(static_cast<int16_t>(NextRandom(seed) >> 16));
        x += random & ((1 << shift) - 1);
      }
      x >>= shift;
      const int64_t top = (int64_t{1} << (bits - 1)) - 1;
      x = std::clamp(x, -top - 1, top);
      switch (bits) {
        case 8: *out++ = static_cast<uint8_t>(x + 128); break;
        case 16:
          *out++ = static_cast<uint8_t>(x);
          *out++ = static_cast<uint8_t>(x >> 8);
          break;
        default:
          *out++ = static_cast<uint8_t>(x);
          *out++ = static_cast<uint8_t>(x >> 8);
          *out++ = static_cast<uint8_t>(x >> 16);
          break;
      }
    } else {
      const int64_t top = (int64_t{1} << (kMixPrecision - 1)) - 1;
      x = std::clamp(x, -top - 1, top) * (int64_t{1} << (-shift));
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(x));
      std::memcpy(out, &v, 4);
      out += 4;
    }
  }
}

void StepAndRenderVoice(SynthVoice* v, int32_t frames, int32_t oversampling) {
  if (v->State == kVoiceFree) return;
  v->PreviousAmplitude = v->Amplitude;
  if (v->State == kVoiceReleasePending) {
    if (--v->ReleaseCountdown < 1) ReleaseVoice(v);
    if (v->State == kVoiceFree) return;
  }
  if (v->LoopCutCountdown >= 0) {
    if (--v->LoopCutCountdown < 0) {
      const SampleBlock* h = SampleBlockHeaderOf(v->Sample);
      v->EndPosition = h && h->frameCount > 0 ? h->frameCount * 2 - 2 : 0;
      v->LoopLength = 0;
    }
  }
  if (v->Position >= v->EndPosition - v->LoopLength) v->AmplitudeEnvelope.LoopReached = 1;
  int32_t a = StepEnvelope(&v->AmplitudeEnvelope, v->State == kVoiceReleasing, nullptr);
  a /= 256;
  const int32_t product = a * v->VelocityGain;
  v->Amplitude = static_cast<int16_t>(product >= (1 << 22) ? 32767 : product < -127 ? 0 : product / 128);
  const BreakpointEnvelope& env = v->AmplitudeEnvelope;
  if ((env.Index >= 3 && env.Index >= env.WordCount) || (v->State == kVoiceSounding && a <= 0 && env.Sustaining)) {
    v->State = kVoiceFree;
    return;
  }
  const SampleBlock* h = SampleBlockHeaderOf(v->Sample);
  if (!h) {
    v->State = kVoiceFree;
    return;
  }
  const uint32_t rate = h->sampleRate;
  const int32_t root = h->rootKey;
  const int32_t p = StepEnvelope(&v->PitchEnvelope, false, nullptr);
  v->Increment = p != 0 ? GetPhaseIncrement(rate, (p >> 8) + v->Key - root, p & 255) : v->BaseIncrement;
  v->VibratoLfo.Depth = static_cast<int16_t>(
      (static_cast<int32_t>(StepEnvelope(&v->VibratoEnvelope, false, nullptr)) * VibratoDepth(v)) >> 15);
  v->TremoloLfo.Depth = static_cast<int16_t>(
      (static_cast<int32_t>(StepEnvelope(&v->TremoloEnvelope, false, nullptr)) * TremoloDepth(v)) >> 15);
  if (VibratoDepth(v) != 0) {
    const int32_t vib = StepLinearRamp(&v->VibratoLfo);
    if (vib != 0) {
      const int64_t d = static_cast<int64_t>(GetPhaseIncrement(rate, v->Key + 1 - root, 0)) -
                        static_cast<int64_t>(GetPhaseIncrement(rate, v->Key - root, 0));
      const int64_t sampleRate = std::max<int64_t>(RateCodeToHz(rate) >> 8, 1);
      const int64_t add = ((vib * d / 10000) >> 2) * (RenderSettings().outputRateHz >> 8) / sampleRate * 4;
      v->Increment = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(v->Increment) + add));
    }
  }
  if (TremoloDepth(v) != 0) {
    const int16_t t = v->TremoloLfo.Depth;
    const int16_t m = StepLinearRamp(&v->TremoloLfo);
    const auto factor = static_cast<int16_t>(32767 - t / 2 + m / 2);
    if (factor != 0) v->Amplitude = static_cast<int16_t>(std::clamp((v->Amplitude * factor) >> 15, 0, 32767));
  }
  if (v->Amplitude < 0) v->Amplitude = 0;
  if (RenderSettings().quality > 0) {
    if (v->Amplitude > v->PreviousAmplitude) --v->Amplitude;
    else if (v->Amplitude < v->PreviousAmplitude) ++v->Amplitude;
    v->AmplitudeSlope = frames > 0 ? (v->Amplitude - v->PreviousAmplitude) * 65536 / frames : 0;
  }
  if (v->Increment == 0) return;
  EffectChannel* c = ChannelForStaffIndex(v->Staff ? (*v->Staff)->index : -1);
  if (!c || !c->MixBuffer) return;
  if (!c->Filled) {
    std::memset(c->MixBuffer, 0, static_cast<size_t>(frames) * kMixChannels * 4);
    c->Filled = 1;
  }
  if (v->DeclickValue != 0) {
    const int32_t n = (frames / oversampling >> 1) * oversampling;
    for (int32_t i = 0; i < n; ++i) {
      c->MixBuffer[i] = Limit(static_cast<double>(c->MixBuffer[i]) +
                              static_cast<double>(static_cast<int64_t>(v->DeclickValue) * (n - i) / n));
    }
    v->DeclickValue = 0;
  }
  ResampleVoice(v, c->MixBuffer, frames);
}

void MixEffectChannels(DocumentRecord* document, uint8_t* out, int32_t byteCount) {
  (void)document;  // the master settings of the document join with the master effects
  MixerState& m = Mixer();
  const int32_t outChannels = m.outputChannelCode + 1;
  const int32_t bytesPerSample = m.outputBits / 8;
  int32_t frames = byteCount / std::max(1, outChannels * bytesPerSample);
  frames = std::min<int32_t>(frames, m.chunkFrames);
  if (frames <= 0) return;
  const int32_t oversampling = IsDoubleRateQuality(m.quality) ? 2 : 1;
  const int32_t frames2 = frames * oversampling;
  const int32_t now = MixerPlayPosition();
  if (now < m.lastPlayPosition) ResetEffectChannelTracks(now);
  m.lastPlayPosition = now;
  if (m.suspendCounter.load(std::memory_order_acquire) != 0 || !m.channels || !m.masterMix || !m.outputBuffer) {
    std::memset(out, m.outputBits == 8 ? 128 : 0, static_cast<size_t>(frames) * outChannels * bytesPerSample);
    return;
  }
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (c.SharesChannel) continue;
    c.Filled = 0;
    // FIXME: track channels are filled from their rings once track playback exists.
    ApplyChannelEvents(&c, now);
    PrepareChannelEffects(&c, i, now);
  }
  SynthVoice* voices = GetVoiceTable();
  const int32_t voiceCount = GetVoiceTableCount();
  for (int32_t i = 0; i < voiceCount; ++i) StepAndRenderVoice(&voices[i], frames2, oversampling);

  const FlushSubnormals flushed;  // the effects below, to the end of the chunk
  std::memset(m.masterMix, 0, static_cast<size_t>(frames) * kMixChannels * 4);
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (c.SharesChannel) continue;
    c.Active = c.Filled;
    if (!c.Active && c.MixBuffer && ChannelStillSounds(&c)) {
      // A flanger ring or a unit still sounds; the flanger runs on silence.
      std::memset(c.MixBuffer, 0, static_cast<size_t>(frames2) * kMixChannels * 4);
      c.Active = 1;
      if (c.FlangerOn || c.FlangerFromCurve) c.Filled = 1;
    }
    if (!c.Active || !c.MixBuffer) {
      c.PackedLevels.store(0, std::memory_order_relaxed);
      continue;
    }
    if (oversampling == 2) Decimate(&c, frames);
    if (!c.Filled) {
      c.PackedLevels.store(0, std::memory_order_relaxed);
      continue;
    }
    RunChannelEffects(&c, i, frames);
    for (int32_t s = 0; s < frames * kMixChannels; ++s) {
      // Exact in 64 bits, as the sum of two 32-bit samples is in a double.
      const int64_t sum = static_cast<int64_t>(m.masterMix[s]) + c.MixBuffer[s];
      m.masterMix[s] = static_cast<int32_t>(std::clamp<int64_t>(sum, -kMixLimit, kMixLimit));
    }
    c.PackedLevels.store(PackLevels(c.MixBuffer, kMixChannels, frames), std::memory_order_relaxed);
  }
  ProcessEffectUnits(m.masterMix, frames);
  m.masterLevels.store(PackLevels(m.masterMix, kMixChannels, frames), std::memory_order_relaxed);
  ApplyMasterEqualizer(m.masterMix, frames, kMixChannels);
  ApplyMasterReverb(m.masterMix, frames, kMixChannels);
  const float width = WideningHistoryStep(m.masterMix, frames);
  MapSpeakers(m.masterMix, frames, m.speakerMask, outChannels, m.outputBuffer, width);
  if (outChannels == 2) WideningCrossFeed(m.outputBuffer, frames, width);
  if (const MasterEffectSettings* master = GetMasterEffectSettings()) {
    ApplyMasterVolume(m.outputBuffer, frames, outChannels, master->masterVolume * 256);
    ApplyMasterLimiter(m.outputBuffer, frames, outChannels);
  }
  ConvertMixToOutput(m.outputBuffer, frames * outChannels, m.outputBits, out, &m.ditherSeed);
}
