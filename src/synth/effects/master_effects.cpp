/*
 * Processes a synth's final mix as interleaved int32 samples: equalizer, ten-line reverb, stereo
 * widening, look-ahead limiter and volume. Settings, buffers and filter memory sit in one global
 * state. SetMasterEffectSettings stores a copy, OpenMasterEffects allocates for a rate and chunk
 * size, and InitMasterEffects turns the settings into gains, delays and coefficients, so settings
 * go in before the open or are followed by another init. For widening, WideningHistoryStep must
 * run on a chunk before WideningCrossFeed reads the histories it leaves. The band-pass routines
 * serve that step, in scalar and vector forms that repeat the same arithmetic.
 */
#include "synth/effects/master_effects.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/types.h"
#include "synth/effects/effect_units.h"
#include "synth/effects/equalizer.h"
#include "synth/effects/mix_frame_vectors.h"
#include "synth/render/output_config.h"

// The frame vectors never cross a call (see mix_frame_vectors.h).
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Lengths at 44100 Hz; InitMasterEffects scales them to the running rate, so 3258 becomes 3546 at
// 48000 Hz.
constexpr int32_t kCombFrames[10] = {3258, 1855, 1564, 1294, 946, 4500, 2087, 1404, 1707, 2173};
// Share of the decay factor each line's gain keeps, matched by index to kCombFrames.
constexpr int32_t kCombPercent[10] = {100, 100, 100, 100, 100, 10, 30, 40, 50, 70};
constexpr uint32_t kMinReverbTime = 8;  // ms: one unit of the stored time

// Buffers here are owned: null until OpenMasterEffects succeeds and null again after
// CloseMasterEffects, which is what the effects test before running.
struct MasterState {
  bool hasSettings = false;
  MasterEffectSettings settings;
  int32_t rate = 44100;
  int32_t chunkFrames = 220;
  int32_t outputChannels = 2;
  EqualizerBand bands[kEqualizerBandCount];
  int32_t bandCount = 0;
  EffectDelayLine* combs = nullptr;  // 10 lines (tag 'revb')
  float lowPass[32] = {}, dc[32] = {};
  // In 256ths, held to 1..255 so the filter factor stays strictly between 0 and 1.
  uint32_t lowPassFactor = 1;
  // Milliseconds, a multiple of 8 once settings have been read; an init without settings keeps the
  // earlier value.
  uint32_t reverbTime = 2800;
  uint32_t sendGain = 100;
  int32_t* work = nullptr;  // chunk frames x 4
  BandPassFilter widening[6] = {};
  // The older chunk lies first and the current one second, so a delayed read can step back from
  // the current chunk's start by up to one chunk.
  int32_t* historyA = nullptr;  // 2 chunks x 4 channels each
  int32_t* historyB = nullptr;
  int32_t* lookAhead[2] = {nullptr, nullptr};  // chunk frames x output channels
  // The gain each held chunk needs by itself, where 32768 would be unity.
  int32_t lookAheadGain[2] = {32767, 32767};
  int32_t lookAheadFrames = 0;
  // The look-ahead slot that the next chunk is written to; the other slot holds the chunk that
  // comes out.
  int32_t inUse = 0;
  // The gain reached at the end of the last chunk, from which the next ramp starts, so the level
  // does not jump between chunks.
  int32_t gain = 32767;
  // Both in frames, derived from the rate in InitMasterEffects.
  int32_t attack = 44, release = 4400;
};
MasterState gMaster;

// The bound is 2^31 - 128, the largest float below 2^31. Clamping before the cast matters because
// converting an out-of-range double to int32 is undefined. The cast truncates toward zero.
int32_t Limit(double v) { return static_cast<int32_t>(std::clamp(v, -2147483520.0, 2147483520.0)); }
// The mix limit hidden from constant folding, so the clips are min and max
// instructions rather than compares and blends (the same results).
double OpaqueLimit() {
  double v = 2147483520.0;
  __asm__("" : "+x"(v));
  return v;
}

// The gain stages' bound, one less than Limit's. It has to equal the bound in HoldGain, whose
// leftover samples come through here.
int32_t Limit19(double v) { return static_cast<int32_t>(std::clamp(v, -2147483519.0, 2147483519.0)); }

// Nulling the pointer lets CloseMasterEffects run twice, or after a partly failed open.
void FreeBuffer(int32_t** p) {
  if (*p) DisposePtr(*p);
  *p = nullptr;
}

// Asks for at least one sample, so a zero count still yields a real block. The byte size is
// computed in int32, so counts must stay below 2^29.
int32_t* NewBuffer(int32_t samples, const char (&tag)[5]) {
  return reinterpret_cast<int32_t*>(NewPtrClearTagged(std::max(samples, 1) * 4, MakeTag(tag)));
}

// Filters 0 and 1 take the rear pair around 400 Hz, broad and 90 percent wet; 2 to 5 take all four
// channels around 1500 Hz, fully wet. Designing a filter also clears its state, so this doubles as
// a reset.
void InitWideningFilters() {
  for (int32_t i = 0; i < 2; ++i) ComputeBandPass(&gMaster.widening[i], 400, gMaster.rate, 0.3, 0.9);
  for (int32_t i = 2; i < 6; ++i) ComputeBandPass(&gMaster.widening[i], 1500, gMaster.rate, 1.0, 1.0);
}


}  // namespace

