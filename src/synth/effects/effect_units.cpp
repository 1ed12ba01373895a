#include "synth/effects/effect_units.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/memory/memory.h"
#include "foundation/types.h"
#include "synth/effects/mix_frame_vectors.h"

// The frame vectors never cross a call (see mix_frame_vectors.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// The mix limit hidden from constant folding: against a constant the
// compiler makes the clip's selects compares and blends, against an opaque
// value single min and max instructions with the same results.
double OpaqueMixLimit() {
  double v = 2147483520.0;
  __asm__("" : "+x"(v));
  return v;
}

// As StoreLimited4i, against the limit `hi` fetched before the loop.
CAVELO_FRAME_INLINE void StoreClipped4i(int32_t* d, Frame4d v, double hi) {
  v = v < -hi ? -hi : v;
  v = hi < v ? hi : v;
  Store4i(d, v);
}

constexpr int32_t kChannels = 4;
constexpr int32_t kCombs[5] = {3058, 1655, 1364, 1094, 746};

ReverbUnit* gUnits = nullptr;  // kEffectUnitCapacity records (tag 'trvb')
int16_t gUnitCount = 0;
int32_t gRate = 44100;

int32_t Limit(double v) { return static_cast<int32_t>(std::clamp(v, -2147483520.0, 2147483520.0)); }

int32_t Scale(int64_t n, int64_t num, int64_t den) {
  return den == 0 ? 0 : static_cast<int32_t>(std::llround(static_cast<double>(n) * num / den));
}

bool Valid(int32_t unit) { return gUnits && unit >= 0 && unit < gUnitCount; }

bool Matches(const ReverbUnit& u, uint32_t kind, uint32_t time, uint32_t level, uint8_t pingPong) {
  if (u.Kind != kind || u.PingPong != pingPong) return false;
  if (kind == 1 || kind == 3) return u.Time == time;
  if (kind == 2) return u.Time == time && u.Level == level;
  return false;
}

uint32_t FeedbackTail(uint32_t time, uint32_t level) {
  if (level == 0) return 0;
  const double n = (time / 1000.0 * std::log(0.01) / std::log(level / 100.0)) * 200;
  if (n <= 0) return 1;
  if (n > 32765) return 32767;
  return static_cast<uint32_t>(n + 1);
}

uint32_t NormalisedLevel(uint32_t kind, uint32_t level) {
  return kind == 2 ? std::min<uint32_t>(level, kMaxDelayFeedback) : level;
}

}  // namespace

void SetEffectUnitRate(int32_t rateHz) { gRate = std::max(rateHz, 1); }

void FreeDelayLine(EffectDelayLine* line) {
  if (line->Buffer) DisposePtr(line->Buffer);
  *line = EffectDelayLine{};
}

bool InitDelayLine(EffectDelayLine* line, int32_t channels, int32_t frames, uint32_t gain, uint32_t tag) {
  FreeDelayLine(line);
  frames = std::max(frames, 0);
  line->Length = static_cast<uint32_t>(channels * frames + channels * 500);
  line->Gain = gain;
  line->ReadIndex = static_cast<uint32_t>(channels * 500);
  line->WriteIndex = 0;
  line->Buffer = reinterpret_cast<int32_t*>(NewPtrClearTagged(static_cast<int32_t>(line->Length * 4), tag));
  if (!line->Buffer) line->Length = 0;
  return line->Buffer != nullptr;
}

void FreeEffectUnits() {
  if (gUnits) {
    for (int32_t u = 0; u < gUnitCount; ++u)
      for (EffectDelayLine& line : gUnits[u].Lines) FreeDelayLine(&line);
    DisposePtr(gUnits);
  }
  gUnits = nullptr;
  gUnitCount = 0;
}

void ResetEffectUnits() {
  FreeEffectUnits();
  // Not cleared: a unit is cleared when it is made, and nothing reads past
  // the units made. Clearing the whole megabyte touched pages most renders
  // never use.
  gUnits = reinterpret_cast<ReverbUnit*>(
      NewPtrTagged(static_cast<int32_t>(sizeof(ReverbUnit)) * kEffectUnitCapacity, MakeTag("trvb")));
}

int16_t EffectUnitCount() { return gUnitCount; }

uint32_t RoundReverbTime(uint32_t t) {
  if (t < 501) {
    const uint32_t r = (t + 50) / 100 * 100;
    return r == 0 ? 100 : r;
  }
  return (t + 250) / 500 * 500;
}

int32_t FindEffectUnit(uint32_t kind, uint32_t time, uint32_t level, uint8_t pingPong) {
  if (kind == 3) time = RoundReverbTime(time);
  level = NormalisedLevel(kind, level);
  for (int32_t u = 0; u < gUnitCount && gUnits; ++u)
    if (Matches(gUnits[u], kind, time, level, pingPong)) return u;
  return -1;
}

