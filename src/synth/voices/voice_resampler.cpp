// The voice resampler: one voice over one chunk, added into its channel.
//
// A chunk is made in two passes. The first forms the voice's mean wave value
// of every frame (the interpolated wave averaged over the span the frame
// crosses); the second ramps the gain across the chunk and adds the values
// into the interleaved channel buffer, limited. Into a channel's front
// values the two run as one, each group of means added as it is made, the
// limiting left out where the sums cannot reach the limit. Between loop points and the
// end no frame can wrap, so the first pass runs there four frames at a time
// on processors with AVX2 (checked once at load), in three forms by the
// samples a frame crosses: every frame's start and end follow from the
// stretch's start. Only the frames that reach a loop end or the
// sample's end take the frame-by-frame form with its checks. The arithmetic
// is the frame-by-frame form's throughout (32-bit lanes where products stay
// below 2^31, exact doubles for the areas and gains), so the samples are its
// samples.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "synth/render/chunk_render.h"
#include "synth/effects/effect_channels.h"
#include "synth/samples/sample_block.h"
#include "synth/voices/voices.h"

namespace {

// Frames made per pass; longer chunks are made in several.
constexpr int32_t kPassFrames = 512;
// Samples one vector stretch may cover (its cross-fade copy or prefix sums).
constexpr int32_t kStretchSamples = 4096;
// The wide stretch runs up to 16 samples a frame (its lanes stay in 32 bits).
constexpr int64_t kWideIncrementLimit = int64_t{1} << 20;

// The 16-bit samples a voice may read: the data and the guard behind it,
// never past the handle.
struct SampleView {
  const int16_t* data = nullptr;
  int64_t frames = 0;  // readable frames, the guard included
  int32_t operator[](int64_t k) const { return data[std::clamp<int64_t>(k, 0, frames - 1)]; }
};

// `bytes`: the handle's size, its header already found valid.
SampleView ViewOfSized(Handle block, int32_t bytes) {
  SampleView view;
  const int32_t readable = (bytes - kSampleBlockHeaderSize) / 2;
  if (readable <= 0) return view;
  // The data behind the header (as SampleBlockData, without its checks again).
  view.data = reinterpret_cast<const int16_t*>(*block + kSampleBlockHeaderSize);
  view.frames = readable;
  return view;
}

SampleView ViewOf(Handle block) {
  if (!SampleBlockHeaderOf(block)) return SampleView{};
  return ViewOfSized(block, GetHandleSize(block));
}

inline int32_t AddLimited(int32_t a, int64_t b) {
  return static_cast<int32_t>(std::clamp<int64_t>(a + b, -kMixLimit, kMixLimit));
}

// Where the first pass stands in the sample.
struct Cursor {
  int64_t n;     // sample index
  int64_t u;     // fraction, 1/65536 sample
  int64_t last;  // the wave's value at the position
};

#if defined(__x86_64__) && defined(__GNUC__)
#define CAVELO_WIDE_RESAMPLER 1
#define CAVELO_WIDE __attribute__((target("avx2,fma")))
#define CAVELO_WIDE_LAMBDA __attribute__((target("avx2,fma"), always_inline))

// a + v limited to the mix limit without overflow: a lies within it, |v| below 2^30.
CAVELO_WIDE inline __m256i AddLimitedWide(__m256i a, __m256i v) {
  const __m256i up = _mm256_add_epi32(_mm256_min_epi32(a, _mm256_sub_epi32(_mm256_set1_epi32(kMixLimit), v)), v);
  const __m256i down = _mm256_add_epi32(_mm256_max_epi32(a, _mm256_sub_epi32(_mm256_set1_epi32(-kMixLimit), v)), v);
  return _mm256_castps_si256(
      _mm256_blendv_ps(_mm256_castsi256_ps(up), _mm256_castsi256_ps(down), _mm256_castsi256_ps(v)));
}

// A group's sums for its means, made ahead of them: s0 = y0 + a1, rest0 =
// 65536 - f0, the whole intervals between, s1 = b0 + y1 and f1.
struct CrossingSums {
  __m128i s0, rest0, whole, s1, f1;
};

// Twice the area of four frames that cross samples: the trapezoid from the
// start (y0 .. a1 over 65536 - f0), the whole intervals between, and the
// trapezoid up to the end (b0 .. y1 over f1); the means are it over the span.
CAVELO_WIDE_LAMBDA inline __m256d AreaOfSums(const CrossingSums& e, __m256d wholeScale) {
  __m256d area = _mm256_mul_pd(_mm256_cvtepi32_pd(e.s1), _mm256_cvtepi32_pd(e.f1));
  area = _mm256_fmadd_pd(_mm256_cvtepi32_pd(e.whole), wholeScale, area);
  return _mm256_fmadd_pd(_mm256_cvtepi32_pd(e.s0), _mm256_cvtepi32_pd(e.rest0), area);
}

// The means of `count` frames from `sums`, which makes one group's sums a
// call; each group's sums are made two steps ahead of its means and its
// area one step ahead, so the three overlap.
template <typename Sums, typename Out>
CAVELO_WIDE_LAMBDA inline void MeansAhead(Sums& sums, Out& out, int32_t count, __m256d wholeScale, __m256d span) {
  if (count <= 0) return;
  if (count <= 4) {
    out.Put(0, count, _mm256_cvttpd_epi32(_mm256_mul_pd(AreaOfSums(sums(), wholeScale), span)));
    return;
  }
  __m256d area = AreaOfSums(sums(), wholeScale);
  CrossingSums e = sums();
  int32_t q = 0;
  for (; q + 8 < count; q += 4) {
    const CrossingSums next = sums();
    const __m256d nextArea = AreaOfSums(e, wholeScale);
    out.Put(q, 4, _mm256_cvttpd_epi32(_mm256_mul_pd(area, span)));
    area = nextArea;
    e = next;
  }
  out.Put(q, 4, _mm256_cvttpd_epi32(_mm256_mul_pd(area, span)));
  out.Put(q + 4, count - q - 4, _mm256_cvttpd_epi32(_mm256_mul_pd(AreaOfSums(e, wholeScale), span)));
}

// The wave's value at the end of the last of `count` frames made four at a time.
CAVELO_WIDE inline int32_t LastLane(__m128i ends, int32_t count) {
  alignas(16) int32_t lanes[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes), ends);
  return lanes[(count - 1) & 3];
}

// a + v limited to the mix limit without overflow, four lanes (as AddLimitedWide).
CAVELO_WIDE_LAMBDA inline __m128i AddLimited4(__m128i a, __m128i v) {
  const __m128i up = _mm_add_epi32(_mm_min_epi32(a, _mm_sub_epi32(_mm_set1_epi32(kMixLimit), v)), v);
  const __m128i down = _mm_add_epi32(_mm_max_epi32(a, _mm_sub_epi32(_mm_set1_epi32(-kMixLimit), v)), v);
  return _mm_castps_si128(_mm_blendv_ps(_mm_castsi128_ps(up), _mm_castsi128_ps(down), _mm_castsi128_ps(v)));
}

