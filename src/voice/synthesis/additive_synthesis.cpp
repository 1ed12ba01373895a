#include "voice/synthesis/additive_synthesis.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "voice/presets/voice_parameters.h"

namespace {

constexpr double kBinHz = 44100.0 / 512.0;
constexpr int32_t kSamplesPerMs = 44;
constexpr uint32_t kPhaseMask = 0x3FFFFFFF;  // 16384 table steps in 16.16

float* gCosineTable = nullptr;

// The classic C library generator (15 bits), held by the bank.
inline int32_t BankRandom(PartialBank* bank) {
  bank->seed = bank->seed * 1103515245u + 12345u;
  return static_cast<int32_t>((bank->seed >> 16) & 0x7FFF);
}
inline double BankUniform(PartialBank* bank) { return ((BankRandom(bank) & 0x7fff) - 16384) / 16384.0; }

const VoiceFragment* SetFragment(const VoiceFragmentSet* set, int32_t index) {
  if (!set || !set->records || !*set->records || index < 0) return nullptr;
  const int32_t count = GetHandleSize(set->records) / static_cast<int32_t>(sizeof(VoiceFragment));
  return index < count ? reinterpret_cast<const VoiceFragment*>(*set->records) + index : nullptr;
}

inline bool IsSpectral(const VoiceFragment* f) { return f && !f->parametric; }

// The spectra block's row count and row length as they can be used.
inline int32_t RowCount(const VoiceFragment* f) {
  if (!IsSpectral(f) || !f->variant.spectral.spectra) return 0;
  return std::clamp<int32_t>(f->variant.spectral.NbSpectre, 0, kMaxSpectrumSize);
}
inline int32_t RowLength(const VoiceFragment* f) {
  return std::clamp<int32_t>(f->variant.spectral.TailleSpectre, 0, kMaxSpectrumSize);
}

// Row `row` mixed with the following one by fraction, zero-padded to 256 bins.
void RowEnvelope(const VoiceFragment* f, int32_t row, float fraction, float* out) {
  std::fill(out, out + kEnvelopeBins, 0.0f);
  const int32_t rows = RowCount(f), size = RowLength(f);
  if (row < 0 || rows == 0 || size == 0) return;
  row = std::min(row, rows - 1);
  const float* a = f->variant.spectral.spectra + static_cast<size_t>(row) * f->variant.spectral.TailleSpectre;
  const float* b = row + 1 < rows ? a + f->variant.spectral.TailleSpectre : a;
  for (int32_t i = 0; i < size; ++i) out[i] = a[i] + (b[i] - a[i]) * fraction;
}

// The envelope's value at a fractional bin, linear between bins.
inline float EnvelopeAt(const float* envelope, double bin) {
  if (bin < 0.0) return 0.0f;
  const int32_t i = static_cast<int32_t>(bin);
  if (i >= kEnvelopeBins - 1) return envelope[kEnvelopeBins - 1];
  const double t = bin - i;
  return static_cast<float>(envelope[i] + (envelope[i + 1] - envelope[i]) * t);
}

// Eight partials side by side.
typedef float Lanes8 __attribute__((vector_size(32)));
constexpr int32_t kPartialLanes = (kPartialCount + 7) / 8;

// The choice between the clones is made by a resolver the loader runs before
// ThreadSanitizer's runtime is set up, which crashes the program at load:
// that build keeps the one plain version.
#if defined(__SANITIZE_THREAD__)
#define CAVELO_PARTIAL_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define CAVELO_PARTIAL_CLONES
#endif
#endif
#ifndef CAVELO_PARTIAL_CLONES
#define CAVELO_PARTIAL_CLONES __attribute__((target_clones("avx2", "default")))
#endif

// The bank's samples: each partial's phasor (zc, zs) turned by its rate
// (rc, rs) every sample and weighed by its ramping amplitude; sums[n] the
// partials' sum at sample n. Built for AVX2 too where the processor has it.
CAVELO_PARTIAL_CLONES void TurnPartials(int32_t vectors, Lanes8* zc, Lanes8* zs,
                                                                    const Lanes8* rc, const Lanes8* rs, Lanes8* amp,
                                                                    const Lanes8* ampStep, double* sums,
                                                                    int32_t samples) {
  for (int32_t n = 0; n < samples; ++n) {
    Lanes8 acc = {};
    for (int32_t v = 0; v < vectors; ++v) {
      acc += amp[v] * zc[v];
      const Lanes8 c = zc[v] * rc[v] - zs[v] * rs[v];
      zs[v] = zc[v] * rs[v] + zs[v] * rc[v];
      zc[v] = c;
      amp[v] += ampStep[v];
    }
    double sum = 0.0;
    for (int32_t l = 0; l < 8; ++l) sum += acc[l];
    sums[n] = sum;
  }
}

// The cosine of a phase in half table steps (a whole turn is 2^31, any
// value), read between the table's steps.
inline float CosineAt(int64_t phase) {
  const uint32_t p = static_cast<uint32_t>(static_cast<uint64_t>(phase) & 0x7FFFFFFFu);
  const uint32_t i = p >> 17;
  const float t = static_cast<float>(p & 0x1FFFFu) * (1.0f / 131072.0f);
  const float a = gCosineTable[i], b = gCosineTable[(i + 1) & (kCosineTableSize - 1)];
  return a + (b - a) * t;
}

// x to the nearest whole number, halves away from zero (as llround) for
// the magnitudes a partial's rate takes.
inline int64_t RoundToInt64(double x) {
  // A rate past 2^40 (a partial above 40 MHz, from a hostile pitch) is left
  // at 0, so the phase sums stay far inside 64 bits.
  if (!(std::fabs(x) < 1099511627776.0)) return 0;
  return x >= 0.0 ? static_cast<int64_t>(x + 0.5) : -static_cast<int64_t>(0.5 - x);
}

// out[b] = in at the frequency that the piecewise-linear map taking the
// points dst[0..count) to src[0..count) (Hz, dst rising) gives bin b's; the
// bins past the last point hold its value. in and out do not overlap.
void WarpBins(const float* in, float* out, const double* dst, const double* src, int32_t count) {
  int32_t b = 0;
  for (int32_t s = 0; s + 1 < count && b < kEnvelopeBins; ++s) {
    const double span = dst[s + 1] - dst[s];
    const double ratio = span > 0.0 ? (src[s + 1] - src[s]) / span : 0.0;
    const double origin = span > 0.0 ? (src[s] - dst[s] * ratio) / kBinHz : src[s + 1] / kBinHz;
    // A bin on a point belongs to the segment below it.
    const bool last = s + 2 == count;
    const int32_t end = last ? kEnvelopeBins
                             : std::clamp(static_cast<int32_t>(std::floor(dst[s + 1] / kBinHz)) + 1, b, kEnvelopeBins);
    const float o = static_cast<float>(origin), r = static_cast<float>(ratio);
    for (; b < end; ++b) {
      const float x = std::min(o + static_cast<float>(b) * r, static_cast<float>(kEnvelopeBins - 1));
      if (!(x >= 0.0f)) {
        out[b] = 0.0f;  // below 0 Hz
        continue;
      }
      const int32_t i = static_cast<int32_t>(x);
      out[b] = i >= kEnvelopeBins - 1 ? in[kEnvelopeBins - 1] : in[i] + (in[i + 1] - in[i]) * (x - static_cast<float>(i));
    }
  }
  for (; b < kEnvelopeBins; ++b) out[b] = in[kEnvelopeBins - 1];
}

inline float UsablePower(float power) { return power < 1.0f ? 0.0f : power; }

// A row stretched over a span: position of span runs through all n rows.
int32_t StretchedRow(int32_t n, int32_t position, int32_t span, float* fraction) {
  *fraction = 0.0f;
  if (span <= 0) return 0;
  const double x = static_cast<double>(n) * position / span;
  const int32_t row = std::clamp(static_cast<int32_t>(x), 0, n - 1);
  if (row < n - 1) *fraction = static_cast<float>(x - row);
  return row;
}

inline bool WarpsWithLips(const VoiceFragment* f) { return f->kind == 0 || f->kind == 4; }

// The bank's colouring of its partials, applied to the envelope's values
// before the normalisation: a slope over the partials set by the open ratio,
// a lift by the level (a soft voice under 1 kHz, a loud one from 1 to 4 kHz),
// and a lift of the lowest six that grows as the pitch falls.
constexpr int32_t kLowPartials = 6;

inline double OpenRatioSlope(const VoiceParameters* voice, int32_t k) {
  return (voice->open_ratio - 50.0) * (75 - k) / 7500.0 + 0.5;
}

inline double LevelLift(double hz, float level) {
  const double v = std::min(1.0, level / 256.0);
  if (v > 0.5) return hz >= 1000.0 && hz <= 4000.0 ? (v - 0.5) * 12.0 + 1.0 : 1.0;
  return hz < 1000.0 ? (0.5 - v) * 3.0 + 1.0 : 1.0;
}

inline double LowPartialLift(const VoiceParameters* voice, int32_t k, double f0) {
  if (k < 0 || k >= kLowPartials) return 1.0;
  const double b = f0 > 0.0 ? std::clamp(50.0 / f0 + voice->graveAigu / 5.0, -1.0, 3.0) : 0.0;
  static constexpr double kTiltDivisor[kLowPartials] = {1.0, 1.5, 2.0, 3.0, 4.0, 5.0};
  return 1.0 + b / kTiltDivisor[k];
}

}  // namespace