int32_t FindOrCreateEffectUnit(uint32_t kind, uint32_t time, uint32_t level, uint8_t pingPong) {
  if (!gUnits) return -1;
  if (kind == 3) time = RoundReverbTime(time);
  level = NormalisedLevel(kind, level);
  const int32_t found = FindEffectUnit(kind, time, level, pingPong);
  if (found >= 0) return found;
  if (gUnitCount >= kEffectUnitCapacity) return -1;
  ReverbUnit& u = gUnits[gUnitCount];
  std::memset(&u, 0, sizeof u);
  u.Kind = kind;
  u.Time = time;
  u.Level = level;
  u.PingPong = pingPong;
  const int32_t delayFrames = Scale(time, gRate, 1000);
  if (kind == 1 || kind == 2) {
    u.Tail = kind == 1 ? static_cast<uint32_t>(Scale(time, 200, 1000)) : FeedbackTail(time, level);
    u.LineCount = 1;
    InitDelayLine(&u.Lines[0], kChannels, delayFrames, level * 256 / 100, MakeTag(kind == 1 ? "hdel" : "hdlf"));
  } else if (kind == 3) {
    u.Tail = static_cast<uint32_t>(Scale(time, 200, 1000));
    const double factor = 2.205e9 / (static_cast<double>(gRate) * time);
    u.LowPassFactor = static_cast<uint32_t>(std::clamp(factor, 1.0, 255.0));
    u.LineCount = 5;
    for (int32_t k = 0; k < 5; ++k) {
      InitDelayLine(&u.Lines[k], kChannels, Scale(kCombs[k], gRate, 44100), static_cast<uint32_t>(256 * ReverbCombFactor(kCombs[k], time)), MakeTag("hrev"));
    }
  }
  u.Remaining = u.Tail;
  return gUnitCount++;
}

double ReverbCombFactor(int32_t combFrames, uint32_t timeMs) {
  // A reverb time is the time to fall by 40 dB: each pass round a comb of
  // d ms scales by 0.01^(d / time).
  const double combMs = combFrames / 44100.0 * 1000;
  return std::pow(0.01, combMs / std::max<uint32_t>(timeMs, 1));
}

uint32_t GetEffectSendLevel(uint32_t kind, uint32_t time, uint32_t level) {
  if (kind == 1 || kind == 2) return level * 256 / 100;
  if (kind == 3) {
    const double t = std::max<uint32_t>(time, 1) / 1000.0;
    return static_cast<uint32_t>(std::trunc(std::trunc(level * 256 / (std::sqrt(t) * 100)) / 1.5));
  }
  return 0;
}

CAVELO_EFFECT_LOOP void AddScaledClamped(const int32_t* source, int32_t* destination, uint32_t gain, int32_t count) {
  if (gain == 0) return;  // adding zeros leaves every sample as it is
  const double g = gain / 256.0, hi = OpaqueMixLimit();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) StoreClipped4i(destination + i, Load4d(destination + i) + Load4d(source + i) * g, hi);
  for (; i < count; ++i) destination[i] = Limit(destination[i] + source[i] * g);
}

namespace {

#if defined(__x86_64__) && defined(__GNUC__)
#define CAVELO_SEND_WIDE 1
void AddScaledClampedEach(const int32_t* const* sources, const uint32_t* gains, int32_t n, int32_t* destination,
                          int32_t from, int32_t count) {
  for (int32_t i = from; i < count; ++i) {
    int32_t v = destination[i];
    for (int32_t j = 0; j < n; ++j)
      v = Limit(v + sources[j][i] * (gains[j] / 256.0));
    destination[i] = v;
  }
}

const bool gHaveWideSends = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0 && __builtin_cpu_supports("fma") != 0;
}();

