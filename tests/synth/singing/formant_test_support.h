// Helpers of the singing-voice tests: vowel frames from formant targets, a
// renderer of whole notes through the formant synthesizer, and the
// measurements (LPC formants, autocorrelation pitch) the tests compare.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "synth/singing/formant_synth.h"

struct VowelTarget {
  const char* name;
  int32_t F1, F2, F3;
};

// Averages of adult male speakers (Peterson and Barney, 1952).
inline const std::vector<VowelTarget>& EnglishVowelTargets() {
  static const std::vector<VowelTarget> kVowels = {
      {"i", 270, 2290, 3010}, {"I", 390, 1990, 2550}, {"E", 530, 1840, 2480}, {"{", 660, 1720, 2410},
      {"A", 730, 1090, 2440}, {"O", 570, 840, 2410},  {"U", 440, 1020, 2240}, {"u", 300, 870, 2240},
      {"V", 640, 1190, 2390}, {"3", 490, 1350, 1690},
  };
  return kVowels;
}

// A cascade-only vowel frame, as a parametric vowel fragment gives it.
inline FormantFrame VowelFrame(const VowelTarget& v, double f0Hz, float gainDb = 60.0f) {
  FormantFrame f{};
  f.F0 = static_cast<int32_t>(f0Hz * 100.0);
  f.AV = 60;
  f.F1 = v.F1, f.B1 = 60;
  f.F2 = v.F2, f.B2 = 90;
  f.F3 = v.F3, f.B3 = 150;
  f.F4 = 3300, f.B4 = 200;
  f.F5 = 3750, f.B5 = 200;
  f.F6 = 4900, f.B6 = 500;
  f.B1p = 80, f.B2p = 200, f.B3p = 350, f.B4p = 500, f.B5p = 600, f.B6p = 800;
  f.EndGain = f.StartGain = gainDb;
  return f;
}

// Sets up the current synthesizer state for one line, as the sung-line
// renderer does, with fixed seeds so that renders repeat.
inline void StartTestFormantLine(int32_t choir = 1, int32_t spread = 30, float openRatio = 90.0f) {
  FormantSynthState& s = CurrentFormantSynth();
  s = FormantSynthState{};
  s.MasterGain = 1.99f * 0.85f;
  s.SampleRate = 44100;
  s.BlockLength = 44;
  s.ClippingPercent = 0.0f;
  s.OpenRatioPercent = openRatio;
  FormantSynthSeed() = 1;
  InitFormantSynth(choir, spread);
}

inline std::vector<int16_t> RenderFrames(const FormantFrame& frame, int32_t blocks) {
  std::vector<int16_t> out(static_cast<size_t>(blocks) * 44);
  for (int32_t b = 0; b < blocks; ++b) RenderFormantBlock(&frame, out.data() + b * 44, 1);
  return out;
}

// ---- Measurements -----------------------------------------------------------

// Order-p linear prediction coefficients a[0] = 1 .. a[p] of a windowed
// frame (autocorrelation method, Levinson-Durbin).
inline std::vector<double> LpcCoefficients(const std::vector<double>& x, int32_t p) {
  std::vector<double> r(p + 1, 0.0);
  for (int32_t k = 0; k <= p; ++k)
    for (size_t n = k; n < x.size(); ++n) r[k] += x[n] * x[n - k];
  std::vector<double> a(p + 1, 0.0), tmp(p + 1);
  a[0] = 1.0;
  double e = r[0];
  if (e <= 0.0) return a;
  for (int32_t i = 1; i <= p; ++i) {
    double acc = r[i];
    for (int32_t j = 1; j < i; ++j) acc += a[j] * r[i - j];
    const double k = -acc / e;
    tmp = a;
    for (int32_t j = 1; j < i; ++j) a[j] = tmp[j] + k * tmp[i - j];
    a[i] = k;
    e *= 1.0 - k * k;
    if (e <= 0.0) break;
  }
  return a;
}

// The roots of 1 + a1 z^-1 + ... + ap z^-p (Durand-Kerner on z^p + a1 z^(p-1) ...).
inline std::vector<std::complex<double>> PolynomialRoots(const std::vector<double>& a) {
  const size_t p = a.size() - 1;
  std::vector<std::complex<double>> z(p);
  const std::complex<double> seed(0.4, 0.9);
  for (size_t i = 0; i < p; ++i) z[i] = std::pow(seed, static_cast<double>(i));
  for (int iter = 0; iter < 500; ++iter) {
    double moved = 0.0;
    for (size_t i = 0; i < p; ++i) {
      std::complex<double> num = 1.0;
      for (size_t k = 1; k <= p; ++k) num = num * z[i] + a[k];
      std::complex<double> den = 1.0;
      for (size_t j = 0; j < p; ++j)
        if (j != i) den *= z[i] - z[j];
      const std::complex<double> step = num / den;
      z[i] -= step;
      moved = std::max(moved, std::abs(step));
    }
    if (moved < 1e-12) break;
  }
  return z;
}