// Null switches the effects off but leaves the stored copy. Switches, width and widening delay are
// read from the copy at each use; reverb time, send, band levels and limiter release take effect
// only at the next InitMasterEffects.
void SetMasterEffectSettings(const MasterEffectSettings* settings) {
  gMaster.hasSettings = settings != nullptr;
  if (settings) gMaster.settings = *settings;
}

const MasterEffectSettings* GetMasterEffectSettings() { return gMaster.hasSettings ? &gMaster.settings : nullptr; }

// Each line is freed before the array that holds them. Afterwards the reverb, widening and limiter
// find null pointers and return without touching the mix.
void CloseMasterEffects() {
  if (gMaster.combs) {
    for (int32_t k = 0; k < 10; ++k) FreeDelayLine(&gMaster.combs[k]);
    DisposePtr(gMaster.combs);
    gMaster.combs = nullptr;
  }
  FreeBuffer(&gMaster.work);
  FreeBuffer(&gMaster.historyA);
  FreeBuffer(&gMaster.historyB);
  FreeBuffer(&gMaster.lookAhead[0]);
  FreeBuffer(&gMaster.lookAhead[1]);
}

// Reopening is allowed, since the old buffers go first. The allocations are checked together, and
// any failure releases them all and answers false, so the state is never left half open.
bool OpenMasterEffects(int32_t rateHz, int32_t channels, int32_t outputChannels, int32_t chunkFrames) {
  CloseMasterEffects();
  gMaster.rate = std::max(rateHz, 1);
  gMaster.chunkFrames = std::max(chunkFrames, 1);
  gMaster.outputChannels = std::clamp(outputChannels, 1, 8);
  // The look-ahead holds one whole chunk, whatever the rate.
  gMaster.lookAheadFrames = gMaster.chunkFrames;
  gMaster.lookAhead[0] = NewBuffer(gMaster.chunkFrames * gMaster.outputChannels, "AGC1");
  gMaster.lookAhead[1] = NewBuffer(gMaster.chunkFrames * gMaster.outputChannels, "AGC2");
  // The slots start out cleared, so the limiter's first output is a silent chunk at full gain: its
  // delay is one chunk.
  gMaster.lookAheadGain[0] = gMaster.lookAheadGain[1] = 32767;
  gMaster.inUse = 0;
  gMaster.work = NewBuffer(gMaster.chunkFrames * 4, "revb");
  gMaster.historyA = NewBuffer(2 * gMaster.chunkFrames * 4, "FXFT");
  gMaster.historyB = NewBuffer(2 * gMaster.chunkFrames * 4, "FXFT");
  // Asked for cleared because a failed open hands these lines to FreeDelayLine before
  // InitDelayLine has seen them.
  gMaster.combs = reinterpret_cast<EffectDelayLine*>(NewPtrClearTagged(sizeof(EffectDelayLine) * 10, MakeTag("revb")));
  const bool ok = gMaster.lookAhead[0] && gMaster.lookAhead[1] && gMaster.work && gMaster.historyA &&
                  gMaster.historyB && gMaster.combs;
  if (!ok) {
    CloseMasterEffects();
    return false;
  }
  InitMasterEffects(rateHz, channels);
  return true;
}

// Can run again on an open state to pick up new settings. The settings are read before the combs
// are set up, because the low-pass factor and comb gains depend on the reverb time.
void InitMasterEffects(int32_t rateHz, int32_t channels) {
  gMaster.rate = std::max(rateHz, 1);
  channels = std::clamp(channels, 1, 4);
  gMaster.bandCount = InitEqualizerBands(gMaster.bands, gMaster.rate);
  const MasterEffectSettings* d = GetMasterEffectSettings();
  // The stored time counts units of 8 ms: 350 gives 2800 ms. Negative times count as 0 before the
  // conversion to unsigned, which would otherwise make them huge.
  if (d) {
    // A time of 0 would divide by zero below: at least one stored unit.
    gMaster.reverbTime = std::max<uint32_t>(static_cast<uint32_t>(std::max<int32_t>(d->reverbTime, 0)) * 8, kMinReverbTime);
    // 10000 gives 64 and 5000 gives 32; a negative send becomes 0.
    gMaster.sendGain = static_cast<uint32_t>(std::max(0, d->reverbSend * 64 / 10000));
    for (int32_t b = 0; b < kEqualizerBandCount; ++b) gMaster.bands[b].Gain = d->bandLevels[b];
  }
  std::memset(gMaster.lowPass, 0, sizeof gMaster.lowPass);
  std::memset(gMaster.dc, 0, sizeof gMaster.dc);
  if (!gMaster.combs) return;
  const double t = gMaster.reverbTime;
  // Longer reverbs and higher rates give a smaller factor. For 2800 ms at 44100 Hz it is 2.205e9 /
  // 123480000 = 17.86, stored as 17, which the filter gets as 17 / 256.
  gMaster.lowPassFactor = static_cast<uint32_t>(std::clamp(2.205e9 / (t * gMaster.rate), 1.0, 255.0));
  for (int32_t k = 0; k < 10; ++k) {
    // The factor is taken for the unscaled table length: scaling to the rate keeps the delay's
    // duration, so the decay per pass need not change with the rate. The gain is in 256ths,
    // truncated.
    const auto gain = static_cast<uint32_t>(kCombPercent[k] * 256 * ReverbCombFactor(kCombFrames[k], gMaster.reverbTime) / 100);
    const int32_t frames = static_cast<int32_t>(std::llround(static_cast<double>(kCombFrames[k]) * gMaster.rate / 44100));
    InitDelayLine(&gMaster.combs[k], channels, frames, gain, MakeTag("hrev"));
  }
  // Without settings the widening filters, limiter gain and limiter times stay as they were.
  if (!d) return;
  InitWideningFilters();
  gMaster.gain = 32767;
  // Whole frames per millisecond: 44 at 44100 Hz, so the attack lasts 1 ms and a release of 100
  // becomes 4400 frames. Below 1000 Hz both are 0, which the limiter treats as an immediate
  // change.
  const int32_t k = gMaster.rate / 1000;
  gMaster.attack = k;
  gMaster.release = std::max<int32_t>(d->limiterRelease, 0) * k;
}