// The running sum stays in a register from one source to the next,
// truncated as each store would. A sum below 2^33 in magnitude is exact
// (eight bits of fraction), fused or not; a larger one is clipped by both
// forms alike.
__attribute__((target("avx2,fma"))) void AddScaledClampedManyWide(const int32_t* const* sources, const uint32_t* gains,
                                                              int32_t n, int32_t* destination, int32_t count) {
  constexpr int32_t kMost = 16;
  __m256d g[kMost];
  for (int32_t j = 0; j < n; ++j) g[j] = _mm256_set1_pd(gains[j] / 256.0);
  const __m256d hi = _mm256_set1_pd(OpaqueMixLimit()), lo = _mm256_sub_pd(_mm256_setzero_pd(), hi);
  auto load = [](const int32_t* at) __attribute__((target("avx2,fma"))) {
    return _mm256_cvtepi32_pd(_mm_loadu_si128(reinterpret_cast<const __m128i*>(at)));
  };
  auto step = [lo, hi](__m256d v, __m256d x, __m256d gain) __attribute__((target("avx2,fma"))) {
    v = _mm256_min_pd(_mm256_max_pd(_mm256_fmadd_pd(x, gain, v), lo), hi);
    return _mm256_round_pd(v, _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
  };
  auto store = [](int32_t* at, __m256d v) __attribute__((target("avx2,fma"))) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), _mm256_cvttpd_epi32(v));
  };
  int32_t i = 0;
  // Four groups of four samples at once, so their chains through the
  // sources overlap.
  for (; i + 16 <= count; i += 16) {
    __m256d a = load(destination + i), b = load(destination + i + 4), c = load(destination + i + 8),
            d = load(destination + i + 12);
    for (int32_t j = 0; j < n; ++j) {
      const int32_t* s = sources[j] + i;
      a = step(a, load(s), g[j]);
      b = step(b, load(s + 4), g[j]);
      c = step(c, load(s + 8), g[j]);
      d = step(d, load(s + 12), g[j]);
    }
    store(destination + i, a), store(destination + i + 4, b), store(destination + i + 8, c);
    store(destination + i + 12, d);
  }
  for (; i + 4 <= count; i += 4) {
    __m256d v = load(destination + i);
    for (int32_t j = 0; j < n; ++j) v = step(v, load(sources[j] + i), g[j]);
    store(destination + i, v);
  }
  AddScaledClampedEach(sources, gains, n, destination, i, count);
}
#endif

}  // namespace

void AddScaledClampedMany(const int32_t* const* sources, const uint32_t* gains, int32_t n, int32_t* destination,
                          int32_t count) {
  constexpr int32_t kMost = 16;
  const int32_t* from[kMost];
  uint32_t gain[kMost];
  for (int32_t start = 0; start < n; start += kMost) {
    // Adding zeros leaves every sample as it is: such sources are left out.
    int32_t used = 0;
    for (int32_t j = start; j < std::min(n, start + kMost); ++j) {
      if (gains[j] == 0) continue;
      from[used] = sources[j], gain[used++] = gains[j];
    }
    if (used == 0) continue;
#ifdef CAVELO_SEND_WIDE
    if (gHaveWideSends) {
      AddScaledClampedManyWide(from, gain, used, destination, count);
      continue;
    }
#endif
    for (int32_t j = 0; j < used; ++j) AddScaledClamped(from[j], destination, gain[j], count);
  }
}

void SendManyToEffectUnit(int32_t unit, const int32_t* const* buffers, const uint32_t* gains, int32_t n,
                          int32_t frames) {
  if (!Valid(unit) || n <= 0) return;
  ReverbUnit& u = gUnits[unit];
  const int32_t count = std::clamp(frames * kChannels, 0, kEffectSendSamples);
  AddScaledClampedMany(buffers, gains, n, u.Send, count);
  u.Remaining = u.Tail;
}

CAVELO_EFFECT_LOOP void ScaleClamped(const int32_t* source, int32_t* destination, uint32_t gain, int32_t count) {
  // 0 + s x g is s x g, and a gain of 0 leaves the zeros: no zeros to load.
  const double g = gain / 256.0, hi = OpaqueMixLimit();
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) StoreClipped4i(destination + i, Load4d(source + i) * g, hi);
  for (; i < count; ++i) destination[i] = Limit(source[i] * g);
}

void SendToEffectUnit(int32_t unit, const int32_t* buffer, uint32_t gain, int32_t frames) {
  if (!Valid(unit)) return;
  ReverbUnit& u = gUnits[unit];
  const int32_t count = std::clamp(frames * kChannels, 0, kEffectSendSamples);
  if (buffer) AddScaledClamped(buffer, u.Send, gain, count);
  u.Remaining = u.Tail;
}

void GetPingPongChannelMap(int32_t map[4]) {
  map[0] = 3, map[1] = 2, map[2] = 1, map[3] = 0;
}

CAVELO_EFFECT_LOOP void FilterReverbInput(int32_t* buffer, int32_t frames, int32_t channels, float* lp, float* dc, float a) {
  if (channels == 4) {
    Frame4d low = Load4d(lp), offset = Load4d(dc);
    const Frame4d factor = Broadcast4d(a);
    for (int32_t i = 0; i < frames; ++i) {
      Frame4d x = Load4d(buffer + i * 4);
      offset = RoundToFloat4d(offset + (x - offset) * 0.001);
      x = x - offset;
      low = RoundToFloat4d((x - low) * factor + low);
      StoreLimited4i(buffer + i * 4, low);
    }
    Store4f(lp, low);
    Store4f(dc, offset);
    return;
  }
  for (int32_t i = 0; i < frames; ++i) {
    for (int32_t k = 0; k < channels; ++k) {
      double x = buffer[i * channels + k];
      dc[k] = static_cast<float>(dc[k] + (x - dc[k]) * 0.001);
      x -= dc[k];
      lp[k] = static_cast<float>((x - lp[k]) * a + lp[k]);
      buffer[i * channels + k] = Limit(lp[k]);
    }
  }
}