// Where the vector stretches put the means of each group of four frames
// (the last group may hold fewer): a buffer with room for a whole last group.
struct StoreMeans {
  int32_t* out;
  CAVELO_WIDE_LAMBDA void Put(int32_t q, int32_t /*n*/, __m128i means) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + q), means);
  }
};

// Or the means made into values at once and added into a channel's front
// values: the gain (16.16) times the mean, to 30-bit precision. kFlat: the
// gain does not ramp, so the value is amplitude x mean / 2, the product a
// pair multiply (both 16-bit samples). kLimited: the sums are limited;
// without, the caller has shown that no sum can reach the limit.
// kEven (with kFlat): an even amplitude, whose half times the mean is the
// value exactly; `amplitude` holds the half.
template <bool kFlat, bool kLimited, bool kEven = false>
struct AddMeansInto {
  int32_t* front;  // at the stretch's first frame
  __m128i amplitude;  // kFlat: (amplitude, 0) in each lane's 16-bit pair
  __m256d gain;  // kFlat false: the four frames' gains x 2^-17 (exact)
  __m256d gainStep;
  CAVELO_WIDE_LAMBDA __m128i Values(__m128i means) {
    if constexpr (kEven) {
      return _mm_madd_epi16(means, amplitude);
    } else if constexpr (kFlat) {
      const __m128i p = _mm_madd_epi16(means, amplitude);
      return _mm_srai_epi32(_mm_add_epi32(p, _mm_srli_epi32(p, 31)), 1);  // halved toward zero
    } else {
      const __m128i v = _mm256_cvttpd_epi32(_mm256_mul_pd(gain, _mm256_cvtepi32_pd(means)));
      gain = _mm256_add_pd(gain, gainStep);
      return v;
    }
  }
  CAVELO_WIDE_LAMBDA void Put(int32_t q, int32_t n, __m128i means) {
    const __m128i v = Values(means);
    if (n == 4) {
      auto* at = reinterpret_cast<__m128i*>(front + q);
      const __m128i a = _mm_loadu_si128(at);
      _mm_storeu_si128(at, kLimited ? AddLimited4(a, v) : _mm_add_epi32(a, v));
      return;
    }
    alignas(16) int32_t lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    for (int32_t k = 0; k < n; ++k) front[q + k] = AddLimited(front[q + k], lanes[k]);
  }
};

// The largest |value| of `count` mixer samples (all within the mix limit).
int32_t PeakOf(const int32_t* values, int32_t count) { return static_cast<int32_t>(PeakMagnitude(values, count)); }

// The mean values of `count` frames of a stretch in which no frame reaches
// the end: x[0] is the stretch's sample, `u` its fraction, `last` the wave's
// value there; answers the wave's value at the end of the last frame. The
// frames are made four at a time and handed to the sink, the last group
// with fewer when `count` is not a multiple of four. Each frame's start and
// end follow from the stretch's start, and a frame starts where the one
// before it ended, the first at `last`; nothing crosses the halves of a
// 256-bit vector (slow on some processors).
//
// Below one sample a frame: a group's frames end within five samples of its
// first, so one load holds every pair the group reads, picked by a byte
// shuffle. A frame crosses at most one sample, the first of its end pair.
// Reads reach x[((u + P x inc) >> 16) + 7], P being the count rounded up to
// four. kNarrow: below half a sample a frame, where a crossing frame's area
// stays within 32 bits and is made in them.
template <bool kNarrow, typename Sink>
CAVELO_WIDE int32_t UpMeans(const int16_t* x, int32_t u, int32_t inc, int32_t last, double perSpan, int32_t count,
                            Sink& into) {
  Sink out = into;  // a local copy, its members kept in registers
  const __m128i ends = _mm_setr_epi32(inc, 2 * inc, 3 * inc, 4 * inc);
  const __m128i step = _mm_set1_epi32(inc);
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i spread = _mm_setr_epi8(2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14);
  const __m128i bytes = _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
  [[maybe_unused]] const __m256d incD = _mm256_set1_pd(inc);
  const __m256d span = _mm256_set1_pd(perSpan);
  __m128i before = _mm_set1_epi32(last);  // lane 3: the wave at the group's start
  int32_t at = u;                         // the group's start, from x[0]
  // A group's wave at each frame's end, with the end's sample and fraction.
  struct Ends {
    __m128i y1, x0, f1;
  };
  // A group's ends from the samples loaded at its first (or the group
  // before's) and p1, the frames' ends from there.
  auto endsAt = [&](__m128i samples, __m128i p1) CAVELO_WIDE_LAMBDA {
    const __m128i f1 = _mm_and_si128(p1, low);
    // The end's sample is p1's third byte (p1 < 2^24): twice it, spread.
    const __m128i d1 = _mm_shuffle_epi8(p1, spread);
    const __m128i pick1 = _mm_add_epi8(_mm_add_epi8(d1, d1), bytes);
    const __m128i end = _mm_shuffle_epi8(samples, pick1);  // (x[n1], x[n1 + 1])
    // x0 + (h x (x1 - x0)) >> 15 with h = f1 / 2: the pair times (-h, h).
    const __m128i h = _mm_srli_epi32(f1, 1);
    const __m128i x0 = _mm_madd_epi16(end, _mm_set1_epi32(1));
    const __m128i y1 = _mm_add_epi32(x0, _mm_srai_epi32(_mm_madd_epi16(end, _mm_sub_epi16(_mm_slli_epi32(h, 16), h)), 15));
    return Ends{y1, x0, f1};
  };
  auto wave = [&]() CAVELO_WIDE_LAMBDA {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + (at >> 16)));
    const __m128i p1 = _mm_add_epi32(_mm_set1_epi32(at & 0xFFFF), ends);
    at += 4 * inc;
    return endsAt(samples, p1);
  };
  // Below half a sample a frame, eight frames end within five samples of
  // the first's start: two groups' ends from one load.
  struct EndsPair {
    Ends a, b;
  };
  [[maybe_unused]] const __m128i fourSteps = _mm_set1_epi32(4 * inc);
  [[maybe_unused]] auto wavePair = [&]() CAVELO_WIDE_LAMBDA {
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(x + (at >> 16)));
    const __m128i p1 = _mm_add_epi32(_mm_set1_epi32(at & 0xFFFF), ends);
    at += 8 * inc;
    return EndsPair{endsAt(samples, p1), endsAt(samples, _mm_add_epi32(p1, fourSteps))};
  };
  // A group's means are made in two steps a loop step apart, so that the
  // long conversions of one group overlap the next group's integer work:
  // its area (in 32 bits below half a sample a frame, else in doubles),
  // half sum and crossing mask from its ends, then the mean and its value.
  struct Areas {
    __m256d area;
    __m128i narrow, half, crossed;
  };
  auto areas = [&](const Ends& e) CAVELO_WIDE_LAMBDA {
    const __m128i y1 = e.y1;
    const __m128i f1 = e.f1;
    const __m128i y0 = _mm_alignr_epi8(y1, before, 12);
    before = y1;
    Areas a;
    // A frame that crosses a sample ends at a fraction below the increment.
    a.crossed = _mm_cmpgt_epi32(step, f1);
    // Twice the area of a crossing frame: (y0 + x[n1]) x (65536 - f0) +
    // (x[n1] + y1) x f1, the first span being inc - f1; every term exact in
    // a double.
    const __m128i t1 = _mm_add_epi32(y0, e.x0);
    // (Below half a sample, t1 x inc and (y1 - y0) x f1 of a crossing frame,
    // and their sum, lie within 2^31.)
    if constexpr (kNarrow) {
      a.narrow = _mm_add_epi32(_mm_mullo_epi32(t1, step), _mm_mullo_epi32(_mm_sub_epi32(y1, y0), f1));
    } else {
      a.area = _mm256_fmadd_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(y1, y0)), _mm256_cvtepi32_pd(f1),
                               _mm256_mul_pd(_mm256_cvtepi32_pd(t1), incD));
    }
    a.half = _mm_srai_epi32(_mm_add_epi32(y0, y1), 1);
    return a;
  };
  // The group's means from its areas, n of them made (four but for the last group).
  auto means = [&](const Areas& a, int32_t q, int32_t n) CAVELO_WIDE_LAMBDA {
    const __m256d area = kNarrow ? _mm256_cvtepi32_pd(a.narrow) : a.area;
    const __m128i mean = _mm256_cvttpd_epi32(_mm256_mul_pd(area, span));
    out.Put(q, n, _mm_blendv_epi8(a.half, mean, a.crossed));
  };
  // Each group's areas are made a step ahead of its means. Below half a
  // sample a step makes two groups' ends and areas from one load (their
  // ends carried a further step crowd the registers); above, a group a
  // step, its ends a step ahead of its areas.
  if constexpr (kNarrow) {
    if (count > 8) {
      EndsPair e = wavePair();
      Areas a = areas(e.a);
      Areas b = areas(e.b);
      int32_t q = 0;
      for (; q + 16 < count; q += 8) {
        e = wavePair();
        const Areas na = areas(e.a);
        const Areas nb = areas(e.b);
        means(a, q, 4);
        means(b, q + 4, 4);
        a = na;
        b = nb;
      }
      e = wavePair();
      means(a, q, 4);
      means(b, q + 4, 4);
      q += 8;
      a = areas(e.a);
      if (count - q > 4) {
        b = areas(e.b);
        means(a, q, 4);
        means(b, q + 4, count - q - 4);
      } else {
        means(a, q, count - q);
      }
    } else if (count > 0) {
      const EndsPair e = wavePair();
      const Areas a = areas(e.a);
      if (count > 4) {
        const Areas b = areas(e.b);
        means(a, 0, 4);
        means(b, 4, count - 4);
      } else {
        means(a, 0, count);
      }
    }
  } else if (count > 4) {
    Areas a = areas(wave());
    Ends f = wave();
    int32_t q = 0;
    for (; q + 8 < count; q += 4) {
      const Ends next = wave();
      const Areas b = areas(f);
      means(a, q, 4);
      a = b;
      f = next;
    }
    means(a, q, 4);
    means(areas(f), q + 4, count - q - 4);
  } else if (count > 0) {
    means(areas(wave()), 0, count);
  }
  into = out;
  return LastLane(before, count);
}