void InitAdditiveTables() {
  if (gCosineTable) return;
  gCosineTable = reinterpret_cast<float*>(NewPtrTagged(kCosineTableSize * 4, MakeTag("ctSR")));
  if (!gCosineTable) return;
  for (int32_t i = 0; i < kCosineTableSize; ++i)
    gCosineTable[i] = static_cast<float>(std::cos(2.0 * 3.1415926535 * i / kCosineTableSize));
}

void FreeAdditiveTables() {
  if (gCosineTable) DisposePtr(reinterpret_cast<Ptr>(gCosineTable));
  gCosineTable = nullptr;
}

void InitPartials(PartialBank* bank) {
  std::memset(bank, 0, sizeof *bank);
  bank->seed = 1;
  for (int32_t k = 0; k < kPartialCount; ++k) {
    bank->increment[k] = (k + 1) * 100;
    const double u = ((BankRandom(bank) & 0x7fff) - 16384) / 16384.0;
    bank->phase[k] = static_cast<uint32_t>(std::fabs(u) * 16383.0 * 65535.0) & kPhaseMask;
    if (k < 8)
      bank->weight[k] = k * 0.006f;
    else if (k < 25)
      bank->weight[k] = 0.1f + (k - 8) * 0.036f;
    else if (k < 50)
      bank->weight[k] = 1.0f + (k - 25) * 0.036f;
    else
      bank->weight[k] = 1.6f;
  }
  bank->initialised = 1;
}

