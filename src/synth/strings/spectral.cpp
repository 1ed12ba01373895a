#include "synth/strings/spectral.h"

#include <cmath>
#include <new>
#include <vector>

#include "synth/effects/mix_frame_vectors.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

// cos(2 pi j / 8192) for j < 4096: immutable once built (a function-local
// static is built once, safely, whichever thread asks first).
const std::vector<float>& CosineTable() {
  static const std::vector<float> table = [] {
    std::vector<float> t(4096);
    for (int j = 0; j < 4096; ++j) t[static_cast<size_t>(j)] = static_cast<float>(std::cos(2 * kPi * j / 8192.0));
    return t;
  }();
  return table;
}

uint32_t ReverseBits(uint32_t value, int32_t bits) {
  uint32_t r = 0;
  for (int32_t b = 0; b < bits; ++b) {
    r = (r << 1) | (value & 1);
    value >>= 1;
  }
  return r;
}

// What one size and direction of the transform reuses from call to call:
// the bit-reversed order and the twiddles, each span's taken in turn from
// the same double recurrence the butterflies would step (so a cached
// transform gives the very values an uncached one did).
struct TransformPlan {
  int32_t order = -1;
  bool inverse = false;
  std::vector<uint32_t> reversed;
  std::vector<double> twiddles;  // (re, im) pairs, span by span
};

const TransformPlan* PlanFor(int32_t order, bool inverse) {
  // Per thread: the preparation runs on the main thread, tests on others.
  thread_local TransformPlan plans[2];
  TransformPlan& plan = plans[inverse ? 1 : 0];
  if (plan.order == order) return &plan;
  const size_t n = size_t{1} << order;
  try {
    plan.reversed.resize(n);
    plan.twiddles.resize(n > 1 ? 2 * (n - 1) : 0);
  } catch (const std::bad_alloc&) {
    plan.order = -1;
    return nullptr;
  }
  for (size_t i = 0; i < n; ++i) plan.reversed[i] = ReverseBits(static_cast<uint32_t>(i), order);
  const double sign = inverse ? 1.0 : -1.0;
  size_t at = 0;
  for (size_t span = 2; span <= n; span <<= 1) {
    const size_t half = span / 2;
    const double angle = kPi / static_cast<double>(half);
    const double stepCos = std::cos(angle);
    const double stepSin = sign * std::sin(angle);
    double wr = 1.0, wi = 0.0;
    for (size_t k = 0; k < half; ++k) {
      plan.twiddles[at++] = wr;
      plan.twiddles[at++] = wi;
      const double next = wr * stepCos - wi * stepSin;
      wi = wr * stepSin + wi * stepCos;
      wr = next;
    }
  }
  plan.order = order;
  plan.inverse = inverse;
  return &plan;
}

// The transform in an interleaved double buffer; the twiddle recurrence
// runs in double, which keeps order 14 within 1e-7 of the largest magnitude
// where a float recurrence drifts to 3e-5.
// Built twice, as the effect loops are: the same operations in each lane.
CAVELO_EFFECT_LOOP bool Transform(float* real, float* imaginary, int32_t order, bool inverse) {
  if (order < 0 || order > kMaxSpectralOrder || !real || !imaginary) return false;
  const size_t n = size_t{1} << order;
  const TransformPlan* plan = PlanFor(order, inverse);
  thread_local std::vector<double> work;
  try {
    if (!plan) return false;
    work.resize(2 * n);
  } catch (const std::bad_alloc&) {
    return false;
  }
  for (size_t i = 0; i < n; ++i) {
    const size_t j = plan->reversed[i];
    work[2 * j] = real[i];
    work[2 * j + 1] = imaginary[i];
  }
  const double* twiddle = plan->twiddles.data();
  for (size_t span = 2; span <= n; span <<= 1) {
    const size_t half = span / 2;
    // Each butterfly is independent of the others of its span: the blocks
    // run outside, the twiddles inside, over memory in order.
    for (size_t block = 0; block < n; block += span) {
      double* a = &work[2 * block];
      double* b = &work[2 * (block + half)];
      for (size_t k = 0; k < half; ++k) {
        const double wr = twiddle[2 * k], wi = twiddle[2 * k + 1];
        const double tr = wr * b[2 * k] - wi * b[2 * k + 1];
        const double ti = wr * b[2 * k + 1] + wi * b[2 * k];
        b[2 * k] = a[2 * k] - tr;
        b[2 * k + 1] = a[2 * k + 1] - ti;
        a[2 * k] += tr;
        a[2 * k + 1] += ti;
      }
    }
    twiddle += 2 * half;
  }
  const double scale = inverse ? 1.0 / static_cast<double>(n) : 1.0;
  for (size_t i = 0; i < n; ++i) {
    real[i] = static_cast<float>(work[2 * i] * scale);
    imaginary[i] = static_cast<float>(work[2 * i + 1] * scale);
  }
  return true;
}

}  // namespace

