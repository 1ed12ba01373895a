// Helpers of the singing-voice tests: vowel frames from formant targets, a
// renderer of whole notes through the formant synthesizer, and the
// measurements (LPC formants, autocorrelation pitch) the tests compare.
#pragma once
#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <functional>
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

// ---- Formants of a harmonic spectrum ----------------------------------------
//
// Plain LPC of a voice at 220 Hz sees only one spectral sample every 220 Hz
// and its poles lock onto harmonics. Here the harmonics are measured first
// (a least-squares fit of the harmonic series over a few pitch periods),
// and an all-pole model is fitted to those discrete samples alone by
// discrete all-pole modelling (El-Jaroudi and Makhoul, 1991): the model
// that minimises the Itakura-Saito distance at the harmonic frequencies,
// which for an all-pole envelope sampled at enough harmonics is the
// envelope itself.

struct HarmonicSample {
  double hz = 0.0, power = 0.0;
};

// Solves m x = v in place (Gaussian elimination with partial pivoting);
// false when singular.
inline bool SolveLinear(std::vector<std::vector<double>> m, std::vector<double> v, std::vector<double>* x) {
  const size_t n = v.size();
  for (size_t c = 0; c < n; ++c) {
    size_t pivot = c;
    for (size_t k = c + 1; k < n; ++k)
      if (std::fabs(m[k][c]) > std::fabs(m[pivot][c])) pivot = k;
    std::swap(m[c], m[pivot]);
    std::swap(v[c], v[pivot]);
    if (m[c][c] == 0.0) return false;
    for (size_t k = c + 1; k < n; ++k) {
      const double f = m[k][c] / m[c][c];
      if (f == 0.0) continue;
      for (size_t j = c; j < n; ++j) m[k][j] -= f * m[c][j];
      v[k] -= f * v[c];
    }
  }
  x->assign(n, 0.0);
  for (size_t c = n; c-- > 0;) {
    double acc = v[c];
    for (size_t j = c + 1; j < n; ++j) acc -= m[c][j] * (*x)[j];
    (*x)[c] = acc / m[c][c];
  }
  return true;
}

// The pitch of a stretch near `expectedHz` (within 15 %): the normalised
// autocorrelation peak, refined by a parabola. 0 when there is no peak.
inline double PitchNear(const std::vector<int16_t>& s, size_t from, size_t length, double expectedHz,
                        double rate = 44100.0) {
  const int32_t low = static_cast<int32_t>(rate / (expectedHz * 1.15)), high = static_cast<int32_t>(rate / (expectedHz / 1.15)) + 1;
  if (from + length + static_cast<size_t>(high) + 1 > s.size()) return 0.0;
  std::vector<double> r(static_cast<size_t>(high) + 2, 0.0);
  double e0 = 0.0;
  for (size_t n = 0; n < length; ++n) e0 += double(s[from + n]) * s[from + n];
  for (int32_t lag = low - 1; lag <= high + 1; ++lag) {
    double acc = 0.0, e1 = 0.0;
    for (size_t n = 0; n < length; ++n) {
      acc += double(s[from + n]) * s[from + n + lag];
      e1 += double(s[from + n + lag]) * s[from + n + lag];
    }
    r[lag] = acc / std::sqrt(e0 * e1 + 1e-9);
  }
  int32_t best = low;
  for (int32_t lag = low; lag <= high; ++lag)
    if (r[lag] > r[best]) best = lag;
  if (best == low || best == high || r[best] < 0.3) return 0.0;
  const double d = r[best - 1] - 2.0 * r[best] + r[best + 1];
  const double shift = d != 0.0 ? 0.5 * (r[best - 1] - r[best + 1]) / d : 0.0;
  return rate / (best + shift);
}