int32_t SpectrumRowAt(const VoiceFragment* fragment, int32_t samplesPerMs, int32_t position, int32_t length,
                      float* fraction) {
  *fraction = 0.0f;
  const int32_t n = RowCount(fragment);
  if (n == 0) return -1;  // a fragment without spectra sings silence
  if (fragment->kind == 0) return StretchedRow(n, position, length, fraction);
  const int32_t step = fragment->variant.spectral.StepLength > 0 ? fragment->variant.spectral.StepLength : 256;
  int32_t row = static_cast<int32_t>(static_cast<int64_t>(samplesPerMs) * std::max(0, position) / step);
  if (row < n) return row;
  if (fragment->kind == 3) return n - 1;
  const int32_t r = row % (2 * n - 1);
  return r >= n ? 2 * n - 1 - r : r;
}

void WarpSpectralEnvelope(const VoiceParameters* voice, float* envelope, float lips) {
  const float coeffF1 = voice->coeffF[0], coeffF2 = voice->coeffF[1], coeffF3 = voice->coeffF[2];
  const float coeffF4 = voice->coeffF[3], coeffF5 = voice->coeffF[4];
  double t[7] = {0.0,
                 310.0 * coeffF1 * lips,
                 1500.0 * coeffF2 * lips,
                 2400.0 * coeffF3 * (lips + 1.0) / 2.0,
                 3600.0 * coeffF4,
                 4650.0 * coeffF5,
                 22050.0};
  if (voice->F1_Jitter_max != 0.0f) t[2] *= std::exp2(voice->firstFormantJitter / 1200.0);
  if (voice->F2_Jitter_max != 0.0f) t[3] *= std::exp2(voice->secondFormantJitter / 1200.0);
  for (int32_t i = 1; i <= 5; ++i)
    if (!(t[i] > t[i - 1])) t[i] = t[i - 1] + 1.0;
  static constexpr double kSource[7] = {0.0, 310.0, 1500.0, 2400.0, 3600.0, 4650.0, 22050.0};
  float in[kEnvelopeBins];
  std::memcpy(in, envelope, sizeof in);
  WarpBins(in, envelope, t, kSource, 7);
}

