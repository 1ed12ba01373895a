#include "synth/strings/spectral.h"

#include <fftw3.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <thread>
#include <vector>

namespace {

struct Frame {
  std::vector<float> re, im;
};

Frame RandomFrame(int32_t order, uint32_t seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> d(-1.0f, 1.0f);
  Frame f;
  const size_t n = size_t{1} << order;
  for (size_t i = 0; i < n; ++i) {
    f.re.push_back(d(gen));
    f.im.push_back(d(gen));
  }
  return f;
}

// The reference: FFTW in double, the inverse scaled by 1/N as ours is.
Frame Reference(const Frame& in, bool inverse) {
  const int n = static_cast<int>(in.re.size());
  fftw_complex* buf = fftw_alloc_complex(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) {
    buf[i][0] = in.re[static_cast<size_t>(i)];
    buf[i][1] = in.im[static_cast<size_t>(i)];
  }
  fftw_plan plan = fftw_plan_dft_1d(n, buf, buf, inverse ? FFTW_BACKWARD : FFTW_FORWARD, FFTW_ESTIMATE);
  fftw_execute(plan);
  Frame out;
  for (int i = 0; i < n; ++i) {
    out.re.push_back(static_cast<float>(buf[i][0] / (inverse ? n : 1)));
    out.im.push_back(static_cast<float>(buf[i][1] / (inverse ? n : 1)));
  }
  fftw_destroy_plan(plan);
  fftw_free(buf);
  return out;
}

// The largest difference as a fraction of the reference's largest magnitude.
double RelativeError(const Frame& got, const Frame& want) {
  double peak = 0, err = 0;
  for (size_t i = 0; i < want.re.size(); ++i) {
    peak = std::max(peak, std::hypot(double{want.re[i]}, double{want.im[i]}));
    err = std::max(err, std::hypot(double{got.re[i]} - want.re[i], double{got.im[i]} - want.im[i]));
  }
  return err / peak;
}

TEST(Spectral, TransformsAgreeWithTheReferenceAtEveryOrder) {
  for (int32_t order = 1; order <= 14; ++order) {
    SCOPED_TRACE(order);
    for (bool inverse : {false, true}) {
      const Frame in = RandomFrame(order, 1000u + static_cast<uint32_t>(order));
      Frame ours = in;
      FFTInPlace(ours.re.data(), ours.im.data(), order, inverse);
      EXPECT_LE(RelativeError(ours, Reference(in, inverse)), 1e-6) << (inverse ? "inverse" : "forward");
    }
  }
}

TEST(Spectral, ForwardThenInverseGivesTheFrameBack) {
  for (int32_t order : {1, 5, 12}) {
    const Frame in = RandomFrame(order, 7);
    Frame f = in;
    FFTInPlace(f.re.data(), f.im.data(), order, false);
    FFTInPlace(f.re.data(), f.im.data(), order, true);
    EXPECT_LE(RelativeError(f, in), 1e-6) << order;
  }
  // Orders that cannot be a frame leave the values alone.
  Frame f = RandomFrame(2, 3);
  const Frame before = f;
  for (int32_t order : {31, -1}) {
    FFTInPlace(f.re.data(), f.im.data(), order, false);
    EXPECT_EQ(f.re, before.re);
    EXPECT_EQ(f.im, before.im);
  }
}

TEST(Spectral, SpectrumOfAConstantFrameIsItsSumInBinZero) {
  const int32_t order = 6;
  std::vector<float> frame(64, 0.25f);
  const std::vector<float> copy = frame;
  std::vector<float> mag(33, -1), phase(33, -1);
  ASSERT_EQ(ComputeSpectrum(frame.data(), order, kWindowNone, mag.data(), phase.data()), 1);
  EXPECT_EQ(frame, copy);
  EXPECT_NEAR(mag[0], 0.25 * 64, 1e-5);
  for (size_t k = 1; k < mag.size(); ++k) {
    EXPECT_NEAR(mag[k], 0, 1e-5) << k;
  }
  EXPECT_EQ(phase[0], 0.0f);
}

TEST(Spectral, SpectrumAndInverseMeet) {
  const int32_t order = 10;
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> d(-1, 1);
  std::vector<float> frame(1024);
  for (float& s : frame) s = d(gen);
  std::vector<float> mag(513), phase(513), back(1024);
  ASSERT_EQ(ComputeSpectrum(frame.data(), order, kWindowNone, mag.data(), phase.data()), 1);
  InverseSpectrum(mag.data(), phase.data(), order, back.data());
  for (size_t i = 0; i < frame.size(); ++i) ASSERT_NEAR(back[i], frame[i], 1e-5) << i;

  // A sine on bin 8 has its energy there and its cosine phase.
  for (size_t i = 0; i < frame.size(); ++i) frame[i] = static_cast<float>(std::cos(2 * M_PI * 8 * i / 1024.0));
  ASSERT_EQ(ComputeSpectrum(frame.data(), order, kWindowNone, mag.data(), nullptr), 1);
  EXPECT_NEAR(mag[8], 512, 1e-3);
  EXPECT_NEAR(mag[7], 0, 1e-3);

  std::vector<float> zeros(513, 0.0f), out(1024, 9.0f);
  InverseSpectrum(zeros.data(), zeros.data(), order, out.data());
  for (float s : out) ASSERT_EQ(s, 0.0f);
}

double WindowFactor(int16_t kind, int32_t i, int32_t n) {
  const double h = n / 2;
  switch (kind) {
    case 1: return i / h;
    case 2: return 1 - ((i - h) / h) * ((i - h) / h);
    case 3: return 0.5 - 0.5 * std::cos(2 * M_PI * i / n);
    case 4: return 0.54 - 0.46 * std::cos(2 * M_PI * i / n);
    default: return 1;
  }
}

TEST(Spectral, WindowsScaleBothHalvesByTheirFactor) {
  struct Case {
    int16_t kind;
    int32_t n;
  };
  // 8 and 1024 read the cosine table; 6 and 9 (odd) compute it.
  const Case kCases[] = {{1, 8}, {2, 8}, {3, 8}, {4, 8}, {3, 1024}, {4, 1024}, {3, 6}, {4, 9}, {3, 9}, {1, 9}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << "kind " << c.kind << " n " << c.n);
    std::vector<float> buffer(static_cast<size_t>(c.n), 2.0f);
    ApplyWindowFunction(buffer.data(), c.n, c.kind);
    for (int32_t i = 0; i < c.n / 2; ++i) {
      const double w = 2 * WindowFactor(c.kind, i, c.n);
      EXPECT_NEAR(buffer[static_cast<size_t>(i)], w, 1e-6) << i;
      EXPECT_NEAR(buffer[static_cast<size_t>(c.n - 1 - i)], w, 1e-6) << i;
    }
    if (c.n % 2) {
      EXPECT_EQ(buffer[static_cast<size_t>(c.n / 2)], 2.0f);
    }
  }
  std::vector<float> hann(8, 1.0f);
  ApplyWindowFunction(hann.data(), 8, kWindowHann);
  EXPECT_EQ(hann.front(), 0.0f);
  EXPECT_EQ(hann.back(), 0.0f);