// UpMeans from one to two samples a frame: a group's pairs lie within 20
// samples of its first, in two loads, and each frame crosses one or two.
// Reads reach x[((u + P x inc) >> 16) + 15].
template <typename Sink>
CAVELO_WIDE int32_t MidMeans(const int16_t* x, int32_t u, int32_t inc, int32_t last, double perSpan, int32_t count,
                             Sink& into) {
  Sink out = into;  // a local copy, its members kept in registers
  const __m128i lanes = _mm_setr_epi32(0, inc, 2 * inc, 3 * inc);
  const __m128i step = _mm_set1_epi32(inc);
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i full = _mm_set1_epi32(65536);
  const __m128i once = _mm_set1_epi32(0x01010101);  // one sample crossed, in each byte of the spread count
  const __m128i spread = _mm_setr_epi8(2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14);
  const __m128i bytes = _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
  const __m128i firstOnly = _mm_set1_epi8(0x70);  // pushes bytes 16 and up out of the first load
  const __m128i second = _mm_set1_epi8(16);
  const __m128i takeLow = _mm_set1_epi32(1);         // (x0, x1) x (1, 0)
  const __m128i takeHigh = _mm_set1_epi32(0x10000);  // (x0, x1) x (0, 1)
  const __m256d span = _mm256_set1_pd(perSpan);
  const __m256d wholeScale = _mm256_set1_pd(131072.0);
  __m128i before = _mm_set1_epi32(last);
  int32_t at = u;
  // A group of four frames' sums.
  auto sums = [&]() CAVELO_WIDE_LAMBDA {
    const int16_t* group = x + (at >> 16);
    const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
    const __m128i more = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 8));
    const __m128i p0 = _mm_add_epi32(_mm_set1_epi32(at & 0xFFFF), lanes);
    const __m128i p1 = _mm_add_epi32(p0, step);
    // The samples at the start and end: third bytes of p0, p1 (below 2^24), spread.
    const __m128i d0 = _mm_shuffle_epi8(p0, spread);
    const __m128i d1 = _mm_shuffle_epi8(p1, spread);
    const __m128i f0 = _mm_and_si128(p0, low);
    const __m128i f1 = _mm_and_si128(p1, low);
    const __m128i start = _mm_shuffle_epi8(samples, _mm_add_epi8(_mm_add_epi8(d0, d0), bytes));
    const __m128i pick1 = _mm_add_epi8(_mm_add_epi8(d1, d1), bytes);
    const __m128i end = _mm_or_si128(_mm_shuffle_epi8(samples, _mm_adds_epu8(pick1, firstOnly)),
                                     _mm_shuffle_epi8(more, _mm_sub_epi8(pick1, second)));
    const __m128i h = _mm_srli_epi32(f1, 1);
    const __m128i b0 = _mm_madd_epi16(end, takeLow);  // x at the end
    const __m128i y1 = _mm_add_epi32(b0, _mm_srai_epi32(_mm_madd_epi16(end, _mm_sub_epi16(_mm_slli_epi32(h, 16), h)), 15));
    const __m128i y0 = _mm_alignr_epi8(y1, before, 12);
    before = y1;
    const __m128i a1 = _mm_madd_epi16(start, takeHigh);  // x at the start + 1
    // Two samples crossed: the whole interval between them, (a1, b0).
    const __m128i whole = _mm_and_si128(_mm_srai_epi32(_mm_add_epi32(a1, b0), 1),
                                        _mm_cmpgt_epi32(_mm_sub_epi32(d1, d0), once));
    at += 4 * inc;
    return CrossingSums{_mm_add_epi32(y0, a1), _mm_sub_epi32(full, f0), whole, _mm_add_epi32(b0, y1), f1};
  };
  MeansAhead(sums, out, count, wholeScale, span);
  into = out;
  return LastLane(before, count);
}