void ApplyMasterEqualizer(int32_t* mix, int32_t frames, int32_t channels) {
  const MasterEffectSettings* d = GetMasterEffectSettings();
  if (!d || !d->equalizerOn || !GetDigitalOutputConfig().EffectsOn) return;
  // Source and destination are the same buffer, with the channel count as the stride of both. Only
  // the bandCount bands that fit the rate run, although levels were set on all slots.
  ApplyEqualizer(mix, channels, mix, channels, frames, channels, gMaster.bands, gMaster.bandCount, 0);
}

// The scaled send is built and filtered in `work`, so the dry mix stays intact until the lines are
// read. Frames are cut to the chunk size and channels to 4 because that is all `work` holds.
void ApplyMasterReverb(int32_t* mix, int32_t frames, int32_t channels) {
  const MasterEffectSettings* d = GetMasterEffectSettings();
  if (!d || !d->reverbOn || !GetDigitalOutputConfig().EffectsOn || !gMaster.work || !gMaster.combs) return;
  frames = std::clamp(frames, 0, gMaster.chunkFrames);
  channels = std::clamp(channels, 1, 4);
  const int32_t count = frames * channels;
  ScaleClamped(mix, gMaster.work, gMaster.sendGain, count);
  FilterReverbInput(gMaster.work, frames, channels, gMaster.lowPass, gMaster.dc, gMaster.lowPassFactor / 256.0f);
  // Four channels run and read the lines in one call; other counts run all ten lines first and
  // then read them together.
  if (channels == 4) {
    RunAndReadDelayLines(gMaster.work, count, true, gMaster.combs, 10, mix);
    return;
  }
  for (int32_t k = 0; k < 10; ++k) RunDelayLine(gMaster.work, count, channels, &gMaster.combs[k], true);
  ReadDelayLines(gMaster.combs, 10, mix, count);
}

// Shifts the histories by a chunk, fills in the new one and answers the width for
// WideningCrossFeed, where 0 means no widening. Call it once per chunk with a 4-channel mix. The
// shift is a whole chunk whatever `frames` is, so delays join across chunks when chunks are full.
float WideningHistoryStep(const int32_t* mix, int32_t frames) {
  const MasterEffectSettings* d = GetMasterEffectSettings();
  if (!d || !d->wideningOn || gMaster.outputChannels != 2 || !gMaster.historyA) return 0;
  frames = std::clamp(frames, 0, gMaster.chunkFrames);
  const int32_t chunk = gMaster.chunkFrames * 4;
  // Setting 0 gives 0.13, 5000 gives 0.715 and 10000 gives 1.3, so widening that is on keeps a
  // small effect even at the lowest setting.
  const float w = static_cast<float>((d->wideningWidth / 10000.0 * 0.9 + 0.1) * 1.3);
  int32_t* a = gMaster.historyA;
  int32_t* b = gMaster.historyB;
  std::memmove(a, a + chunk, static_cast<size_t>(chunk) * 4);
  std::memmove(b, b + chunk, static_cast<size_t>(chunk) * 4);
  // The rear of A through filters 1 and 2, then all of B (A's samples)
  // through 3 to 6; frame by frame, so the two filter sets overlap.
  BandPassFilter* const rear[4] = {nullptr, nullptr, &gMaster.widening[0], &gMaster.widening[1]};
  // The null entries in `rear` let the front pair into A unfiltered. This pattern of nulls is also
  // the one that takes the shared-vector path in ApplyBandPassMixFramesTwice.
  BandPassFilter* const all[4] = {&gMaster.widening[2], &gMaster.widening[3], &gMaster.widening[4], &gMaster.widening[5]};
  ApplyBandPassMixFramesTwice(rear, all, mix, a + chunk, b + chunk, frames);
  return w;
}

// The result lies between 0 and `frames`, which keeps reads inside the one earlier chunk that the
// histories hold. At 44100 Hz with a delay setting of 10, m = 20 gives 58.8, truncated to 58.
int32_t GetWideningDelayFrames(const MasterEffectSettings* settings, int32_t frames, int32_t m) {
  if (!settings) return 0;
  const double d = static_cast<double>(gMaster.rate) * settings->wideningDelay * m / 150000;
  return std::min(frames, std::max(0, static_cast<int32_t>(std::clamp(d, -1.0, 2147483647.0))));
}

