// One mix frame (front left, front right, rear left, rear right) as a
// vector, for the effect loops of the render thread: four doubles or four
// floats. Each lane sees the same IEEE operations in the same order as the
// scalar forms they replace (no fused multiply-add), so the samples come out
// the same. The loops that use them are built twice (kEffectLoop): for
// processors with AVX2, where four doubles are one register, and for the
// others, where they are two.
#pragma once
#include <cstdint>
#include <cstring>

#include <xmmintrin.h>

#ifndef CAVELO_EFFECT_LOOP  // a build may define it empty to keep only the plain form
// Not under ThreadSanitizer: the clones' resolver runs while the program is
// being loaded, before the sanitizer's runtime is set up, and crashes there.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define CAVELO_EFFECT_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define CAVELO_EFFECT_LOOP
#endif
#endif

typedef double Frame4d __attribute__((vector_size(32)));
typedef float Frame4f __attribute__((vector_size(16)));
typedef int32_t Frame4i __attribute__((vector_size(16)));
typedef int64_t Frame4l __attribute__((vector_size(32)));

// The helpers are always inlined into the loops, so no call passes these
// vectors and the warning about their passing convention does not apply.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
#define CAVELO_FRAME_INLINE inline __attribute__((always_inline))

CAVELO_FRAME_INLINE Frame4d Broadcast4d(double v) { return Frame4d{v, v, v, v}; }
// Lane by lane, which the AVX2 form turns into one widening conversion
// (a vector conversion would be split into halves).
CAVELO_FRAME_INLINE Frame4d Load4d(const int32_t* s) {
  return Frame4d{static_cast<double>(s[0]), static_cast<double>(s[1]), static_cast<double>(s[2]), static_cast<double>(s[3])};
}
CAVELO_FRAME_INLINE Frame4d Load4d(const float* s) {
  return Frame4d{static_cast<double>(s[0]), static_cast<double>(s[1]), static_cast<double>(s[2]), static_cast<double>(s[3])};
}
// min(max(v, lo), hi), lane by lane as std::min(std::max(v, lo), hi).
CAVELO_FRAME_INLINE Frame4d Clip4d(Frame4d v, double lo, double hi) {
  const Frame4d l = Broadcast4d(lo), h = Broadcast4d(hi);
  v = v < l ? l : v;
  return h < v ? h : v;
}
// Each lane rounded to float and back, as a float state stores it. Widened
// lane by lane, as Load4d: one conversion each way in the AVX2 form, where a
// vector conversion back is split into halves (in the filters' chains).
CAVELO_FRAME_INLINE Frame4d RoundToFloat4d(Frame4d v) {
  const Frame4f f = __builtin_convertvector(v, Frame4f);
  return Frame4d{static_cast<double>(f[0]), static_cast<double>(f[1]), static_cast<double>(f[2]), static_cast<double>(f[3])};
}
// Truncated toward zero, as static_cast<int32_t> of values inside the range.
CAVELO_FRAME_INLINE void Store4i(int32_t* d, Frame4d v) {
  const Frame4i i = __builtin_convertvector(v, Frame4i);
  std::memcpy(d, &i, sizeof i);
}
CAVELO_FRAME_INLINE void Store4f(float* d, Frame4d v) {
  const Frame4f f = __builtin_convertvector(v, Frame4f);
  std::memcpy(d, &f, sizeof f);
}
// The mix limit of +-2147483520, then truncated.
CAVELO_FRAME_INLINE void StoreLimited4i(int32_t* d, Frame4d v) { Store4i(d, Clip4d(v, -2147483520.0, 2147483520.0)); }

// The same in float, four lanes to an SSE register (the samples converted
// in one instruction each way), for the loops whose states are floats.
CAVELO_FRAME_INLINE Frame4f Broadcast4f(float v) { return Frame4f{v, v, v, v}; }
CAVELO_FRAME_INLINE Frame4f Load4f(const int32_t* s) {
  Frame4i v;
  std::memcpy(&v, s, sizeof v);
  return __builtin_convertvector(v, Frame4f);
}
CAVELO_FRAME_INLINE Frame4f Load4f(const float* s) {
  Frame4f v;
  std::memcpy(&v, s, sizeof v);
  return v;
}
// min(max(v, lo), hi) as two SSE instructions (baseline on x86-64).
CAVELO_FRAME_INLINE Frame4f Clip4f(Frame4f v, float lo, float hi) {
  return Frame4f(_mm_min_ps(_mm_max_ps(__m128(v), _mm_set1_ps(lo)), _mm_set1_ps(hi)));
}
CAVELO_FRAME_INLINE void Store4i(int32_t* d, Frame4f v) {
  const Frame4i i = __builtin_convertvector(v, Frame4i);
  std::memcpy(d, &i, sizeof i);
}
CAVELO_FRAME_INLINE void Store4f(float* d, Frame4f v) { std::memcpy(d, &v, sizeof v); }
// The mix limit of +-2147483520 (a float exactly), then truncated.
CAVELO_FRAME_INLINE void StoreLimited4i(int32_t* d, Frame4f v) { Store4i(d, Clip4f(v, -2147483520.0f, 2147483520.0f)); }

#pragma GCC diagnostic pop

// For the length of a chunk's effects: tiny float states (the tails of
// filters and reverbs dying out) are flushed to zero instead of running
// through the processor's slow subnormal path. The caller's mode comes back.
class FlushSubnormals {
 public:
  FlushSubnormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }  // flush to zero, denormals are zero
  ~FlushSubnormals() { _mm_setcsr(saved_); }
  FlushSubnormals(const FlushSubnormals&) = delete;
  FlushSubnormals& operator=(const FlushSubnormals&) = delete;

 private:
  unsigned int saved_;
};