// UpMeans from two samples a frame: each frame's end pair and prefix sum
// come from plain loads at indexes the scalar unit makes, its start's from
// the frame before (the first frame's: the stretch's first sample, prefix
// 0). The whole intervals between are prefix[n1] - prefix[n0] - (x[n0] +
// x[n0 + 1]) >> 1, prefix[j] being the sum of (x[i] + x[i + 1]) >> 1 for
// i < j. Reads reach x[((u + P x inc) >> 16) + 1] and
// prefix[(u + P x inc) >> 16]. kFew: below three samples a frame, where a
// frame passes one or two whole intervals, (x[n0 + 1], x[n0 + 2]) and
// (x[n0 + 2], x[n0 + 3]), taken from the pair after the start: no prefix;
// the group's pairs come from two loads, reaching x[((u + P x inc) >> 16) + 15].
template <bool kFew, typename Sink>
CAVELO_WIDE int32_t ManyMeans(const int16_t* x, const int32_t* prefix, int32_t u, int32_t inc, int32_t last,
                              double perSpan, int32_t count, Sink& into) {
  Sink out = into;  // a local copy, its members kept in registers
  const __m128i lanes = _mm_setr_epi32(0, inc, 2 * inc, 3 * inc);
  const __m128i step = _mm_set1_epi32(inc);
  const __m128i low = _mm_set1_epi32(0xFFFF);
  const __m128i full = _mm_set1_epi32(65536);
  const __m128i takeLow = _mm_set1_epi32(1);
  const __m128i takeHigh = _mm_set1_epi32(0x10000);
  const __m128i takeBoth = _mm_set1_epi32(0x10001);
  [[maybe_unused]] const __m128i spread = _mm_setr_epi8(2, 2, 2, 2, 6, 6, 6, 6, 10, 10, 10, 10, 14, 14, 14, 14);
  [[maybe_unused]] const __m128i bytes = _mm_setr_epi8(0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3, 0, 1, 2, 3);
  [[maybe_unused]] const __m128i bytesAfter = _mm_setr_epi8(2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5);
  [[maybe_unused]] const __m128i firstOnly = _mm_set1_epi8(0x70);
  [[maybe_unused]] const __m128i second = _mm_set1_epi8(16);
  const __m256d span = _mm256_set1_pd(perSpan);
  const __m256d wholeScale = _mm256_set1_pd(131072.0);
  auto pairAt = [x](int32_t position) CAVELO_WIDE_LAMBDA {
    int32_t pair;
    std::memcpy(&pair, x + (position >> 16), 4);
    return pair;
  };
  __m128i before = _mm_set1_epi32(last);
  __m128i endBefore = _mm_set1_epi32(pairAt(u));
  [[maybe_unused]] __m128i prefixBefore = _mm_setzero_si128();  // prefix[0]
  int32_t at = u;
  // A group of four frames' sums.
  auto sums = [&]() CAVELO_WIDE_LAMBDA {
    const int32_t e0 = at + inc;
    const int32_t e1 = e0 + inc;
    const int32_t e2 = e1 + inc;
    const int32_t e3 = e2 + inc;
    __m128i end;
    [[maybe_unused]] __m128i prefixEnd;
    [[maybe_unused]] __m128i prefixStart;
    [[maybe_unused]] __m128i middle;  // (x[n0 + 1], x[n0 + 2])
    if constexpr (kFew) {
      // The group's pairs lie within 16 samples of its first, in two loads,
      // picked by byte shuffles (as from one to two samples a frame).
      const int16_t* group = x + (at >> 16);
      const __m128i samples = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group));
      const __m128i more = _mm_loadu_si128(reinterpret_cast<const __m128i*>(group + 8));
      const __m128i r0 = _mm_add_epi32(_mm_set1_epi32(at & 0xFFFF), lanes);
      const __m128i d0 = _mm_shuffle_epi8(r0, spread);  // the third bytes (below 2^24), spread
      const __m128i d1 = _mm_shuffle_epi8(_mm_add_epi32(r0, step), spread);
      auto pairs = [&](__m128i pick) CAVELO_WIDE_LAMBDA {
        return _mm_or_si128(_mm_shuffle_epi8(samples, _mm_adds_epu8(pick, firstOnly)),
                            _mm_shuffle_epi8(more, _mm_sub_epi8(pick, second)));
      };
      end = pairs(_mm_add_epi8(_mm_add_epi8(d1, d1), bytes));
      middle = pairs(_mm_add_epi8(_mm_add_epi8(d0, d0), bytesAfter));
    } else {
      end = _mm_setr_epi32(pairAt(e0), pairAt(e1), pairAt(e2), pairAt(e3));
    }
    const __m128i start = _mm_alignr_epi8(end, endBefore, 12);
    endBefore = end;
    if constexpr (!kFew) {
      prefixEnd = _mm_setr_epi32(prefix[e0 >> 16], prefix[e1 >> 16], prefix[e2 >> 16], prefix[e3 >> 16]);
      prefixStart = _mm_alignr_epi8(prefixEnd, prefixBefore, 12);
      prefixBefore = prefixEnd;
    }
    const __m128i p0 = _mm_add_epi32(_mm_set1_epi32(at), lanes);
    const __m128i f0 = _mm_and_si128(p0, low);
    const __m128i f1 = _mm_and_si128(_mm_add_epi32(p0, step), low);
    const __m128i h = _mm_srli_epi32(f1, 1);
    const __m128i b0 = _mm_madd_epi16(end, takeLow);
    const __m128i y1 = _mm_add_epi32(b0, _mm_srai_epi32(_mm_madd_epi16(end, _mm_sub_epi16(_mm_slli_epi32(h, 16), h)), 15));
    const __m128i y0 = _mm_alignr_epi8(y1, before, 12);
    before = y1;
    const __m128i a1 = _mm_madd_epi16(start, takeHigh);
    __m128i whole;
    if constexpr (kFew) {
      // Three samples crossed: the second interval ends at the end's sample.
      const __m128i c3 = _mm_cmpgt_epi32(_mm_sub_epi32(_mm_srli_epi32(_mm_add_epi32(p0, step), 16),
                                                       _mm_srli_epi32(p0, 16)),
                                         _mm_set1_epi32(2));
      const __m128i second = _mm_srai_epi32(_mm_add_epi32(_mm_madd_epi16(middle, takeHigh), b0), 1);
      whole = _mm_add_epi32(_mm_srai_epi32(_mm_madd_epi16(middle, takeBoth), 1), _mm_and_si128(second, c3));
    } else {
      whole = _mm_sub_epi32(_mm_sub_epi32(prefixEnd, prefixStart), _mm_srai_epi32(_mm_madd_epi16(start, takeBoth), 1));
    }
    at += 4 * inc;
    return CrossingSums{_mm_add_epi32(y0, a1), _mm_sub_epi32(full, f0), whole, _mm_add_epi32(b0, y1), f1};
  };
  MeansAhead(sums, out, count, wholeScale, span);
  into = out;
  return LastLane(before, count);
}