// Adds a and b to the destination, with `mix` as b's share: mix 0.8 at width 1 adds 0.2 of a and
// 0.8 of b. Sources must not overlap the destination, since four frames are read before any is
// stored.
CAVELO_EFFECT_LOOP void AddDelayedCrossFeed(const int32_t* a, const int32_t* b, int32_t sourceStride,
                                            int32_t* destination, int32_t destinationStride, int32_t frames,
                                            double mix, double width) {
  const double ka = width * (1 - mix), kb = mix * width;
  // Four frames at a time, each lane with the one-frame operations; the
  // limit hidden from constant folding, so the clip is a min and a max.
  double hi = 2147483520.0;
  __asm__("" : "+x"(hi));
  const ptrdiff_t s = sourceStride, t = destinationStride;
  int32_t i = 0;
  for (; i + 4 <= frames; i += 4) {
    const int32_t* pa = a + i * s;
    const int32_t* pb = b + i * s;
    int32_t* pd = destination + i * t;
    const Frame4d va{static_cast<double>(pa[0]), static_cast<double>(pa[s]), static_cast<double>(pa[2 * s]),
                     static_cast<double>(pa[3 * s])};
    const Frame4d vb{static_cast<double>(pb[0]), static_cast<double>(pb[s]), static_cast<double>(pb[2 * s]),
                     static_cast<double>(pb[3 * s])};
    const Frame4d vd{static_cast<double>(pd[0]), static_cast<double>(pd[t]), static_cast<double>(pd[2 * t]),
                     static_cast<double>(pd[3 * t])};
    Frame4d v = vd + va * ka + vb * kb;
    v = v < -hi ? -hi : v;
    v = hi < v ? hi : v;
    const Frame4i out = __builtin_convertvector(v, Frame4i);
    pd[0] = out[0], pd[t] = out[1], pd[2 * t] = out[2], pd[3 * t] = out[3];
  }
  // The last 0 to 3 frames; the same weights, bound and truncation keep a sample's result
  // independent of where the vector loop stopped.
  for (; i < frames; ++i) {
    int32_t& d = destination[i * destinationStride];
    d = Limit(d + a[i * sourceStride] * ka + b[i * sourceStride] * kb);
  }
}

namespace {

// Two frames of a history's channels, picked as the lanes want them (one
// shuffle of the two frames).
template <int c0, int c1>
CAVELO_FRAME_INLINE Frame4d PickPair(const int32_t* at) {
  // Loaded as floats only because the shuffle wants that type. The bits are moved, not converted,
  // and become numbers in the return below.
  const __m128 first = _mm_loadu_ps(reinterpret_cast<const float*>(at));
  const __m128 second = _mm_loadu_ps(reinterpret_cast<const float*>(at + 4));
  // Lanes 0 and 1 come from the first frame, 2 and 3 from the second: PickPair<3, 2> gives
  // channels 3, 2, 3, 2, which lines up with left, right, left, right in the output.
  const auto p = reinterpret_cast<Frame4i>(_mm_shuffle_ps(first, second, _MM_SHUFFLE(c1, c0, c1, c0)));
  return Frame4d{static_cast<double>(p[0]), static_cast<double>(p[1]), static_cast<double>(p[2]),
                 static_cast<double>(p[3])};
}

// out + a x ka + b x kb, limited and truncated as AddDelayedCrossFeed
// stores it.
CAVELO_FRAME_INLINE Frame4i FeedStored(Frame4d out, Frame4d a, Frame4d b, double ka, double kb, double hi) {
  Frame4d v = out + a * ka + b * kb;
  v = v < -hi ? -hi : v;
  v = hi < v ? hi : v;
  return __builtin_convertvector(v, Frame4i);
}

// FeedStored, kept in double for the next feed.
CAVELO_FRAME_INLINE Frame4d Feed(Frame4d out, Frame4d a, Frame4d b, double ka, double kb, double hi) {
  // Going through int32 drops the fraction after each feed, just as the one-frame loop does by
  // storing. Keeping full precision here would make the two loops differ.
  const Frame4i stored = FeedStored(out, a, b, ka, kb, hi);
  return Frame4d{static_cast<double>(stored[0]), static_cast<double>(stored[1]), static_cast<double>(stored[2]),
                 static_cast<double>(stored[3])};
}

}  // namespace

