#include "synth/effects/equalizer.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>
#include <mutex>

#include <immintrin.h>  // also declares the fused multiply-add builtins

#include "synth/effects/effect_columns.h"
#include "synth/effects/mix_frame_vectors.h"

// The lane vectors never cross a call (see mix_frame_vectors.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int32_t kTableHalf = 9999;
float gDecibels[2 * kTableHalf + 1];
std::once_flag gDecibelsOnce;
std::atomic<bool> gDecibelsBuilt{false};  // spares the render the once-call's cost

float TableAt(int32_t hundredths) {
  hundredths = std::clamp(hundredths, -kTableHalf, kTableHalf);
  return gDecibels[hundredths + kTableHalf];
}

// Beyond the 32-bit range: the nearest of +-2147483647 (without branches).
int32_t ToMixSample(double x) { return static_cast<int32_t>(std::min(std::max(x, -2147483647.0), 2147483647.0)); }

}  // namespace

void InitDecibelTable() {
  if (gDecibelsBuilt.load(std::memory_order_acquire)) return;
  std::call_once(gDecibelsOnce, [] {
    for (int32_t i = -kTableHalf; i <= kTableHalf; ++i) {
      gDecibels[i + kTableHalf] = static_cast<float>(std::pow(10.0, i / 2000.0));
    }
    gDecibelsBuilt.store(true, std::memory_order_release);
  });
}

float DecibelFactor(float dB) {
  InitDecibelTable();
  dB = std::clamp(dB, -kEqualizerGainLimit, kEqualizerGainLimit);
  return TableAt(static_cast<int32_t>(dB * 100.0f));
}

void ComputeEqualizerBand(EqualizerBand* band, int32_t rateHz, bool peak, double f, double q, double gainDb) {
  std::memset(band, 0, sizeof *band);
  const double g = std::pow(10.0, gainDb / 20.0);
  const double k = std::tan(f * 3.14159265 / rateHz);
  const double k2 = k * k;
  const double d = 1 + k / q + k2;
  band->BoostB0 = static_cast<float>((1 + g * k / q + k2) / d);
  band->BoostB1 = static_cast<float>(2 * (k2 - 1) / d);
  band->BoostB2 = static_cast<float>((1 - g * k / q + k2) / d);
  band->BoostA2 = static_cast<float>((1 - k / q + k2) / d);
  if (peak) {
    const double e = 1 + g * k / q + k2;
    band->CutB0 = static_cast<float>((1 + k / q + k2) / e);
    band->CutB1 = static_cast<float>(2 * (k2 - 1) / e);
    band->CutB2 = static_cast<float>((1 - k / q + k2) / e);
    band->CutA2 = static_cast<float>((1 - g * k / q + k2) / e);
  } else {
    const double r = std::sqrt(2 * g) * k;
    const double h = g + r + k2;
    band->CutB0 = static_cast<float>((1 + std::sqrt(2.0) * k + k2) / h);
    band->CutB1 = static_cast<float>(2 * (k2 - 1) / h);
    band->CutB2 = static_cast<float>((1 - std::sqrt(2.0) * k + k2) / h);
    band->CutA1 = static_cast<float>(2 * (k2 - g) / h);
    band->CutA2 = static_cast<float>((g - r + k2) / h);
  }
}

int32_t InitEqualizerBands(EqualizerBand* bands, int32_t rateHz) {
  InitDecibelTable();
  if (rateHz < 64) return 0;
  double f = 32;
  int32_t built = 0;
  for (int32_t k = 0; k < kEqualizerBandCount; ++k) {
    const double next = 2 * f;
    ComputeEqualizerBand(&bands[k], rateHz, rateHz / 2.0 > next, f, 6.0, 30.0);
    built = k + 1;
    if (rateHz / 2.0 < next) break;
    f = next;
  }
  return built;
}