// Adds `count` values (gain g + k x slope, 16.16, times the mean, to 30-bit
// precision) into the interleaved buffer, limited: all four channels for a
// two-sample voice, the front pair for a one-sample voice. The caller has
// checked |g| <= 2^31 at both ends and |mean| <= 32768, so every value lies
// within 2^29; the buffer's samples lie within the mix limit.
// prefix[0] = 0 and prefix[k + 1] = prefix[k] + ((x[k] + x[k + 1]) >> 1),
// eight at a time, reading no further than x[samples - 1]: filled up to
// prefix[samples - 8] at least.
CAVELO_WIDE void PrefixSums(const int16_t* x, int32_t samples, int32_t* prefix) {
  prefix[0] = 0;
  __m256i carry = _mm256_setzero_si256();
  for (int32_t k = 0; k + 9 <= samples; k += 8) {
    const __m256i a = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k)));
    const __m256i b = _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(x + k + 1)));
    __m256i h = _mm256_srai_epi32(_mm256_add_epi32(a, b), 1);
    h = _mm256_add_epi32(h, _mm256_slli_si256(h, 4));
    h = _mm256_add_epi32(h, _mm256_slli_si256(h, 8));
    h = _mm256_add_epi32(h, _mm256_blend_epi32(_mm256_setzero_si256(),
                                               _mm256_permutevar8x32_epi32(h, _mm256_set1_epi32(3)), 0xF0));
    h = _mm256_add_epi32(h, carry);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(prefix + k + 1), h);
    carry = _mm256_permutevar8x32_epi32(h, _mm256_set1_epi32(7));
  }
}

template <bool kFour>
CAVELO_WIDE void WideAdd(const int32_t* means, int32_t count, int64_t g, int64_t slope, int32_t* buffer) {
  const __m256d scale = _mm256_set1_pd(1.0 / 131072.0);
  // g x 2^-17 is exact, so (g x 2^-17) x mean rounds as g x mean does: not at all.
  __m256d gain = _mm256_mul_pd(
      _mm256_add_pd(_mm256_set1_pd(static_cast<double>(g)),
                    _mm256_mul_pd(_mm256_setr_pd(0, 1, 2, 3), _mm256_set1_pd(static_cast<double>(slope)))),
      scale);
  const __m256d gainStep = _mm256_set1_pd(static_cast<double>(slope) * 4.0 / 131072.0);
  int32_t f = 0;
  for (; f + 4 <= count; f += 4) {
    const __m256d m = _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(means + f)));
    const __m256i v = _mm256_castsi128_si256(_mm256_cvttpd_epi32(_mm256_mul_pd(gain, m)));
    gain = _mm256_add_pd(gain, gainStep);
    auto* at = reinterpret_cast<__m256i*>(buffer + f * kMixChannels);
    const __m256i a = _mm256_loadu_si256(at);
    const __m256i b = _mm256_loadu_si256(at + 1);
    if constexpr (kFour) {
      _mm256_storeu_si256(at, AddLimitedWide(a, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 0, 0, 1, 1, 1, 1))));
      _mm256_storeu_si256(at + 1,
                          AddLimitedWide(b, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(2, 2, 2, 2, 3, 3, 3, 3))));
    } else {
      // The four frames' front pairs in one vector: frames 0, 2 | 1, 3.
      const __m256i front = _mm256_unpacklo_epi64(a, b);
      const __m256i sum = AddLimitedWide(front, _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 0, 2, 2, 1, 1, 3, 3)));
      _mm256_storeu_si256(at, _mm256_blend_epi32(a, sum, 0x33));
      _mm256_storeu_si256(at + 1, _mm256_blend_epi32(b, _mm256_unpackhi_epi64(sum, sum), 0x33));
    }
  }
  for (; f < count; ++f) {
    const int64_t value = ((g + f * slope) * means[f]) / 131072;
    int32_t* frame = buffer + f * kMixChannels;
    for (int32_t ch = 0; ch < (kFour ? 4 : 2); ++ch) frame[ch] = AddLimited(frame[ch], value);
  }
}

const bool gHaveWideResampler = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}();
#endif

// The frame-by-frame form of one frame, with the wrap and end checks:
// answers the frame's mean value and moves the cursor; `ended` when an
// unlooped sample ran out.
template <typename Read>
int64_t FrameMean(const SynthVoice* v, const Read& x, Cursor& c, int64_t inc, double perSpan, int64_t endFrame,
                  bool& ended) {
  int64_t& n = c.n;
  // One sample forward; false when the sample has ended.
  auto advance = [&](int64_t& fraction) -> bool {
    ++n;
    if (n < endFrame) return true;
    if (v->LoopLength == 0) return false;
    int64_t jump = v->LoopLength;
    fraction -= v->LoopEndFraction;
    if (fraction < 0) {
      jump += 2;
      fraction &= 0xFFFF;
    }
    int64_t p = n * 2 - jump;
    if (p < 0 || p > static_cast<int64_t>(v->EndPosition)) p = 0;
    n = p / 2;
    return true;
  };
  const int64_t t = c.u + inc;
  if (t < 65536) {
    const int64_t x0 = x(n);
    const int64_t y = x0 + (((t >> 1) * (x(n + 1) - x0)) >> 15);
    const int64_t out = (c.last + y) >> 1;
    c.last = y;
    c.u = t;
    return out;
  }
  // Twice the area under the interpolated wave over the span crossed.
  int64_t area = (c.last + x(n + 1)) * (65536 - c.u);
  int64_t rest = t - 65536;
  if (!advance(rest)) {
    ended = true;
    return static_cast<int64_t>(static_cast<double>(area) * perSpan);
  }
  while (rest >= 65536) {
    area += static_cast<int64_t>((x(n) + x(n + 1)) >> 1) * 131072;
    rest -= 65536;
    if (!advance(rest)) {
      ended = true;  // the partial span past the end still counts
      break;
    }
  }
  const int64_t x0 = x(n);
  const int64_t yEnd = x0 + (((rest >> 1) * (x(n + 1) - x0)) >> 15);
  area += (x0 + yEnd) * rest;
  c.last = yEnd;
  c.u = rest;
  return static_cast<int64_t>(static_cast<double>(area) * perSpan);
}

