// A small spectral toolkit for frames of 2^order floats: a complex radix-2
// FFT in place, the magnitude and phase spectrum of a real frame with an
// optional analysis window, and the way back from magnitudes and phases.
// Each call works in buffers of its own, so calls from several threads do
// not meet; the windows' cosine table is built once and only read.
#pragma once
#include <cstdint>

constexpr int32_t kMaxSpectralOrder = 30;

// Window kinds of ApplyWindowFunction; 0 (or any other value) is none.
constexpr int16_t kWindowNone = 0;
constexpr int16_t kWindowTriangular = 1;
constexpr int16_t kWindowParabolic = 2;
constexpr int16_t kWindowHann = 3;
constexpr int16_t kWindowHamming = 4;

// Forward: X[k] = sum x[j] e^(-2 pi i jk/N), unscaled; inverse: e^(+...),
// scaled by 1/N. An order outside 0..30 (or memory that cannot be had)
// leaves the values as they are.
void FFTInPlace(float* real, float* imaginary, int32_t order, bool inverse);

// N/2 + 1 magnitudes and (when phases is not null) phases of the windowed
// frame; the frame itself is left unchanged. 1, or 0 when memory cannot be
// had or the order is outside 1..30.
int16_t ComputeSpectrum(const float* frame, int32_t order, int16_t windowKind, float* magnitudes, float* phases);

// The real frame of 2^order samples whose spectrum has these N/2 + 1
// magnitudes and phases (the upper half mirrored).
void InverseSpectrum(const float* magnitudes, const float* phases, int32_t order, float* frame);

// Multiplies sample i and sample n - 1 - i by the window's w(i) for i < n/2.
void ApplyWindowFunction(float* buffer, int32_t n, int16_t kind);
