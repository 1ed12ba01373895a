#include "synth/effects/channel_inserts.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <emmintrin.h>

#include "score/objects/control_curves.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_record.h"
#include "synth/effects/effect_channels.h"
#include "synth/effects/effect_columns.h"
#include "synth/effects/effect_units.h"
#include "synth/effects/mix_frame_vectors.h"

// The frame vectors never cross a call (see mix_frame_vectors.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

typedef float Lanes8f __attribute__((vector_size(32)));
typedef int32_t Lanes8i __attribute__((vector_size(32)));

constexpr int32_t kUnset = -32768;
constexpr int32_t kFlangerBlock = 256;  // frames whose read places are made at a time

// A bound hidden from constant folding: against a constant the compiler
// makes the clip's selects compares and blends, against an opaque one single
// min and max instructions with the same results.
float OpaqueBound(float v) {
  __asm__("" : "+x"(v));
  return v;
}
constexpr double kFull = 536870912.0;  // 2^29

// Ramp value at `now`; the elapsed ticks are kept within the ramp.
int64_t RampAt(int64_t start, int64_t delta, uint32_t tick, uint32_t ticks, int32_t now) {
  const int64_t elapsed = std::clamp<int64_t>(static_cast<int64_t>(now) - tick, 0, ticks);
  return MulDivRound64(delta, elapsed, ticks) + start;
}

template <size_t N>
int32_t Curve(ScoreHandle score, StaffHandle staff, const char (&code)[N]) {
  if (!score || !staff) return kUnset;
  return GetCurveAdjustedValue(score, staff, MakeTag(code), kUnset);
}

// One LFO step of a value bouncing between lo and hi.
int64_t Bounce(int64_t value, int32_t* step, int64_t lo, int64_t hi) {
  const int64_t v = value + *step;
  if (*step <= 0) {
    if (v < lo) {
      *step = -*step;
      return lo;
    }
    return std::min(v, hi);
  }
  if (v > hi) {
    *step = -*step;
    return hi;
  }
  return std::max(v, lo);
}

// The overdrive's settings and state for a chunk.
struct Overdrive {
  Frame4f state, hi, lo, foldHi, foldLo, gain, tone;
  float t;
};

Overdrive OverdriveOf(const EffectChannel* c) {
  Overdrive d;
  d.t = static_cast<float>(c->DistortionThreshold);
  const float g = c->DistortionGain / 256.0f, a = c->DistortionTone / 256.0f;
  d.state = Load4f(c->DistortionState);
  d.hi = Broadcast4f(d.t), d.lo = Broadcast4f(-d.t), d.foldHi = Broadcast4f(2 * d.t), d.foldLo = Broadcast4f(-2 * d.t);
  // y = (u g - s) a + s as u (g a) + s (1 - a): one multiply-add from one
  // state to the next.
  d.gain = Broadcast4f(g * a), d.tone = Broadcast4f(1 - a);
  return d;
}

// One frame through the overdrive: folded at the threshold, or clipped.
template <bool kFold>
CAVELO_FRAME_INLINE void OverdriveFrame(Overdrive& d, int32_t* frame) {
  const Frame4f x = Load4f(frame);
  Frame4f u;
  if constexpr (kFold) u = x > d.hi ? d.foldHi - x : (x < d.lo ? d.foldLo - x : x);
  else u = Clip4f(x, -d.t, d.t);
  d.state = u * d.gain + d.state * d.tone;
  StoreLimited4i(frame, d.state);
}

// The chunk's resonator ramps: K / 8192, (R / 65536 + 1) / 2 and G / 65536
// from the exact values at the chunk's start, and their steps per frame.
struct ResonatorRamps {
  float kf, zf, gf, dkf, dzf, dgf;
};

ResonatorRamps ResonatorRampsOf(const EffectChannel* c, int32_t frames) {
  auto gainOf = [c](int64_t r) {
    return static_cast<double>(((((65536 - r) * 58983) >> 14) + 6553) * c->ResonatorGain / 100);
  };
  const double dK = static_cast<double>((static_cast<int64_t>(c->FrequencyTarget) - c->Frequency) / frames);
  const double dR = static_cast<double>((static_cast<int64_t>(c->ResonanceTarget) - c->Resonance) / frames);
  const double g = gainOf(c->Resonance);
  const double dG = static_cast<double>(static_cast<int64_t>(gainOf(c->ResonanceTarget) - g) / frames);
  const double k = c->Frequency, r = c->Resonance;
  return ResonatorRamps{static_cast<float>(k / 8192), static_cast<float>((r / 65536 + 1) * 0.5), static_cast<float>(g / 65536),
                        static_cast<float>(dK / 8192), static_cast<float>(dR / 131072), static_cast<float>(dG / 65536)};
}

constexpr float kResonatorStateLimit = static_cast<float>(kFull * 256), kResonatorOutLimit = 1073741824.0f;

// The resonator, then (kDrive, kFold) the overdrive on each frame it made:
// the two chains of a frame run side by side instead of one pass after the
// other, with the same operations on the same values.
template <bool kDrive, bool kFold>
CAVELO_FRAME_INLINE void ResonatorPass(EffectChannel* c, int32_t frames, Overdrive& drive) {
  constexpr float kStateLimit = kResonatorStateLimit, kOutLimit = kResonatorOutLimit;
  const ResonatorRamps ramps = ResonatorRampsOf(c, frames);
  // The four channels' chains side by side in float, as their states are
  // kept.
  Frame4f input = Load4f(c->ResonatorInput), level = Load4f(c->ResonatorLevel), feedback = Load4f(c->ResonatorFeedback);
  int32_t* frame = c->MixBuffer;
  // The ramps advance in every lane at once.
  Frame4f kf = Broadcast4f(ramps.kf), zf = Broadcast4f(ramps.zf), gf = Broadcast4f(ramps.gf);
  const Frame4f dkf = Broadcast4f(ramps.dkf), dzf = Broadcast4f(ramps.dzf), dgf = Broadcast4f(ramps.dgf);
  // With b = (x - input + feedback) + x K: t = b - y K, y + t = y (1 - K) + b
  // and y' = y (1/2 - 1/256) + limit(y + t) / 2, so the chain from one
  // frame's level to the next is a multiply, an add, the limit and a
  // multiply-add (the rest runs beside it).
  Frame4f kf1 = Broadcast4f(1.0f) - kf;
  for (int32_t i = 0; i < frames; ++i, frame += 4) {
    const Frame4f x = Load4f(frame), y = level;
    const Frame4f b = (x - input + feedback) + x * kf;
    const Frame4f y2 = y * (0.5f - 1.0f / 256) + Clip4f(y * kf1 + b, -kStateLimit, kStateLimit) * 0.5f;
    feedback = (b - y * kf) * zf;
    Store4i(frame, Clip4f(y2 * gf, -kOutLimit, kOutLimit));
    if constexpr (kDrive) OverdriveFrame<kFold>(drive, frame);
    level = y2;
    input = x;
    kf += dkf, kf1 -= dkf, zf += dzf, gf += dgf;
  }
  Store4f(c->ResonatorInput, input);
  Store4f(c->ResonatorLevel, level);
  Store4f(c->ResonatorFeedback, feedback);
  c->Frequency = c->FrequencyTarget;
  c->Resonance = c->ResonanceTarget;
}

// `drive`: the overdrive follows, run in the same pass.
// The wah's peak history takes the chunk's input peaks.
void TrackWahPeaks(EffectChannel* c, int32_t frames) {
  if (!c->WahOn || c->ResonatorFromCurve) return;
  const int32_t slot = std::clamp<int32_t>(c->WahPeakIndex, 0, 23);
  for (int32_t ch = 0; ch < kMixChannels; ++ch) {
    int64_t peak = 0;
    for (int32_t i = 0; i < frames; ++i) peak = std::max<int64_t>(peak, std::llabs(c->MixBuffer[i * 4 + ch]));
    c->WahPeaks[slot * 4 + ch] = static_cast<int32_t>(std::min<int64_t>(peak, INT32_MAX));
  }
  c->WahPeakIndex = static_cast<int16_t>(slot == 23 ? 0 : slot + 1);
}

CAVELO_EFFECT_LOOP void RunResonator(EffectChannel* c, int32_t frames, bool drive) {
  TrackWahPeaks(c, frames);
  Overdrive d{};
  if (!drive) {
    ResonatorPass<false, false>(c, frames, d);
    return;
  }
  d = OverdriveOf(c);
  if (c->DistortionFold != 0) ResonatorPass<true, true>(c, frames, d);
  else ResonatorPass<true, false>(c, frames, d);
  Store4f(c->DistortionState, d.state);
}

// The resonators (and overdrives) of a channel set, a lane per sample
// column: each lane makes the four-channel pass's operations on its
// column, with its channel's ramps and settings.
struct ResonatorLanes {
  Lanes8f input, level, feedback, kf, zf, gf, dkf, dzf, dgf;
  Lanes8f state, t, gain, tone;  // the overdrive
};

CAVELO_FRAME_INLINE Lanes8f Clip8f(Lanes8f v, Lanes8f lo, Lanes8f hi) {
  v = v > lo ? v : lo;  // as max then min
  return v < hi ? v : hi;
}