// The voice's samples as the wide stretch reads them: the block itself for
// one sample, or the cross-faded copy of the stretch's samples.
struct WideSource {
  const int16_t* a = nullptr;
  const int16_t* b = nullptr;  // the second sample, or null
  int32_t weight = 0;          // of the second sample, 0..256
};

// The first pass over `frames` frames: the means into `out`, the cursor
// moved. Answers the frames made (fewer when the voice ended).
template <typename Read, typename Out>
int32_t MeansOfPass(const SynthVoice* v, const Read& x, const WideSource& wide, Cursor& c, int32_t frames, Out& out,
                    bool& ended) {
  const int64_t inc = v->Increment;
  const double perSpan = 1.0 / (2.0 * static_cast<double>(inc));
  const int64_t endFrame = v->EndPosition / 2;
  int32_t f = 0;
#ifdef CAVELO_WIDE_RESAMPLER
  const bool canWide = gHaveWideResampler && wide.a && inc < kWideIncrementLimit;
  // Frames that can run wide from the cursor: none reaches the end frame,
  // the reads (16 samples past a group's first) stay before it, and the
  // stretch's samples fit the work areas. A count not a multiple of eight
  // needs room for the whole last group.
  auto wideCount = [&](int32_t wanted) -> int32_t {
    const int64_t before = (endFrame - 17 - c.n) * 65536 - 1 - c.u;
    if (before < 0) return 0;
    const int64_t span = std::min(before, int64_t{kStretchSamples - 24} * 65536 - c.u);
    if (span >= ((wanted + 7) & ~7) * inc) return wanted;  // the usual case, without a division
    return static_cast<int32_t>(std::min<int64_t>(span / inc, wanted)) & ~7;
  };
  alignas(32) int16_t faded[kStretchSamples + 8];
  alignas(32) int32_t prefix[kStretchSamples + 8];
#else
  const bool canWide = false;
  auto wideCount = [](int32_t) -> int32_t { return 0; };
#endif
  while (f < frames && !ended) {
#ifdef CAVELO_WIDE_RESAMPLER
    if (canWide) {
      const int32_t count = wideCount(frames - f);
      if (count > 0) {
        const int64_t reach = c.u + count * inc;  // the last frame's end
        // The samples read, the last group's extra frames included.
        const int32_t samples = static_cast<int32_t>((c.u + ((count + 7) & ~7) * inc) >> 16) + 18;
        const int16_t* at = wide.a + c.n;
        if (wide.b) {
          const int16_t* b = wide.b + c.n;
          for (int32_t k = 0; k < samples; ++k) {
            faded[k] = static_cast<int16_t>(at[k] + (((b[k] - at[k]) * wide.weight) >> 8));
          }
          at = faded;
        }
        const auto u = static_cast<int32_t>(c.u);
        const auto step = static_cast<int32_t>(inc);
        const auto last = static_cast<int32_t>(c.last);
        auto sink = out.Stretch(f);
        int32_t lastWave;
        if (inc >= 3 * 65536) {
          PrefixSums(at, samples, prefix);
          lastWave = ManyMeans<false>(at, prefix, u, step, last, perSpan, count, sink);
        } else if (inc >= 131072) {
          lastWave = ManyMeans<true>(at, prefix, u, step, last, perSpan, count, sink);
        } else if (inc < 65536) {
          lastWave = inc < 32768 ? UpMeans<true>(at, u, step, last, perSpan, count, sink)
                               : UpMeans<false>(at, u, step, last, perSpan, count, sink);
        } else {
          lastWave = MidMeans(at, u, step, last, perSpan, count, sink);
        }
        out.Done(sink);
        c.last = lastWave;
        c.n += reach >> 16;
        c.u = reach & 0xFFFF;
        f += count;
        if (f >= frames) break;
      }
    }
#endif
    // Frame by frame up to and past the end or the loop's wrap, until a
    // wide stretch can start again.
    do {
      out.Frame(f, static_cast<int32_t>(FrameMean(v, x, c, inc, perSpan, endFrame, ended)));
      ++f;
    } while (f < frames && !ended && !(canWide && wideCount(frames - f) > 0));
  }
  return f;
}

// The second pass without vectors, or where the values may leave 32 bits
// (gains or cross-fade weights outside their ranges).
void AddMeans(const int32_t* means, int32_t count, int64_t g, int64_t slope, bool four, int32_t* buffer) {
  for (int32_t f = 0; f < count; ++f) {
    const int64_t value = (g * means[f]) / 131072;  // amplitude (16.16) x sample, to 30-bit precision
    int32_t* frame = buffer + f * kMixChannels;
    frame[0] = AddLimited(frame[0], value);
    frame[1] = AddLimited(frame[1], value);
    if (four) {
      frame[2] = AddLimited(frame[2], value);
      frame[3] = AddLimited(frame[3], value);
    }
    g += slope;
  }
}

void AddMeansFront(const int32_t* means, int32_t count, int64_t g, int64_t slope, int32_t* front) {
  for (int32_t f = 0; f < count; ++f) {
    front[f] = AddLimited(front[f], (g * means[f]) / 131072);
    g += slope;
  }
}

// The means of a pass kept for the second pass.
struct MeansBuffer {
  int32_t* means;
#ifdef CAVELO_WIDE_RESAMPLER
  StoreMeans Stretch(int32_t f) const { return StoreMeans{means + f}; }
  void Done(const StoreMeans&) const {}
#endif
  void Frame(int32_t f, int32_t mean) const { means[f] = mean; }
};

