// Sample columns of effect channel buffers (one mix channel of a buffer of
// 4-channel frames) run side by side, eight to a vector: the effects whose
// samples depend on the frames before (filters, resonators) run a lane per
// column, so each lane's chain is independent of the others. A block of
// frames is gathered into a scratch of [frame][lane] values, worked there
// and put back. Render thread only; the scratch lives on the caller's stack.
#pragma once
#include <cstdint>
#include <cstring>

#include <emmintrin.h>

constexpr int32_t kColumnLanes = 8;
constexpr int32_t kColumnBlock = 128;  // frames through the scratch at a time

// Where a lane's samples are: the column's first sample (frames 4 apart),
// and whether the next column is made equal to it.
struct ColumnPlace {
  int32_t* samples;
  bool copy;
};

// Frames at..at+n of each column, as floats (the conversion of a sample
// load); lanes without a column are left as they are. Four columns at a time
// make a row's quarter in one conversion and store.
inline void GatherColumns(const ColumnPlace* places, int32_t lanes, int32_t at, int32_t n, float* scratch) {
  int32_t j = 0;
  for (; j + 4 <= lanes; j += 4) {
    const int32_t* a = places[j].samples + static_cast<ptrdiff_t>(at) * 4;
    const int32_t* b = places[j + 1].samples + static_cast<ptrdiff_t>(at) * 4;
    const int32_t* c = places[j + 2].samples + static_cast<ptrdiff_t>(at) * 4;
    const int32_t* d = places[j + 3].samples + static_cast<ptrdiff_t>(at) * 4;
    for (int32_t i = 0; i < n; ++i) {
      const __m128i ab = _mm_unpacklo_epi32(_mm_cvtsi32_si128(a[i * 4]), _mm_cvtsi32_si128(b[i * 4]));
      const __m128i cd = _mm_unpacklo_epi32(_mm_cvtsi32_si128(c[i * 4]), _mm_cvtsi32_si128(d[i * 4]));
      _mm_storeu_ps(scratch + i * kColumnLanes + j, _mm_cvtepi32_ps(_mm_unpacklo_epi64(ab, cd)));
    }
  }
  for (; j < lanes; ++j) {
    const int32_t* from = places[j].samples + static_cast<ptrdiff_t>(at) * 4;
    for (int32_t i = 0; i < n; ++i) scratch[i * kColumnLanes + j] = static_cast<float>(from[i * 4]);
  }
}

// Zeros in the lanes from `lanes` on, which have no column (the rest are
// gathered before they are read).
inline void ClearFreeLanes(float* scratch, int32_t lanes) {
  if (lanes >= kColumnLanes) return;
  for (int32_t i = 0; i < kColumnBlock; ++i)
    for (int32_t j = lanes; j < kColumnLanes; ++j) scratch[i * kColumnLanes + j] = 0.0f;
}

// One lane's samples (its scratch values kColumnLanes apart) into its column.
inline void ScatterColumn(const ColumnPlace& place, int32_t at, int32_t n, const float* lane) {
  int32_t* to = place.samples + static_cast<ptrdiff_t>(at) * 4;
  if (place.copy) {
    for (int32_t i = 0; i < n; ++i) {
      uint32_t v;
      std::memcpy(&v, lane + i * kColumnLanes, sizeof v);
      const uint64_t both = v | (static_cast<uint64_t>(v) << 32);
      std::memcpy(to + i * 4, &both, sizeof both);
    }
  } else {
    for (int32_t i = 0; i < n; ++i) std::memcpy(to + i * 4, lane + i * kColumnLanes, 4);
  }
}

// The scratch's samples (int32 values in the floats' room) back into the
// columns, each copy beside its column in the same store; four copied
// columns at a time take their row quarter in one load.
inline void ScatterColumns(const ColumnPlace* places, int32_t lanes, int32_t at, int32_t n, const float* scratch) {
  for (int32_t j = 0; j < lanes;) {
    if (j + 4 > lanes || !places[j].copy || !places[j + 1].copy || !places[j + 2].copy || !places[j + 3].copy) {
      ScatterColumn(places[j], at, n, scratch + j);
      ++j;
      continue;
    }
    int32_t* a = places[j].samples + static_cast<ptrdiff_t>(at) * 4;
    int32_t* b = places[j + 1].samples + static_cast<ptrdiff_t>(at) * 4;
    int32_t* c = places[j + 2].samples + static_cast<ptrdiff_t>(at) * 4;
    int32_t* d = places[j + 3].samples + static_cast<ptrdiff_t>(at) * 4;
    for (int32_t i = 0; i < n; ++i) {
      const __m128i row = _mm_loadu_si128(reinterpret_cast<const __m128i*>(scratch + i * kColumnLanes + j));
      const __m128i lo = _mm_unpacklo_epi32(row, row), hi = _mm_unpackhi_epi32(row, row);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(a + i * 4), lo);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(b + i * 4), _mm_unpackhi_epi64(lo, lo));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(c + i * 4), hi);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + i * 4), _mm_unpackhi_epi64(hi, hi));
    }
    j += 4;
  }
}

// Which of a buffer's column pairs (0-1, 2-3) hold any sound, and whether
// each pair's two columns are equal, over `frames` frames.
struct PairSamples {
  bool sounds[2];
  bool equal[2];
};
inline PairSamples ScanColumnPairs(const int32_t* buffer, int32_t frames) {
  typedef int32_t Four __attribute__((vector_size(16)));
  Four any{}, differ{};
  for (int32_t i = 0; i < frames; ++i) {
    Four x;
    std::memcpy(&x, buffer + i * 4, sizeof x);
    any |= x;
    differ |= x ^ __builtin_shufflevector(x, x, 1, 0, 3, 2);
  }
  return PairSamples{{(any[0] | any[1]) != 0, (any[2] | any[3]) != 0}, {differ[0] == 0, differ[2] == 0}};
}

// A PairSamples as the bits a channel keeps it in (0: not known).
inline uint8_t PackPairSamples(PairSamples s) {
  return static_cast<uint8_t>(1 | (s.sounds[0] ? 2 : 0) | (s.sounds[1] ? 4 : 0) | (s.equal[0] ? 8 : 0) | (s.equal[1] ? 16 : 0));
}
inline PairSamples UnpackPairSamples(uint8_t bits) {
  return PairSamples{{(bits & 2) != 0, (bits & 4) != 0}, {(bits & 8) != 0, (bits & 16) != 0}};
}