// `a` and `b` point at the current chunk in 4-channel histories, with at least the largest delay
// readable before them; `out` is stereo. A channel's feeds must keep their order, because each one
// clips and truncates before the next is added.
CAVELO_EFFECT_LOOP void AddWideningCrossFeeds(const int32_t* a, const int32_t* b, int32_t* out, int32_t frames,
                                              const int32_t delays[3], double w, double w2) {
  const double hi = OpaqueLimit();
  // From frames to samples of a 4-channel history.
  const ptrdiff_t d1 = delays[0] * 4, d2 = delays[1] * 4, d3 = delays[2] * 4;
  // Each output sample takes its three feeds in this order: the front's
  // side at d1 (its own channel less the other, both band-passed, at half
  // the width: a centred sound is left alone, a panned one moves out, never
  // over to the other side); then left 2 at d2, 3 at d3; right 3 at d2, 2
  // at d3.
  const double k1 = w / 2, k2a = w2 * (1 - 0.5), k2b = 0.5 * w2, k3a = w2 * (1 - 0.8), k3b = 0.8 * w2;
  int32_t i = 0;
  for (; i + 2 <= frames; i += 2) {
    const ptrdiff_t f = i * 4;
    Frame4d v = Load4d(out + i * 2);
    // With 1000 in b's left, 200 in its right and k1 = 0.65, left gains 520 and right loses 520;
    // equal channels add nothing.
    v = Feed(v, PickPair<0, 1>(b + f - d1), PickPair<1, 0>(b + f - d1), k1, -k1, hi);
    v = Feed(v, PickPair<2, 3>(a + f - d2), PickPair<2, 3>(b + f - d2), k2a, k2b, hi);
    // The last feed stays in integers, as nothing follows it but the store.
    const Frame4i stored = FeedStored(v, PickPair<3, 2>(a + f - d3), PickPair<3, 2>(b + f - d3), k3a, k3b, hi);
    std::memcpy(out + i * 2, &stored, sizeof stored);
  }
  // At most one odd frame is left. The feeds run in the same order per channel as in the vector
  // loop.
  for (; i < frames; ++i) {
    const ptrdiff_t f = i * 4;
    int32_t& left = out[i * 2];
    int32_t& right = out[i * 2 + 1];
    left = Limit(left + b[f - d1] * k1 + b[f - d1 + 1] * -k1);
    right = Limit(right + b[f - d1 + 1] * k1 + b[f - d1] * -k1);
    left = Limit(left + a[f - d2 + 2] * k2a + b[f - d2 + 2] * k2b);
    right = Limit(right + a[f - d2 + 3] * k2a + b[f - d2 + 3] * k2b);
    right = Limit(right + a[f - d3 + 2] * k3a + b[f - d3 + 2] * k3b);
    left = Limit(left + a[f - d3 + 3] * k3a + b[f - d3 + 3] * k3b);
  }
}

// Must follow WideningHistoryStep for the same chunk and take the width it answered.
void WideningCrossFeed(int32_t* out, int32_t frames, float w) {
  if (w == 0 || !gMaster.historyA) return;
  frames = std::clamp(frames, 0, gMaster.chunkFrames);
  const int32_t chunk = gMaster.chunkFrames * 4;
  const MasterEffectSettings* settings = GetMasterEffectSettings();
  // Reads start d frames before the current chunk (the history keeps one).
  auto a = [chunk](int32_t d, int32_t c) { return gMaster.historyA + chunk - d * 4 + c; };
  auto b = [chunk](int32_t d, int32_t c) { return gMaster.historyB + chunk - d * 4 + c; };
  // The delays stand in the ratio 2 : 1 : 3. A setting of 10 at 44100 Hz gives 58, 29 and 88
  // frames when the chunk is that long.
  const int32_t d1 = GetWideningDelayFrames(settings, frames, 20), d2 = GetWideningDelayFrames(settings, frames, 10),
                d3 = GetWideningDelayFrames(settings, frames, 30);
  // At full width, w = 1.3 makes w2 about 1.69: the side feed then weighs 0.65, the d2 feed 0.845
  // of each history, and the d3 feed 0.338 of A and 1.352 of B.
  const double w2 = w * 1.3;
  const int32_t delays[3] = {d1, d2, d3};
  AddWideningCrossFeeds(a(0, 0), b(0, 0), out, frames, delays, w, w2);
}

// Only the low 16 bits of `v` count, read as signed; anything below 2, negatives included, is
// silence.
void ApplyMasterVolume(int32_t* out, int32_t frames, int32_t channels, int32_t v) {
  const auto v16 = static_cast<int16_t>(v);
  const int32_t count = frames * channels;
  if (v16 < 2) {
    std::memset(out, 0, static_cast<size_t>(std::max(count, 0)) * 4);
    return;
  }
  // 16385 gives exactly one half and 32767 just under one. As the factor stays below 1, the
  // product always fits int32 and needs no limit.
  const double f = (v16 - 1) / 32768.0;
  for (int32_t i = 0; i < count; ++i) out[i] = static_cast<int32_t>(out[i] * f);
}

namespace {

// s x g / 32768, limited to +-2147483519 and truncated, four samples to a
// vector (each lane the scalar operations).
CAVELO_EFFECT_LOOP void HoldGain(int32_t* s, int32_t g, int32_t count) {
  double hi = 2147483519.0;
  __asm__("" : "+x"(hi));
  const double gain = g;
  int32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // An int32 times a 16-bit gain is exact in a double, and so is dividing by 2^15, so vector and
    // scalar samples truncate alike. A gain of 32767 turns 1000000 into 999969.
    Frame4d v = Load4d(s + i) * gain / 32768;
    v = v < -hi ? -hi : v;
    v = hi < v ? hi : v;
    Store4i(s + i, v);
  }
  for (; i < count; ++i) s[i] = Limit19(static_cast<double>(s[i]) * g / 32768);
}

}  // namespace

// The gain starts at `from` and stops one step short of `to`, which the following samples take up:
// 0 to 100 over 4 frames uses 0, 25, 50 and 75. All channels of a frame share one gain.
void RampGain(int32_t* s, int32_t from, int32_t to, int32_t frames, int32_t channels) {
  if (frames <= 0) return;
  // The ramp below narrows its gain to 16 bits, so the shortcut is taken only when `from` survives
  // that unchanged.
  if (from == to && from == static_cast<int16_t>(from)) {
    // Every frame's gain is `from`: no division per frame.
    HoldGain(s, from, frames * channels);
    return;
  }
  for (int32_t i = 0; i < frames; ++i) {
    // The product is made in 64 bits, as the gain difference times the frame number can pass
    // int32.
    const auto g = static_cast<int16_t>(from + static_cast<int64_t>(i) * (to - from) / frames);
    for (int32_t c = 0; c < channels; ++c) s[i * channels + c] = Limit19(static_cast<double>(s[i * channels + c]) * g / 32768);
  }
}