namespace {

typedef float Lanes8 __attribute__((vector_size(32)));
typedef int32_t Lanes8i __attribute__((vector_size(32)));

// One band with its blend folded in: z = n0 x + u1; u1 = n1 x + u2 - a1 z;
// u2 = n2 x - a2 z is x + (y - x) wet for the section's y, and its states
// are wet times the section's.
struct Section {
  float n0, n1, n2, a1, a2;
};

constexpr int32_t kMaxPairs = (kEqualizerBandCount + 1) / 2;

// Two bands of four channels in one vector (lanes 0-3 band 2p, 4-7 band
// 2p + 1), coefficients and states.
struct Pair {
  Lanes8 n0, n1, n2, a1, a2;
};

CAVELO_FRAME_INLINE Lanes8 Splat(float lo, float hi) { return Lanes8{lo, lo, lo, lo, hi, hi, hi, hi}; }

// a b + c. The fused form rounds once, by an explicit fused multiply-add:
// left to contraction, the compiler chose which product of z's n2 x - a2 z
// to fuse differently in each run, so a channel's samples depended on the
// run that made them (and an unoptimised build fused nothing). Only
// inlined into the functions built for AVX2 and FMA.
template <bool Fused, typename V>
CAVELO_FRAME_INLINE V MulAdd(V a, V b, V c) {
  if constexpr (!Fused) return a * b + c;
  else if constexpr (sizeof(V) == 32) return __builtin_ia32_vfmaddps256(a, b, c);
  else return __builtin_ia32_vfmaddps(a, b, c);
}

// One section's step: z = n0 x + u1, u1 = n1 x + u2 - a1 z, u2 = n2 x - a2 z.
template <bool Fused, typename V>
CAVELO_FRAME_INLINE V SectionStep(V n0, V n1, V n2, V a1, V a2, V x, V& u1, V& u2) {
  const V z = MulAdd<Fused>(n0, x, u1);
  u1 = MulAdd<Fused>(-a1, z, MulAdd<Fused>(n1, x, u2));
  u2 = MulAdd<Fused>(n2, x, -(a2 * z));
  return z;
}

struct Pipeline {
  const int32_t* source;
  int32_t sourceStride;
  int32_t* destination;
  int32_t destinationStride;
  int32_t frames;
  int32_t pairs;
  const Pair* k;
  Lanes8* u1;
  Lanes8* u2;
  double gain;
};

// What one run keeps in registers: the coefficients, and what moves from
// step to step (each pair's last output and its states). A copy of its own,
// so the stores of samples cannot alias it.
template <int32_t P>
struct PipelineLanes {
  const int32_t* source;
  int32_t* destination;
  ptrdiff_t sourceStride, destinationStride;
  int32_t frames;
  double gain;
  Pair k[P];
  Lanes8 z[P], u1[P], u2[P];
};

// The cascade's output is parked as float bits in the destination frame
// (whose source frame was read steps before); the samples are made after
// the run, so the steps keep their registers for the states.
template <int32_t P>
CAVELO_FRAME_INLINE void PipelineOutput(const PipelineLanes<P>& s, int32_t frame, Lanes8 last) {
  const Frame4f top = __builtin_shufflevector(last, last, 4, 5, 6, 7);
  std::memcpy(s.destination + static_cast<ptrdiff_t>(frame) * s.destinationStride, &top, sizeof top);
}

// As ToMixSample: widened to double, scaled, clipped, truncated. The bound
// is hidden from constant folding, so the clip is a min and a max instead
// of compares and blends (the same results).
CAVELO_FRAME_INLINE void PipelineSamples(int32_t* destination, ptrdiff_t stride, int32_t frames, double gain) {
  double hi = 2147483647.0;
  __asm__("" : "+x"(hi));
  for (int32_t i = 0; i < frames; ++i, destination += stride) {
    Frame4f top;
    std::memcpy(&top, destination, sizeof top);
    Frame4d v = __builtin_convertvector(top, Frame4d) * gain;
    v = v < -hi ? -hi : v;
    v = hi < v ? hi : v;
    Store4i(destination, v);
  }
}

// Step t: band j takes frame t - j, reading only what step t - 1 made.
template <int32_t P, bool Edge, bool F>
CAVELO_FRAME_INLINE void PipelineStep(PipelineLanes<P>& l, int32_t t) {
  Frame4i xi{};
  if (!Edge || t < l.frames) std::memcpy(&xi, l.source + static_cast<ptrdiff_t>(t) * l.sourceStride, sizeof xi);
  const Frame4f xf = __builtin_convertvector(xi, Frame4f);
  const Lanes8 x = __builtin_shufflevector(xf, xf, 0, 1, 2, 3, 0, 1, 2, 3);
  // The inputs: frame t for band 0, then each band's output of the step before.
  Lanes8 in[P];
  in[0] = __builtin_shufflevector(x, l.z[0], 0, 1, 2, 3, 8, 9, 10, 11);
  for (int32_t p = 1; p < P; ++p) in[p] = __builtin_shufflevector(l.z[p - 1], l.z[p], 4, 5, 6, 7, 8, 9, 10, 11);
  const Lanes8 last = l.z[P - 1];
  for (int32_t p = 0; p < P; ++p) {
    const Pair& q = l.k[p];
    Lanes8 v1 = l.u1[p], v2 = l.u2[p];
    const Lanes8 z = SectionStep<F>(q.n0, q.n1, q.n2, q.a1, q.a2, in[p], v1, v2);
    if (Edge) {
      // Only the lanes whose band has a frame at this step move on.
      const int32_t lo = t - 2 * p, hi = lo - 1;
      const int32_t a = lo >= 0 && lo < l.frames ? -1 : 0, b = hi >= 0 && hi < l.frames ? -1 : 0;
      const Lanes8i live = Lanes8i{a, a, a, a, b, b, b, b};
      l.u1[p] = live ? v1 : l.u1[p];
      l.u2[p] = live ? v2 : l.u2[p];
    } else {
      l.u1[p] = v1;
      l.u2[p] = v2;
    }
    l.z[p] = z;
  }
  // The last band's output of the step before is frame t - 2 pairs.
  if (!Edge || t - 2 * P >= 0) PipelineOutput(l, t - 2 * P, last);
}

// The whole run for P pairs, the states held in locals.
template <int32_t P, bool F>
CAVELO_FRAME_INLINE void PipelineRun(const Pipeline& s) {
  PipelineLanes<P> l;
  l.source = s.source, l.destination = s.destination;
  l.sourceStride = s.sourceStride, l.destinationStride = s.destinationStride;
  l.frames = s.frames, l.gain = s.gain;
  for (int32_t p = 0; p < P; ++p) l.k[p] = s.k[p], l.u1[p] = s.u1[p], l.u2[p] = s.u2[p], l.z[p] = Lanes8{};
  const int32_t steps = l.frames + 2 * P - 1;
  int32_t t = 0;
  for (; t < std::min(2 * P, steps); ++t) PipelineStep<P, true, F>(l, t);
  for (; t < l.frames; ++t) PipelineStep<P, false, F>(l, t);
  for (; t < steps; ++t) PipelineStep<P, true, F>(l, t);
  if (l.frames > 0) PipelineOutput(l, l.frames - 1, l.z[P - 1]);
  for (int32_t p = 0; p < P; ++p) s.u1[p] = l.u1[p], s.u2[p] = l.u2[p];
  PipelineSamples(s.destination, s.destinationStride, s.frames, s.gain);
}

// The sections as a skewed pipeline, two bands of four channels to a
// vector: every band of a step reads only what the step before made, so
// the pairs run side by side. The first and last steps, where some bands
// have no frame, keep those bands' states as they are.
template <bool F>
CAVELO_FRAME_INLINE void RunPipelineFor(const Pipeline& s) {
  static_assert(kMaxPairs == 6);
  switch (s.pairs) {
    case 1: PipelineRun<1, F>(s); break;
    case 2: PipelineRun<2, F>(s); break;
    case 3: PipelineRun<3, F>(s); break;
    case 4: PipelineRun<4, F>(s); break;
    case 5: PipelineRun<5, F>(s); break;
    default: PipelineRun<6, F>(s); break;
  }
}

void RunPipelinePlain(const Pipeline& s) { RunPipelineFor<false>(s); }

// The front pair alone, for a chunk whose rear pair is silent in the input
// and in every band's states (as a channel's is before its panner): the
// rear would stay exactly zero, so two bands of the pair share a four-lane
// vector (lanes 0-1 band 2p, 2-3 band 2p + 1) and the skew between them is
// one shuffle inside the vector. Each lane makes the four-channel form's
// operations in its order.
struct FrontRun {
  const int32_t* source;
  int32_t* destination;
  ptrdiff_t sourceStride, destinationStride;
  int32_t frames;
  int32_t pairs;
  const Frame4f (*k)[5];  // per pair: n0, n1, n2, a1, a2
  Frame4f* u1;
  Frame4f* u2;
  double gain;
};

template <int32_t P>
struct FrontLanes {
  Frame4f z[P], u1[P], u2[P];
};

// The last band's output (lanes 2-3), scaled, clipped and truncated as
// ToMixSample makes it; the rear pair of the frame is written silent.
CAVELO_FRAME_INLINE void FrontOutput(const FrontRun& s, int32_t frame, Frame4f last, double hi) {
  typedef double Pair2d __attribute__((vector_size(16)));
  typedef float Pair2f __attribute__((vector_size(8)));
  const Pair2f top = __builtin_shufflevector(last, last, 2, 3);
  Pair2d v = __builtin_convertvector(top, Pair2d) * s.gain;
  v = v < -hi ? -hi : v;
  v = hi < v ? hi : v;
  const __m128i out = _mm_cvttpd_epi32(__m128d(v));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(s.destination + static_cast<ptrdiff_t>(frame) * s.destinationStride), out);
}