double PartialColouring(const VoiceParameters* voice, int32_t k, double hz, double pitchHz, float level) {
  if (k < 0 || k >= kPartialCount || !(hz > 0.0 && hz <= 15000.0)) return 0.0;
  return OpenRatioSlope(voice, k) * LevelLift(hz, level) * LowPartialLift(voice, k, pitchHz);
}

void RenderPartials(const VoiceParameters* voice, PartialBank* bank, const float* envelope, int16_t* output,
                    int32_t samples, bool firstVoice, float pitchHz, float level, float noise) {
  InitAdditiveTables();
  if (!bank->initialised) InitPartials(bank);
  if (samples <= 0) return;
  const double f0 = pitchHz;
  const double spread = 0.04 * voice->clipping + 4.0 * noise + 0.25;
  double target[kPartialCount];
  int64_t newIncrement[kPartialCount];
  double frequency[kPartialCount];
  for (int32_t k = 0; k < kPartialCount; ++k) {
    const double u = BankUniform(bank);
    frequency[k] = (k + 1) * f0 + u * spread * bank->weight[k] * f0;
    newIncrement[k] = RoundToInt64(frequency[k] * (16384.0 * 65536.0 / 44100.0));
    double a = 0.0;
    if (frequency[k] > 0.0 && frequency[k] <= 15000.0) {
      a = EnvelopeAt(envelope, frequency[k] * 512.0 / 44100.0);
      if (std::fabs(a) < 1e-7) a = 0.0;
      a *= OpenRatioSlope(voice, k);
      a *= LevelLift(frequency[k], level);
    }
    target[k] = a;
  }
  for (int32_t k = 0; k < kLowPartials; ++k) target[k] *= LowPartialLift(voice, k, f0);

  double envelopeSum = 0.0, targetSum = 0.0;
  {
    // Four running sums, not one long chain of additions.
    double part[4] = {};
    for (int32_t i = 0; i < kEnvelopeBins; i += 4)
      for (int32_t j = 0; j < 4; ++j) part[j] += envelope[i + j];
    envelopeSum = (part[0] + part[1]) + (part[2] + part[3]);
  }
  for (double a : target) targetSum += a;
  const double scale = targetSum != 0.0 ? envelopeSum / (3.0 * targetSum) : 0.0;
  int32_t active = 0;
  for (int32_t k = 0; k < kPartialCount; ++k) {
    target[k] *= scale;
    if (target[k] != 0.0 || bank->amplitude[k] != 0.0f) active = k + 1;
  }

  // Each partial turns at a steady rate within the block, the mean of its
  // start and end rates, so it ends exactly where stepping the rate sample
  // by sample would; a phasor turned by that rate stands in for the table,
  // four partials a step.
  const int32_t lanes = (active + 7) & ~7;
  alignas(32) Lanes8 zc[kPartialLanes], zs[kPartialLanes], rc[kPartialLanes], rs[kPartialLanes];
  alignas(32) Lanes8 amp[kPartialLanes], ampStep[kPartialLanes];
  for (int32_t v = gCosineTable ? active >> 3 : 0; v < lanes >> 3; ++v)
    zc[v] = zs[v] = rc[v] = rs[v] = amp[v] = ampStep[v] = Lanes8{};
  // Phases in half table steps (16.17 fixed point), so the mean rate is whole.
  constexpr int64_t kQuarter = int64_t{1} << 29;
  const bool haveTable = gCosineTable != nullptr;
  for (int32_t k = 0; k < active && haveTable; ++k) {
    const int32_t v = k >> 3, l = k & 7;
    const int64_t increment = bank->increment[k];
    const int64_t step = (newIncrement[k] - increment) / samples;
    const int64_t start = int64_t{bank->phase[k]} * 2;
    const int64_t mean = increment * 2 + step * (samples - 1);
    zc[v][l] = CosineAt(start);
    zs[v][l] = CosineAt(start - kQuarter);
    rc[v][l] = CosineAt(mean);
    rs[v][l] = CosineAt(mean - kQuarter);
    amp[v][l] = bank->amplitude[k];
    ampStep[v][l] = static_cast<float>((target[k] - bank->amplitude[k]) / samples);
    // Where stepping the rate sample by sample ends, in whole table steps.
    const uint64_t advance =
        static_cast<uint64_t>(increment) * static_cast<uint64_t>(samples) +
        static_cast<uint64_t>(step) * (static_cast<uint64_t>(samples) * static_cast<uint64_t>(samples - 1) / 2u);
    bank->phase[k] = static_cast<uint32_t>((bank->phase[k] + advance) & kPhaseMask);
  }
  double sums[kSamplesPerMs];
  for (int32_t from = 0; from < samples; from += kSamplesPerMs) {
    const int32_t count = std::min(kSamplesPerMs, samples - from);
    TurnPartials(lanes >> 3, zc, zs, rc, rs, amp, ampStep, sums, count);
    for (int32_t i = 0; i < count; ++i) {
      const int32_t n = from + i;
      // Spectra from a damaged file may hold infinities: such a sample is silent.
      double out = std::isfinite(sums[i]) ? std::trunc(sums[i] / 32768.0) : 0.0;
      if (!firstVoice) out += output[n];
      output[n] = SaturateToInt16(out);
    }
  }
  for (int32_t k = 0; k < kPartialCount; ++k) {
    const double a = k < active ? target[k] : 0.0;
    bank->amplitude[k] = std::fabs(a) < 1e-7 ? 0.0f : static_cast<float>(a);
    bank->increment[k] = newIncrement[k];
  }
}