struct MeasuredFormants {
  double F1 = 0.0, F2 = 0.0;
};

// F1 and F2 of a steady vowel: the median over 30-ms frames of the lowest
// two LPC resonances (narrower than 500 Hz, above 150 Hz), measured after
// decimation to 11025 Hz and pre-emphasis.
inline MeasuredFormants MeasureFormantsByLpc(const std::vector<int16_t>& samples, size_t from, size_t to) {
  // Low-pass at 4.5 kHz (windowed sinc, 127 taps) and keep one sample in four.
  constexpr int32_t kTaps = 127;
  std::vector<double> h(kTaps);
  const double fc = 4500.0 / 44100.0;
  for (int32_t i = 0; i < kTaps; ++i) {
    const double m = i - (kTaps - 1) / 2.0;
    const double sinc = m == 0.0 ? 2.0 * fc : std::sin(2.0 * M_PI * fc * m) / (M_PI * m);
    h[i] = sinc * (0.54 - 0.46 * std::cos(2.0 * M_PI * i / (kTaps - 1)));
  }
  std::vector<double> low;
  for (size_t n = from + kTaps; n < to; n += 4) {
    double acc = 0.0;
    for (int32_t i = 0; i < kTaps; ++i) acc += h[i] * samples[n - i];
    low.push_back(acc);
  }
  std::vector<double> f1s, f2s;
  const double rate = 11025.0;
  const size_t frame = 331, hop = 110;
  for (size_t start = 1; start + frame < low.size(); start += hop) {
    std::vector<double> x(frame);
    for (size_t n = 0; n < frame; ++n)
      x[n] = (low[start + n] - 0.9 * low[start + n - 1]) * (0.54 - 0.46 * std::cos(2.0 * M_PI * n / (frame - 1)));
    const auto roots = PolynomialRoots(LpcCoefficients(x, 14));
    std::vector<double> formants;
    for (const auto& z : roots) {
      if (z.imag() <= 0.0) continue;
      const double f = std::arg(z) * rate / (2.0 * M_PI);
      const double bw = -std::log(std::abs(z)) * rate / M_PI;
      if (f > 150.0 && bw < 500.0) formants.push_back(f);
    }
    std::sort(formants.begin(), formants.end());
    if (formants.size() < 2) continue;
    f1s.push_back(formants[0]);
    f2s.push_back(formants[1]);
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {median(f1s), median(f2s)};
}

// A vowel rendered one sample per block, noting the position inside the
// pitch period after every sample (the gain is flat, so the samples are
// those of 44-sample blocks).
struct TracedRender {
  std::vector<int16_t> samples;
  std::vector<int32_t> positions;
};
inline TracedRender RenderTraced(const FormantFrame& frame, int32_t count) {
  TracedRender r;
  FormantSynthState& s = CurrentFormantSynth();
  s.BlockLength = 1;
  for (int32_t n = 0; n < count; ++n) {
    int16_t v = 0;
    RenderFormantBlock(&frame, &v, 1);
    r.samples.push_back(v);
    r.positions.push_back(s.PeriodPosition);
  }
  s.BlockLength = 44;
  return r;
}

// F1 and F2 by closed-phase linear prediction: while the glottis is closed
// the source is silent and the output is the free ringing of the vocal
// tract, a sum of six damped sinusoids. One sample in four of such a
// stretch is still an order-12 all-pole decay (at 11025 Hz, which keeps the
// equations well conditioned); the covariance equations are pooled over
// every stretch of 13 such samples inside a closed phase (positions from
// `openEnd` + 2) from `from` on, and solved once. The two lowest resonances
// narrower than 600 Hz are F1 and F2.
inline MeasuredFormants MeasureClosedPhaseFormants(const TracedRender& r, int32_t openEnd, size_t from) {
  constexpr int32_t p = 12, step = 4, span = p * step;
  constexpr double rate = 44100.0 / step;
  double phi[p][p] = {};
  double psi[p] = {};
  for (size_t n = std::max<size_t>(from, span); n < r.samples.size(); ++n) {
    bool closed = r.positions[n] > r.positions[n - span];
    for (int32_t k = 0; closed && k <= span; ++k) closed = r.positions[n - k] >= openEnd + 2;
    if (!closed) continue;
    for (int32_t i = 0; i < p; ++i) {
      const double xi = r.samples[n - step * (1 + i)];
      psi[i] += -double(r.samples[n]) * xi;
      for (int32_t j = 0; j < p; ++j) phi[i][j] += xi * r.samples[n - step * (1 + j)];
    }
  }
  // Gaussian elimination with partial pivoting.
  double a[p];
  for (int32_t c = 0; c < p; ++c) {
    int32_t pivot = c;
    for (int32_t k = c + 1; k < p; ++k)
      if (std::fabs(phi[k][c]) > std::fabs(phi[pivot][c])) pivot = k;
    for (int32_t j = 0; j < p; ++j) std::swap(phi[c][j], phi[pivot][j]);
    std::swap(psi[c], psi[pivot]);
    if (phi[c][c] == 0.0) return {};
    for (int32_t k = c + 1; k < p; ++k) {
      const double f = phi[k][c] / phi[c][c];
      for (int32_t j = c; j < p; ++j) phi[k][j] -= f * phi[c][j];
      psi[k] -= f * psi[c];
    }
  }
  for (int32_t c = p - 1; c >= 0; --c) {
    double acc = psi[c];
    for (int32_t j = c + 1; j < p; ++j) acc -= phi[c][j] * a[j];
    a[c] = acc / phi[c][c];
  }
  std::vector<double> poly(p + 1);
  poly[0] = 1.0;
  for (int32_t i = 0; i < p; ++i) poly[i + 1] = a[i];
  std::vector<double> formants;
  for (const auto& z : PolynomialRoots(poly)) {
    if (z.imag() <= 0.0) continue;
    const double f = std::arg(z) * rate / (2.0 * M_PI);
    const double bw = -std::log(std::abs(z)) * rate / M_PI;
    if (f > 100.0 && bw < 600.0) formants.push_back(f);
  }
  std::sort(formants.begin(), formants.end());
  if (formants.size() < 2) return {};
  return {formants[0], formants[1]};
}

// The pitch of a short stretch by autocorrelation with parabolic refinement,
// searched between 60 and 1200 Hz; 0 when there is no clear period.
inline double MeasurePitch(const std::vector<int16_t>& s, size_t from, size_t length, double rate = 44100.0) {
  const int32_t minLag = static_cast<int32_t>(rate / 1200.0), maxLag = static_cast<int32_t>(rate / 60.0);
  if (from + length + maxLag + 1 > s.size()) return 0.0;
  std::vector<double> r(maxLag + 2, 0.0);
  double energy = 0.0;
  for (size_t n = 0; n < length; ++n) energy += double(s[from + n]) * s[from + n];
  if (energy <= 0.0) return 0.0;
  for (int32_t lag = minLag - 1; lag <= maxLag + 1; ++lag) {
    double acc = 0.0, e2 = 0.0;
    for (size_t n = 0; n < length; ++n) {
      acc += double(s[from + n]) * s[from + n + lag];
      e2 += double(s[from + n + lag]) * s[from + n + lag];
    }
    r[lag] = acc / std::sqrt(energy * e2 + 1e-9);
  }
  // The first lag whose normalised correlation comes within 10 % of the best
  // avoids taking a multiple of the period.
  double best = 0.0;
  for (int32_t lag = minLag; lag <= maxLag; ++lag) best = std::max(best, r[lag]);
  if (best < 0.5) return 0.0;
  for (int32_t lag = minLag; lag <= maxLag; ++lag) {
    if (r[lag] >= 0.9 * best && r[lag] >= r[lag - 1] && r[lag] >= r[lag + 1]) {
      const double d = r[lag - 1] - 2.0 * r[lag] + r[lag + 1];
      const double shift = d != 0.0 ? 0.5 * (r[lag - 1] - r[lag + 1]) / d : 0.0;
      return rate / (lag + shift);
    }
  }
  return 0.0;
}

inline double CentsBetween(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

inline double RmsDb(const std::vector<int16_t>& s, size_t from, size_t to) {
  double acc = 0.0;
  for (size_t n = from; n < to; ++n) acc += double(s[n]) * s[n];
  return 10.0 * std::log10(acc / double(to - from) / (32768.0 * 32768.0) + 1e-30);
}
