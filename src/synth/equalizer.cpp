/*
 * Runs octave-spaced second-order filters in series over interleaved 32-bit samples, with a boost
 * or cut for each band. InitEqualizerBands builds the bands at a fixed 30 dB in both directions;
 * ApplyEqualizer sets their strength by blending a filter's output with its input, so a gain
 * change needs no new coefficients. Each call gathers the active bands into compact local arrays,
 * runs them frame by frame and writes the filter states back, so the next call continues the same
 * signal. The bands must therefore be built first, and one set of them serves one stream.
 */
#include "synth/equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include <immintrin.h>

#include "synth/mix_frame_vectors.h"

namespace {

constexpr int32_t kTableHalf = 9999;
// Amplitude factors for -99.99 to +99.99 dB in steps of 0.01 dB, with 0 dB in the middle: 6 dB is
// 600 hundredths, entry 10599, about 1.995.
float gDecibels[2 * kTableHalf + 1];
std::once_flag gDecibelsOnce;

// Reads gDecibels without building it, so callers run InitDecibelTable first.
float TableAt(int32_t hundredths) {
  hundredths = std::clamp(hundredths, -kTableHalf, kTableHalf);
  return gDecibels[hundredths + kTableHalf];
}

// Beyond the 32-bit range: the nearest of +-2147483647 (without branches).
int32_t ToMixSample(double x) { return static_cast<int32_t>(std::min(std::max(x, -2147483647.0), 2147483647.0)); }

}  // namespace

void InitDecibelTable() {
  std::call_once(gDecibelsOnce, [] {
    for (int32_t i = -kTableHalf; i <= kTableHalf; ++i) {
      gDecibels[i + kTableHalf] = static_cast<float>(std::pow(10.0, i / 2000.0));
    }
  });
}

// The cast truncates toward zero, so a fraction below 0.01 dB is dropped.
float DecibelFactor(float dB) {
  InitDecibelTable();
  dB = std::clamp(dB, -kEqualizerGainLimit, kEqualizerGainLimit);
  return TableAt(static_cast<int32_t>(dB * 100.0f));
}

// Bilinear design, with k as the prewarped frequency. The boost is a peak of factor g at f,
// whatever `peak` says; `peak` only picks the shape of the cut. q and rateHz must not be zero.
// Clearing the record also resets the band's gain and filter states.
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
    // The boost with numerator and denominator exchanged, so the cut at f is exactly 1 / g. CutA1
    // stays 0, which tells ApplyEqualizer to use CutB1 in its place.
    const double e = 1 + g * k / q + k2;
    band->CutB0 = static_cast<float>((1 + k / q + k2) / e);
    band->CutB1 = static_cast<float>(2 * (k2 - 1) / e);
    band->CutB2 = static_cast<float>((1 - k / q + k2) / e);
    band->CutA2 = static_cast<float>((1 - g * k / q + k2) / e);
  } else {
    // A high shelf: the response is 1 at zero frequency and falls to 1 / g at half the rate.
    const double r = std::sqrt(2 * g) * k;
    const double h = g + r + k2;
    band->CutB0 = static_cast<float>((1 + std::sqrt(2.0) * k + k2) / h);
    band->CutB1 = static_cast<float>(2 * (k2 - 1) / h);
    band->CutB2 = static_cast<float>((1 - std::sqrt(2.0) * k + k2) / h);
    band->CutA1 = static_cast<float>(2 * (k2 - g) / h);
    band->CutA2 = static_cast<float>((g - r + k2) / h);
  }
}

// Returns the number of bands built; records past it are left untouched. At 44100 Hz the band at
// 16384 Hz is the tenth, and its next octave, 32768, lies above 22050, so it gets the shelf and
// ends the loop, provided kEqualizerBandCount allows ten.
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

struct Section {
  float b0, b1, b2, a1, a2, wet;
};

// The active sections of one call, run frame by frame with the channels
// innermost: the channels' chains are independent, so they overlap.
template <int32_t C>
void RunSections(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
                 int32_t frames, int32_t channels, const Section* k, float (*s1)[4], float (*s2)[4], int32_t count,
                 float o) {
  const int32_t n = C > 0 ? C : channels;
  for (int32_t i = 0; i < frames; ++i) {
    float x[4] = {0, 0, 0, 0};
    // The whole frame is read before any of it is written, so source and destination may be the
    // same buffer with the same stride.
    for (int32_t c = 0; c < n; ++c) x[c] = static_cast<float>(source[c]);
    for (int32_t j = 0; j < count; ++j) {
      const Section& q = k[j];
      for (int32_t c = 0; c < n; ++c) {
        const float y = q.b0 * x[c] + s1[j][c];
        s1[j][c] = q.b1 * x[c] + s2[j][c] - q.a1 * y;
        s2[j][c] = q.b2 * x[c] - q.a2 * y;
        // Wet 0 passes the input on, wet 1 takes the filter's output; the states advance the same
        // way for either.
        x[c] += (y - x[c]) * q.wet;
      }
    }
    for (int32_t c = 0; c < n; ++c) destination[c] = ToMixSample(static_cast<double>(x[c]) * o);
    source += sourceStride;
    destination += destinationStride;
  }
}