template <bool kDrive, bool kFold>
CAVELO_FRAME_INLINE void ResonatorColumnsFor(ResonatorLanes& l, float* scratch, int32_t n) {
  const Lanes8f stateLimit = Lanes8f{} + kResonatorStateLimit, outLimit = Lanes8f{} + kResonatorOutLimit;
  const Lanes8f mixLimit = Lanes8f{} + OpaqueBound(2147483520.0f);
  Lanes8f input = l.input, level = l.level, feedback = l.feedback, kf = l.kf, zf = l.zf, gf = l.gf, state = l.state;
  Lanes8f kf1 = 1.0f - kf;
  const Lanes8f t = l.t, gain = l.gain, tone = l.tone;
  for (int32_t i = 0; i < n; ++i) {
    float* row = scratch + i * kColumnLanes;
    Lanes8f x;
    std::memcpy(&x, row, sizeof x);
    const Lanes8f y = level;
    const Lanes8f b = (x - input + feedback) + x * kf;
    const Lanes8f y2 = y * (0.5f - 1.0f / 256) + Clip8f(y * kf1 + b, -stateLimit, stateLimit) * 0.5f;
    feedback = (b - y * kf) * zf;
    Lanes8i out = __builtin_convertvector(Clip8f(y2 * gf, -outLimit, outLimit), Lanes8i);
    if constexpr (kDrive) {
      const Lanes8f v = __builtin_convertvector(out, Lanes8f);
      Lanes8f u;
      if constexpr (kFold) u = v > t ? 2 * t - v : (v < -t ? -2 * t - v : v);
      else u = Clip8f(v, -t, t);
      state = u * gain + state * tone;
      out = __builtin_convertvector(Clip8f(state, -mixLimit, mixLimit), Lanes8i);
    }
    std::memcpy(row, &out, sizeof out);
    level = y2;
    input = x;
    kf += l.dkf, kf1 -= l.dkf, zf += l.dzf, gf += l.dgf;
  }
  l.input = input, l.level = level, l.feedback = feedback, l.kf = kf, l.zf = zf, l.gf = gf, l.state = state;
}

CAVELO_EFFECT_LOOP void RunResonatorColumns(ResonatorLanes& l, int32_t kind, float* scratch, int32_t n) {
  if (kind == 0) ResonatorColumnsFor<false, false>(l, scratch, n);
  else if (kind == 1) ResonatorColumnsFor<true, false>(l, scratch, n);
  else ResonatorColumnsFor<true, true>(l, scratch, n);
}

// A lane's channel and the column of its states.
struct ResonatorColumn {
  EffectChannel* channel;
  int32_t state;
  ResonatorRamps ramps;
};

struct ResonatorBatch {
  ColumnPlace places[kColumnLanes];
  ResonatorColumn columns[kColumnLanes];
  int32_t lanes = 0;
};

// The lanes' ramps and states from their channels.
ResonatorLanes ResonatorLanesOf(const ResonatorColumn* columns, int32_t lanes, int32_t kind) {
  ResonatorLanes l{};
  for (int32_t j = 0; j < lanes; ++j) {
    const ResonatorColumn& col = columns[j];
    const EffectChannel* c = col.channel;
    const int32_t k = col.state;
    l.input[j] = c->ResonatorInput[k], l.level[j] = c->ResonatorLevel[k], l.feedback[j] = c->ResonatorFeedback[k];
    l.kf[j] = col.ramps.kf, l.zf[j] = col.ramps.zf, l.gf[j] = col.ramps.gf;
    l.dkf[j] = col.ramps.dkf, l.dzf[j] = col.ramps.dzf, l.dgf[j] = col.ramps.dgf;
    if (kind != 0) {
      const Overdrive d = OverdriveOf(c);
      l.state[j] = c->DistortionState[k], l.t[j] = d.t, l.gain[j] = d.gain[0], l.tone[j] = d.tone[0];
    }
  }
  return l;
}

// The lanes' states back into their columns (and copies).
void KeepResonatorLanes(const ResonatorLanes& l, const ResonatorColumn* columns, const ColumnPlace* places, int32_t lanes,
                        int32_t kind) {
  for (int32_t j = 0; j < lanes; ++j) {
    EffectChannel* c = columns[j].channel;
    for (int32_t k = columns[j].state; k <= columns[j].state + (places[j].copy ? 1 : 0); ++k) {
      c->ResonatorInput[k] = l.input[j], c->ResonatorLevel[k] = l.level[j], c->ResonatorFeedback[k] = l.feedback[j];
      if (kind != 0) c->DistortionState[k] = l.state[j];
    }
  }
}

void RunResonatorBatch(ResonatorBatch& batch, int32_t kind, int32_t frames) {
  ResonatorLanes l = ResonatorLanesOf(batch.columns, batch.lanes, kind);
  alignas(32) float scratch[kColumnBlock * kColumnLanes];
  ClearFreeLanes(scratch, batch.lanes);
  for (int32_t at = 0; at < frames; at += kColumnBlock) {
    const int32_t n = std::min(kColumnBlock, frames - at);
    GatherColumns(batch.places, batch.lanes, at, n, scratch);
    RunResonatorColumns(l, kind, scratch, n);
    ScatterColumns(batch.places, batch.lanes, at, n, scratch);
  }
  KeepResonatorLanes(l, batch.columns, batch.places, batch.lanes, kind);
  batch.lanes = 0;
}

// Adds a channel's columns to its kind's batch (running a full one): a
// pair silent in samples and states stays silent, an equal pair runs once.
// How each pair of columns (0-1, 2-3) runs through the resonator: 0 not
// at all (silent in samples and states, so it stays silent), 1 as one column
// (equal in both), 2 as two.
void ResonatorPairRuns(const EffectChannel* c, bool drive, PairSamples scan, int32_t runs[2]) {
  for (int32_t p = 0; p < 2; ++p) {
    const int32_t a = 2 * p, b = a + 1;
    const float* states[4] = {c->ResonatorInput, c->ResonatorLevel, c->ResonatorFeedback, c->DistortionState};
    bool silent = !scan.sounds[p], equal = scan.equal[p];
    for (int32_t s = 0; s < (drive ? 4 : 3); ++s) {
      silent = silent && states[s][a] == 0.0f && states[s][b] == 0.0f;
      equal = equal && states[s][a] == states[s][b];
    }
    runs[p] = silent ? 0 : equal ? 1 : 2;
  }
}

int32_t ResonatorKind(const EffectChannel* c, bool drive) { return !drive ? 0 : c->DistortionFold != 0 ? 2 : 1; }

// Adds a channel's columns to its kind's batch (running a full one).
void AddResonatorColumns(EffectChannel* c, int32_t frames, bool drive, PairSamples scan, ResonatorBatch* batches) {
  const int32_t kind = ResonatorKind(c, drive);
  ResonatorBatch& batch = batches[kind];
  const ResonatorRamps ramps = ResonatorRampsOf(c, frames);
  int32_t runs[2];
  ResonatorPairRuns(c, drive, scan, runs);
  for (int32_t p = 0; p < 2; ++p) {
    for (int32_t k = 2 * p; k < 2 * p + runs[p]; ++k) {
      batch.places[batch.lanes] = ColumnPlace{c->MixBuffer + k, runs[p] == 1};
      batch.columns[batch.lanes++] = ResonatorColumn{c, k, ramps};
      if (batch.lanes == kColumnLanes) RunResonatorBatch(batch, kind, frames);
    }
  }
  c->Frequency = c->FrequencyTarget;
  c->Resonance = c->ResonanceTarget;
}

CAVELO_EFFECT_LOOP void RunDistortion(EffectChannel* c, int32_t frames) {
  Overdrive d = OverdriveOf(c);
  int32_t* frame = c->MixBuffer;
  if (c->DistortionFold != 0) {
    for (int32_t i = 0; i < frames; ++i, frame += 4) OverdriveFrame<true>(d, frame);
  } else {
    for (int32_t i = 0; i < frames; ++i, frame += 4) OverdriveFrame<false>(d, frame);
  }
  Store4f(c->DistortionState, d.state);
}

// The frames held in the mono ring back into the ring, each {m, m, 0, 0}.
void SettleFlangerMono(EffectChannel* c) {
  constexpr int32_t N = kFlangerRingFrames;
  const int32_t held = std::clamp<int32_t>(c->FlangerMonoCount, 0, N);
  c->FlangerMonoCount = 0;
  if (held == 0 || !c->FlangerMono || !c->FlangerRing) return;
  const int32_t end = std::clamp<int32_t>(c->FlangerQuietAt, 0, N - 1);
  for (int32_t k = 1, slot = end; k <= held; ++k) {
    slot = slot == 0 ? N - 1 : slot - 1;
    const int32_t m = c->FlangerMono[slot];
    const int32_t frame[4] = {m, m, 0, 0};
    std::memcpy(c->FlangerRing + slot * 4, frame, sizeof frame);
  }
}

// A channel's flanger over one chunk: where the chunk starts in the ring,
// the delay's step, and whether the chunk's rear pair and every ring frame
// it reads are silent (then the rear stays silent and only the front runs).
struct FlangerRun {
  EffectChannel* c;
  int32_t w;
  double dd;
  bool front;
  // What its frames came out as: any bits of each pair, and of each
  // pair's two columns' difference.
  int32_t frontAny, frontDiffer, rearAny, rearDiffer;
};