CAVELO_EFFECT_LOOP void RunDelayLine(const int32_t* input, int32_t count, int32_t channels, EffectDelayLine* line,
                                     bool pingPong) {
  if (!line->Buffer || line->Length == 0 || channels <= 0) return;
  const double g = line->Gain / 256.0;
  const uint32_t length = line->Length;
  uint32_t w = line->WriteIndex % length, r = line->ReadIndex % length;
  int32_t* buffer = line->Buffer;
  const double hi = OpaqueMixLimit();
  if (!pingPong) {
    for (int32_t i = 0; i < count;) {
      // A run in which neither index wraps; four at once unless a write
      // lands on a read of the same four that the one-by-one order would see.
      const int32_t n = static_cast<int32_t>(std::min<uint32_t>({static_cast<uint32_t>(count - i), length - w, length - r}));
      int32_t k = 0;
      if (!(w > r && w - r < 4))
        for (; k + 4 <= n; k += 4) StoreClipped4i(buffer + w + k, Load4d(buffer + r + k) * g + Load4d(input + i + k), hi);
      for (; k < n; ++k) buffer[w + k] = Limit(buffer[r + k] * g + input[i + k]);
      i += n, w += n, r += n;
      if (w == length) w = 0;
      if (r == length) r = 0;
    }
  } else {
    int32_t map[4];
    GetPingPongChannelMap(map);
    auto wrap = [length](uint32_t i) { return i >= length ? i - length : i; };
    const int32_t frames = count / channels;
    for (int32_t f = 0; f < frames;) {
      // Whole frames that neither wrap nor overlap: the channels swapped end for end.
      const uint32_t fit = std::min(length - w, length - r) / 4;
      const bool apart = r >= w + 4 || w >= r + 4;
      if (channels == 4 && fit > 0 && apart) {
        const int32_t n = static_cast<int32_t>(std::min<uint32_t>(fit, static_cast<uint32_t>(frames - f)));
        for (int32_t k = 0; k < n; ++k) {
          Frame4d v = Load4d(buffer + r + 4 * k) * g + Load4d(input + (f + k) * 4);
          v = v < -hi ? -hi : v;
          v = hi < v ? hi : v;
          const Frame4i i = __builtin_convertvector(v, Frame4i);
          const Frame4i q = __builtin_shufflevector(i, i, 3, 2, 1, 0);
          std::memcpy(buffer + w + 4 * k, &q, sizeof q);
        }
        f += n;
        w = wrap(w + 4 * static_cast<uint32_t>(n));
        r = wrap(r + 4 * static_cast<uint32_t>(n));
        continue;
      }
      for (int32_t k = 0; k < channels; ++k) {
        const int32_t to = k < 4 ? map[k] : k;
        buffer[wrap(w + to)] = Limit(buffer[wrap(r + k)] * g + input[f * channels + k]);
      }
      w = wrap(w + channels);
      r = wrap(r + channels);
      ++f;
    }
  }
  line->WriteIndex = w;
}

CAVELO_EFFECT_LOOP void ReadDelayLine(EffectDelayLine* line, int32_t* mix, int32_t count) {
  if (!line->Buffer || line->Length == 0) return;
  const uint32_t length = line->Length;
  uint32_t r = line->ReadIndex % length;
  const double hi = OpaqueMixLimit();
  for (int32_t i = 0; i < count;) {
    const int32_t n = static_cast<int32_t>(std::min<uint32_t>(static_cast<uint32_t>(count - i), length - r));
    int32_t k = 0;
    for (; k + 4 <= n; k += 4) StoreClipped4i(mix + i + k, Load4d(mix + i + k) + Load4d(line->Buffer + r + k), hi);
    for (; k < n; ++k) mix[i + k] = Limit(static_cast<double>(mix[i + k]) + line->Buffer[r + k]);
    i += n, r += n;
    if (r == length) r = 0;
  }
  line->ReadIndex = r;
}

