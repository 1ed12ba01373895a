// Measuring partials of rendered string sound: a Hann-windowed Fourier sum
// at any frequency, the peak nearest a guess, and a partial's decay rate.
#pragma once
#include <cmath>
#include <cstddef>
#include <vector>

// |X(hz)| of samples [from, from + count) under a Hann window, normalised so
// a unit sine gives about 0.5.
inline double WindowedMagnitude(const std::vector<float>& s, size_t from, size_t count, double hz, double rate) {
  double re = 0.0;
  double im = 0.0;
  double sum = 0.0;
  const double w = 2.0 * M_PI * hz / rate;
  for (size_t i = 0; i < count && from + i < s.size(); ++i) {
    const double hann = 0.5 - 0.5 * std::cos(2.0 * M_PI * static_cast<double>(i) / static_cast<double>(count));
    const double x = s[from + i] * hann;
    re += x * std::cos(w * static_cast<double>(i));
    im -= x * std::sin(w * static_cast<double>(i));
    sum += hann;
  }
  return std::hypot(re, im) / sum;
}

// The frequency of the largest peak within ±spanCents of the guess.
inline double PeakNear(const std::vector<float>& s, size_t from, size_t count, double guess, double rate,
                       double spanCents = 12.0) {
  double best = guess;
  double bestMag = -1.0;
  for (double c = -spanCents; c <= spanCents; c += 1.0) {
    const double hz = guess * std::pow(2.0, c / 1200.0);
    const double m = WindowedMagnitude(s, from, count, hz, rate);
    if (m > bestMag) {
      bestMag = m;
      best = hz;
    }
  }
  // Golden-section refinement within one cent either side.
  double lo = best * std::pow(2.0, -1.0 / 1200.0);
  double hi = best * std::pow(2.0, 1.0 / 1200.0);
  const double g = (std::sqrt(5.0) - 1.0) / 2.0;
  for (int i = 0; i < 24; ++i) {
    const double a = hi - g * (hi - lo);
    const double b = lo + g * (hi - lo);
    if (WindowedMagnitude(s, from, count, a, rate) > WindowedMagnitude(s, from, count, b, rate)) {
      hi = b;
    } else {
      lo = a;
    }
  }
  return (lo + hi) / 2.0;
}

inline double Cents(double hz, double reference) { return 1200.0 * std::log2(hz / reference); }

// Seconds for the partial at hz to fall by 20 dB, from its level in two
// windows `apart` seconds apart.
inline double TwentyDbTime(const std::vector<float>& s, double hz, double rate, double startSeconds, double apart,
                           double windowSeconds) {
  const auto count = static_cast<size_t>(windowSeconds * rate);
  const auto a = static_cast<size_t>(startSeconds * rate);
  const auto b = static_cast<size_t>((startSeconds + apart) * rate);
  const double drop = 20.0 * std::log10(WindowedMagnitude(s, a, count, hz, rate) / WindowedMagnitude(s, b, count, hz, rate));
  return 20.0 * apart / drop;
}