// Answers the frames made (fewer when the voice ended).
template <bool kTwo, typename Read>
int32_t ResampleWith(SynthVoice* v, int32_t* buffer, int32_t frames, const Read& x, const WideSource& wide) {
  Cursor c{v->Position / 2, v->PhaseFraction, v->LastSample};
  // Means stay within the samples' range (and the wave's value carried in)
  // for one sample or a cross-fade weight of 0..256.
  [[maybe_unused]] const bool meansInRange =
      std::abs(c.last) <= 32768 && (!kTwo || (v->SampleWeight >= 0 && v->SampleWeight <= 256));
  int64_t g = static_cast<int64_t>(v->PreviousAmplitude) << 16;
  const int64_t slope = v->AmplitudeSlope;
  bool ended = false;
  alignas(32) int32_t means[kPassFrames + 8];
  MeansBuffer out{means};
  int32_t done = 0;
  while (done < frames && !ended) {
    const int32_t wanted = std::min(kPassFrames, frames - done);
    const int32_t made = MeansOfPass(v, x, wide, c, wanted, out, ended);
    int32_t* at = buffer + done * kMixChannels;
#ifdef CAVELO_WIDE_RESAMPLER
    const int64_t gEnd = g + made * slope;
    constexpr int64_t kGainRange = int64_t{1} << 31;
    if (gHaveWideResampler && meansInRange && std::abs(g) <= kGainRange && std::abs(gEnd) <= kGainRange) {
      WideAdd<kTwo>(means, made, g, slope, at);
    } else {
      AddMeans(means, made, g, slope, kTwo, at);
    }
#else
    AddMeans(means, made, g, slope, kTwo, at);
#endif
    g += made * slope;
    done += made;
  }
  v->Position = static_cast<uint32_t>(c.n * 2);
  v->PhaseFraction = static_cast<uint16_t>(c.u);
  v->LastSample = static_cast<int32_t>(c.last);
  v->PreviousAmplitude = SaturateToInt16(g >> 16);
  if (ended) v->State = kVoiceFree;
  return done;
}

// A one-sample voice's values added into a channel's front values as its
// means are made, frame by frame where the stretches cannot run.
template <bool kFlat, bool kLimited, bool kEven = false>
struct FrontValues {
  int32_t* front;
  int64_t g;  // the first frame's gain
  int64_t slope;
#ifdef CAVELO_WIDE_RESAMPLER
  CAVELO_WIDE AddMeansInto<kFlat, kLimited, kEven> Stretch(int32_t f) const {
    AddMeansInto<kFlat, kLimited, kEven> sink;
    sink.front = front + f;
    // Only what the form reads is made; the rest is cleared.
    sink.amplitude = _mm_setzero_si128();
    sink.gain = sink.gainStep = _mm256_setzero_pd();
    if constexpr (kEven) {
      sink.amplitude = _mm_set1_epi32(static_cast<int32_t>((g >> 17) & 0xFFFF));
    } else if constexpr (kFlat) {
      sink.amplitude = _mm_set1_epi32(static_cast<int32_t>((g >> 16) & 0xFFFF));
    } else {
      const double first = static_cast<double>(g + f * slope);
      sink.gain = _mm256_mul_pd(_mm256_add_pd(_mm256_set1_pd(first), _mm256_mul_pd(_mm256_setr_pd(0, 1, 2, 3),
                                                                                    _mm256_set1_pd(static_cast<double>(slope)))),
                                _mm256_set1_pd(1.0 / 131072.0));
      sink.gainStep = _mm256_set1_pd(static_cast<double>(slope) * 4.0 / 131072.0);
    }
    return sink;
  }
  void Done(const AddMeansInto<kFlat, kLimited, kEven>&) const {}
#endif
  void Frame(int32_t f, int32_t mean) const { front[f] = AddLimited(front[f], ((g + f * slope) * mean) / 131072); }
};

template <bool kFlat, bool kLimited, typename Read>
int32_t FrontWith(SynthVoice* v, int32_t* front, int32_t frames, const Read& x, const WideSource& wide, Cursor& c,
                  int64_t g, bool& ended) {
  FrontValues<kFlat, kLimited> out{front, g, v->AmplitudeSlope};
  return MeansOfPass(v, x, wide, c, frames, out, ended);
}

// Answers the frames made; `peak`: in, a bound of |front|; out, one after.
template <typename Read>
int32_t ResampleFront(SynthVoice* v, int32_t* front, int32_t frames, const Read& x, const WideSource& wide,
                      int32_t& peak) {
  Cursor c{v->Position / 2, v->PhaseFraction, v->LastSample};
  const int64_t g = static_cast<int64_t>(v->PreviousAmplitude) << 16;
  const int64_t slope = v->AmplitudeSlope;
  const int64_t gEnd = g + frames * slope;
  bool ended = false;
  int32_t made = 0;
#ifdef CAVELO_WIDE_RESAMPLER
  constexpr int64_t kGainRange = int64_t{1} << 31;
  if (gHaveWideResampler && std::abs(c.last) <= 32768 && std::abs(g) <= kGainRange && std::abs(gEnd) <= kGainRange) {
    // Every value lies within max|gain| x 32768 / 2^17: sums that start
    // within `peak` cannot reach the limit when the two stay inside it.
    // A bound too loose for that is first narrowed to the sums' own peak.
    const int64_t bound = (std::max(std::abs(g), std::abs(gEnd)) + 3) / 4;
    if (peak + bound > kMixLimit) peak = PeakOf(front, frames);
    const bool limited = peak + bound > kMixLimit;
    // Held, within 16 bits, with means that stay within them.
    if (slope == 0 && std::abs(c.last) <= 32767) {
      made = limited ? FrontWith<true, true>(v, front, frames, x, wide, c, g, ended)
                     : FrontWith<true, false>(v, front, frames, x, wide, c, g, ended);
    } else {
      made = limited ? FrontWith<false, true>(v, front, frames, x, wide, c, g, ended)
                     : FrontWith<false, false>(v, front, frames, x, wide, c, g, ended);
    }
    peak = limited ? kMixLimit : static_cast<int32_t>(peak + bound);
  } else
#endif
  {
    // A means buffer and the plain second pass, a pass at a time.
    alignas(32) int32_t means[kPassFrames + 8];
    MeansBuffer out{means};
    while (made < frames && !ended) {
      const int32_t pass = MeansOfPass(v, x, wide, c, std::min(kPassFrames, frames - made), out, ended);
      AddMeansFront(means, pass, g + made * slope, slope, front + made);
      made += pass;
    }
    peak = kMixLimit;
  }
  const int64_t gDone = g + made * slope;
  v->Position = static_cast<uint32_t>(c.n * 2);
  v->PhaseFraction = static_cast<uint16_t>(c.u);
  v->LastSample = static_cast<int32_t>(c.last);
  v->PreviousAmplitude = SaturateToInt16(gDone >> 16);
  if (ended) v->State = kVoiceFree;
  return made;
}