// Stores the new chunk and puts out the previous one, so the gain can come down before a loud
// chunk is heard. Between inits, a chunk starts at or below the gain it needs, because the call
// before already took that gain into its minimum. The held chunk is read with this call's frame
// and channel counts, so these must match from call to call.
void ApplyMasterLimiter(int32_t* out, int32_t frames, int32_t channels) {
  const MasterEffectSettings* d = GetMasterEffectSettings();
  if (!d || !d->limiterOn || !GetDigitalOutputConfig().EffectsOn || !gMaster.lookAhead[0]) return;
  frames = std::clamp(frames, 0, gMaster.lookAheadFrames);
  channels = std::clamp(channels, 1, gMaster.outputChannels);
  const int32_t count = frames * channels;
  // Magnitudes as unsigned 32-bit values (even -2^31 has its own), so the
  // scan is made in vectors.
  uint32_t largest = 0;
  for (int32_t i = 0; i < count; ++i) {
    const auto x = static_cast<uint32_t>(out[i]);
    largest = std::max(largest, out[i] < 0 ? 0u - x : x);
  }
  const int64_t peak = largest;
  // Rounded up, so the gain never takes the peak past the ceiling.
  const int64_t p = (peak + (1 << 14) - 1) >> 14;
  // The gain that brings the peak to the ceiling, 1 dB below full scale (2^29):
  // a peak held at full scale clips once dither or a resampler adds to it.
  // One 16-bit step below, so the output's rounding stays under it too.
  constexpr int64_t kCeiling = 956944203 - 0x8000;  // 0x3FFF8000 x 10^(-1/20)
  // Silence skips the division, and quiet chunks stop at 32767. A peak of 2^29 gives p = 32768 and
  // g = 29202, which brings it to 478445568, just under half of kCeiling, where the 1 dB margin
  // lies.
  const int32_t g = p == 0 ? 32767 : static_cast<int32_t>(std::min<int64_t>(kCeiling / p, 32767));
  int32_t* current = gMaster.lookAhead[gMaster.inUse];
  std::memcpy(current, out, static_cast<size_t>(count) * 4);
  gMaster.lookAheadGain[gMaster.inUse] = g;
  // After the flip the index names the previous chunk, which goes out now and whose slot the next
  // call overwrites.
  gMaster.inUse ^= 1;
  std::memcpy(out, gMaster.lookAhead[gMaster.inUse], static_cast<size_t>(count) * 4);
  // The lower of the outgoing and the incoming chunk's gains: a louder chunk behind this one
  // already pulls the gain down here.
  const int32_t gp = std::min(gMaster.lookAheadGain[gMaster.inUse], g);
  gMaster.lookAheadGain[gMaster.inUse] = gp;
  const int32_t c = gMaster.gain;
  // A ramp longer than the chunk is squeezed into it, so the target is always reached by the
  // chunk's end; a shorter one holds the target for the remaining samples.
  auto rampThenHold = [&](int32_t length) {
    length = std::clamp(length, 0, frames);
    RampGain(out, c, gp, length, channels);
    HoldGain(out + length * channels, gp, count - length * channels);
    gMaster.gain = gp;
  };
  if (gp <= c) {
    rampThenHold(gMaster.attack);
  } else if (gMaster.release <= frames) {
    rampThenHold(gMaster.release);
  } else {
    // Closes frames / release of the remaining distance, so recovery slows as it nears the target:
    // from 20000 toward 32767, 220 frames of a 4400-frame release give 20638. The release exceeds
    // `frames` here, so it cannot be 0.
    const int32_t next = static_cast<int32_t>(c + static_cast<int64_t>(gp - c) * frames / gMaster.release);
    RampGain(out, c, next, frames, channels);
    gMaster.gain = next;
  }
}

// Bilinear-transform band-pass with a gain of 1 at its centre; the tangent places the centre
// exactly despite the transform's warping. The frequency must stay below half the rate, where the
// tangent runs off to infinity. At 1500 Hz, 44100 Hz and q 1, b0 is about 0.0959, a1 -1.767 and a2
// 0.808. Earlier state is cleared, so redesigning restarts the filter.
void ComputeBandPass(BandPassFilter* f, double frequency, double rate, double q, double mix) {
  *f = BandPassFilter{};
  const double k = std::tan(3.1415926535 * frequency / rate);
  const double n = 1 / (k / q + 1 + k * k);
  f->kind = 2;
  f->rate = static_cast<float>(rate);
  f->frequency = static_cast<float>(frequency);
  f->q = static_cast<float>(q);
  f->mix = static_cast<float>(mix);
  f->b0 = static_cast<float>(k / q * n);
  f->b1 = 0;
  f->b2 = -f->b0;
  f->a1 = static_cast<float>(2 * (k * k - 1) * n);
  f->a2 = static_cast<float>((1 - k / q + k * k) * n);
}