  // No window, an unknown kind, a null buffer and a single sample change nothing.
  for (int16_t kind : {int16_t{0}, int16_t{5}, int16_t{-1}}) {
    std::vector<float> same(8, 1.0f);
    ApplyWindowFunction(same.data(), 8, kind);
    EXPECT_EQ(same, std::vector<float>(8, 1.0f)) << kind;
  }
  ApplyWindowFunction(nullptr, 8, kWindowHann);
  float one = 3;
  ApplyWindowFunction(&one, 1, kWindowTriangular);
  EXPECT_EQ(one, 3.0f);
}

TEST(Spectral, CallsOnSeveralThreadsDoNotMeet) {
  // Each thread transforms frames of its own size over and over; a work
  // buffer shared between calls would mix them.
  const int32_t orders[] = {6, 9, 11, 13};
  std::vector<Frame> want;
  for (int32_t order : orders) {
    Frame f = RandomFrame(order, static_cast<uint32_t>(order));
    FFTInPlace(f.re.data(), f.im.data(), order, false);
    want.push_back(f);
  }
  std::vector<int> failures(4, 0);
  std::vector<std::thread> threads;
  for (size_t t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int round = 0; round < 20; ++round) {
        Frame f = RandomFrame(orders[t], static_cast<uint32_t>(orders[t]));
        FFTInPlace(f.re.data(), f.im.data(), orders[t], false);
        if (f.re != want[t].re || f.im != want[t].im) ++failures[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(failures, std::vector<int>(4, 0));
}

}  // namespace