CAVELO_EFFECT_LOOP void ReadDelayLines(EffectDelayLine* lines, int32_t lineCount, int32_t* mix, int32_t count) {
  constexpr int32_t kMost = 16;
  if (lineCount > kMost) {
    for (int32_t k = 0; k < lineCount; ++k) ReadDelayLine(&lines[k], mix, count);
    return;
  }
  const int32_t* from[kMost];
  uint32_t r[kMost];
  int32_t used = 0;
  EffectDelayLine* line[kMost];
  for (int32_t k = 0; k < lineCount; ++k) {
    if (!lines[k].Buffer || lines[k].Length == 0) continue;
    line[used] = &lines[k];
    r[used] = lines[k].ReadIndex % lines[k].Length;
    from[used++] = lines[k].Buffer;
  }
  // A sum of samples limited to the mix limit is a whole number inside it:
  // kept in double from one line to the next, it is the sample each line's
  // read would store.
  const double hi = OpaqueMixLimit();
  for (int32_t i = 0; i < count;) {
    uint32_t n = static_cast<uint32_t>(count - i);
    for (int32_t k = 0; k < used; ++k) n = std::min(n, line[k]->Length - r[k]);
    int32_t j = 0;
    for (; j + 4 <= static_cast<int32_t>(n); j += 4) {
      Frame4d v = Load4d(mix + i + j);
      for (int32_t k = 0; k < used; ++k) {
        v += Load4d(from[k] + r[k] + j);
        v = v < -hi ? -hi : v;
        v = hi < v ? hi : v;
      }
      Store4i(mix + i + j, v);
    }
    for (; j < static_cast<int32_t>(n); ++j) {
      int32_t v = mix[i + j];
      for (int32_t k = 0; k < used; ++k) v = Limit(static_cast<double>(v) + from[k][r[k] + j]);
      mix[i + j] = v;
    }
    i += static_cast<int32_t>(n);
    for (int32_t k = 0; k < used; ++k) {
      r[k] += n;
      if (r[k] == line[k]->Length) r[k] = 0;
    }
  }
  for (int32_t k = 0; k < used; ++k) line[k]->ReadIndex = r[k];
}

namespace {

// Whether no sample the chunk reads from a line is one it writes: then each
// line's run and read see the samples of the chunk before, and may be made
// in one walk. Whole frames only, so the ping-pong swap stays inside one.
bool LinesApart(const EffectDelayLine* lines, int32_t lineCount, int32_t count) {
  if (count % 4 != 0) return false;
  const auto n = static_cast<uint32_t>(count);
  for (int32_t k = 0; k < lineCount; ++k) {
    const EffectDelayLine& line = lines[k];
    if (!line.Buffer || line.Length == 0) continue;
    const uint32_t length = line.Length, w = line.WriteIndex % length, r = line.ReadIndex % length;
    if (length % 4 != 0 || w % 4 != 0 || r % 4 != 0) return false;
    const uint32_t ahead = (w + length - r) % length, behind = (r + length - w) % length;
    if (ahead < n || behind < n) return false;
  }
  return true;
}

// One frame of a line: the sample read, fed back onto the input and
// written (swapped end for end on a ping-pong line), and added to the mix.
CAVELO_FRAME_INLINE void RunAndReadStep(const int32_t* from, int32_t* into, Frame4d x, Frame4d& m, double gain,
                                        double hi, bool pingPong) {
  const Frame4d y = Load4d(from);
  Frame4d v = y * gain + x;
  v = v < -hi ? -hi : v;
  v = hi < v ? hi : v;
  Frame4i q = __builtin_convertvector(v, Frame4i);
  if (pingPong) q = __builtin_shufflevector(q, q, 3, 2, 1, 0);
  std::memcpy(into, &q, sizeof q);
  m += y;
  m = m < -hi ? -hi : m;
  m = hi < m ? hi : m;
}

typedef uint32_t Frame4u __attribute__((vector_size(16)));

// Each lane's magnitude less one where negative, / 32 rounded down (for
// -2^31 too): the magnitude is at most 32 x (this + 1).
CAVELO_FRAME_INLINE Frame4u MagnitudeOver32(Frame4i v) {
  return (reinterpret_cast<Frame4u>(v) ^ reinterpret_cast<Frame4u>(v >> 31)) >> 5;
}

// A sum of MagnitudeOver32 of at most 18 samples (the input, the mix and
// 16 lines) at or below this keeps the samples' own magnitudes' sum within
// the mix limit.
constexpr uint32_t kQuietSum = (2147483520u - 32u * 18u) / 32u;

// RunAndReadStep without the limits, the magnitude / 32 of the sample read
// added to `t`.
template <bool pingPong>
CAVELO_FRAME_INLINE void RunAndReadQuietStep(const int32_t* from, int32_t* into, Frame4d x, Frame4d& m, Frame4u& t,
                                             double gain) {
  Frame4i read;
  std::memcpy(&read, from, sizeof read);
  const Frame4d y{static_cast<double>(read[0]), static_cast<double>(read[1]), static_cast<double>(read[2]),
                  static_cast<double>(read[3])};
  Frame4i q = __builtin_convertvector(y * gain + x, Frame4i);
  if (pingPong) q = __builtin_shufflevector(q, q, 3, 2, 1, 0);
  std::memcpy(into, &q, sizeof q);
  m += y;
  t += MagnitudeOver32(read);
}

CAVELO_FRAME_INLINE Frame4i LoadFrame4i(const int32_t* at) {
  Frame4i v;
  std::memcpy(&v, at, sizeof v);
  return v;
}

// Four frames of the lines without the limits. Where the magnitudes of
// the input, the mix and every line's sample together stay within the mix
// limit, no sum or feedback reaches it (each line's gain is at most 1), so
// the limits change nothing: the mix is stored and true comes back.
// Otherwise the mix is left as it was (the lines' writes are made again
// by the limited form) and false comes back.
template <bool pingPong>
CAVELO_FRAME_INLINE bool RunAndReadQuietFrames(const int32_t* in, int32_t* to, const int32_t* const* reads,
                                               int32_t* const* writes, const double* gain, int32_t used, uint32_t j) {
  const Frame4i i0 = LoadFrame4i(in), i1 = LoadFrame4i(in + 4), i2 = LoadFrame4i(in + 8), i3 = LoadFrame4i(in + 12);
  const Frame4d x0 = Load4d(in), x1 = Load4d(in + 4), x2 = Load4d(in + 8), x3 = Load4d(in + 12);
  const Frame4i o0 = LoadFrame4i(to), o1 = LoadFrame4i(to + 4), o2 = LoadFrame4i(to + 8), o3 = LoadFrame4i(to + 12);
  Frame4d m0 = Load4d(to), m1 = Load4d(to + 4), m2 = Load4d(to + 8), m3 = Load4d(to + 12);
  Frame4u t0 = MagnitudeOver32(i0) + MagnitudeOver32(o0), t1 = MagnitudeOver32(i1) + MagnitudeOver32(o1),
          t2 = MagnitudeOver32(i2) + MagnitudeOver32(o2), t3 = MagnitudeOver32(i3) + MagnitudeOver32(o3);
  for (int32_t k = 0; k < used; ++k) {
    const int32_t* from = reads[k] + j;
    int32_t* into = writes[k] + j;
    RunAndReadQuietStep<pingPong>(from, into, x0, m0, t0, gain[k]);
    RunAndReadQuietStep<pingPong>(from + 4, into + 4, x1, m1, t1, gain[k]);
    RunAndReadQuietStep<pingPong>(from + 8, into + 8, x2, m2, t2, gain[k]);
    RunAndReadQuietStep<pingPong>(from + 12, into + 12, x3, m3, t3, gain[k]);
  }
  const Frame4u most{kQuietSum, kQuietSum, kQuietSum, kQuietSum};
  const Frame4i loud = (t0 > most) | (t1 > most) | (t2 > most) | (t3 > most);
  if (loud[0] | loud[1] | loud[2] | loud[3]) return false;
  Store4i(to, m0), Store4i(to + 4, m1), Store4i(to + 8, m2), Store4i(to + 12, m3);
  return true;
}

#ifdef CAVELO_SEND_WIDE
__attribute__((target("avx2,fma"))) inline __m128i LoadQuad(const int32_t* at) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
}