// The chunk into the ring, its rear pair watched: the ring's frames back
// from the write place known silent in the rear (counted where the count
// was left, so a moved write place starts it afresh).
FlangerRun BeginFlanger(EffectChannel* c, int32_t frames) {
  constexpr int32_t N = kFlangerRingFrames;
  SettleFlangerMono(c);
  const int32_t w = std::clamp<int32_t>(c->FlangerWriteIndex, 0, N - 1);
  int32_t* ring = c->FlangerRing;
  const int32_t* frame = c->MixBuffer;
  Frame4i any{}, differ{};
  for (int32_t i = 0, at = w; i < frames;) {
    const int32_t run = std::min(frames - i, N - at);
    for (int32_t r = 0; r < run; ++r) {
      Frame4i x;
      std::memcpy(&x, frame + (i + r) * 4, sizeof x);
      std::memcpy(ring + (at + r) * 4, &x, sizeof x);
      any |= x;
      differ |= x ^ __builtin_shufflevector(x, x, 1, 0, 3, 2);
    }
    i += run;
    at = at + run == N ? 0 : at + run;
  }
  const bool rearSilent = (any[2] | any[3]) == 0;
  const int32_t quiet = c->FlangerQuietAt == w ? std::clamp<int32_t>(c->FlangerRearQuiet, 0, N) : 0;
  // The farthest ring frame a frame of the chunk reads, back from the
  // chunk's start: the delay's larger end (its ramp may round past it by
  // a frame) and the frame before.
  const int64_t reach = (static_cast<int64_t>(std::max(c->FlangerDelay, c->FlangerDelayTarget)) >> 16) + 2;
  FlangerRun run{c, w, (static_cast<double>(c->FlangerDelayTarget) - c->FlangerDelay) / (frames * 65536.0),
                 rearSilent && frames <= N && reach <= quiet, 0, 0, 0, 0};
  c->FlangerRearQuiet = rearSilent ? std::min(quiet + frames, N) : 0;
  const int32_t equal = c->FlangerQuietAt == w ? std::clamp<int32_t>(c->FlangerFrontEqual, 0, N) : 0;
  c->FlangerFrontEqual = differ[0] == 0 ? std::min(equal + frames, N) : 0;
  c->FlangerQuietAt = static_cast<int16_t>((w + frames) % N);
  return run;
}

// A block's read places (sample offsets in the ring) and fractions, a
// frame's four lanes for up to four channels.
struct FlangerPlaces {
  alignas(16) int32_t at[kFlangerBlock * 4];
  alignas(16) int32_t before[kFlangerBlock * 4];
  alignas(16) float fraction[kFlangerBlock * 4];
};

// Frames start..start+n of a run through its lane `g` of the places.
CAVELO_FRAME_INLINE void FlangerFrames(FlangerRun& run, const FlangerPlaces& places, int32_t g, int32_t start,
                                       int32_t n) {
  const EffectChannel* c = run.c;
  const int32_t* ring = c->FlangerRing;
  int32_t* frame = c->MixBuffer + start * 4;
  const int32_t* at = places.at + g;
  const int32_t* before = places.before + g;
  const float* fraction = places.fraction + g;
  const Frame4f gain = Broadcast4f(static_cast<float>(c->FlangerDepth / 256.0));
  const float limit = OpaqueBound(2147483520.0f);
  int32_t k = 0;
  // The outputs' bits, and their columns' differences, per lane.
  Frame4i any{}, differ{};
  if (run.front) {
    // The front pairs of two frames to a vector, each lane with the
    // four-lane operations; the rear (0 + 0 g) stays 0.
    Frame4i frontAny{}, frontDiffer{};
    for (; k + 2 <= n; k += 2, frame += 8) {
      const int32_t* a0 = ring + at[k * 4];
      const int32_t* a1 = ring + at[k * 4 + 4];
      const int32_t* b0 = ring + before[k * 4];
      const int32_t* b1 = ring + before[k * 4 + 4];
      const __m128i a = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(a0)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(a1)));
      const __m128i b = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(b0)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(b1)));
      const __m128i x = _mm_unpacklo_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame)),
                                           _mm_loadl_epi64(reinterpret_cast<const __m128i*>(frame + 4)));
      const float f0 = fraction[k * 4], f1 = fraction[k * 4 + 4];
      const Frame4f fr = {f0, f0, f1, f1};
      const Frame4f delayed = Frame4f(_mm_cvtepi32_ps(a)) * (1.0f - fr) + Frame4f(_mm_cvtepi32_ps(b)) * fr;
      Frame4f v = Frame4f(_mm_cvtepi32_ps(x)) + delayed * gain;
      v = v > -limit ? v : -limit;
      v = v < limit ? v : limit;
      const __m128i out = _mm_cvttps_epi32(__m128(v));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(frame), out);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(frame + 4), _mm_unpackhi_epi64(out, out));
      const Frame4i o = Frame4i(out);
      frontAny |= o;
      frontDiffer |= o ^ __builtin_shufflevector(o, o, 1, 0, 3, 2);
    }
    // Lanes 2-3 hold the next frame's front pair.
    any = __builtin_shufflevector(frontAny, frontAny, 0, 1, 0, 1) | __builtin_shufflevector(frontAny, frontAny, 2, 3, 2, 3);
    differ = __builtin_shufflevector(frontDiffer, frontDiffer, 0, 1, 0, 1) |
             __builtin_shufflevector(frontDiffer, frontDiffer, 2, 3, 2, 3);
    any[2] = any[3] = differ[2] = differ[3] = 0;
  }
  for (; k < n; ++k, frame += 4) {
    const float fr = fraction[k * 4];
    const Frame4f delayed = Load4f(ring + at[k * 4]) * Broadcast4f(1 - fr) + Load4f(ring + before[k * 4]) * Broadcast4f(fr);
    Frame4f v = Load4f(frame) + delayed * gain;
    v = v > -limit ? v : -limit;
    v = v < limit ? v : limit;
    const Frame4i o = __builtin_convertvector(v, Frame4i);
    std::memcpy(frame, &o, sizeof o);
    any |= o;
    differ |= o ^ __builtin_shufflevector(o, o, 1, 0, 3, 2);
  }
  run.frontAny |= any[0] | any[1], run.rearAny |= any[2] | any[3];
  run.frontDiffer |= differ[0], run.rearDiffer |= differ[2];
}

// The flangers of up to four channels: their delays' ramps side by side,
// a lane each (each one chain of adds, as alone), and the read places made
// from them a frame of all lanes at a time; then each channel's frames.
CAVELO_EFFECT_LOOP void RunFlangerGroup(EffectChannel* const* group, int32_t count, int32_t frames) {
  constexpr int32_t N = kFlangerRingFrames, kBlock = kFlangerBlock;
  FlangerRun runs[4];
  Frame4d d{}, dd{};
  Frame4i w{};
  for (int32_t g = 0; g < count; ++g) {
    runs[g] = BeginFlanger(group[g], frames);
    d[g] = group[g]->FlangerDelay / 65536.0;
    dd[g] = runs[g].dd;
    w[g] = runs[g].w;
  }
  // The ring index of any frame: the delay stays inside the ring, so one
  // turn either way brings every index back into it.
  auto wrap = [](int64_t p) {
    if (p >= N) p -= N;
    else if (p < 0) p += N;
    if (p >= N || p < 0) p = (p % N + N) % N;  // only for runs longer than the ring
    return p;
  };
  FlangerPlaces places;
  const Frame4i ring4 = {N, N, N, N};
  for (int32_t start = 0; start < frames; start += kBlock) {
    const int32_t n = std::min(kBlock, frames - start);
    if (frames <= N) {
      // The delay stays below the ring (a whole number of frames inside
      // 32 bits) and the frames within one turn, so one correction wraps
      // each place. The delay is never negative: truncating is flooring.
      for (int32_t r = 0; r < n; ++r, d += dd) {
        const Frame4i whole = __builtin_convertvector(d, Frame4i);
        const Frame4f fr = __builtin_convertvector(d - __builtin_convertvector(whole, Frame4d), Frame4f);
        Frame4i p = w + (start + r) - whole;
        p = p >= ring4 ? p - ring4 : p;
        p = p < 0 ? p + ring4 : p;
        const Frame4i q = p == 0 ? ring4 - 1 : p - 1;
        const Frame4i pAt = p * 4, qAt = q * 4;
        std::memcpy(places.fraction + r * 4, &fr, sizeof fr);
        std::memcpy(places.at + r * 4, &pAt, sizeof pAt);
        std::memcpy(places.before + r * 4, &qAt, sizeof qAt);
      }
    } else {
      for (int32_t r = 0; r < n; ++r, d += dd) {
        for (int32_t g = 0; g < count; ++g) {
          const auto whole = static_cast<int64_t>(d[g]);
          places.fraction[r * 4 + g] = static_cast<float>(d[g] - static_cast<double>(whole));
          const int64_t p = wrap(w[g] + start + r - whole);
          places.at[r * 4 + g] = static_cast<int32_t>(p * 4);
          places.before[r * 4 + g] = static_cast<int32_t>((p == 0 ? N - 1 : p - 1) * 4);
        }
      }
    }
    for (int32_t g = 0; g < count; ++g) FlangerFrames(runs[g], places, g, start, n);
  }
  for (int32_t g = 0; g < count; ++g) {
    EffectChannel* c = group[g];
    c->FlangerWriteIndex = static_cast<int16_t>((runs[g].w + frames) % N);
    c->FlangerDelay = c->FlangerDelayTarget;
    const FlangerRun& r = runs[g];
    c->FlangerPairs = PackPairSamples(PairSamples{{r.frontAny != 0, r.rearAny != 0}, {r.frontDiffer == 0, r.rearDiffer == 0}});
  }
}