template <int32_t P, bool Edge, bool F>
CAVELO_FRAME_INLINE void FrontStep(FrontLanes<P>& l, const FrontRun& s, int32_t t, double hi) {
  Frame4f x{};
  if (!Edge || t < s.frames) {
    const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(s.source + static_cast<ptrdiff_t>(t) * s.sourceStride));
    x = Frame4f(_mm_cvtepi32_ps(two));
  }
  Frame4f in[P];
  in[0] = __builtin_shufflevector(x, l.z[0], 0, 1, 4, 5);
  for (int32_t p = 1; p < P; ++p) in[p] = __builtin_shufflevector(l.z[p - 1], l.z[p], 2, 3, 4, 5);
  const Frame4f last = l.z[P - 1];
  for (int32_t p = 0; p < P; ++p) {
    const Frame4f* q = s.k[p];
    Frame4f v1 = l.u1[p], v2 = l.u2[p];
    const Frame4f z = SectionStep<F>(q[0], q[1], q[2], q[3], q[4], in[p], v1, v2);
    if (Edge) {
      const int32_t lo = t - 2 * p, up = lo - 1;
      const int32_t a = lo >= 0 && lo < s.frames ? -1 : 0, b = up >= 0 && up < s.frames ? -1 : 0;
      const Frame4i live = Frame4i{a, a, b, b};
      l.u1[p] = live ? v1 : l.u1[p];
      l.u2[p] = live ? v2 : l.u2[p];
    } else {
      l.u1[p] = v1;
      l.u2[p] = v2;
    }
    l.z[p] = z;
  }
  if (!Edge || t - 2 * P >= 0) FrontOutput(s, t - 2 * P, last, hi);
}