// The powers of the harmonics of f0 up to maxHz in samples [from, from +
// length): a least-squares fit of a cosine and a sine at every harmonic,
// weighted by a Hann window.
inline std::vector<HarmonicSample> FitHarmonics(const std::vector<int16_t>& s, size_t from, size_t length, double f0,
                                                double maxHz, double rate = 44100.0) {
  const size_t count = static_cast<size_t>(maxHz / f0);
  std::vector<HarmonicSample> out;
  if (count == 0 || from + length > s.size()) return out;
  // The normal equations of harmonics h, g (1 .. count) need only the window's
  // sums of cos(k theta) and sin(k theta) for k up to 2 count: products of two
  // harmonics are sums and differences of such terms.
  const size_t top = 2 * count;
  std::vector<double> C(top + 1, 0.0), S(top + 1, 0.0), xc(count + 1, 0.0), xs(count + 1, 0.0);
  const double centre = (length - 1) / 2.0;
  for (size_t i = 0; i < length; ++i) {
    const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * (i + 0.5) / length);
    const double theta = 2.0 * M_PI * f0 * (i - centre) / rate;
    const double sr = std::cos(theta), si = std::sin(theta);
    double zr = 1.0, zi = 0.0;
    const double x = w * s[from + i];
    for (size_t k = 0; k <= top; ++k) {
      C[k] += w * zr;
      S[k] += w * zi;
      if (k >= 1 && k <= count) xc[k] += x * zr, xs[k] += x * zi;
      const double r = zr * sr - zi * si;
      zi = zr * si + zi * sr;
      zr = r;
    }
  }
  auto c = [&](long k) { return C[static_cast<size_t>(std::labs(k))]; };
  auto sn = [&](long k) { return k < 0 ? -S[static_cast<size_t>(-k)] : S[static_cast<size_t>(k)]; };
  const size_t n = 2 * count;
  std::vector<std::vector<double>> m(n, std::vector<double>(n, 0.0));
  std::vector<double> v(n, 0.0);
  for (size_t a = 1; a <= count; ++a) {
    v[2 * a - 2] = xc[a];
    v[2 * a - 1] = xs[a];
    for (size_t b = 1; b <= count; ++b) {
      const long d = static_cast<long>(a) - static_cast<long>(b), e = static_cast<long>(a + b);
      m[2 * a - 2][2 * b - 2] = 0.5 * (c(d) + c(e));
      m[2 * a - 1][2 * b - 1] = 0.5 * (c(d) - c(e));
      m[2 * a - 2][2 * b - 1] = 0.5 * (sn(e) - sn(d));  // cos a . sin b
      m[2 * a - 1][2 * b - 2] = 0.5 * (sn(e) + sn(d));  // sin a . cos b
    }
  }
  std::vector<double> coef;
  if (!SolveLinear(m, v, &coef)) return out;
  for (size_t h = 0; h < count; ++h)
    out.push_back({f0 * (h + 1), coef[2 * h] * coef[2 * h] + coef[2 * h + 1] * coef[2 * h + 1]});
  return out;
}

// The all-pole model A(z) = a0 + a1 z^-1 + ... + ap z^-p (gain in a0) whose
// power 1 / |A|^2 best fits the samples in the Itakura-Saito sense. The
// frequencies map onto 0 .. pi as 0 .. topHz.
inline std::vector<double> DiscreteAllPoleModel(const std::vector<HarmonicSample>& samples, int32_t p, double topHz,
                                                int32_t iterations = 400) {
  const size_t count = samples.size();
  std::vector<double> omega(count);
  for (size_t m = 0; m < count; ++m) omega[m] = M_PI * samples[m].hz / topHz;
  std::vector<double> r(static_cast<size_t>(p) + 1, 0.0);
  for (int32_t i = 0; i <= p; ++i)
    for (size_t m = 0; m < count; ++m) r[i] += samples[m].power * std::cos(i * omega[m]) / count;
  std::vector<std::vector<double>> toeplitz(p + 1, std::vector<double>(p + 1));
  for (int32_t i = 0; i <= p; ++i)
    for (int32_t k = 0; k <= p; ++k) toeplitz[i][k] = r[static_cast<size_t>(std::abs(i - k))];
  // Start from the autocorrelation solution of the same samples.
  std::vector<double> a;
  {
    std::vector<double> lpc(p + 1, 0.0), tmp;
    lpc[0] = 1.0;
    double e = r[0];
    for (int32_t i = 1; i <= p && e > 0.0; ++i) {
      double acc = r[i];
      for (int32_t j = 1; j < i; ++j) acc += lpc[j] * r[i - j];
      const double k = -acc / e;
      tmp = lpc;
      for (int32_t j = 1; j < i; ++j) lpc[j] = tmp[j] + k * tmp[i - j];
      lpc[i] = k;
      e *= 1.0 - k * k;
    }
    if (!(e > 0.0)) return lpc;
    for (double& c : lpc) c /= std::sqrt(e);
    a = lpc;
  }
  // The autocorrelation matrix stays: invert it once.
  std::vector<std::vector<double>> inverseR(p + 1, std::vector<double>(p + 1));
  for (int32_t col = 0; col <= p; ++col) {
    std::vector<double> unit(p + 1, 0.0), x;
    unit[col] = 1.0;
    if (!SolveLinear(toeplitz, unit, &x)) return a;
    for (int32_t i = 0; i <= p; ++i) inverseR[i][col] = x[i];
  }
  // cos and sin of k omega for every sample (real arithmetic: complex
  // products are library calls in a checked build).
  std::vector<double> cosines(count * (p + 1)), sines(count * (p + 1));
  for (size_t m = 0; m < count; ++m)
    for (int32_t k = 0; k <= p; ++k) {
      cosines[m * (p + 1) + k] = std::cos(k * omega[m]);
      sines[m * (p + 1) + k] = std::sin(k * omega[m]);
    }
  std::vector<double> h(p + 1);
  for (int32_t it = 0; it < iterations; ++it) {
    std::fill(h.begin(), h.end(), 0.0);
    for (size_t m = 0; m < count; ++m) {
      const double* c = &cosines[m * (p + 1)];
      const double* sn = &sines[m * (p + 1)];
      // A = sum a_k e^(-jk omega); the i-th term of h is Re(e^(-ji omega) / A).
      double re = 0.0, im = 0.0;
      for (int32_t k = 0; k <= p; ++k) re += a[k] * c[k], im -= a[k] * sn[k];
      const double norm = re * re + im * im;
      if (norm <= 0.0) continue;
      const double ir = re / norm, ii = -im / norm;  // 1 / A
      for (int32_t i = 0; i <= p; ++i) h[i] += (ir * c[i] + ii * sn[i]) / count;
    }
    for (int32_t i = 0; i <= p; ++i) {
      double acc = 0.0;
      for (int32_t k = 0; k <= p; ++k) acc += inverseR[i][k] * h[k];
      a[i] = acc;
    }
  }
  return a;
}