// A two-state section (transposed direct form II) whose output is blended with the input. Sums are
// made in double but states are kept as floats, a rounding the vector forms must repeat to match.
// The states follow the unclipped output, so clipping does not feed back into the filter.
void ApplyBandPassMix(BandPassFilter* f, int32_t* samples, int32_t stride, int32_t frames) {
  for (int32_t i = 0; i < frames; ++i) {
    int32_t& s = samples[i * stride];
    const double x = s;
    const double y = f->b0 * x + f->s1;
    s = static_cast<int32_t>(std::clamp(y * f->mix + x * (1 - f->mix), -2147483520.0, 2147483520.0));
    f->s1 = static_cast<float>(f->b1 * x + f->s2 - f->a1 * y);
    f->s2 = static_cast<float>(f->b2 * x - f->a2 * y);
  }
}

// Each lane makes the operations of the one-channel form in its order.
CAVELO_EFFECT_LOOP void ApplyBandPassMixFrames(BandPassFilter* const filters[4], int32_t* samples, int32_t frames) {
  BandPassFilter pass{};
  const BandPassFilter* f[4];
  // A null lane gets the all-zero filter so that its arithmetic is well defined; its result is
  // dropped in favour of the input.
  for (int32_t k = 0; k < 4; ++k) f[k] = filters[k] ? filters[k] : &pass;
  Frame4d b0, b1, b2, a1, a2, mix, dry, s1, s2;
  Frame4l keep;
  for (int32_t k = 0; k < 4; ++k) {
    b0[k] = f[k]->b0, b1[k] = f[k]->b1, b2[k] = f[k]->b2, a1[k] = f[k]->a1, a2[k] = f[k]->a2;
    mix[k] = f[k]->mix, dry[k] = 1 - f[k]->mix, s1[k] = f[k]->s1, s2[k] = f[k]->s2;
    // All bits set selects the input in the store below.
    keep[k] = filters[k] ? 0 : -1;
  }
  for (int32_t i = 0; i < frames; ++i) {
    int32_t* frame = samples + i * 4;
    const Frame4d x = Load4d(frame);
    const Frame4d y = b0 * x + s1;
    const Frame4d out = Clip4d(y * mix + x * dry, -2147483520.0, 2147483520.0);
    // s1 needs the old s2, so it is updated first.
    s1 = RoundToFloat4d(b1 * x + s2 - a1 * y);
    s2 = RoundToFloat4d(b2 * x - a2 * y);
    Store4i(frame, keep ? x : out);
  }
  // States live in the vectors during the run and go back here. The filters of one call must be
  // distinct: a shared one would run as two copies, with the last lane's state winning.
  for (int32_t k = 0; k < 4; ++k) {
    if (!filters[k]) continue;
    filters[k]->s1 = static_cast<float>(s1[k]);
    filters[k]->s2 = static_cast<float>(s2[k]);
  }
}

namespace {

// A set of N lanes' band-pass filters, held in registers for a run (a
// lane without a filter passes its sample).
template <int N>
struct BandPassLanes {
  typedef double V __attribute__((vector_size(8 * N)));
  typedef float F __attribute__((vector_size(4 * N)));
  typedef int32_t I __attribute__((vector_size(4 * N)));
  typedef int64_t L __attribute__((vector_size(8 * N)));
  V b0, b1, b2, a1, a2, mix, dry, s1, s2;
  L keep;
  // Kept for writing the states back; null marks a pass-through lane.
  BandPassFilter* filter[N];
};

// Takes a copy of the states, so the filters are out of date until StoreBandPassStates runs.
template <int N>
CAVELO_FRAME_INLINE BandPassLanes<N> LoadBandPassLanes(BandPassFilter* const* filters) {
  BandPassFilter pass{};
  BandPassLanes<N> l;
  for (int32_t k = 0; k < N; ++k) {
    const BandPassFilter* f = filters[k] ? filters[k] : &pass;
    l.b0[k] = f->b0, l.b1[k] = f->b1, l.b2[k] = f->b2, l.a1[k] = f->a1, l.a2[k] = f->a2;
    l.mix[k] = f->mix, l.dry[k] = 1 - f->mix, l.s1[k] = f->s1, l.s2[k] = f->s2;
    l.keep[k] = filters[k] ? 0 : -1;
    l.filter[k] = filters[k];
  }
  return l;
}

template <int N>
CAVELO_FRAME_INLINE void StoreBandPassStates(const BandPassLanes<N>& l) {
  for (int32_t k = 0; k < N; ++k) {
    if (!l.filter[k]) continue;
    l.filter[k]->s1 = static_cast<float>(l.s1[k]);
    l.filter[k]->s2 = static_cast<float>(l.s2[k]);
  }
}

// Each lane rounded to float and back; four lanes as RoundToFloat4d (one
// conversion each way).
template <int N>
CAVELO_FRAME_INLINE typename BandPassLanes<N>::V RoundToFloat(typename BandPassLanes<N>::V v) {
  if constexpr (N == 4) {
    return RoundToFloat4d(v);
  } else {
    return __builtin_convertvector(__builtin_convertvector(v, typename BandPassLanes<N>::F), typename BandPassLanes<N>::V);
  }
}

// One frame through the lanes, each lane with ApplyBandPassMix's
// operations; the stored samples come back. `hi` is the mix limit, opaque.
template <int N>
CAVELO_FRAME_INLINE typename BandPassLanes<N>::I BandPassStep(BandPassLanes<N>& l, typename BandPassLanes<N>::V x,
                                                              double hi) {
  typedef typename BandPassLanes<N>::V V;
  const V y = l.b0 * x + l.s1;
  // Only the output is clipped; the states below use y as it was.
  V out = y * l.mix + x * l.dry;
  out = out < -hi ? -hi : out;
  out = hi < out ? hi : out;
  l.s1 = RoundToFloat<N>(l.b1 * x + l.s2 - l.a1 * y);
  l.s2 = RoundToFloat<N>(l.b2 * x - l.a2 * y);
  // A passed sample came from an int32, so it converts back exactly.
  return __builtin_convertvector(l.keep ? x : out, typename BandPassLanes<N>::I);
}

}  // namespace