template <int32_t P, bool F>
CAVELO_FRAME_INLINE void FrontRunFor(const FrontRun& s) {
  FrontLanes<P> l;
  for (int32_t p = 0; p < P; ++p) l.u1[p] = s.u1[p], l.u2[p] = s.u2[p], l.z[p] = Frame4f{};
  // The clip's bound hidden from constant folding: a min and a max.
  double hi = 2147483647.0;
  __asm__("" : "+x"(hi));
  const int32_t steps = s.frames + 2 * P - 1;
  int32_t t = 0;
  for (; t < std::min(2 * P, steps); ++t) FrontStep<P, true, F>(l, s, t, hi);
  for (; t < s.frames; ++t) FrontStep<P, false, F>(l, s, t, hi);
  for (; t < steps; ++t) FrontStep<P, true, F>(l, s, t, hi);
  if (s.frames > 0) FrontOutput(s, s.frames - 1, l.z[P - 1], hi);
  for (int32_t p = 0; p < P; ++p) s.u1[p] = l.u1[p], s.u2[p] = l.u2[p];
}

template <bool F>
CAVELO_FRAME_INLINE void RunFrontFor(const FrontRun& s) {
  switch (s.pairs) {
    case 1: FrontRunFor<1, F>(s); break;
    case 2: FrontRunFor<2, F>(s); break;
    case 3: FrontRunFor<3, F>(s); break;
    case 4: FrontRunFor<4, F>(s); break;
    case 5: FrontRunFor<5, F>(s); break;
    default: FrontRunFor<6, F>(s); break;
  }
}

void RunFrontPlain(const FrontRun& s) { RunFrontFor<false>(s); }

// A build may define CAVELO_EFFECT_FUSED=0 to keep only the plain form;
// not under ThreadSanitizer, as the clones of the other effect loops.
#ifndef CAVELO_EFFECT_FUSED
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define CAVELO_EFFECT_FUSED 1
#else
#define CAVELO_EFFECT_FUSED 0
#endif
#endif

#if CAVELO_EFFECT_FUSED
// With AVX2 and fused multiply-adds (a product and its sum rounded once):
// the processor decides once which form runs, so every call of a run, and
// every channel count, takes the same one.
__attribute__((target("avx2,fma"))) void RunPipelineFused(const Pipeline& s) {
  RunPipelineFor<true>(s);
}

__attribute__((target("avx2,fma"))) void RunFrontFused(const FrontRun& s) {
  RunFrontFor<true>(s);
}

bool Fused() {
  static const bool fused = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
  return fused;
}

void RunPipeline(const Pipeline& s) {
  if (Fused()) RunPipelineFused(s);
  else RunPipelinePlain(s);
}

void RunFront(const FrontRun& s) {
  if (Fused()) RunFrontFused(s);
  else RunFrontPlain(s);
}
#else
void RunPipeline(const Pipeline& s) { RunPipelinePlain(s); }
void RunFront(const FrontRun& s) { RunFrontPlain(s); }
#endif

// The rear pair silent in every source frame and every used band's states.
bool RearSilent(const int32_t* source, ptrdiff_t stride, int32_t frames, const EqualizerBand* bands, const int32_t* used,
                int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const EqualizerBand& b = bands[used[j]];
    if (b.S1[2] != 0.0f || b.S1[3] != 0.0f || b.S2[2] != 0.0f || b.S2[3] != 0.0f) return false;
  }
  int64_t any = 0;
  for (int32_t i = 0; i < frames; ++i, source += stride) {
    int64_t rear;
    std::memcpy(&rear, source + 2, sizeof rear);
    any |= rear;
  }
  return any == 0;
}

// Without active bands only the output gain acts.
void ScaleOnly(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
               int32_t frames, int32_t channels, float o) {
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) destination[c] = ToMixSample(static_cast<double>(static_cast<float>(source[c])) * o);
    source += sourceStride;
    destination += destinationStride;
  }
}

}  // namespace