// Four samples' magnitudes / 32, rounded down (-2^31's too), which keep
// within MagnitudeOver32's bound.
__attribute__((target("avx2,fma"))) inline __m128i QuadMagnitudeOver32(__m128i v) {
  return _mm_srli_epi32(_mm_abs_epi32(v), 5);
}

// One frame of RunAndReadQuietFrames. With a gain of at most 1 the product
// and the sum onto the input are exact (eight bits of fraction, under 2^45
// in magnitude), so the fused multiply-add makes the same sample.
template <bool pingPong>
__attribute__((target("avx2,fma"))) inline void QuietFrameWide(const int32_t* from, int32_t* into, __m256d x,
                                                                __m256d& m, __m128i& t, __m256d gain) {
  const __m128i read = LoadQuad(from);
  const __m256d y = _mm256_cvtepi32_pd(read);
  m = _mm256_add_pd(m, y);
  __m128i q = _mm256_cvttpd_epi32(_mm256_fmadd_pd(y, gain, x));
  if (pingPong) q = _mm_shuffle_epi32(q, 0x1B);
  _mm_storeu_si128(reinterpret_cast<__m128i*>(into), q);
  t = _mm_add_epi32(t, QuadMagnitudeOver32(read));
}

// RunAndReadQuietFrames with AVX2 and FMA.
template <bool pingPong>
__attribute__((target("avx2,fma"))) bool RunAndReadQuietFramesWide(const int32_t* in, int32_t* to,
                                                                   const int32_t* const* reads,
                                                                   int32_t* const* writes, const double* gain,
                                                                   int32_t used, uint32_t j) {
  const __m128i i0 = LoadQuad(in), i1 = LoadQuad(in + 4), i2 = LoadQuad(in + 8), i3 = LoadQuad(in + 12);
  const __m128i o0 = LoadQuad(to), o1 = LoadQuad(to + 4), o2 = LoadQuad(to + 8), o3 = LoadQuad(to + 12);
  const __m256d x0 = _mm256_cvtepi32_pd(i0), x1 = _mm256_cvtepi32_pd(i1), x2 = _mm256_cvtepi32_pd(i2),
                x3 = _mm256_cvtepi32_pd(i3);
  __m256d m0 = _mm256_cvtepi32_pd(o0), m1 = _mm256_cvtepi32_pd(o1), m2 = _mm256_cvtepi32_pd(o2),
          m3 = _mm256_cvtepi32_pd(o3);
  __m128i t0 = _mm_add_epi32(QuadMagnitudeOver32(i0), QuadMagnitudeOver32(o0));
  __m128i t1 = _mm_add_epi32(QuadMagnitudeOver32(i1), QuadMagnitudeOver32(o1));
  __m128i t2 = _mm_add_epi32(QuadMagnitudeOver32(i2), QuadMagnitudeOver32(o2));
  __m128i t3 = _mm_add_epi32(QuadMagnitudeOver32(i3), QuadMagnitudeOver32(o3));
  for (int32_t k = 0; k < used; ++k) {
    const int32_t* from = reads[k] + j;
    int32_t* into = writes[k] + j;
    const __m256d g = _mm256_broadcast_sd(gain + k);
    QuietFrameWide<pingPong>(from, into, x0, m0, t0, g);
    QuietFrameWide<pingPong>(from + 4, into + 4, x1, m1, t1, g);
    QuietFrameWide<pingPong>(from + 8, into + 8, x2, m2, t2, g);
    QuietFrameWide<pingPong>(from + 12, into + 12, x3, m3, t3, g);
  }
  // The sums stay under 2^31, so a signed compare.
  const __m128i most = _mm_set1_epi32(static_cast<int32_t>(kQuietSum));
  const __m128i loud = _mm_or_si128(_mm_or_si128(_mm_cmpgt_epi32(t0, most), _mm_cmpgt_epi32(t1, most)),
                                    _mm_or_si128(_mm_cmpgt_epi32(t2, most), _mm_cmpgt_epi32(t3, most)));
  if (!_mm_testz_si128(loud, loud)) return false;
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_cvttpd_epi32(m0));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 4), _mm256_cvttpd_epi32(m1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 8), _mm256_cvttpd_epi32(m2));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(to + 12), _mm256_cvttpd_epi32(m3));
  return true;
}
#endif