// Four channels in one vector: the same operations in the same order per
// lane as the loop above (no fused multiply-add), so the samples are equal.
CAVELO_EFFECT_LOOP void RunSections4(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
                  int32_t frames, const Section* k, float (*s1)[4], float (*s2)[4], int32_t count, float o) {
  // Coefficients broadcast once per call, not once per frame.
  struct alignas(16) Broadcast {
    __m128 b0, b1, b2, a1, a2, wet;
  } q[kEqualizerBandCount];
  __m128 v1[kEqualizerBandCount], v2[kEqualizerBandCount];
  for (int32_t j = 0; j < count; ++j) {
    q[j] = {_mm_set1_ps(k[j].b0), _mm_set1_ps(k[j].b1), _mm_set1_ps(k[j].b2),
            _mm_set1_ps(k[j].a1), _mm_set1_ps(k[j].a2), _mm_set1_ps(k[j].wet)};
    v1[j] = _mm_loadu_ps(s1[j]), v2[j] = _mm_loadu_ps(s2[j]);
  }
  // The limits need doubles: 2147483647 as a float becomes 2147483648, which no longer fits the
  // integer conversion.
  const __m128d gain = _mm_set1_pd(o), lo = _mm_set1_pd(-2147483647.0), hi = _mm_set1_pd(2147483647.0);
  for (int32_t i = 0; i < frames; ++i) {
    __m128 x = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(source)));
    for (int32_t j = 0; j < count; ++j) {
      const Broadcast& c = q[j];
      const __m128 y = _mm_add_ps(_mm_mul_ps(c.b0, x), v1[j]);
      v1[j] = _mm_sub_ps(_mm_add_ps(_mm_mul_ps(c.b1, x), v2[j]), _mm_mul_ps(c.a1, y));
      v2[j] = _mm_sub_ps(_mm_mul_ps(c.b2, x), _mm_mul_ps(c.a2, y));
      x = _mm_add_ps(x, _mm_mul_ps(_mm_sub_ps(y, x), c.wet));
    }
    // As ToMixSample: widened to double, scaled, clipped, truncated.
    const __m128d l = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_cvtps_pd(x), gain), lo), hi);
    // movehl brings the rear pair down, as the conversion to double takes only the two low lanes.
    const __m128d h = _mm_min_pd(_mm_max_pd(_mm_mul_pd(_mm_cvtps_pd(_mm_movehl_ps(x, x)), gain), lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(destination), _mm_unpacklo_epi64(_mm_cvttpd_epi32(l), _mm_cvttpd_epi32(h)));
    source += sourceStride;
    destination += destinationStride;
  }
  for (int32_t j = 0; j < count; ++j) _mm_storeu_ps(s1[j], v1[j]), _mm_storeu_ps(s2[j], v2[j]);
}

}  // namespace

void ApplyEqualizer(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
                    int32_t frames, int32_t channels, EqualizerBand* bands, int32_t bandCount, float outputGainDb) {
  InitDecibelTable();
  bandCount = std::clamp(bandCount, 0, kEqualizerBandCount);
  channels = std::clamp(channels, 0, 4);
  frames = std::max(frames, 0);
  const float full = TableAt(2400) - 1.0f;
  Section k[kEqualizerBandCount];
  float s1[kEqualizerBandCount][4], s2[kEqualizerBandCount][4];
  int32_t used[kEqualizerBandCount];
  int32_t count = 0;
  for (int32_t b = 0; b < bandCount; ++b) {
    EqualizerBand& band = bands[b];
    band.Gain = std::clamp(band.Gain, -kEqualizerGainLimit, kEqualizerGainLimit);
    band.Type = band.Gain > 0 ? 1 : (band.Gain < 0 ? 2 : 0);
    // The strength follows the amplitude factor, not the decibels, and reaches 1 at 24 dB: 12 dB
    // gives (3.981 - 1) / (15.849 - 1), about 0.2.
    band.Wet = (TableAt(static_cast<int32_t>(std::fabs(band.Gain) * 100.0f)) - 1.0f) / full;
    if (band.Type == 0) {
      // A passing band drains its states: s1 takes s2 and s2 becomes 0 each frame.
      for (int32_t c = 0; c < 4; ++c) {
        // The result of the whole run at once: states 3 and 5 become 5 and 0 after one frame, 0
        // and 0 after two.
        if (frames >= 2) band.S1[c] = 0;
        else if (frames == 1) band.S1[c] = band.S2[c];
        if (frames >= 1) band.S2[c] = 0;
      }
      continue;
    }
    Section& q = k[count];
    if (band.Type == 1) {
      q = {band.BoostB0, band.BoostB1, band.BoostB2, band.BoostB1, band.BoostA2, band.Wet};
    } else {
      // The shelf has its own a1; the peak sections' a1 equals b1.
      q = {band.CutB0, band.CutB1, band.CutB2, band.CutA1 != 0.0f ? band.CutA1 : band.CutB1, band.CutA2, band.Wet};
    }
    std::memcpy(s1[count], band.S1, sizeof band.S1);
    std::memcpy(s2[count], band.S2, sizeof band.S2);
    // Skipped bands leave no gap in the sections, so this remembers which band each one's states
    // return to.
    used[count++] = b;
  }
  // Applied once, after the last section. With no active band the samples still pass through float
  // and this gain, so large ones may lose low bits.
  const float o = DecibelFactor(outputGainDb);
  if (channels == 4) {
    RunSections4(source, sourceStride, destination, destinationStride, frames, k, s1, s2, count, o);
  } else {
    RunSections<0>(source, sourceStride, destination, destinationStride, frames, channels, k, s1, s2, count, o);
  }
  for (int32_t j = 0; j < count; ++j) {
    std::memcpy(bands[used[j]].S1, s1[j], sizeof s1[j]);
    std::memcpy(bands[used[j]].S2, s2[j], sizeof s2[j]);
  }
}