namespace {

// The chunk's sections of the active bands, in their order (the blend
// folded in), with the bands' indexes and the factors their states take for
// a changed blend. Gains are clamped; passing bands drain their states.
int32_t PrepareSections(EqualizerBand* bands, int32_t bandCount, int32_t frames, Section* k, int32_t* used,
                        float* rescale) {
  const float full = TableAt(2400) - 1.0f;
  int32_t count = 0;
  for (int32_t b = 0; b < bandCount; ++b) {
    EqualizerBand& band = bands[b];
    band.Gain = std::clamp(band.Gain, -kEqualizerGainLimit, kEqualizerGainLimit);
    if (band.Gain != 0 && band.Gain == band.SectionGain) {
      // Active last chunk at this gain: the same type, blend and section.
      const float* z = band.Section;
      k[count] = {z[0], z[1], z[2], z[3], z[4]};
      rescale[count] = 1.0f;
      used[count++] = b;
      continue;
    }
    band.SectionGain = 0;
    band.Type = band.Gain > 0 ? 1 : (band.Gain < 0 ? 2 : 0);
    const float previousWet = band.Wet;
    band.Wet = (TableAt(static_cast<int32_t>(std::fabs(band.Gain) * 100.0f)) - 1.0f) / full;
    if (band.Type == 0 || band.Wet == 0.0f) {
      // A passing band (or one that blends nothing in) drains its states:
      // s1 takes s2 and s2 becomes 0 each frame.
      for (int32_t c = 0; c < 4; ++c) {
        if (frames >= 2) band.S1[c] = 0;
        else if (frames == 1) band.S1[c] = band.S2[c];
        if (frames >= 1) band.S2[c] = 0;
      }
      continue;
    }
    double b0, b1, b2, a1, a2;
    if (band.Type == 1) {
      b0 = band.BoostB0, b1 = band.BoostB1, b2 = band.BoostB2, a1 = band.BoostB1, a2 = band.BoostA2;
    } else {
      // The shelf has its own a1; the peak sections' a1 equals b1.
      b0 = band.CutB0, b1 = band.CutB1, b2 = band.CutB2, a1 = band.CutA1 != 0.0f ? band.CutA1 : band.CutB1;
      a2 = band.CutA2;
    }
    const double w = band.Wet;
    k[count] = {static_cast<float>(1 - w + w * b0), static_cast<float>((1 - w) * a1 + w * b1),
                static_cast<float>((1 - w) * a2 + w * b2), static_cast<float>(a1), static_cast<float>(a2)};
    // The states are kept with the blend folded in: a new blend rescales
    // them (a band that passed before held its section's states).
    rescale[count] = band.Wet == previousWet ? 1.0f : band.Wet / (previousWet != 0.0f ? previousWet : 1.0f);
    const Section& z = k[count];
    band.SectionGain = band.Gain;
    band.Section[0] = z.n0, band.Section[1] = z.n1, band.Section[2] = z.n2, band.Section[3] = z.a1, band.Section[4] = z.a2;
    used[count++] = b;
  }
  return count;
}

}  // namespace

void ApplyEqualizer(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
                    int32_t frames, int32_t channels, EqualizerBand* bands, int32_t bandCount, float outputGainDb) {
  InitDecibelTable();
  bandCount = std::clamp(bandCount, 0, kEqualizerBandCount);
  channels = std::clamp(channels, 0, 4);
  frames = std::max(frames, 0);
  Section k[kEqualizerBandCount + 1];
  int32_t used[kEqualizerBandCount];
  float rescale[kEqualizerBandCount];
  const int32_t count = PrepareSections(bands, bandCount, frames, k, used, rescale);
  const float o = DecibelFactor(outputGainDb);
  if (count == 0) {
    ScaleOnly(source, sourceStride, destination, destinationStride, frames, channels, o);
    return;
  }
  // An odd band count is padded with a band that passes its input unchanged.
  if (count % 2) k[count] = {1, 0, 0, 0, 0};
  const int32_t pairs = (count + 1) / 2;
  Pair q[kMaxPairs];
  Lanes8 u1[kMaxPairs], u2[kMaxPairs];
  auto laneState = [&](int32_t j, int32_t c, bool second) {
    if (j >= count) return 0.0f;
    const float v = second ? bands[used[j]].S2[c] : bands[used[j]].S1[c];
    return rescale[j] == 1.0f ? v : v * rescale[j];
  };
  for (int32_t p = 0; p < pairs; ++p) {
    const Section& lo = k[2 * p];
    const Section& hi = k[2 * p + 1];
    q[p] = {Splat(lo.n0, hi.n0), Splat(lo.n1, hi.n1), Splat(lo.n2, hi.n2), Splat(lo.a1, hi.a1), Splat(lo.a2, hi.a2)};
    for (int32_t c = 0; c < 4; ++c) {
      u1[p][c] = laneState(2 * p, c, false), u1[p][4 + c] = laneState(2 * p + 1, c, false);
      u2[p][c] = laneState(2 * p, c, true), u2[p][4 + c] = laneState(2 * p + 1, c, true);
    }
  }
  if (channels == 4 && sourceStride >= 4 && destinationStride >= 4 && RearSilent(source, sourceStride, frames, bands, used, count)) {
    Frame4f front[kMaxPairs][5], f1[kMaxPairs], f2[kMaxPairs];
    for (int32_t p = 0; p < pairs; ++p) {
      const Section& lo = k[2 * p];
      const Section& hi = k[2 * p + 1];
      const float* a[5] = {&lo.n0, &lo.n1, &lo.n2, &lo.a1, &lo.a2};
      const float* b[5] = {&hi.n0, &hi.n1, &hi.n2, &hi.a1, &hi.a2};
      for (int32_t j = 0; j < 5; ++j) front[p][j] = Frame4f{*a[j], *a[j], *b[j], *b[j]};
      f1[p] = Frame4f{u1[p][0], u1[p][1], u1[p][4], u1[p][5]};
      f2[p] = Frame4f{u2[p][0], u2[p][1], u2[p][4], u2[p][5]};
    }
    RunFront(FrontRun{source, destination, sourceStride, destinationStride, frames, pairs, front, f1, f2, o});
    for (int32_t p = 0; p < pairs; ++p) {
      u1[p] = Lanes8{f1[p][0], f1[p][1], 0, 0, f1[p][2], f1[p][3], 0, 0};
      u2[p] = Lanes8{f2[p][0], f2[p][1], 0, 0, f2[p][2], f2[p][3], 0, 0};
    }
  } else if (channels == 4) {
    Pipeline run{source, sourceStride, destination, destinationStride, frames, pairs, q, u1, u2, o};
    RunPipeline(run);
  } else {
    // Fewer channels go through the same four-lane pipeline, a block at a
    // time, so each channel comes out as it does among four.
    constexpr int32_t kBlock = 256;
    int32_t block[kBlock * 4];
    for (int32_t at = 0; at < frames; at += kBlock) {
      const int32_t n = std::min(kBlock, frames - at);
      std::memset(block, 0, sizeof block);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < channels; ++c) block[i * 4 + c] = source[static_cast<ptrdiff_t>(at + i) * sourceStride + c];
      Pipeline run{block, 4, block, 4, n, pairs, q, u1, u2, o};
      RunPipeline(run);
      for (int32_t i = 0; i < n; ++i)
        for (int32_t c = 0; c < channels; ++c) destination[static_cast<ptrdiff_t>(at + i) * destinationStride + c] = block[i * 4 + c];
    }
  }
  for (int32_t j = 0; j < count; ++j) {
    const int32_t p = j / 2, lane = (j % 2) * 4;
    for (int32_t c = 0; c < 4; ++c) {
      bands[used[j]].S1[c] = u1[p][lane + c];
      bands[used[j]].S2[c] = u2[p][lane + c];
    }
  }
}