// The flangers of a set (channels with a ring and a flanger), four at a time.
void RunFlangers(EffectChannel* const* set, int32_t count, int32_t frames) {
  EffectChannel* group[4];
  int32_t grouped = 0;
  for (int32_t n = 0; n < count; ++n) {
    EffectChannel* c = set[n];
    if (!c->MixBuffer || !c->FlangerRing || !(c->FlangerOn || c->FlangerFromCurve)) continue;
    group[grouped++] = c;
    if (grouped == 4) {
      RunFlangerGroup(group, grouped, frames);
      grouped = 0;
    }
  }
  if (grouped > 0) RunFlangerGroup(group, grouped, frames);
}

void RunFlanger(EffectChannel* c, int32_t frames) { RunFlangers(&c, 1, frames); }

// The usual chain of a set's channel: the resonator (with or without an
// overdrive), the flanger and the multiband equalizer, with the front pair
// equal in samples and states through all three and the rear silent. Its
// front column runs alone through the three in one scratch, gathered once
// and put back once into both front columns; the rear stays silent, as the
// separate runs leave it.
struct ChainFlanger {
  EffectChannel* c;
  int32_t w, quiet, equal;
};

struct ChainBatch {
  ColumnPlace places[kColumnLanes];
  ResonatorColumn columns[kColumnLanes];
  ChainFlanger flangers[kColumnLanes];
  EqualizerLane equalizers[kColumnLanes];
  int32_t lanes = 0;
};

// The flangers of the lanes over a block of rows (frames at..at+n): the
// block's samples into the rings first, as the chunk's frames are there
// before the flanger reads (the reads reach no frame the chunk writes later).
struct FlangerLanes {
  int32_t* ring[kColumnLanes];  // the mono rings
  Frame4d d[2], dd[2];
  Frame4i w[2];
  Lanes8f gain;
};

// Eight rows of the scratch as its eight lanes (the values' bits).
CAVELO_FRAME_INLINE void TransposeRows(const float* rows, Lanes8i lanes[8]) {
  Lanes8i r[8];
  std::memcpy(r, rows, sizeof r);
  Lanes8i t[8], u[8];
  for (int32_t k = 0; k < 4; ++k) {
    t[2 * k] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 0, 8, 1, 9, 4, 12, 5, 13);
    t[2 * k + 1] = __builtin_shufflevector(r[2 * k], r[2 * k + 1], 2, 10, 3, 11, 6, 14, 7, 15);
  }
  for (int32_t k = 0; k < 2; ++k) {
    u[4 * k] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 0, 1, 8, 9, 4, 5, 12, 13);
    u[4 * k + 1] = __builtin_shufflevector(t[4 * k], t[4 * k + 2], 2, 3, 10, 11, 6, 7, 14, 15);
    u[4 * k + 2] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 0, 1, 8, 9, 4, 5, 12, 13);
    u[4 * k + 3] = __builtin_shufflevector(t[4 * k + 1], t[4 * k + 3], 2, 3, 10, 11, 6, 7, 14, 15);
  }
  for (int32_t k = 0; k < 4; ++k) {
    lanes[k] = __builtin_shufflevector(u[k], u[k + 4], 0, 1, 2, 3, 8, 9, 10, 11);
    lanes[k + 4] = __builtin_shufflevector(u[k], u[k + 4], 4, 5, 6, 7, 12, 13, 14, 15);
  }
}

// Rows of the scratch, eight at a time, into the lanes' rings from `to` on.
CAVELO_FRAME_INLINE void WriteRingRows(int32_t* const* to, int32_t lanes, int32_t rows, const float* scratch) {
  for (int32_t k = 0; k < rows; k += 8) {
    Lanes8i column[8];
    TransposeRows(scratch + k * kColumnLanes, column);
#pragma GCC unroll 8
    for (int32_t j = 0; j < lanes; ++j) std::memcpy(to[j] + k, &column[j], sizeof column[j]);
  }
}

// The block's samples into the lanes' rings: eight frames at a time turned
// from rows into lanes while no lane's place reaches its ring's end, the
// frames up to that end one by one.
CAVELO_FRAME_INLINE void WriteRingBlock(FlangerLanes& f, int32_t lanes, int32_t at, int32_t n, const float* scratch) {
  constexpr int32_t N = kFlangerRingFrames;
  int32_t place[kColumnLanes];
  for (int32_t j = 0; j < lanes; ++j) {
    const int32_t p = f.w[j / 4][j % 4] + at;
    place[j] = p >= N ? p - N : p;
  }
  for (int32_t i = 0; i < n;) {
    int32_t room = n - i;
    for (int32_t j = 0; j < lanes; ++j) room = std::min(room, N - place[j]);
    const int32_t rows = room / 8 * 8;
    int32_t* to[kColumnLanes];
    for (int32_t j = 0; j < lanes; ++j) to[j] = f.ring[j] + place[j];
    if (lanes == kColumnLanes) WriteRingRows(to, kColumnLanes, rows, scratch + i * kColumnLanes);
    else WriteRingRows(to, lanes, rows, scratch + i * kColumnLanes);
    for (int32_t k = rows; k < room; ++k)
      for (int32_t j = 0; j < lanes; ++j) std::memcpy(f.ring[j] + place[j] + k, scratch + (i + k) * kColumnLanes + j, 4);
    for (int32_t j = 0; j < lanes; ++j) place[j] = place[j] + room == N ? 0 : place[j] + room;
    i += room;
  }
}

// The reader takes four lanes' samples from their addresses.
template <class Read4>
CAVELO_FRAME_INLINE void FlangerColumnsWith(FlangerLanes& f, int32_t lanes, int32_t at, int32_t n, float* scratch,
                                            Read4 read4) {
  constexpr int32_t N = kFlangerRingFrames;
  WriteRingBlock(f, lanes, at, n, scratch);
  const Frame4i ring4 = {N, N, N, N};
  const float limit = OpaqueBound(2147483520.0f);
  int32_t* const* rings = f.ring;
  // The rings' addresses, four lanes to a vector, to add the read places
  // to as bytes.
  Frame4l base[2];
  for (int32_t j = 0; j < kColumnLanes; ++j)
    base[j / 4][j % 4] = static_cast<int64_t>(reinterpret_cast<intptr_t>(rings[j]));
  // While no lane's whole delay changes, a frame reads the ring frame after
  // the one the frame before read, and its earlier ring frame is the one the
  // frame before read as its own. (The read place w + frame - whole lies
  // within one ring on either side of it, so one turn brings it into the
  // ring, and a step of one frame turns at the ring's end.)
  const Frame4l ends[2] = {base[0] + 4 * N, base[1] + 4 * N};
  Frame4l addresses[2] = {base[0], base[1]};
  Frame4i lastWhole[2] = {{-1, -1, -1, -1}, {-1, -1, -1, -1}};
  Lanes8i lastA{};
  Frame4d delays[2] = {f.d[0], f.d[1]};
  const Frame4d steps[2] = {f.dd[0], f.dd[1]};
  for (int32_t i = 0; i < n; ++i) {
    float* row = scratch + i * kColumnLanes;
    const int32_t frame = at + i;
    Frame4i wholes[2];
    Frame4f fractions[2];
    Frame4i same = {-1, -1, -1, -1};
    for (int32_t h = 0; h < 2; ++h) {
      const Frame4d d = delays[h];
      const Frame4i whole = __builtin_convertvector(d, Frame4i);
      same &= whole == lastWhole[h];
      lastWhole[h] = wholes[h] = whole;
      // Widened lane by lane: one conversion where AVX2 runs.
      const Frame4d wholeD = {static_cast<double>(whole[0]), static_cast<double>(whole[1]),
                              static_cast<double>(whole[2]), static_cast<double>(whole[3])};
      fractions[h] = __builtin_convertvector(d - wholeD, Frame4f);
      delays[h] = d + steps[h];
    }
    const Lanes8f fraction = __builtin_shufflevector(fractions[0], fractions[1], 0, 1, 2, 3, 4, 5, 6, 7);
    Lanes8i b;
    if (_mm_movemask_epi8(__m128i(same)) != 0xFFFF) {
      Frame4l earlier[2];
      for (int32_t h = 0; h < 2; ++h) {
        Frame4i p = f.w[h] + frame - wholes[h];
        p = p >= ring4 ? p - ring4 : p;
        p = p < 0 ? p + ring4 : p;
        const Frame4i q = p == 0 ? ring4 - 1 : p - 1;
        const Frame4l wide = {p[0], p[1], p[2], p[3]};  // widened lane by lane: one instruction
        addresses[h] = base[h] + wide * 4;
        const Frame4l wideQ = {q[0], q[1], q[2], q[3]};
        earlier[h] = base[h] + wideQ * 4;
      }
      b = __builtin_shufflevector(read4(earlier[0]), read4(earlier[1]), 0, 1, 2, 3, 4, 5, 6, 7);
    } else {
      for (int32_t h = 0; h < 2; ++h) {
        const Frame4l next = addresses[h] + 4;
        addresses[h] = next == ends[h] ? base[h] : next;
      }
      b = lastA;
    }
    const Lanes8i a = __builtin_shufflevector(read4(addresses[0]), read4(addresses[1]), 0, 1, 2, 3, 4, 5, 6, 7);
    lastA = a;
    Lanes8i x;
    std::memcpy(&x, row, sizeof x);
    const Lanes8f delayed =
        __builtin_convertvector(a, Lanes8f) * (1.0f - fraction) + __builtin_convertvector(b, Lanes8f) * fraction;
    Lanes8f v = __builtin_convertvector(x, Lanes8f) + delayed * f.gain;
    v = v > -limit ? v : -limit;
    v = v < limit ? v : limit;
    // The samples as the floats the equalizer takes.
    const Lanes8f out = __builtin_convertvector(__builtin_convertvector(v, Lanes8i), Lanes8f);
    std::memcpy(row, &out, sizeof out);
  }
  f.d[0] = delays[0], f.d[1] = delays[1];
}