// Gives what two passes of one set after the other would, without rereading the buffer: `once`
// gets the first set's output and `twice` the second set's, made from the first's stored integers.
// No filter may appear twice among the eight.
CAVELO_EFFECT_LOOP void ApplyBandPassMixFramesTwice(BandPassFilter* const first[4], BandPassFilter* const second[4],
                                                    const int32_t* source, int32_t* once, int32_t* twice,
                                                    int32_t frames) {
  const double hi = OpaqueLimit();
  // With no filter on the first set's front pair, the second set's front lanes can take the source
  // directly and need not wait for the first set.
  if (!first[0] && !first[1] && first[2] && first[3] && second[0] && second[1] && second[2] && second[3]) {
    // The widening's sets: the front of the second set needs only the
    // source, so it shares a vector with the first set's rear lanes; the
    // second set's rear follows in a pair.
    BandPassFilter* const sourceLanes[4] = {first[2], first[3], second[0], second[1]};
    BandPassLanes<4> p = LoadBandPassLanes<4>(sourceLanes);
    BandPassLanes<2> q = LoadBandPassLanes<2>(second + 2);
    typedef BandPassLanes<2>::I PairI;
    for (int32_t i = 0; i < frames; ++i) {
      Frame4i in;
      std::memcpy(&in, source + i * 4, sizeof in);
      // Rear first, then front: lanes 2, 3, 0, 1, matching the order in sourceLanes.
      const Frame4i moved = __builtin_shufflevector(in, in, 2, 3, 0, 1);
      const Frame4i made = BandPassStep<4>(p, __builtin_convertvector(moved, Frame4d), hi);
      // The first set's rear output, already truncated to integers, feeds the second set's rear
      // pair.
      const PairI rear = __builtin_shufflevector(made, made, 0, 1);
      const PairI last = BandPassStep<2>(q, __builtin_convertvector(rear, BandPassLanes<2>::V), hi);
      // Indices from 4 up pick from the second operand: the untouched front, then the filtered
      // rear.
      const Frame4i a = __builtin_shufflevector(in, made, 0, 1, 4, 5);
      // The second set's front comes from lanes 2 and 3 of `made`, its rear from `last`, widened
      // to four lanes only to suit the shuffle.
      const Frame4i b = __builtin_shufflevector(made, __builtin_shufflevector(last, last, 0, 1, 0, 1), 2, 3, 4, 5);
      std::memcpy(once + i * 4, &a, sizeof a);
      std::memcpy(twice + i * 4, &b, sizeof b);
    }
    StoreBandPassStates(p);
    StoreBandPassStates(q);
    return;
  }
  // Any other pattern of filters runs the sets in turn, frame by frame.
  BandPassLanes<4> a = LoadBandPassLanes<4>(first), b = LoadBandPassLanes<4>(second);
  for (int32_t i = 0; i < frames; ++i) {
    const Frame4i p = BandPassStep<4>(a, Load4d(source + i * 4), hi);
    std::memcpy(once + i * 4, &p, sizeof p);
    const Frame4i q = BandPassStep<4>(b, __builtin_convertvector(p, Frame4d), hi);
    std::memcpy(twice + i * 4, &q, sizeof q);
  }
  StoreBandPassStates(a);
  StoreBandPassStates(b);
}

// Starts from flat levels and converts older single-band fields into band levels. It changes only
// the struct given; the running bands see the levels once they are stored and InitMasterEffects
// copies them.
void SetDefaultMasterEqualizer(MasterEffectSettings* s) {
  for (int16_t& level : s->bandLevels) level = 0;
  if (s->equalizerOn) {
    const double f0 = 2.0 * s->oldFrequency / 100;
    constexpr int32_t kBase[7] = {-24, -5, -4, -3, -2, -2, -1};
    const double f = 2048, lo = std::min(f, f0), hi = std::max(f, f0);
    // How far the old frequency lies from 2048, as a factor of at least 1; a zero or negative
    // frequency counts as extremely far.
    const double ratio = lo > 0 ? hi / lo : 1e9;
    // Nearer frequencies give a larger value: a ratio of 1 gives 12, 2 gives 5, and 3 or more
    // gives -1.
    const auto v = static_cast<int32_t>(kBase[6] + (1 - std::min(1.0, ratio / 3)) * 20);
    s->bandLevels[8] = static_cast<int16_t>(v * s->oldGain / 10000);
  }
  if (s->extraFlag) {
    // 31981 / 65536 is about 0.488, so after subtracting the gain and dividing by 512 the level is
    // roughly -oldGain / 1000: 10000 gives 4879, then -5121, then -10. This replaces the band 8
    // level set above.
    const uint32_t product = static_cast<uint32_t>(static_cast<int32_t>(s->oldGain) * 31981);
    const auto diff = static_cast<int16_t>(static_cast<int32_t>(product >> 16) - s->oldGain);
    s->bandLevels[8] = static_cast<int16_t>(diff / 512);
    s->bandLevels[9] = s->bandLevels[10] = -24;
  }
}