namespace {

// The columns (one mix channel of one buffer) of a channel set, eight to a
// vector, each lane with its own channel's sections; a lane with fewer
// sections passes its value through the rest unchanged. Each lane makes the
// four-channel run's operations in its order.
typedef EqualizerLanes ColumnGroup;

// Every lane's frame through its sections, one frame after the other (the
// lanes are the independent chains side by side).
template <int32_t S, bool F>
CAVELO_FRAME_INLINE void CascadeFor(ColumnGroup& g, float* scratch, int32_t n) {
  Lanes8 u1[S], u2[S];
  for (int32_t s = 0; s < S; ++s) u1[s] = g.u1[s], u2[s] = g.u2[s];
  for (int32_t i = 0; i < n; ++i) {
    Lanes8 in;
    std::memcpy(&in, scratch + i * kColumnLanes, sizeof in);
    for (int32_t s = 0; s < S; ++s) in = SectionStep<F>(g.n0[s], g.n1[s], g.n2[s], g.a1[s], g.a2[s], in, u1[s], u2[s]);
    std::memcpy(scratch + i * kColumnLanes, &in, sizeof in);
  }
  for (int32_t s = 0; s < S; ++s) g.u1[s] = u1[s], g.u2[s] = u2[s];
}

template <bool F>
CAVELO_FRAME_INLINE void CascadeForCount(ColumnGroup& g, int32_t sections, float* scratch, int32_t n) {
  static_assert(kEqualizerBandCount == 11);
  switch (sections) {
    case 1: CascadeFor<1, F>(g, scratch, n); break;
    case 2: CascadeFor<2, F>(g, scratch, n); break;
    case 3: CascadeFor<3, F>(g, scratch, n); break;
    case 4: CascadeFor<4, F>(g, scratch, n); break;
    case 5: CascadeFor<5, F>(g, scratch, n); break;
    case 6: CascadeFor<6, F>(g, scratch, n); break;
    case 7: CascadeFor<7, F>(g, scratch, n); break;
    case 8: CascadeFor<8, F>(g, scratch, n); break;
    case 9: CascadeFor<9, F>(g, scratch, n); break;
    case 10: CascadeFor<10, F>(g, scratch, n); break;
    default: CascadeFor<11, F>(g, scratch, n); break;
  }
}

void CascadePlain(ColumnGroup& g, int32_t sections, float* scratch, int32_t n) { CascadeForCount<false>(g, sections, scratch, n); }

#if CAVELO_EFFECT_FUSED
__attribute__((target("avx2,fma"))) void CascadeFused(ColumnGroup& g, int32_t sections,
                                                                                      float* scratch, int32_t n) {
  CascadeForCount<true>(g, sections, scratch, n);
}
void Cascade(ColumnGroup& g, int32_t sections, float* scratch, int32_t n) {
  if (Fused()) CascadeFused(g, sections, scratch, n);
  else CascadePlain(g, sections, scratch, n);
}
#else
void Cascade(ColumnGroup& g, int32_t sections, float* scratch, int32_t n) { CascadePlain(g, sections, scratch, n); }
#endif

// As ToMixSample of the output times each lane's gain, in place (the
// samples take the floats' room).
CAVELO_EFFECT_LOOP void ColumnSamples(float* scratch, int32_t n, const double* gain) {
  double hi = 2147483647.0;
  __asm__("" : "+x"(hi));
  const Frame4d g0{gain[0], gain[1], gain[2], gain[3]}, g1{gain[4], gain[5], gain[6], gain[7]};
  for (int32_t i = 0; i < n; ++i) {
    float* at = scratch + i * kColumnLanes;
    Frame4f lo, up;
    std::memcpy(&lo, at, sizeof lo);
    std::memcpy(&up, at + 4, sizeof up);
    Frame4d a = __builtin_convertvector(lo, Frame4d) * g0, b = __builtin_convertvector(up, Frame4d) * g1;
    a = a < -hi ? -hi : a;
    a = hi < a ? hi : a;
    b = b < -hi ? -hi : b;
    b = hi < b ? hi : b;
    const Frame4i ia = __builtin_convertvector(a, Frame4i), ib = __builtin_convertvector(b, Frame4i);
    std::memcpy(at, &ia, sizeof ia);
    std::memcpy(at + 4, &ib, sizeof ib);
  }
}

// ColumnSamples at a gain of 1 in every lane: the products are the floats
// themselves, so the clip and truncation are made in float. From 2^31 up a
// value becomes 2147483647 and from -2^31 down -2147483647, as the double
// clip makes them.
CAVELO_EFFECT_LOOP void ColumnSamplesAtUnitGain(float* scratch, int32_t n) {
  float edge = 2147483648.0f;
  __asm__("" : "+x"(edge));
  for (int32_t i = 0; i < n; ++i) {
    float* at = scratch + i * kColumnLanes;
    Lanes8 v;
    std::memcpy(&v, at, sizeof v);
    const Lanes8i high = v >= edge, low = v <= -edge;
    const Lanes8 inside = (high | low) ? 0.0f : v;
    Lanes8i out = __builtin_convertvector(inside, Lanes8i);
    out = high ? 2147483647 : out;
    out = low ? -2147483647 : out;
    std::memcpy(at, &out, sizeof out);
  }
}

void RunColumns(const ColumnPlace* places, const EqualizerLane* lanes, int32_t count, int32_t frames) {
  EqualizerLanes g;
  BeginEqualizerLanes(g, lanes, count);
  // The lanes without a column pass zeros through from block to block.
  alignas(32) float scratch[kColumnBlock * kColumnLanes];
  ClearFreeLanes(scratch, count);
  for (int32_t at = 0; at < frames; at += kColumnBlock) {
    const int32_t n = std::min(kColumnBlock, frames - at);
    GatherColumns(places, count, at, n, scratch);
    RunEqualizerLanes(g, scratch, n);
    ScatterColumns(places, count, at, n, scratch);
  }
  EndEqualizerLanes(g, lanes, count);
}

// How each pair of columns (0-1, 2-3) runs for the chunk: 0 not at all (its
// samples and states are silent, so it stays silent), 1 as one column (the
// two are equal in samples and states), 2 as two.
void PairColumns(const int32_t* buffer, int32_t frames, uint8_t knownPairs, const EqualizerBand* bands, const int32_t* used,
                 int32_t count, int32_t runs[2]) {
  const PairSamples scan = knownPairs != 0 ? UnpackPairSamples(knownPairs) : ScanColumnPairs(buffer, frames);
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t first = 2 * p;
    bool silent = !scan.sounds[p], equal = scan.equal[p];
    for (int32_t s = 0; s < count; ++s) {
      const EqualizerBand& b = bands[used[s]];
      const float a1 = b.S1[first], b1 = b.S1[first + 1], a2 = b.S2[first], b2 = b.S2[first + 1];
      silent = silent && a1 == 0.0f && b1 == 0.0f && a2 == 0.0f && b2 == 0.0f;
      equal = equal && a1 == b1 && a2 == b2;
    }
    runs[p] = silent ? 0 : equal ? 1 : 2;
  }
}

}  // namespace