struct ReadSamples4 {
  CAVELO_FRAME_INLINE Frame4i operator()(Frame4l at) const {
    auto sample = [&at](int32_t k) { return *reinterpret_cast<const int32_t*>(static_cast<intptr_t>(at[k])); };
    return Frame4i{sample(0), sample(1), sample(2), sample(3)};
  }
};

CAVELO_EFFECT_LOOP void RunFlangerColumns(FlangerLanes& f, int32_t lanes, int32_t at, int32_t n, float* scratch) {
  FlangerColumnsWith(f, lanes, at, n, scratch, ReadSamples4{});
}




void RunChainBatch(ChainBatch& batch, int32_t kind, int32_t frames) {
  constexpr int32_t N = kFlangerRingFrames;
  const int32_t lanes = batch.lanes;
  ResonatorLanes l = ResonatorLanesOf(batch.columns, lanes, kind);
  FlangerLanes f{};
  for (int32_t j = 0; j < lanes; ++j) {
    const EffectChannel* c = batch.flangers[j].c;
    f.ring[j] = c->FlangerMono;
    f.d[j / 4][j % 4] = c->FlangerDelay / 65536.0;
    f.dd[j / 4][j % 4] = (static_cast<double>(c->FlangerDelayTarget) - c->FlangerDelay) / (frames * 65536.0);
    f.w[j / 4][j % 4] = batch.flangers[j].w;
    f.gain[j] = static_cast<float>(c->FlangerDepth / 256.0);
  }
  // A lane without a channel reads the first lane's ring at gain 0: its
  // zeros stay zeros.
  for (int32_t j = lanes; j < kColumnLanes; ++j) f.ring[j] = f.ring[0];
  EqualizerLanes e;
  BeginEqualizerLanes(e, batch.equalizers, lanes);
  alignas(32) float scratch[kColumnBlock * kColumnLanes];
  ClearFreeLanes(scratch, lanes);
  for (int32_t at = 0; at < frames; at += kColumnBlock) {
    const int32_t n = std::min(kColumnBlock, frames - at);
    GatherColumns(batch.places, lanes, at, n, scratch);
    RunResonatorColumns(l, kind, scratch, n);
    RunFlangerColumns(f, lanes, at, n, scratch);
    RunEqualizerLanes(e, scratch, n);
    ScatterColumns(batch.places, lanes, at, n, scratch);
  }
  KeepResonatorLanes(l, batch.columns, batch.places, lanes, kind);
  EndEqualizerLanes(e, batch.equalizers, lanes);
  for (int32_t j = 0; j < lanes; ++j) {
    const ChainFlanger& r = batch.flangers[j];
    EffectChannel* c = r.c;
    c->FlangerWriteIndex = static_cast<int16_t>((r.w + frames) % N);
    c->FlangerDelay = c->FlangerDelayTarget;
    c->FlangerRearQuiet = std::min(r.quiet + frames, N);
    c->FlangerFrontEqual = std::min(r.equal + frames, N);
    c->FlangerMonoCount = std::min(c->FlangerMonoCount + frames, N);
    c->FlangerQuietAt = static_cast<int16_t>((r.w + frames) % N);
    c->InsertsRearSilent = 1;
  }
  batch.lanes = 0;
}

// Adds a channel to its kind's chain batch (running a full one) when its
// chunk takes the chain: the resonator runs its front pair as one column
// and not its rear; the flanger reads only ring frames with an equal front
// and a silent rear, and none the chunk writes over; the equalizer's states
// are equal in the front pair, not all silent, and silent in the rear.
bool JoinChain(EffectChannel* c, int32_t frames, bool drive, PairSamples scan, const EqualizerPlan& plan,
               ChainBatch* batches) {
  constexpr int32_t N = kFlangerRingFrames;
  if (!c->FlangerRing || !c->FlangerMono || !(c->FlangerOn || c->FlangerFromCurve) || c->EqualizerMode != 2 ||
      plan.active == 0 || frames > N)
    return false;
  int32_t runs[2];
  ResonatorPairRuns(c, drive, scan, runs);
  if (runs[0] != 1 || runs[1] != 0) return false;
  const int32_t w = std::clamp<int32_t>(c->FlangerWriteIndex, 0, N - 1);
  const int32_t quiet = c->FlangerQuietAt == w ? std::clamp<int32_t>(c->FlangerRearQuiet, 0, N) : 0;
  const int32_t equal = c->FlangerQuietAt == w ? std::clamp<int32_t>(c->FlangerFrontEqual, 0, N) : 0;
  const int64_t reach = (static_cast<int64_t>(std::max(c->FlangerDelay, c->FlangerDelayTarget)) >> 16) + 2;
  if (reach > quiet || reach > equal || reach + frames >= N) return false;
  bool sounds = false;
  for (int32_t s = 0; s < plan.active; ++s) {
    const EqualizerBand& b = c->Bands[plan.used[s]];
    if (b.S1[0] != b.S1[1] || b.S2[0] != b.S2[1]) return false;
    if (b.S1[2] != 0.0f || b.S1[3] != 0.0f || b.S2[2] != 0.0f || b.S2[3] != 0.0f) return false;
    sounds = sounds || b.S1[0] != 0.0f || b.S2[0] != 0.0f;
  }
  if (!sounds) return false;
  // The frames the chunk reads into the mono ring, where not there yet
  // (the counts make them equal in front and silent in the rear).
  const int32_t held = std::clamp<int32_t>(c->FlangerMonoCount, 0, N);
  for (int32_t k = held + 1, slot = (w - held + N) % N; k <= reach; ++k) {
    slot = slot == 0 ? N - 1 : slot - 1;
    c->FlangerMono[slot] = c->FlangerRing[slot * 4];
  }
  c->FlangerMonoCount = std::max<int32_t>(held, static_cast<int32_t>(reach));
  const int32_t kind = ResonatorKind(c, drive);
  ChainBatch& batch = batches[kind];
  const int32_t j = batch.lanes++;
  batch.places[j] = ColumnPlace{c->MixBuffer, true};
  batch.columns[j] = ResonatorColumn{c, 0, ResonatorRampsOf(c, frames)};
  batch.flangers[j] = ChainFlanger{c, w, quiet, equal};
  batch.equalizers[j] = EqualizerLane{c->Bands, &plan, 0, true};
  c->Frequency = c->FrequencyTarget;
  c->Resonance = c->ResonanceTarget;
  if (batch.lanes == kColumnLanes) RunChainBatch(batch, kind, frames);
  return true;
}

void RunBassTreble(EffectChannel* c, int32_t frames) {
  const int64_t dB = (static_cast<int64_t>(c->BassTarget) - c->Bass) / frames;
  const int64_t dT = (static_cast<int64_t>(c->TrebleTarget) - c->Treble) / frames;
  const int64_t dG = (static_cast<int64_t>(c->OutputGainTarget) - c->OutputGain) / frames;
  const double lim = std::max<int32_t>(c->Limiter, 0);
  if (dB == 0 && dT == 0 && c->Bass == 0 && c->Treble == 0) {
    int64_t gn = c->OutputGain;
    for (int32_t i = 0; i < frames; ++i) {
      for (int32_t ch = 0; ch < kMixChannels; ++ch) {
        int32_t& s = c->MixBuffer[i * 4 + ch];
        s = static_cast<int32_t>(std::clamp(static_cast<double>(gn) * s / 256, -lim, lim));
      }
      gn += dG;
    }
    return;
  }
  constexpr double kBassLimit = 7.629 * kFull;
  for (int32_t ch = 0; ch < kMixChannels; ++ch) {
    int64_t b = c->Bass, tr = c->Treble, gn = c->OutputGain;
    double lp = c->BassLowPass[ch], avg = c->BassAverage[ch], hp = c->TrebleHighPass[ch], prev = c->PreviousInput[ch];
    for (int32_t i = 0; i < frames; ++i) {
      int32_t& s = c->MixBuffer[i * 4 + ch];
      const double x = s;
      double bass = 0, treble = 0;
      if (b != 0) {
        const double l = std::clamp(lp, -kBassLimit, kBassLimit);
        avg = (avg * 999 + l) / 1000;
        lp = (4 * x - l) / 50 + l;
        bass = static_cast<double>(b) * (lp - avg) / 256;
      }
      if (tr != 0) {
        hp = (x - prev) + hp * 3 / 8;
        treble = static_cast<double>(tr) * hp / 64;
      }
      const double y = static_cast<double>(gn) * ((512.0 - b - tr) * x / 512 + bass + treble) / 256;
      s = static_cast<int32_t>(std::clamp(y, -lim, lim));
      prev = x;
      b += dB, tr += dT, gn += dG;
    }
    c->BassLowPass[ch] = static_cast<float>(lp);
    c->BassAverage[ch] = static_cast<float>(avg);
    c->TrebleHighPass[ch] = static_cast<float>(hp);
    c->PreviousInput[ch] = static_cast<float>(prev);
  }
}

}  // namespace

