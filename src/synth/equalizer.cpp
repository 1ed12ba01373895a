#include "synth/equalizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

namespace {

constexpr int32_t kTableHalf = 9999;
float gDecibels[2 * kTableHalf + 1];
std::once_flag gDecibelsOnce;

float TableAt(int32_t hundredths) {
  hundredths = std::clamp(hundredths, -kTableHalf, kTableHalf);
  return gDecibels[hundredths + kTableHalf];
}

int32_t ToMixSample(double x) {
  if (x > 2147483648.0) return 0x7FFFFFFF;
  if (x < -2147483648.0) return static_cast<int32_t>(0x80000001u);
  return static_cast<int32_t>(std::clamp(x, -2147483647.0, 2147483647.0));
}

}  // namespace

void InitDecibelTable() {
  std::call_once(gDecibelsOnce, [] {
    for (int32_t i = -kTableHalf; i <= kTableHalf; ++i) {
      gDecibels[i + kTableHalf] = static_cast<float>(std::pow(10.0, i / 2000.0));
    }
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

void ApplyEqualizer(const int32_t* source, int32_t sourceStride, int32_t* destination, int32_t destinationStride,
                    int32_t frames, int32_t channels, EqualizerBand* bands, int32_t bandCount, float outputGainDb) {
  InitDecibelTable();
  bandCount = std::clamp(bandCount, 0, kEqualizerBandCount);
  channels = std::clamp(channels, 0, 4);
  const float full = TableAt(2400) - 1.0f;
  for (int32_t b = 0; b < bandCount; ++b) {
    EqualizerBand& band = bands[b];
    band.Gain = std::clamp(band.Gain, -kEqualizerGainLimit, kEqualizerGainLimit);
    band.Type = band.Gain > 0 ? 1 : (band.Gain < 0 ? 2 : 0);
    band.Wet = (TableAt(static_cast<int32_t>(std::fabs(band.Gain) * 100.0f)) - 1.0f) / full;
  }
  const float o = DecibelFactor(outputGainDb);
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t c = 0; c < channels; ++c) {
      float x = static_cast<float>(source[c]);
      for (int32_t b = 0; b < bandCount; ++b) {
        EqualizerBand& band = bands[b];
        if (band.Type == 0) {
          band.S1[c] = band.S2[c];
          band.S2[c] = 0;
          continue;
        }
        float b0, b1, b2, a1, a2;
        if (band.Type == 1) {
          b0 = band.BoostB0, b1 = band.BoostB1, b2 = band.BoostB2, a1 = band.BoostB1, a2 = band.BoostA2;
        } else {
          b0 = band.CutB0, b1 = band.CutB1, b2 = band.CutB2, a2 = band.CutA2;
          a1 = band.CutA1 != 0.0f ? band.CutA1 : band.CutB1;  // the shelf has its own a1
        }
        const float y = b0 * x + band.S1[c];
        band.S1[c] = b1 * x + band.S2[c] - a1 * y;
        band.S2[c] = b2 * x - a2 * y;
        x += (y - x) * band.Wet;
      }
      destination[c] = ToMixSample(static_cast<double>(x) * o);
    }
    source += sourceStride;
    destination += destinationStride;
  }
}