void BeginEqualizerLanes(EqualizerLanes& g, const EqualizerLane* lanes, int32_t count) {
  int32_t sections = 1;
  for (int32_t j = 0; j < count; ++j) sections = std::max(sections, lanes[j].plan->active);
  bool unitGain = true;  // the lanes without a column carry zeros either way
  for (int32_t j = 0; j < kColumnLanes; ++j) g.gain[j] = j < count ? static_cast<double>(lanes[j].plan->gain) : 0.0;
  for (int32_t j = 0; j < count; ++j) unitGain = unitGain && g.gain[j] == 1.0;
  for (int32_t s = 0; s < sections; ++s) {
    for (int32_t j = 0; j < kColumnLanes; ++j) {
      const bool own = j < count && s < lanes[j].plan->active;
      const float* k = own ? lanes[j].plan->k[s] : nullptr;
      g.n0[s][j] = k ? k[0] : 1, g.n1[s][j] = k ? k[1] : 0, g.n2[s][j] = k ? k[2] : 0;
      g.a1[s][j] = k ? k[3] : 0, g.a2[s][j] = k ? k[4] : 0;
      const EqualizerBand* band = own ? &lanes[j].bands[lanes[j].plan->used[s]] : nullptr;
      g.u1[s][j] = band ? band->S1[lanes[j].state] : 0.0f;
      g.u2[s][j] = band ? band->S2[lanes[j].state] : 0.0f;
    }
  }
  g.sections = sections;
  g.unitGain = unitGain;
}