void ReadFlangerRing(const EffectChannel* c, int32_t* frames) {
  constexpr int32_t N = kFlangerRingFrames;
  std::memcpy(frames, c->FlangerRing, sizeof(int32_t) * N * 4);
  const int32_t held = std::clamp<int32_t>(c->FlangerMonoCount, 0, N);
  if (!c->FlangerMono) return;
  for (int32_t k = 1, slot = std::clamp<int32_t>(c->FlangerQuietAt, 0, N - 1); k <= held; ++k) {
    slot = slot == 0 ? N - 1 : slot - 1;
    frames[slot * 4] = frames[slot * 4 + 1] = c->FlangerMono[slot];
    frames[slot * 4 + 2] = frames[slot * 4 + 3] = 0;
  }
}

int32_t MulDivRound64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) return 0;
  const double v = std::round(static_cast<double>(a) * static_cast<double>(b) / static_cast<double>(c));
  return static_cast<int32_t>(std::clamp(v, -2147483648.0, 2147483647.0));
}

uint32_t ResonatorCoefficient(int32_t hz, int32_t rateHz) {
  const int64_t f = MulDivRound64(hz, 44100, std::max(rateHz, 1));
  return static_cast<uint32_t>(f * f / 11816);
}

uint32_t ResonanceValue(double r, int32_t rateHz) {
  const double v = std::pow(r / 400 + 0.732421875, std::pow(44100.0 / std::max(rateHz, 1), 1.2)) * 65536;
  return static_cast<uint32_t>(std::clamp(v, 0.0, 4294967295.0));
}

int32_t PresetPosition(int32_t value) { return MulDivRound64(value + 100, 32767, 200); }

uint32_t GetOverdriveThreshold(int32_t power) {
  const double p = power + 1.0;
  const double t = p == 0 ? kFull / 4 : std::min(4 * kFull / p, kFull / 4);
  return static_cast<uint32_t>(std::max(t, 0.0));
}

void ComputePanMatrix(int32_t stereo, int32_t fade, float m[4][4]) {
  const double a = stereo / 32768.0, b = fade / 32768.0;
  const double A = std::min(2 * a, 1.0), Ap = std::min(2 * (1 - a), 1.0);
  const double B = std::min(2 * b, 1.0), Bp = std::min(2 * (1 - b), 1.0);
  const double rows[4][4] = {
      {Bp * Ap, Bp * (1 - A), Ap * (1 - B), (1 - B) * (1 - A)},
      {Bp * (1 - Ap), Bp * A, (1 - B) * (1 - Ap), A * (1 - B)},
      {Ap * (1 - Bp), (1 - A) * (1 - Bp), B * Ap, B * (1 - A)},
      {(1 - Bp) * (1 - Ap), (1 - Bp) * A, (1 - Ap) * B, B * A},
  };
  for (int32_t i = 0; i < 4; ++i) {
    const double sigma = rows[i][0] + rows[i][1] + rows[i][2] + rows[i][3];
    const double k = (sigma > 1 ? 1 - 0.2 * (sigma - 1) : 1.0) * 0.7;
    for (int32_t j = 0; j < 4; ++j) m[i][j] = static_cast<float>(rows[i][j] * k);
  }
}

namespace {

// Left over right of what ComputePanMatrix(stereo, fade) passes of a front
// pair of equal values, both outputs of a side summed. Each row's sum runs
// over all four inputs, the silent rear ones too, so its scaling cuts the
// louder side more than an equal-power law does.
// What a side passes (both its outputs), less the rows' common 0.7.
struct PannerSides {
  double left, right;
};
PannerSides PannerFrontSides(int32_t stereo, int32_t fade) {
  const double a = stereo / 32768.0, b = fade / 32768.0;
  const double Bp = std::min(2 * (1 - b), 1.0), front = 2 * (1 - b), rear = 2 * b;
  auto scaled = [](double sigma) { return sigma > 1 ? 1 - 0.2 * (sigma - 1) : 1.0; };
  auto side = [&](double x) { return x * (Bp * scaled(front * x) + (1 - Bp) * scaled(rear * x)); };
  return {side(2 * (1 - a)), side(2 * a)};
}

double PannerFrontRatio(int32_t stereo, int32_t fade) {
  const PannerSides p = PannerFrontSides(stereo, fade);
  return p.right > 0 ? p.left / p.right : HUGE_VAL;
}

}  // namespace

int32_t PanLawStereo(int32_t stereo, int32_t fade) {
  if (stereo <= 0 || stereo >= 32767) return std::clamp(stereo, 0, 32767);
  fade = std::clamp(fade, 0, 32767);
  // A channel's position seldom moves from chunk to chunk, and the search
  // costs about as much as panning a chunk: the positions found last.
  struct Found {
    int32_t stereo = -1, fade = -1, at = 0;
  };
  thread_local Found found[64];
  Found& slot = found[(stereo * 7 + fade) & 63];
  if (slot.stereo == stereo && slot.fade == fade) return slot.at;
  const double theta = stereo / 32768.0 * M_PI / 2;
  const double wanted = std::cos(theta) / std::sin(theta);
  // The ratio falls as the position moves right: the last position still
  // at or left of the wanted balance, or the next one when that is nearer.
  int32_t lo = 0, hi = 32767;
  while (hi - lo > 1) {
    const int32_t mid = (lo + hi) / 2;
    (PannerFrontRatio(mid, fade) >= wanted ? lo : hi) = mid;
  }
  const double toLo = std::log(PannerFrontRatio(lo, fade) / wanted), toHi = std::log(wanted / PannerFrontRatio(hi, fade));
  slot = Found{stereo, fade, toLo <= toHi ? lo : hi};
  return slot.at;
}

bool UsesInstrumentPanLaw(const EffectChannel& channel, bool basePositionOnly) {
  return !channel.IsTrackChannel && !basePositionOnly;
}

void ComputeInstrumentPanMatrix(int32_t stereo, int32_t fade, float m[4][4]) {
  ComputePanMatrix(stereo, fade, m);
  // The rows' scaling also takes power from a position off the centre
  // (3 dB at a side): made up, as an equal-power player keeps it.
  const PannerSides at = PannerFrontSides(stereo, fade), centre = PannerFrontSides(16384, fade);
  const double power = at.left * at.left + at.right * at.right;
  if (!(power > 0)) return;
  const double gain = std::sqrt((centre.left * centre.left + centre.right * centre.right) / power);
  if (std::abs(gain - 1) < 1e-4) return;
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) m[i][j] = static_cast<float>(m[i][j] * gain);
}