void FFTInPlace(float* real, float* imaginary, int32_t order, bool inverse) {
  Transform(real, imaginary, order, inverse);
}

int16_t ComputeSpectrum(const float* frame, int32_t order, int16_t windowKind, float* magnitudes, float* phases) {
  if (!frame || !magnitudes || order < 1 || order > kMaxSpectralOrder) return 0;
  const size_t n = size_t{1} << order;
  std::vector<float> re, im;
  try {
    re.assign(frame, frame + n);
    im.assign(n, 0.0f);
  } catch (const std::bad_alloc&) {
    return 0;
  }
  ApplyWindowFunction(re.data(), static_cast<int32_t>(n), windowKind);
  if (!Transform(re.data(), im.data(), order, false)) return 0;
  for (size_t k = 0; k <= n / 2; ++k) {
    const double m = std::sqrt(double{re[k]} * re[k] + double{im[k]} * im[k]);
    magnitudes[k] = static_cast<float>(m);
    if (phases) phases[k] = m == 0 ? 0.0f : static_cast<float>(std::atan2(im[k], re[k]));
  }
  return 1;
}

void InverseSpectrum(const float* magnitudes, const float* phases, int32_t order, float* frame) {
  if (!magnitudes || !phases || !frame || order < 1 || order > kMaxSpectralOrder) return;
  const size_t n = size_t{1} << order;
  std::vector<float> re, im;
  try {
    re.resize(n);
    im.resize(n);
  } catch (const std::bad_alloc&) {
    return;
  }
  for (size_t k = 0; k <= n / 2; ++k) {
    re[k] = static_cast<float>(magnitudes[k] * std::cos(double{phases[k]}));
    im[k] = static_cast<float>(magnitudes[k] * std::sin(double{phases[k]}));
  }
  for (size_t k = 1; k < n / 2; ++k) {
    re[n - k] = re[k];
    im[n - k] = -im[k];
  }
  if (!Transform(re.data(), im.data(), order, true)) return;
  for (size_t i = 0; i < n; ++i) frame[i] = re[i];
}

void ApplyWindowFunction(float* buffer, int32_t n, int16_t kind) {
  if (!buffer || n < 2 || kind < kWindowTriangular || kind > kWindowHamming) return;
  const int32_t h = n / 2;
  const double hd = h;
  // The table holds cos(2 pi i / n) exactly at multiples of 4096 / h only
  // when n = 2h; an odd n is computed directly.
  const bool useTable = (kind == kWindowHann || kind == kWindowHamming) && 4096 % h == 0 && n == 2 * h;
  const std::vector<float>* table = useTable ? &CosineTable() : nullptr;
  const int32_t stride = useTable ? 4096 / h : 0;
  for (int32_t i = 0; i < h; ++i) {
    double w = 1.0;
    switch (kind) {
      case kWindowTriangular: w = i / hd; break;
      case kWindowParabolic: {
        const double x = (i - hd) / hd;
        w = 1.0 - x * x;
        break;
      }
      default: {
        const double c = table ? double{(*table)[static_cast<size_t>(i * stride)]} : std::cos(2 * kPi * i / n);
        w = kind == kWindowHann ? 0.5 - 0.5 * c : 0.54 - 0.46 * c;
        break;
      }
    }
    buffer[i] = static_cast<float>(buffer[i] * w);
    buffer[n - 1 - i] = static_cast<float>(buffer[n - 1 - i] * w);
  }
}