// RunAndReadQuietFrames in the processor's widest form.
template <bool pingPong>
CAVELO_FRAME_INLINE bool RunAndReadQuiet(const int32_t* in, int32_t* to, const int32_t* const* reads,
                                         int32_t* const* writes, const double* gain, int32_t used, uint32_t j) {
#ifdef CAVELO_SEND_WIDE
  if (gHaveWideSends) return RunAndReadQuietFramesWide<pingPong>(in, to, reads, writes, gain, used, j);
#endif
  return RunAndReadQuietFrames<pingPong>(in, to, reads, writes, gain, used, j);
}

}  // namespace

CAVELO_EFFECT_LOOP void RunAndReadDelayLines(const int32_t* input, int32_t count, bool pingPong, EffectDelayLine* lines,
                                             int32_t lineCount, int32_t* mix) {
  constexpr int32_t kMost = 16;
  count = std::max(count, 0);
  if (lineCount > kMost || !LinesApart(lines, lineCount, count)) {
    for (int32_t k = 0; k < lineCount; ++k) RunDelayLine(input, count, kChannels, &lines[k], pingPong);
    ReadDelayLines(lines, lineCount, mix, count);
    return;
  }
  int32_t* buffer[kMost];
  uint32_t r[kMost], w[kMost], length[kMost];
  double gain[kMost];
  EffectDelayLine* line[kMost];
  int32_t used = 0;
  bool gainsAtMostOne = true;
  for (int32_t k = 0; k < lineCount; ++k) {
    if (!lines[k].Buffer || lines[k].Length == 0) continue;
    line[used] = &lines[k];
    length[used] = lines[k].Length;
    r[used] = lines[k].ReadIndex % length[used];
    w[used] = lines[k].WriteIndex % length[used];
    gain[used] = lines[k].Gain / 256.0;
    gainsAtMostOne = gainsAtMostOne && lines[k].Gain <= 256;
    buffer[used++] = lines[k].Buffer;
  }
  // A single line gains nothing from leaving its limits out: the group's
  // own loads and test cost more than its one line's limits.
  const bool quiet = gainsAtMostOne && used >= 2;
  const double hi = OpaqueMixLimit();
  for (int32_t i = 0; i < count;) {
    // A stretch in which no line's index wraps (all are whole frames).
    uint32_t n = static_cast<uint32_t>(count - i);
    for (int32_t k = 0; k < used; ++k) n = std::min({n, length[k] - r[k], length[k] - w[k]});
    // Each line's read and write places at the stretch's start.
    const int32_t* reads[kMost];
    int32_t* writes[kMost];
    for (int32_t k = 0; k < used; ++k) reads[k] = buffer[k] + r[k], writes[k] = buffer[k] + w[k];
    uint32_t j = 0;
    // Four frames at once, so their sums' chains through the lines overlap.
    for (; j + 16 <= n; j += 16) {
      if (quiet &&
          (pingPong ? RunAndReadQuiet<true>(input + i + j, mix + i + j, reads, writes, gain, used, j)
                    : RunAndReadQuiet<false>(input + i + j, mix + i + j, reads, writes, gain, used, j)))
        continue;
      const int32_t* in = input + i + j;
      const Frame4d x0 = Load4d(in), x1 = Load4d(in + 4), x2 = Load4d(in + 8), x3 = Load4d(in + 12);
      int32_t* to = mix + i + j;
      Frame4d m0 = Load4d(to), m1 = Load4d(to + 4), m2 = Load4d(to + 8), m3 = Load4d(to + 12);
      for (int32_t k = 0; k < used; ++k) {
        const int32_t* from = buffer[k] + r[k] + j;
        int32_t* into = buffer[k] + w[k] + j;
        RunAndReadStep(from, into, x0, m0, gain[k], hi, pingPong);
        RunAndReadStep(from + 4, into + 4, x1, m1, gain[k], hi, pingPong);
        RunAndReadStep(from + 8, into + 8, x2, m2, gain[k], hi, pingPong);
        RunAndReadStep(from + 12, into + 12, x3, m3, gain[k], hi, pingPong);
      }
      Store4i(to, m0), Store4i(to + 4, m1), Store4i(to + 8, m2), Store4i(to + 12, m3);
    }
    for (; j < n; j += 4) {
      const Frame4d x = Load4d(input + i + j);
      Frame4d m = Load4d(mix + i + j);
      for (int32_t k = 0; k < used; ++k)
        RunAndReadStep(buffer[k] + r[k] + j, buffer[k] + w[k] + j, x, m, gain[k], hi, pingPong);
      Store4i(mix + i + j, m);
    }
    i += static_cast<int32_t>(n);
    for (int32_t k = 0; k < used; ++k) {
      r[k] += n, w[k] += n;
      if (r[k] == length[k]) r[k] = 0;
      if (w[k] == length[k]) w[k] = 0;
    }
  }
  for (int32_t k = 0; k < used; ++k) line[k]->ReadIndex = r[k], line[k]->WriteIndex = w[k];
}