void UpdateChannelInserts(ScoreHandle score, StaffHandle staff, EffectChannel* c, int32_t now, int32_t rate) {
  // Resonator.
  if (c->ResonatorOn) {
    if (c->ResonatorLfo) {
      c->FrequencyTarget = static_cast<uint32_t>(std::max<int64_t>(
          Bounce(c->Frequency, &c->LfoStep, c->LfoFrequencyMin, c->LfoFrequencyMax), 0));
    } else if (c->WahOn) {
      // The mean over the whole peak history: the last 24 chunks, 4 channels.
      int64_t sum = 0;
      for (int32_t i = 0; i < 24 * kMixChannels; ++i) sum += c->WahPeaks[i];
      const int64_t level = sum / (24 * kMixChannels);
      const int64_t lo = c->WahLevelMin, hi = c->WahLevelMax;
      int64_t target;
      if (level >= hi) {
        target = c->WahFrequencyMax;
      } else if (level <= lo) {
        target = c->WahFrequencyMin;
      } else {
        target = c->WahFrequencyMin + (static_cast<int64_t>(c->WahFrequencyMax) - c->WahFrequencyMin) * (level - lo) / (hi - lo);
      }
      c->FrequencyTarget = static_cast<uint32_t>(std::max<int64_t>(target, 0));
    } else {
      c->FrequencyTarget = c->FrequencyRampTicks != 0
                               ? static_cast<uint32_t>(RampAt(c->FrequencyRampStart, c->FrequencyRampDelta,
                                                              c->FrequencyRampTick, c->FrequencyRampTicks, now))
                               : c->Frequency;
    }
    c->ResonanceTarget = c->ResonanceRampTicks != 0
                             ? static_cast<uint32_t>(RampAt(c->ResonanceRampStart, c->ResonanceRampDelta,
                                                            c->ResonanceRampTick, c->ResonanceRampTicks, now))
                             : c->Resonance;
  }
  c->ResonatorFromCurve = 0;
  const int32_t resf = Curve(score, staff, "Resf"), resr = Curve(score, staff, "Resr");
  if (resf != kUnset) c->FrequencyTarget = ResonatorCoefficient(resf, rate), c->ResonatorFromCurve = 1;
  if (resr != kUnset) c->ResonanceTarget = ResonanceValue(resr, rate), c->ResonatorFromCurve = 1;
  if (!c->ResonatorOn && c->ResonatorFromCurve) {
    c->ResonatorGain = 50;
    if (resf == kUnset) c->FrequencyTarget = ResonatorCoefficient(1000, rate);
    if (resr == kUnset) c->ResonanceTarget = static_cast<uint32_t>(0.857421875 * 65536);
  }
  // Distortion.
  c->DistortionFromCurve = 0;
  const int32_t ovep = Curve(score, staff, "Ovep"), ovet = Curve(score, staff, "Ovet");
  if (ovep != kUnset) c->DistortionThreshold = GetOverdriveThreshold(ovep), c->DistortionFromCurve = 1;
  if (ovet != kUnset) c->DistortionTone = static_cast<int16_t>(ovet * 256 / 100), c->DistortionFromCurve = 1;
  if (!c->DistortionOn && c->DistortionFromCurve) {
    c->DistortionGain = 128;
    c->DistortionFold = 0;
    if (ovep == kUnset) c->DistortionThreshold = GetOverdriveThreshold(50);
    if (ovet == kUnset) c->DistortionTone = 128;
  }
  // Flanger.
  c->FlangerFromCurve = 0;
  const int32_t flap = Curve(score, staff, "Flap");
  if (flap != kUnset) {
    c->FlangerDepth = static_cast<int16_t>(flap * 256 / 100);
    c->FlangerFromCurve = 1;
    if (!c->FlangerOn) {
      c->FlangerDelayMin = static_cast<uint32_t>(MulDivRound64(static_cast<int64_t>(rate) * 3500, 65536, 1000000));
      c->FlangerDelayMax = static_cast<uint32_t>(MulDivRound64(static_cast<int64_t>(rate) * 5500, 65536, 1000000));
      const int32_t step = MulDivRound64(static_cast<int64_t>(c->FlangerDelayMax) - c->FlangerDelayMin, 5, 110);
      c->FlangerStep = c->FlangerStep < 0 ? -step : step;
    }
  }
  if (c->FlangerOn || c->FlangerFromCurve) {
    // Kept inside the ring, whatever the events wrote.
    const int64_t ringLimit = static_cast<int64_t>(kFlangerRingFrames - 2) << 16;
    const int64_t lo = std::min<int64_t>(c->FlangerDelayMin, ringLimit), hi = std::min<int64_t>(c->FlangerDelayMax, ringLimit);
    c->FlangerDelay = static_cast<uint32_t>(std::clamp<int64_t>(c->FlangerDelay, 0, ringLimit));
    c->FlangerDelayTarget = static_cast<uint32_t>(std::clamp<int64_t>(Bounce(c->FlangerDelay, &c->FlangerStep, lo, hi), 0, ringLimit));
  }
  // Equalizer.
  if (c->EqualizerMode == 2) {
    if (c->GainRampTick != -1) {
      const float dt = static_cast<float>(static_cast<int64_t>(now) - c->GainRampTick);
      c->MultibandGain = std::clamp(c->MultibandGain + c->MultibandGainSlope * dt, -48.0f, 48.0f);
      for (EqualizerBand& band : c->Bands) band.Gain = std::clamp(band.Gain + band.Slope * dt, -24.0f, 24.0f);
      c->GainRampTick = now;
    }
  } else if (c->EqualizerMode == 1) {
    c->BassTarget = c->ToneRampTicks != 0
                        ? static_cast<int32_t>(RampAt(c->BassRampStart, c->BassRampDelta, c->ToneRampTick, c->ToneRampTicks, now))
                        : c->Bass;
    c->TrebleTarget = c->ToneRampTicks != 0 ? static_cast<int32_t>(RampAt(c->TrebleRampStart, c->TrebleRampDelta,
                                                                          c->ToneRampTick, c->ToneRampTicks, now))
                                            : c->Treble;
    c->OutputGainTarget = c->GainRampTicks != 0
                              ? static_cast<int32_t>(RampAt(c->GainRampStart, c->GainRampDelta,
                                                            static_cast<uint32_t>(c->GainRampTick), c->GainRampTicks, now))
                              : c->OutputGain;
  }
  c->EqualizerFromCurve = 0;
  const int32_t equa = Curve(score, staff, "Equa"), equg = Curve(score, staff, "Equg");
  if (equa != kUnset) {
    c->TrebleTarget = MulDivRound64(equa, 256, 100);
    for (int32_t b = 5; b <= 10; ++b) c->Bands[b].Gain = equa * 24 / 100.0f, c->Bands[b].Slope = 0;
    c->EqualizerFromCurve = 1;
  }
  if (equg != kUnset) {
    c->BassTarget = MulDivRound64(equg, 256, 100);
    for (int32_t b = 0; b <= 3; ++b) c->Bands[b].Gain = equg * 24 / 100.0f, c->Bands[b].Slope = 0;
    c->EqualizerFromCurve = 1;
  }
  if (c->EqualizerMode == 0 && c->EqualizerFromCurve) {
    c->OutputGainTarget = 256;
    c->Limiter = (1 << 29) - 1;
    if (equa == kUnset) c->TrebleTarget = 0;
    if (equg == kUnset) c->BassTarget = 0;
  }
  // Panning.
  if (c->PanningOn) {
    if (!c->PanningLfo) {
      c->StereoTarget = c->PanRampTicks != 0 ? static_cast<int32_t>(RampAt(c->StereoRampStart, c->StereoRampDelta,
                                                                           c->PanRampTick, c->PanRampTicks, now))
                                             : c->Stereo;
      c->FadeTarget = c->PanRampTicks != 0
                          ? static_cast<int32_t>(RampAt(c->FadeRampStart, c->FadeRampDelta, c->PanRampTick, c->PanRampTicks, now))
                          : c->Fade;
    } else {
      int64_t phase = static_cast<int64_t>(c->LfoPhase) + c->LfoPhaseStep;
      phase = ((phase + 13107200) % 26214400 + 26214400) % 26214400 - 13107200;
      c->LfoPhase = static_cast<int32_t>(phase);
      const double angle = (phase + 6553600) * 3.1415926 / 13107200;
      c->StereoTarget = static_cast<int32_t>((0.5 - 0.5 * std::cos(angle)) * (c->LfoStereoMax - c->LfoStereoMin) + c->LfoStereoMin);
      c->FadeTarget = static_cast<int32_t>((0.5 - 0.5 * std::sin(angle)) * (c->LfoFadeMax - c->LfoFadeMin) + c->LfoFadeMin);
    }
  }
  c->StereoFromCurve = 0;
  const int32_t ster = Curve(score, staff, "Ster");
  if (ster != kUnset) c->StereoTarget = PresetPosition(ster), c->StereoFromCurve = 1;
  // Reverb curve: only units made at channel open are used here.
  c->CurveReverbUnit = -1;
  const int32_t revp = Curve(score, staff, "Revp");
  if (revp != kUnset) {
    const int32_t unit = IsEffectUnitActive(c->EffectUnit) ? c->EffectUnit : FindEffectUnit(3, kCurveReverbTime, static_cast<uint32_t>(std::max(revp, 0)), 1);
    c->CurveReverbUnit = unit;
    uint32_t kind = 0, time = 0;
    if (GetEffectUnitInfo(unit, &kind, &time, nullptr, nullptr)) {
      c->SendLevel = GetEffectSendLevel(kind, time, static_cast<uint32_t>(std::max(revp, 0)));
    }
  }
}

namespace {

// The inserts before the equalizer, and the tone controls after it.
void RunInsertsBeforeEqualizer(EffectChannel* c, int32_t frames) {
  const bool drive = c->DistortionOn || c->DistortionFromCurve;
  if (c->ResonatorOn || c->ResonatorFromCurve) RunResonator(c, frames, drive);
  else if (drive) RunDistortion(c, frames);
  if (c->FlangerOn || c->FlangerFromCurve) RunFlanger(c, frames);
}

void RunToneControls(EffectChannel* c, int32_t frames) {
  if (c->EqualizerMode == 1 || (c->EqualizerMode == 0 && c->EqualizerFromCurve)) RunBassTreble(c, frames);
  if (c->EqualizerMode != 0 || c->EqualizerFromCurve) {
    c->Bass = c->BassTarget;
    c->Treble = c->TrebleTarget;
    c->OutputGain = c->OutputGainTarget;
  }
}

EqualizerChannel EqualizerOf(EffectChannel* c) {
  return EqualizerChannel{c->MixBuffer, c->Bands, c->BandCount, c->MultibandGain, &c->InsertsRearSilent, c->FlangerPairs};
}

}  // namespace

void RunChannelInserts(EffectChannel* c, int32_t frames) {
  if (!c->MixBuffer || frames <= 0) return;
  c->InsertsRearSilent = 0;
  RunInsertsBeforeEqualizer(c, frames);
  if (c->EqualizerMode == 2) ApplyEqualizer(c->MixBuffer, 4, c->MixBuffer, 4, frames, 4, c->Bands, c->BandCount, c->MultibandGain);
  RunToneControls(c, frames);
}