void GlideFormants(const float* from, const float* to, float t, float* out) {
  const float w = std::clamp(t, 0.0f, 1.0f);
  for (int32_t k = 0; k < 6; ++k) {
    const float a = from[k], b = to[k];
    out[k] = a > 0.0f && b > 0.0f ? a * std::pow(b / a, w) : a + (b - a) * w;
  }
}

void MoveEnvelopeFormants(float* envelope, const float* from, const float* to) {
  constexpr double kTop = 22050.0;
  double src[8] = {0.0}, dst[8] = {0.0};
  for (int32_t k = 0; k < 6; ++k) {
    src[k + 1] = from[k];
    dst[k + 1] = to[k];
    if (!(src[k + 1] > src[k]) || !(dst[k + 1] > dst[k]) || !(src[k + 1] < kTop) || !(dst[k + 1] < kTop)) return;
  }
  src[7] = dst[7] = kTop;
  float in[kEnvelopeBins];
  std::memcpy(in, envelope, sizeof in);
  WarpBins(in, envelope, dst, src, 8);
}

namespace {

const float* KnownFormants(const VoiceFragment* f) {
  return IsSpectral(f) && f->variant.spectral.formants[0] > 0.0f ? f->variant.spectral.formants : nullptr;
}

}  // namespace

void ComposeSpectralEnvelope(const VoiceFragmentSet* set, const VoiceParameters* voice, PartialBank* bank,
                             const VoiceFragment* fragment, int32_t transitionIndex, const VoiceFragment* next,
                             int32_t nextTransitionIndex, int32_t hold, int32_t ms, int32_t length, float gain,
                             const SpectralFrameTiming& timing, float* envelope, float* noiseOut) {
  const VoiceFragment* transition = SetFragment(set, transitionIndex);
  const VoiceFragment* nextTransition = SetFragment(set, nextTransitionIndex);

  int32_t window = 0;
  if (hold >= 1)
    window = hold;
  else if (fragment && (!next || fragment->weight > next->weight))
    window = fragment->variant.spectral.EndTrans;
  else if (next)
    window = next->variant.spectral.BeginTrans;
  if (hold < 1 && next) window = std::max<int32_t>(window, timing.glideMs);
  window = std::max(0, window);
  const int32_t remaining = length - ms;

  const VoiceFragment* own = nullptr;  // the fragment whose row is played
  int32_t row = -1;
  float fraction = 0.0f, power = 0.0f, noise = 0.0f;
  const VoiceFragment* partner = nullptr;
  float crossFade = 0.0f, partnerPower = 0.0f;

  if (next && next->kind == 5 && transition && transitionIndex == nextTransitionIndex) {
    own = transition;
    const int32_t before = length - window;
    int32_t position, span;
    if (ms >= before && window > 0) {
      position = (ms - before) * 875 / window + 125;
      span = 1000;
    } else {
      position = ms;
      span = std::max(1, before * 8);
    }
    // The transition stretches over its part of the event whatever its kind.
    row = RowCount(own) > 0 ? StretchedRow(RowCount(own), position, span, &fraction) : -1;
    power = own->variant.spectral.PowerStart;
  } else if (fragment) {
    own = fragment;
    if (transition) {
      own = transition;
      row = RowCount(transition) - 1;
    } else {
      row = SpectrumRowAt(fragment, kSamplesPerMs, ms, length, &fraction);
    }
    const SpectralFragmentPart& sp = fragment->variant.spectral;
    power = length > 0 ? sp.PowerStart + (sp.PowerMax - sp.PowerStart) * ms / length : sp.PowerStart;
    if (window > 0 && remaining < window) {
      partner = nextTransition ? nextTransition : next;
      if (partner && RowCount(partner) > 0) {
        crossFade = 1.0f - static_cast<float>(remaining) / window;
        partnerPower = partner->variant.spectral.PowerStart;
      } else {
        partner = nullptr;
      }
    }
  }
  if (own) noise = own->variant.spectral.NoiseRatio / 400.0f + 0.03f;

  // The formants the millisecond sounds: a vowel's own, moved from the loci
  // of the consonant before it and toward those of the one after it; over a
  // cross-fade, on their way to the next fragment's.
  const float* ownFormants = own == fragment ? KnownFormants(fragment) : nullptr;
  const float* partnerFormants = KnownFormants(partner);
  float target[6] = {};
  bool moves = false;
  if (ownFormants) {
    std::copy(ownFormants, ownFormants + 6, target);
    const int32_t glide = std::min(kConsonantGlideMs, std::max(1, length / 3));
    float locus[6];
    if (fragment->kind == 0 && timing.fromFormants && ms < glide) {
      GlideFormants(ownFormants, timing.fromFormants, kLocusShare, locus);
      GlideFormants(locus, ownFormants, static_cast<float>(ms) / glide, target);
      moves = true;
    }
    if (fragment->kind == 0 && timing.towardFormants && !partner && remaining < glide) {
      GlideFormants(ownFormants, timing.towardFormants, kLocusShare, locus);
      GlideFormants(target, locus, 1.0f - static_cast<float>(remaining) / glide, target);
      moves = true;
    }
    if (partnerFormants) {
      GlideFormants(target, partnerFormants, crossFade, target);
      moves = true;
    }
  }

  // The lips close toward a fragment's setting, and open again without one.
  if (bank->lips == 0.0f) bank->lips = 1.0f;
  if (fragment) {
    const float close = fragment->variant.spectral.CloseLips;
    if (close > 0.0f)
      bank->lips += (1.0f - 0.42f * close - bank->lips) * 0.22f;
    else
      bank->lips += (1.0f - bank->lips) * 0.04f;
  } else {
    bank->lips = 1.0f;
  }

  const bool hasRow = own && row >= 0;
  if (hasRow) {
    RowEnvelope(own, row, fraction, envelope);
    if (moves) MoveEnvelopeFormants(envelope, ownFormants, target);
    WarpSpectralEnvelope(voice, envelope, WarpsWithLips(own) ? bank->lips : 1.0f);
  }
  if (partner) {
    float other[kEnvelopeBins];
    RowEnvelope(partner, 0, 0.0f, other);
    if (moves && partnerFormants) MoveEnvelopeFormants(other, partnerFormants, target);
    WarpSpectralEnvelope(voice, other, WarpsWithLips(partner) ? bank->lips : 1.0f);
    const float p = UsablePower(power) / 100.0f, q = UsablePower(partnerPower) / 100.0f;
    for (int32_t i = 0; i < kEnvelopeBins; ++i)
      envelope[i] = hasRow ? other[i] * crossFade * q + envelope[i] * (1.0f - crossFade) * p : other[i] * q;
    noise = hasRow ? noise * crossFade : 0.0f;
  } else if (hasRow) {
    const float p = UsablePower(power) / 100.0f;
    for (int32_t i = 0; i < kEnvelopeBins; ++i) envelope[i] *= p;
  } else {
    std::fill(envelope, envelope + kEnvelopeBins, 0.0f);
    noise = 0.0f;
  }
  for (int32_t i = 0; i < kEnvelopeBins; ++i) envelope[i] *= 0.5f * gain;
  *noiseOut = noise;
}