void ProcessEffectUnits(int32_t* mix, int32_t frames) {
  const int32_t count = std::clamp(frames * kChannels, 0, kEffectSendSamples);
  for (int32_t n = 0; n < gUnitCount && gUnits; ++n) {
    ReverbUnit& u = gUnits[n];
    if (u.Remaining == 0) continue;
    if (u.Remaining-- == 1) continue;  // its last chunk is not rendered
    if (u.Kind == 3) {
      FilterReverbInput(u.Send, count / kChannels, kChannels, u.LowPassState, u.DcState, u.LowPassFactor / 256.0f);
      RunAndReadDelayLines(u.Send, count, u.PingPong, u.Lines, u.LineCount, mix);
    } else if (u.Kind == 2) {
      RunAndReadDelayLines(u.Send, count, u.PingPong, u.Lines, 1, mix);
    } else if (u.Kind == 1) {
      EffectDelayLine& line = u.Lines[0];
      if (line.Buffer && line.Length) {
        int32_t map[4] = {0, 1, 2, 3};
        if (u.PingPong) GetPingPongChannelMap(map);
        uint32_t w = line.WriteIndex % line.Length;
        for (int32_t f = 0; f < count / kChannels; ++f) {
          for (int32_t k = 0; k < kChannels; ++k) line.Buffer[(w + map[k]) % line.Length] = u.Send[f * kChannels + k];
          w = (w + kChannels) % line.Length;
        }
        line.WriteIndex = w;
      }
      ReadDelayLines(u.Lines, u.LineCount, mix, count);
    }
    std::memset(u.Send, 0, static_cast<size_t>(count) * 4);
  }
}

uint32_t GetEffectUnitTail(int32_t unit) { return Valid(unit) ? gUnits[unit].Tail : 0; }
bool IsEffectUnitActive(int32_t unit) { return Valid(unit) && gUnits[unit].Remaining > 0; }

int16_t GetEffectUnitInfo(int32_t unit, uint32_t* kind, uint32_t* time, uint32_t* level, uint8_t* pingPong) {
  if (!Valid(unit)) return 0;
  const ReverbUnit& u = gUnits[unit];
  if (kind) *kind = u.Kind;
  if (time) *time = u.Time;
  if (level) *level = u.Level;
  if (pingPong) *pingPong = u.PingPong;
  return 1;
}

int32_t GetLongestReverbTail() {
  uint32_t longest = 0;
  for (int32_t n = 0; n < gUnitCount && gUnits; ++n) longest = std::max(longest, gUnits[n].Remaining);
  return static_cast<int32_t>(longest * 5);
}