namespace {

// A group of a set's channels through their inserts. The channels are
// independent, so each chunk may take them in any order: the chains first,
// then the resonators side by side by kind (alone, with overdrive clipping
// or folding), each channel's distortion without resonator, the flangers
// and the multiband equalizers side by side.
constexpr int32_t kInsertGroup = 32;

void RunChannelGroupInserts(EffectChannel* const* set, int32_t count, int32_t frames) {
  EqualizerPlan plans[kInsertGroup];
  bool chained[kInsertGroup];
  ResonatorBatch batches[3];
  ChainBatch chains[3];
  for (int32_t n = 0; n < count; ++n) {
    EffectChannel* c = set[n];
    c->FlangerPairs = 0;
    c->InsertsRearSilent = 0;
    const uint8_t mixed = c->MixedPairs;  // true only of the buffer before its first insert
    c->MixedPairs = 0;
    chained[n] = false;
    if (!c->MixBuffer) continue;
    // The equalizer's sections depend on its settings only: planned ahead.
    if (c->EqualizerMode == 2) PlanEqualizer(c->Bands, c->BandCount, c->MultibandGain, frames, &plans[n]);
    if (!(c->ResonatorOn || c->ResonatorFromCurve)) continue;
    TrackWahPeaks(c, frames);
    const bool drive = c->DistortionOn || c->DistortionFromCurve;
    const PairSamples scan = mixed != 0 ? UnpackPairSamples(mixed) : ScanColumnPairs(c->MixBuffer, frames);
    chained[n] = c->EqualizerMode == 2 && JoinChain(c, frames, drive, scan, plans[n], chains);
    if (!chained[n]) AddResonatorColumns(c, frames, drive, scan, batches);
  }
  for (int32_t kind = 0; kind < 3; ++kind) {
    if (chains[kind].lanes > 0) RunChainBatch(chains[kind], kind, frames);
    if (batches[kind].lanes > 0) RunResonatorBatch(batches[kind], kind, frames);
  }
  EffectChannel* rest[kInsertGroup];
  int32_t restCount = 0;
  for (int32_t n = 0; n < count; ++n) {
    EffectChannel* c = set[n];
    if (!c->MixBuffer || chained[n]) continue;
    if (!(c->ResonatorOn || c->ResonatorFromCurve) && (c->DistortionOn || c->DistortionFromCurve)) RunDistortion(c, frames);
    rest[restCount++] = c;
  }
  RunFlangers(rest, restCount, frames);
  EqualizerChannel equalizers[kInsertGroup];
  EqualizerPlan restPlans[kInsertGroup];
  int32_t equalized = 0;
  for (int32_t n = 0; n < count; ++n) {
    if (!set[n]->MixBuffer || chained[n] || set[n]->EqualizerMode != 2) continue;
    restPlans[equalized] = plans[n];
    equalizers[equalized++] = EqualizerOf(set[n]);
  }
  if (equalized > 0) ApplyPlannedEqualizerChannels(equalizers, restPlans, equalized, frames);
  for (int32_t n = 0; n < count; ++n)
    if (set[n]->MixBuffer) RunToneControls(set[n], frames);
}

}  // namespace

void RunChannelSetInserts(EffectChannel* const* set, int32_t count, int32_t frames) {
  if (frames <= 0) return;
  for (int32_t first = 0; first < count; first += kInsertGroup)
    RunChannelGroupInserts(set + first, std::min(kInsertGroup, count - first), frames);
}

namespace {

// One pair of frames through the panner's matrix (kRear: the rear inputs too).
template <bool kRear>
CAVELO_FRAME_INLINE void PanFramePair(int32_t* frame, const Lanes8f* column, float limit) {
  Lanes8f in;
  for (int32_t k = 0; k < 8; ++k) in[k] = static_cast<float>(frame[k]);
  Lanes8f sum = column[0] * __builtin_shufflevector(in, in, 0, 0, 0, 0, 4, 4, 4, 4);
  sum += column[1] * __builtin_shufflevector(in, in, 1, 1, 1, 1, 5, 5, 5, 5);
  if constexpr (kRear) {
    sum += column[2] * __builtin_shufflevector(in, in, 2, 2, 2, 2, 6, 6, 6, 6);
    sum += column[3] * __builtin_shufflevector(in, in, 3, 3, 3, 3, 7, 7, 7, 7);
  }
  sum = sum < -limit ? -limit : sum;
  sum = limit < sum ? limit : sum;
  const Lanes8i out = __builtin_convertvector(sum, Lanes8i);
  std::memcpy(frame, &out, sizeof out);
}

// Pairs of frames through the matrix, the columns stepped on after each
// pair unless kStill; two pairs a round, so the loop's own count is paid
// once for four frames. Without the rear, its columns stay behind: a last
// odd frame takes them times zeros.
template <bool kRear, bool kStill>
CAVELO_FRAME_INLINE void PanFramePairs(int32_t* frame, int32_t pairs, Lanes8f* column, const Lanes8f* columnStep,
                                       float limit) {
  constexpr int32_t kColumns = kRear ? 4 : 2;
  Lanes8f next[kColumns];
  int32_t n = 0;
  for (; n + 2 <= pairs; n += 2, frame += 16) {
    PanFramePair<kRear>(frame, column, limit);
    if constexpr (kStill) {
      PanFramePair<kRear>(frame + 8, column, limit);
    } else {
      for (int32_t j = 0; j < kColumns; ++j) next[j] = column[j] + columnStep[j];
      PanFramePair<kRear>(frame + 8, next, limit);
      for (int32_t j = 0; j < kColumns; ++j) column[j] = next[j] + columnStep[j];
    }
  }
  if (n < pairs) {
    PanFramePair<kRear>(frame, column, limit);
    if constexpr (!kStill) {
      for (int32_t j = 0; j < kColumns; ++j) column[j] += columnStep[j];
    }
  }
}

}  // namespace

CAVELO_EFFECT_LOOP void RunChannelPanning(EffectChannel* c, int32_t frames, int32_t pan, int32_t fade, bool basePositionOnly) {
  if (!c->MixBuffer || frames <= 0) return;
  int32_t o = BaseStereoOffset(pan, c->IsTrackChannel != 0), fb = fade * 258;
  if (basePositionOnly) o = 64, fb = 64;
  int32_t s0, s1, f0, f1;
  if (!c->PanningOn && !c->StereoFromCurve) {
    s0 = s1 = o + 16384;
  } else {
    s0 = std::clamp(c->Stereo + o, 0, 32767);
    s1 = std::clamp(c->StereoTarget + o, 0, 32767);
  }
  if (c->PanningOn) {
    f0 = std::clamp(c->Fade + fb, 0, 32767);
    f1 = std::clamp(c->FadeTarget + fb, 0, 32767);
  } else {
    f0 = f1 = fb;
  }
  float m0[4][4], m1[4][4], step[4][4];
  const bool law = UsesInstrumentPanLaw(*c, basePositionOnly);
  if (law) s0 = PanLawStereo(s0, f0), s1 = PanLawStereo(s1, f1);
  ComputeChannelPanMatrix(law, s0, f0, m0);
  ComputeChannelPanMatrix(law, s1, f1, m1);
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) step[i][j] = (m1[i][j] - m0[i][j]) / frames;
  // The matrix by columns: lane i of column j is m[i][j], so the products
  // add up per output in the scalar order (((m0 x0 + m1 x1) + m2 x2) + m3 x3).
  // Two frames to a vector: lanes 0-3 frame n, lanes 4-7 frame n + 1, each
  // half's matrix two steps on per pair.
  Lanes8f column[4], columnStep[4];
  for (int32_t j = 0; j < 4; ++j) {
    for (int32_t i = 0; i < 4; ++i) {
      column[j][i] = m0[i][j];
      column[j][4 + i] = m0[i][j] + step[i][j];
      columnStep[j][i] = columnStep[j][4 + i] = 2 * step[i][j];
    }
  }
  const float kLimit = OpaqueBound(2147483520.0f);  // a float, so clipping in float is clipping in double
  // A still matrix (the usual case: no ramp) skips the steps of zero.
  bool still = true;
  for (int32_t i = 0; i < 4; ++i)
    for (int32_t j = 0; j < 4; ++j) still = still && step[i][j] == 0.0f;
  int32_t* frame = c->MixBuffer;
  // A rear pair the inserts left silent adds nothing: its products are
  // zeros, which change no sum but a -0 that becomes the same sample.
  const bool rearSilent = c->InsertsRearSilent != 0;
  c->InsertsRearSilent = 0;
  const int32_t pairs = frames / 2;
  if (rearSilent) {
    if (still) PanFramePairs<false, true>(frame, pairs, column, columnStep, kLimit);
    else PanFramePairs<false, false>(frame, pairs, column, columnStep, kLimit);
  } else {
    if (still) PanFramePairs<true, true>(frame, pairs, column, columnStep, kLimit);
    else PanFramePairs<true, false>(frame, pairs, column, columnStep, kLimit);
  }
  const int32_t n = pairs * 2;
  frame += n * 4;
  if (n < frames) {
    Frame4f sum{};
    for (int32_t j = 0; j < 4; ++j) {
      const Frame4f col = __builtin_shufflevector(column[j], column[j], 0, 1, 2, 3);
      sum = j == 0 ? col * static_cast<float>(frame[0]) : sum + col * static_cast<float>(frame[j]);
    }
    StoreLimited4i(frame, sum);
  }
  c->Stereo = c->StereoTarget;
  c->Fade = c->FadeTarget;
}

int32_t BaseStereoOffset(int32_t pan, bool trackChannel) {
  if (!trackChannel) return pan * 258 - 16384;
  pan = std::clamp(pan, 0, 127);
  return pan <= 64 ? (pan - 64) * 256 : (pan - 64) * 16384 / 63;
}

double FrontPairGain(int32_t pan, int32_t fade, bool trackChannel) {
  float m[4][4];
  ComputePanMatrix(BaseStereoOffset(pan, trackChannel) + 16384, fade * 258, m);
  return std::max(static_cast<double>(m[0][0]) + m[0][1], static_cast<double>(m[1][0]) + m[1][1]);
}

void GetChannelBasePosition(ScoreHandle score, StaffHandle staff, bool trackChannel, int32_t* pan, int32_t* fade) {
  *pan = 64;
  *fade = 64;
  if (!score || !staff) return;
  if (trackChannel) {
    *pan = std::clamp<int32_t>((*staff)->trackPan, 0, 127);
    *fade = std::clamp<int32_t>((*staff)->trackPan2, 0, 127);
    return;
  }
  const InstrumentRecord* instrument = GetScoreInstrument(score, (*staff)->instrumentIndex);
  if (!instrument) return;
  *pan = instrument->panEnabled ? std::clamp<int32_t>(instrument->pan, 0, 127) : 64;
  *fade = std::clamp<int32_t>(instrument->elevation, 0, 127);
}