void RunEqualizerLanes(EqualizerLanes& g, float* scratch, int32_t n) {
  Cascade(g, g.sections, scratch, n);
  if (g.unitGain) ColumnSamplesAtUnitGain(scratch, n);
  else ColumnSamples(scratch, n, g.gain);
}

void EndEqualizerLanes(const EqualizerLanes& g, const EqualizerLane* lanes, int32_t count) {
  for (int32_t j = 0; j < count; ++j) {
    const EqualizerLane& c = lanes[j];
    for (int32_t s = 0; s < c.plan->active; ++s) {
      EqualizerBand& band = c.bands[c.plan->used[s]];
      band.S1[c.state] = g.u1[s][j];
      band.S2[c.state] = g.u2[s][j];
      if (c.copy) band.S1[c.state + 1] = g.u1[s][j], band.S2[c.state + 1] = g.u2[s][j];
    }
  }
}

void PlanEqualizer(EqualizerBand* bands, int32_t bandCount, float outputGainDb, int32_t frames, EqualizerPlan* plan) {
  InitDecibelTable();
  Section k[kEqualizerBandCount + 1];
  float rescale[kEqualizerBandCount];
  plan->active = PrepareSections(bands, std::clamp(bandCount, 0, kEqualizerBandCount), std::max(frames, 0), k,
                                 plan->used, rescale);
  plan->gain = DecibelFactor(outputGainDb);
  for (int32_t s = 0; s < plan->active; ++s) {
    const float z[5] = {k[s].n0, k[s].n1, k[s].n2, k[s].a1, k[s].a2};
    std::copy(z, z + 5, plan->k[s]);
    if (rescale[s] == 1.0f) continue;
    EqualizerBand& b = bands[plan->used[s]];
    for (int32_t c = 0; c < 4; ++c) b.S1[c] *= rescale[s], b.S2[c] *= rescale[s];
  }
}

void ApplyPlannedEqualizerChannels(const EqualizerChannel* channels, const EqualizerPlan* plans, int32_t count,
                                   int32_t frames) {
  frames = std::max(frames, 0);
  EqualizerLane lanes[kColumnLanes];
  ColumnPlace places[kColumnLanes];
  int32_t lanesUsed = 0;
  for (int32_t n = 0; n < count; ++n) {
    const EqualizerChannel& ch = channels[n];
    const EqualizerPlan& plan = plans[n];
    if (ch.rearSilent) *ch.rearSilent = 0;
    if (plan.active == 0) {
      ScaleOnly(ch.buffer, 4, ch.buffer, 4, frames, 4, plan.gain);
      continue;
    }
    int32_t runs[2];
    PairColumns(ch.buffer, frames, ch.knownPairs, ch.bands, plan.used, plan.active, runs);
    // A pair that does not run keeps its silent samples.
    if (ch.rearSilent) *ch.rearSilent = runs[1] == 0;
    for (int32_t first = 0; first < 4; first += 2) {
      const int32_t run = runs[first / 2];
      for (int32_t c = first; c < first + run; ++c) {
        places[lanesUsed] = ColumnPlace{ch.buffer + c, run == 1};
        lanes[lanesUsed++] = EqualizerLane{ch.bands, &plan, c, run == 1};
        if (lanesUsed == kColumnLanes) {
          RunColumns(places, lanes, lanesUsed, frames);
          lanesUsed = 0;
        }
      }
    }
  }
  if (lanesUsed > 0) RunColumns(places, lanes, lanesUsed, frames);
}

void ApplyEqualizerChannels(const EqualizerChannel* channels, int32_t count, int32_t frames) {
  // Planned some channels at a time, each before its samples run.
  constexpr int32_t kGroup = 32;
  EqualizerPlan plans[kGroup];
  for (int32_t first = 0; first < count; first += kGroup) {
    const int32_t n = std::min(kGroup, count - first);
    for (int32_t j = 0; j < n; ++j) {
      const EqualizerChannel& ch = channels[first + j];
      PlanEqualizer(ch.bands, ch.bandCount, ch.outputGainDb, frames, &plans[j]);
    }
    ApplyPlannedEqualizerChannels(channels + first, plans, n, frames);
  }
}