void RenderSpectralFrame(const VoiceFragmentSet* set, const VoiceParameters* voice, PartialBank* bank,
                         const VoiceFragment* fragment, int32_t transitionIndex, const VoiceFragment* next,
                         int32_t nextTransitionIndex, int32_t hold, int32_t ms, int32_t length,
                         [[maybe_unused]] float openRatio, int16_t* output, int32_t samples, bool firstVoice,
                         float pitchHz, float gain, const SpectralFrameTiming& timing) {
  if (!bank->initialised) InitPartials(bank);
  float envelope[kEnvelopeBins];
  float noise = 0.0f;
  ComposeSpectralEnvelope(set, voice, bank, fragment, transitionIndex, next, nextTransitionIndex, hold, ms, length,
                          gain, timing, envelope, &noise);

  const int16_t sharpness = voice->SingingFormantSharpness, strength = voice->SingingFormantPower;
  if (timing.singingFormant && (sharpness != 0 || strength != 0)) {
    const double rise = voice->SingingFormantDureeMontee * 10.0;
    const double r = rise > 0.0 ? std::min(1.0, timing.msSincePitchChange / rise) : 1.0;
    if (r > 0.0) {
      double mean = 0.0;
      for (int32_t b = 29; b <= 39; ++b) mean += envelope[b];
      mean /= 11.0;
      const double s = sharpness < 0 ? sharpness / 100.0 : sharpness / 5.0;
      const double q = strength / 5.0;
      for (int32_t i = 0; i <= 10; ++i) {
        double bin = envelope[29 + i];
        if (s < 0.0 || bin < mean) bin = (bin - mean) * (s * r + 1.0) + mean;
        bin *= std::sin(i * 3.1415926535 / 40.0 - 29.0) * q * r + 1.0;
        envelope[29 + i] = static_cast<float>(bin);
      }
    }
  }

  const float level = timing.contextGain != 0.0f ? gain / timing.contextGain : 0.0f;
  RenderPartials(voice, bank, envelope, output, samples, firstVoice, pitchHz, level, noise);
}