// The resonances of an all-pole model: frequency and bandwidth in Hz, from
// the lowest, for the poles above minHz and narrower than maxBandwidth.
inline std::vector<std::pair<double, double>> ModelResonances(std::vector<double> a, double topHz, double minHz,
                                                              double maxBandwidth) {
  std::vector<std::pair<double, double>> out;
  if (a.empty() || a[0] == 0.0) return out;
  const double a0 = a[0];
  for (double& c : a) c /= a0;
  const double rate = 2.0 * topHz;
  for (const auto& z : PolynomialRoots(a)) {
    if (z.imag() <= 0.0) continue;
    const double f = std::arg(z) * rate / (2.0 * M_PI);
    const double bw = -std::log(std::abs(z)) * rate / M_PI;
    if (f > minHz && bw < maxBandwidth) out.push_back({f, bw});
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The harmonic powers, from the first, of the synthesizer's own voice
// source at f0 with the given open ratio and clipping: the glottal pulse
// rendered by RenderFormantBlock with every resonator opened out (so wide
// that it passes the source as it is) and no parallel branch, then fitted
// over `periods` periods like the voice. The synthesizer's state is left as
// it was. The pulse is the flow's derivative, so the lips' radiation is in
// these powers already.
inline std::vector<HarmonicSample> GlottalSourceHarmonics(double f0, float openRatio, float clipping, double periods,
                                                          double maxHz) {
  const FormantSynthState saved = CurrentFormantSynth();
  const uint32_t seed = FormantSynthSeed();
  StartTestFormantLine(1, 30, openRatio);
  CurrentFormantSynth().ClippingPercent = clipping;
  FormantFrame f{};
  f.F0 = static_cast<int32_t>(std::lround(f0 * 100.0));
  f.AV = 60;
  int32_t* widths[6] = {&f.B1, &f.B2, &f.B3, &f.B4, &f.B5, &f.B6};
  for (int32_t* b : widths) *b = 400000;  // a pole radius of 4e-13
  f.EndGain = f.StartGain = 60.0f;
  const std::vector<int16_t> s = RenderFrames(f, 200);
  const size_t window = static_cast<size_t>(periods * 44100.0 / f0);
  const double measured = PitchNear(s, 2205, window, f0);
  std::vector<HarmonicSample> out =
      measured > 0.0 ? FitHarmonics(s, 2205, window, measured, maxHz) : std::vector<HarmonicSample>{};
  CurrentFormantSynth() = saved;
  FormantSynthSeed() = seed;
  return out;
}

struct HarmonicAnalysis {
  int32_t order = 12;
  double topHz = 5000.0;         // the harmonics fitted, up to topHz
  double modelRate = 22050.0;    // the model's sampling rate (0: 2 topHz)
  double periods = 4.0;          // the fit's window
  double preEmphasis = 0.0;      // first-difference weight on the powers
  double minHz = 150.0, maxBandwidth = 600.0;
  int32_t sourceOrder = 0;       // a source model removed first (0: none)
  // The synthesizer's glottal pulse at this open ratio (0: none) divided out
  // of each harmonic first, with the clipping it was sung with.
  float sourceOpenRatio = 0.0f, sourceClipping = 0.0f;
  // A known source's magnitude at f Hz (empty: none), divided out likewise.
  std::function<double(double)> sourceMagnitude;
};

// The samples seen through the inverse of an all-pole model: each power
// times |A|^2 at its frequency.
inline std::vector<HarmonicSample> InverseFiltered(std::vector<HarmonicSample> h, const std::vector<double>& a,
                                                   double nyquist) {
  for (HarmonicSample& x : h) {
    const double w = M_PI * x.hz / nyquist;
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < a.size(); ++k) re += a[k] * std::cos(k * w), im -= a[k] * std::sin(k * w);
    x.power = std::max(x.power * (re * re + im * im), 1e-30);
  }
  return h;
}

// F1 and F2 of a steady voiced stretch: per 40-ms hop, the pitch near
// expectedHz, its harmonics and their all-pole model; the medians of the
// lowest two resonances over the frames.
inline MeasuredFormants MeasureHarmonicFormants(const std::vector<int16_t>& samples, size_t from, size_t to,
                                                double expectedHz, const HarmonicAnalysis& how = {}) {
  std::vector<double> f1s, f2s;
  const size_t window = static_cast<size_t>(how.periods * 44100.0 / expectedHz);
  const double nyquist = how.modelRate > 0.0 ? how.modelRate / 2.0 : how.topHz;
  for (size_t start = from; start + window + 1000 < to; start += 1764) {
    const double f0 = PitchNear(samples, start, window, expectedHz);
    if (f0 <= 0.0) continue;
    std::vector<HarmonicSample> h = FitHarmonics(samples, start, window, f0, how.topHz);
    if (h.size() <= static_cast<size_t>(how.order)) continue;
    if (how.sourceOpenRatio > 0.0f) {
      // The pulse scales with its period: its n-th harmonic is the same at
      // every f0 near the expected one.
      const std::vector<HarmonicSample> source =
          GlottalSourceHarmonics(expectedHz, how.sourceOpenRatio, how.sourceClipping, how.periods, 1.2 * how.topHz);
      if (source.size() < h.size()) continue;
      for (size_t k = 0; k < h.size(); ++k) h[k].power /= std::max(source[k].power, 1e-30);
    }
    if (how.sourceMagnitude)
      for (HarmonicSample& x : h) x.power /= std::max(std::pow(how.sourceMagnitude(x.hz), 2.0), 1e-30);
    for (HarmonicSample& x : h) {
      const double w = M_PI * x.hz / nyquist;
      x.power *= 1.0 + how.preEmphasis * how.preEmphasis - 2.0 * how.preEmphasis * std::cos(w);
      x.power = std::max(x.power, 1e-12);
    }
    std::vector<double> tract = DiscreteAllPoleModel(h, how.order, nyquist);
    // A smooth source (the glottal pulse's tilt and its low peak) is
    // estimated through the tract's inverse and taken out, twice.
    for (int32_t pass = 0; how.sourceOrder > 0 && pass < 2; ++pass) {
      const std::vector<double> source = DiscreteAllPoleModel(InverseFiltered(h, tract, nyquist), how.sourceOrder, nyquist);
      tract = DiscreteAllPoleModel(InverseFiltered(h, source, nyquist), how.order, nyquist);
    }
    const auto res = ModelResonances(tract, nyquist, how.minHz, how.maxBandwidth);
    if (res.size() < 2) continue;
    f1s.push_back(res[0].first);
    f2s.push_back(res[1].first);
  }
  auto median = [](std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::nth_element(v.begin(), v.begin() + v.size() / 2, v.end());
    return v[v.size() / 2];
  };
  return {median(f1s), median(f2s)};
}