#ifdef CAVELO_WIDE_RESAMPLER
// A one-sample voice whose whole chunk is one stretch below three samples a
// frame (no prefix sums), straight into the front values: the usual case,
// made as ResampleFront makes it without its layers. False: not that case,
// nothing done.
template <bool kFlat, bool kLimited, bool kEven>
CAVELO_WIDE int32_t FrontStretch(const int16_t* at, int32_t u, int32_t inc, int32_t last, int32_t frames,
                                 const FrontValues<kFlat, kLimited, kEven>& values) {
  const double perSpan = 1.0 / (2.0 * static_cast<double>(inc));
  auto sink = values.Stretch(0);
  if (inc >= 131072) return ManyMeans<true>(at, nullptr, u, inc, last, perSpan, frames, sink);
  if (inc >= 65536) return MidMeans(at, u, inc, last, perSpan, frames, sink);
  return inc < 32768 ? UpMeans<true>(at, u, inc, last, perSpan, frames, sink)
                     : UpMeans<false>(at, u, inc, last, perSpan, frames, sink);
}

bool FrontInOneStretch(SynthVoice* v, const int16_t* data, int32_t* front, int32_t frames, int32_t& peak) {
  const int64_t inc = v->Increment;
  const int32_t last = v->LastSample;
  if (!gHaveWideResampler || frames <= 0 || inc >= 3 * 65536 || std::abs(last) > 32767) return false;
  const int64_t n = v->Position / 2;
  const int64_t u = v->PhaseFraction;
  // As MeansOfPass's wide count: every frame (the last group whole) one stretch.
  const int64_t before = (static_cast<int64_t>(v->EndPosition / 2) - 17 - n) * 65536 - 1 - u;
  const int64_t span = std::min(before, int64_t{kStretchSamples - 24} * 65536 - u);
  if (before < 0 || span < ((frames + 7) & ~7) * inc) return false;
  const int64_t g = static_cast<int64_t>(v->PreviousAmplitude) << 16;
  const int64_t slope = v->AmplitudeSlope;
  const int64_t gEnd = g + frames * slope;
  constexpr int64_t kGainRange = int64_t{1} << 31;
  if (std::abs(g) > kGainRange || std::abs(gEnd) > kGainRange) return false;
  // The bound on the sums as ResampleFront keeps it.
  const int64_t bound = (std::max(std::abs(g), std::abs(gEnd)) + 3) / 4;
  if (peak + bound > kMixLimit) peak = PeakOf(front, frames);
  const bool limited = peak + bound > kMixLimit;
  const int16_t* at = data + n;
  const auto u32 = static_cast<int32_t>(u);
  const auto inc32 = static_cast<int32_t>(inc);
  int32_t lastWave;
  if (slope == 0) {
    // An even amplitude's half times the mean is the value, unhalved.
    if (limited) {
      lastWave = FrontStretch(at, u32, inc32, last, frames, FrontValues<true, true>{front, g, slope});
    } else if ((g >> 16) % 2 == 0) {
      lastWave = FrontStretch(at, u32, inc32, last, frames, FrontValues<true, false, true>{front, g, slope});
    } else {
      lastWave = FrontStretch(at, u32, inc32, last, frames, FrontValues<true, false>{front, g, slope});
    }
  } else {
    lastWave = limited ? FrontStretch(at, u32, inc32, last, frames, FrontValues<false, true>{front, g, slope})
                       : FrontStretch(at, u32, inc32, last, frames, FrontValues<false, false>{front, g, slope});
  }
  peak = limited ? kMixLimit : static_cast<int32_t>(peak + bound);
  const int64_t reach = u + frames * inc;
  v->Position = static_cast<uint32_t>((n + (reach >> 16)) * 2);
  v->PhaseFraction = static_cast<uint16_t>(reach & 0xFFFF);
  v->LastSample = lastWave;
  v->PreviousAmplitude = SaturateToInt16(gEnd >> 16);
  return true;
}
#endif

}  // namespace

void ResampleVoice(SynthVoice* v, int32_t* buffer, int32_t frames) {
  const SampleView main = ViewOf(v->Sample);
  if (!main.data || v->Increment == 0) {
    v->State = kVoiceFree;
    return;
  }
  const SampleView second = v->SecondSample ? ViewOf(v->SecondSample) : SampleView{};
  // Reads go up to EndPosition's frame (the one after the position when it
  // starts there); within the readable frames (the guard included) they need
  // no check.
  const int64_t highest = std::max<int64_t>(v->EndPosition / 2, v->Position / 2 + 1);
  const bool inside = highest < main.frames && (!second.data || highest < second.frames);
  if (second.data) {
    const int32_t w = 256 - v->SampleWeight;
    WideSource wide;
    if (inside && w >= 0 && w <= 256) wide = WideSource{main.data, second.data, w};
    if (inside) {
      const int16_t* a = main.data;
      const int16_t* b = second.data;
      ResampleWith<true>(v, buffer, frames, [a, b, w](int64_t k) -> int32_t { return a[k] + (((b[k] - a[k]) * w) >> 8); },
                         wide);
    } else {
      ResampleWith<true>(v, buffer, frames,
                         [&](int64_t k) -> int32_t { return main[k] + (((second[k] - main[k]) * w) >> 8); }, wide);
    }
  } else if (inside) {
    const int16_t* a = main.data;
    ResampleWith<false>(v, buffer, frames, [a](int64_t k) -> int32_t { return a[k]; }, WideSource{a, nullptr, 0});
  } else {
    ResampleWith<false>(v, buffer, frames, [&](int64_t k) -> int32_t { return main[k]; }, WideSource{});
  }
}

namespace {

// In each entry whole: one call a voice.
__attribute__((always_inline)) inline void FrontFromView(SynthVoice* v, const SampleView& main, int32_t* front,
                                                         int32_t frames, bool first, int32_t& peak) {
  // The first voice adds onto silence.
  if (first) {
    std::fill(front, front + std::max(frames, 0), 0);
    peak = 0;
  }
  if (!main.data || v->Increment == 0) {
    v->State = kVoiceFree;
    return;
  }
  const int64_t highest = std::max<int64_t>(v->EndPosition / 2, v->Position / 2 + 1);
  if (highest < main.frames) {
    const int16_t* a = main.data;
#ifdef CAVELO_WIDE_RESAMPLER
    if (FrontInOneStretch(v, a, front, frames, peak)) return;
#endif
    ResampleFront(v, front, frames, [a](int64_t k) -> int32_t { return a[k]; }, WideSource{a, nullptr, 0}, peak);
  } else {
    ResampleFront(v, front, frames, [&](int64_t k) -> int32_t { return main[k]; }, WideSource{}, peak);
  }
}

}  // namespace

void ResampleVoiceFront(SynthVoice* v, int32_t* front, int32_t frames, bool first, int32_t& peak) {
  FrontFromView(v, ViewOf(v->Sample), front, frames, first, peak);
}

void ResampleVoiceFrontSized(SynthVoice* v, int32_t sampleBytes, int32_t* front, int32_t frames, bool first,
                             int32_t& peak) {
  FrontFromView(v, ViewOfSized(v->Sample, sampleBytes), front, frames, first, peak);
}