int32_t BreathLengthFor(int32_t silenceMs, int32_t breathMs) {
  if (breathMs <= 0 || silenceMs * 2 <= breathMs) return 0;
  if (silenceMs < breathMs) return silenceMs;
  return std::min(breathMs * 3 / 2, silenceMs);
}

void RenderSilenceWithBreath(BreathLine* line, float eventFrequency, int32_t silenceMs) {
  if (silenceMs <= 0) return;
  const VoiceFragment* breath = nullptr;
  const int32_t count =
      line->set && line->set->records ? GetHandleSize(line->set->records) / static_cast<int32_t>(sizeof(VoiceFragment))
                                      : 0;
  for (int32_t i = 0; i < count; ++i) {
    const VoiceFragment* f = SetFragment(line->set, i);
    if (std::strncmp(f->name, "ASP", kFragmentIdSize) == 0) breath = f;
  }
  const int32_t rows = RowCount(breath);
  int32_t breathMs = 0;
  if (rows > 0) {
    const int32_t step = breath->variant.spectral.StepLength;
    breathMs = rows * std::max(0, static_cast<int32_t>(step)) / kSamplesPerMs;
  }
  const int32_t length = BreathLengthFor(silenceMs, breathMs);
  if (silenceMs - length > 0) {
    if (line->WriteSilence) line->WriteSilence(line->sink, silenceMs - length);
    line->framesWritten += static_cast<uint32_t>(silenceMs - length) * kSamplesPerMs;
  }
  if (length <= 0) return;

  const float pitch = eventFrequency > 0.0f ? std::clamp(eventFrequency, 100.0f, 500.0f) : 200.0f;
  const double since = static_cast<double>(line->framesWritten) - line->lastBreathFrame;
  const float strength = static_cast<float>(std::clamp(since / 220500.0, 0.0, 1.0));
  line->lastBreathFrame = line->framesWritten;
  const float power = UsablePower(breath->variant.spectral.PowerMax) / 100.0f;
  const float scale = power * line->contextGain * 64.0f * strength;
  int16_t block[kSamplesPerMs];
  float envelope[kEnvelopeBins];
  for (int32_t i = 0; i < length; ++i) {
    const double x = static_cast<double>(rows - 1) * i / length;
    const int32_t row = static_cast<int32_t>(x);
    RowEnvelope(breath, row, static_cast<float>(x - row), envelope);
    for (float& e : envelope) e *= scale;
    RenderPartials(line->voice, line->bank, envelope, block, kSamplesPerMs, true, pitch, 256.0f, 5.0f);
    if (line->WriteSamples) line->WriteSamples(line->sink, block, kSamplesPerMs);
    line->framesWritten += kSamplesPerMs;
  }
}
