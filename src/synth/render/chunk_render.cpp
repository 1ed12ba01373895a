#include "synth/render/chunk_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "foundation/memory/memory.h"
#include "foundation/saturate.h"
#include "foundation/time/time_services.h"
#include "score/objects/control_curves.h"
#include "score/instruments/instrument_table.h"
#include "score/staff_record.h"
#include "synth/effects/channel_inserts.h"
#include "synth/effects/effect_channels.h"
#include "synth/effects/effect_automation.h"
#include "synth/effects/effect_columns.h"
#include "synth/effects/effect_units.h"
#include "synth/effects/master_effects.h"
#include "synth/effects/mix_frame_vectors.h"
#include "synth/samples/sample_block.h"
#include "synth/strings/string_playback.h"
#include "synth/tracks/track_mix.h"
#include "synth/voices/voices.h"

namespace {

int32_t Limit(double v) {
  if (v > kMixLimit) return kMixLimit;
  if (v < -kMixLimit) return -kMixLimit;
  return static_cast<int32_t>(v);
}

int32_t LimitFloat(float v) { return Limit(static_cast<double>(v)); }

uint32_t NextRandom(uint32_t* seed) {
  *seed = *seed * 1664525u + 1013904223u;
  return *seed;
}

// The four mixer channels run side by side, a lane each: every lane sees the
// scalar filter's float operations in its order, so the samples are its.
void Decimate(EffectChannel* c, int32_t frames) {
  int32_t* buffer = c->MixBuffer;
  Frame4f s1, s2;
  std::memcpy(&s1, c->DecimatorState[0], sizeof s1);
  std::memcpy(&s2, c->DecimatorState[1], sizeof s2);
  auto step = [&s1, &s2](const int32_t* at) {
    Frame4i in;
    std::memcpy(&in, at, sizeof in);
    const Frame4f x = __builtin_convertvector(in, Frame4f);
    const Frame4f y = x / 3.0f + s1;
    s1 = 2.0f * x / 3.0f + s2 + 1.4802973661668753e-16f * y;
    s2 = x / 3.0f - y / 3.0f;
    return y;
  };
  const Frame4f hi = {2147483520.0f, 2147483520.0f, 2147483520.0f, 2147483520.0f};
  for (int32_t i = 0; i < frames; ++i) {
    const Frame4f previous = step(buffer + 2 * i * kMixChannels);
    Frame4f v = (step(buffer + (2 * i + 1) * kMixChannels) + previous) * 0.5f;
    v = v > hi ? hi : v;
    v = v < -hi ? -hi : v;
    const Frame4i out = __builtin_convertvector(v, Frame4i);
    std::memcpy(buffer + i * kMixChannels, &out, sizeof out);
  }
  std::memcpy(c->DecimatorState[0], &s1, sizeof s1);
  std::memcpy(c->DecimatorState[1], &s2, sizeof s2);
}

// to[i] = from[i] + to[i], limited to the mix limit; both lie within it.
void AddLimitedPlain(int32_t* to, const int32_t* from, int32_t count) {
  for (int32_t s = 0; s < count; ++s) {
    // Exact in 64 bits, as the sum of two 32-bit samples is in a double.
    const int64_t sum = static_cast<int64_t>(to[s]) + from[s];
    to[s] = static_cast<int32_t>(std::clamp<int64_t>(sum, -kMixLimit, kMixLimit));
  }
}

#if defined(__x86_64__) && defined(__GNUC__)
#define CAVELO_MIX_WIDE 1
const bool gHaveWideMix = [] {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") != 0;
}();

// Eight at a time without leaving 32 bits: a positive addend meets the limit
// as min(a, L - b) + b, a negative one as max(a, -L - b) + b.
__attribute__((target("avx2"))) void AddLimitedWide(int32_t* to, const int32_t* from, int32_t count) {
  const __m256i limit = _mm256_set1_epi32(kMixLimit);
  const __m256i negative = _mm256_set1_epi32(-kMixLimit);
  int32_t s = 0;
  for (; s + 8 <= count; s += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + s));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + s));
    const __m256i up = _mm256_add_epi32(_mm256_min_epi32(a, _mm256_sub_epi32(limit, b)), b);
    const __m256i down = _mm256_add_epi32(_mm256_max_epi32(a, _mm256_sub_epi32(negative, b)), b);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + s),
                        _mm256_castps_si256(_mm256_blendv_ps(_mm256_castsi256_ps(up), _mm256_castsi256_ps(down),
                                                             _mm256_castsi256_ps(b))));
  }
  AddLimitedPlain(to + s, from + s, count - s);
}
#endif

void AddLimitedInto(int32_t* to, const int32_t* from, int32_t count) {
#ifdef CAVELO_MIX_WIDE
  if (gHaveWideMix) {
    AddLimitedWide(to, from, count);
    return;
  }
#endif
  AddLimitedPlain(to, from, count);
}

// Plain stereo: the front pair, the rear folded in at 0.3 unless `foldRear`
// is off, two frames to a vector. The limit is a float exactly, so limiting
// in float is limiting the float's double.
void MapStereo(const int32_t* mix, int32_t frames, bool foldRear, int32_t* out) {
  const __m128 fold = _mm_set1_ps(0.3f);
  const __m128 hi = _mm_set1_ps(static_cast<float>(kMixLimit)), lo = _mm_set1_ps(-static_cast<float>(kMixLimit));
  int32_t f = 0;
  for (; f + 2 <= frames; f += 2) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + f * 4)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(mix + f * 4 + 4)));
    __m128 v = _mm_cvtepi32_ps(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(1, 0, 1, 0))));
    if (foldRear) {
      const __m128 rear = _mm_cvtepi32_ps(_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 2, 3, 2))));
      v = _mm_add_ps(v, _mm_mul_ps(fold, rear));
    }
    v = _mm_min_ps(_mm_max_ps(v, lo), hi);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + f * 2), _mm_cvttps_epi32(v));
  }
  for (; f < frames; ++f) {
    float l = static_cast<float>(mix[f * 4]);
    float r = static_cast<float>(mix[f * 4 + 1]);
    if (foldRear) {
      l += 0.3f * static_cast<float>(mix[f * 4 + 2]);
      r += 0.3f * static_cast<float>(mix[f * 4 + 3]);
    }
    out[f * 2] = LimitFloat(l);
    out[f * 2 + 1] = LimitFloat(r);
  }
}

}  // namespace

void MapSpeakersByWalk(const int32_t* mix, int32_t frames, uint32_t mask, int32_t outChannels, int32_t* out,
                       float width) {
  static constexpr uint32_t kBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400};
  const bool foldRear = (mask & 0x730) == 0 && width == 0;
  for (int32_t f = 0; f < frames; ++f) {
    float l = static_cast<float>(mix[f * 4]);
    float r = static_cast<float>(mix[f * 4 + 1]);
    float ls = static_cast<float>(mix[f * 4 + 2]);
    float rs = static_cast<float>(mix[f * 4 + 3]);
    if (foldRear) {
      l += 0.3f * ls;
      r += 0.3f * rs;
    }
    int32_t* o = out + f * outChannels;
    int32_t k = 0;
    for (uint32_t bit : kBits) {
      if ((mask & bit) == 0 || k >= outChannels) continue;
      float v = 0.0f;
      switch (bit) {
        case 0x1: v = l; break;
        case 0x2: v = r; break;
        case 0x4: v = 0.6f * (l + r); break;
        case 0x8: v = 0.25f * (l + r + ls + rs); break;
        case 0x10: v = ls; break;
        case 0x20: v = rs; break;
        case 0x100: v = 0.6f * (ls + rs); break;
        case 0x200: v = 0.5f * (l + ls); break;
        default: v = 0.5f * (r + rs); break;
      }
      const int32_t limited = LimitFloat(v);
      o[k++] = limited;
      switch (bit) {
        case 0x1: l = static_cast<float>(limited); break;
        case 0x2: r = static_cast<float>(limited); break;
        case 0x10: ls = static_cast<float>(limited); break;
        case 0x20: rs = static_cast<float>(limited); break;
        default: break;
      }
    }
    for (; k < outChannels; ++k) o[k] = 0;
  }
}

void MapSpeakers(const int32_t* mix, int32_t frames, uint32_t mask, int32_t outChannels, int32_t* out, float width) {
  if (mask == 0x3 && outChannels == 2) {
    MapStereo(mix, frames, width == 0, out);
    return;
  }
  MapSpeakersByWalk(mix, frames, mask, outChannels, out, width);
}

namespace {

// The meters of a 4-channel buffer as GetBufferLevels reads them (every
// fourth frame), in one walk.
uint32_t PackPeaks(const uint32_t* peak) {
  uint32_t packed = 0;
  for (int32_t c = 0; c < kMixChannels; ++c) packed |= std::min<uint32_t>(peak[c] >> (kMixPrecision - 9), 255) << (8 * c);
  return packed;
}

#ifdef CAVELO_MIX_WIDE
// The magnitudes as unsigned values, so even -2^31 has its own.
__attribute__((target("avx2"))) uint32_t PackLevelsWide(const int32_t* buffer, int32_t frames) {
  __m128i peak = _mm_setzero_si128();
  for (int32_t f = 0; f < frames; f += 4) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(buffer + f * kMixChannels));
    peak = _mm_max_epu32(peak, _mm_abs_epi32(x));
  }
  alignas(16) uint32_t peaks[kMixChannels];
  _mm_store_si128(reinterpret_cast<__m128i*>(peaks), peak);
  return PackPeaks(peaks);
}
#endif

#ifdef CAVELO_MIX_WIDE
// SpreadFrontValues eight frames a step: returns the frames made, `any` set
// when a value among them sounds.
__attribute__((target("avx2"))) int32_t SpreadFrontEights(int32_t* buffer, int32_t frames, bool* any) {
  const int32_t* front = buffer + 3 * frames;
  const __m256i zero = _mm256_setzero_si256();
  __m256i seen = zero;
  int32_t f = 0;
  for (; f + 8 <= frames; f += 8) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(front + f));
    seen = _mm256_or_si256(seen, v);
    const __m256i low = _mm256_unpacklo_epi32(v, v), high = _mm256_unpackhi_epi32(v, v);
    // Frames 0 | 4, 1 | 5, 2 | 6, 3 | 7 in the halves, then paired in order.
    const __m256i f04 = _mm256_unpacklo_epi64(low, zero), f15 = _mm256_unpackhi_epi64(low, zero);
    const __m256i f26 = _mm256_unpacklo_epi64(high, zero), f37 = _mm256_unpackhi_epi64(high, zero);
    auto* at = reinterpret_cast<__m256i*>(buffer + f * kMixChannels);
    _mm256_storeu_si256(at, _mm256_permute2x128_si256(f04, f15, 0x20));
    _mm256_storeu_si256(at + 1, _mm256_permute2x128_si256(f26, f37, 0x20));
    _mm256_storeu_si256(at + 2, _mm256_permute2x128_si256(f04, f15, 0x31));
    _mm256_storeu_si256(at + 3, _mm256_permute2x128_si256(f26, f37, 0x31));
  }
  *any = _mm256_testz_si256(seen, seen) == 0;
  return f;
}
#endif

uint32_t PackLevels(const int32_t* buffer, int32_t channels, int32_t frames) {
  if (channels != kMixChannels) {
    int32_t levels[4];
    GetBufferLevels(buffer, channels, frames, levels);
    return static_cast<uint32_t>(levels[0]) | (static_cast<uint32_t>(levels[1]) << 8) |
           (static_cast<uint32_t>(levels[2]) << 16) | (static_cast<uint32_t>(levels[3]) << 24);
  }
#ifdef CAVELO_MIX_WIDE
  if (gHaveWideMix) return PackLevelsWide(buffer, frames);
#endif
  uint32_t peak[kMixChannels] = {};
  for (int32_t f = 0; f < frames; f += 4) {
    for (int32_t c = 0; c < kMixChannels; ++c) {
      const int64_t x = buffer[f * kMixChannels + c];
      peak[c] = std::max(peak[c], static_cast<uint32_t>(x < 0 ? -x : x));
    }
  }
  return PackPeaks(peak);
}

}  // namespace

void ConvertMixToOutput(const int32_t* samples, int32_t count, int32_t bits, uint8_t* out, uint32_t* seed) {
  const int32_t shift = kMixPrecision - bits;
  int32_t i = 0;
  if (bits == 16) {
    // Shifted, then limited to 16 bits by the pack's saturation; little-endian
    // stores, as the bytes below are written.
    for (; i + 8 <= count; i += 8, out += 16) {
      const __m128i a = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i)), shift);
      const __m128i b = _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(samples + i + 4)), shift);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_packs_epi32(a, b));
    }
  }
  for (; i < count; ++i) {
    int64_t x = samples[i];
    if (shift > 0) {
      if (bits == 8) {
        const auto random = static_cast<int32_t>(static_cast<int16_t>(NextRandom(seed) >> 16));
        x += random & ((1 << shift) - 1);
      }
      x >>= shift;
      const int64_t top = (int64_t{1} << (bits - 1)) - 1;
      x = std::clamp(x, -top - 1, top);
      switch (bits) {
        case 8: *out++ = static_cast<uint8_t>(x + 128); break;
        case 16:
          *out++ = static_cast<uint8_t>(x);
          *out++ = static_cast<uint8_t>(x >> 8);
          break;
        default:
          *out++ = static_cast<uint8_t>(x);
          *out++ = static_cast<uint8_t>(x >> 8);
          *out++ = static_cast<uint8_t>(x >> 16);
          break;
      }
    } else {
      const int64_t top = (int64_t{1} << (kMixPrecision - 1)) - 1;
      x = std::clamp(x, -top - 1, top) * (int64_t{1} << (-shift));
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(x));
      std::memcpy(out, &v, 4);
      out += 4;
    }
  }
}

namespace {

// What a chunk's voice steps share: looked up once a chunk.
struct VoiceStepShared {
  uint32_t quality = RenderSettings().quality;
  EffectChannel* staffless = ChannelForStaffIndex(-1);  // where voices without a staff sound
};

// Steps the voice for the chunk; answers the channel it sounds on (null:
// nothing to add) and `sampleBytes`, its sample handle's size.
__attribute__((always_inline)) inline EffectChannel* StepVoice(SynthVoice* v, int32_t frames,
                                                              const VoiceStepShared& shared, int32_t* sampleBytes) {
  if (v->State == kVoiceFree) return nullptr;
  v->PreviousAmplitude = v->Amplitude;
  if (v->State == kVoiceReleasePending) {
    if (--v->ReleaseCountdown < 1) ReleaseVoice(v);
    if (v->State == kVoiceFree) return nullptr;
  }
  if (v->LoopCutCountdown >= 0) {
    if (--v->LoopCutCountdown < 0) {
      const SampleBlock* h = SampleBlockHeaderOf(v->Sample);
      v->EndPosition = h && h->frameCount > 0 ? h->frameCount * 2 - 2 : 0;
      v->LoopLength = 0;
    }
  }
  if (v->Position >= v->EndPosition - v->LoopLength) v->AmplitudeEnvelope.LoopReached = 1;
  int32_t a = StepEnvelopeQuick(&v->AmplitudeEnvelope, v->State == kVoiceReleasing);
  // The staff's 'Volu' curve (percent) scales the envelope, its 'Freq' curve
  // (cents) replaces the pitch envelope.
  const int32_t volume = v->Staff ? GetCurveAdjustedValue(Mixer().score, v->Staff, MakeTag("Volu"), kCurveNoValue)
                                  : kCurveNoValue;
  if (volume != kCurveNoValue) a = static_cast<int32_t>(std::max<int64_t>(int64_t{a} * volume / 100, 0));
  v->Amplitude = VoiceAmplitude(a, v->VelocityGain);
  const BreakpointEnvelope& env = v->AmplitudeEnvelope;
  if ((env.Index >= 3 && env.Index >= env.WordCount) || (v->State == kVoiceSounding && a <= 0 && env.Sustaining)) {
    v->State = kVoiceFree;
    return nullptr;
  }
  // The header as SampleBlockHeaderOf finds it; the size goes on to the
  // resampler's view.
  const Handle sample = v->Sample;
  const int32_t bytes = sample && *sample ? GetHandleSize(sample) : 0;
  if (bytes < kSampleBlockHeaderSize) {
    v->State = kVoiceFree;
    return nullptr;
  }
  *sampleBytes = bytes;
  const auto* h = reinterpret_cast<const SampleBlock*>(*sample);
  const uint32_t rate = h->sampleRate;
  const int32_t root = h->rootKey;
  int32_t p = StepEnvelopeQuick(&v->PitchEnvelope, false);
  const int32_t cents = v->Staff ? GetCurveAdjustedValue(Mixer().score, v->Staff, MakeTag("Freq"), kCurveNoValue)
                                 : kCurveNoValue;
  if (cents != kCurveNoValue) p = cents;
  v->Increment = p != 0 ? GetPhaseIncrement(rate, (p >> 8) + v->Key - root, p & 255) : v->BaseIncrement;
  v->VibratoLfo.Depth = static_cast<int16_t>(
      (static_cast<int32_t>(StepEnvelopeQuick(&v->VibratoEnvelope, false)) * VibratoDepth(v)) >> 15);
  v->TremoloLfo.Depth = static_cast<int16_t>(
      (static_cast<int32_t>(StepEnvelopeQuick(&v->TremoloEnvelope, false)) * TremoloDepth(v)) >> 15);
  if (VibratoDepth(v) != 0) {
    const int32_t vib = StepLinearRamp(&v->VibratoLfo);
    if (vib != 0) {
      const int64_t d = static_cast<int64_t>(GetPhaseIncrement(rate, v->Key + 1 - root, 0)) -
                        static_cast<int64_t>(GetPhaseIncrement(rate, v->Key - root, 0));
      const int64_t sampleRate = std::max<int64_t>(RateCodeToHz(rate) >> 8, 1);
      const int64_t add = ((vib * d / 10000) >> 2) * (RenderSettings().outputRateHz >> 8) / sampleRate * 4;
      v->Increment = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(v->Increment) + add));
    }
  }
  if (TremoloDepth(v) != 0) {
    const int16_t t = v->TremoloLfo.Depth;
    const int16_t m = StepLinearRamp(&v->TremoloLfo);
    const auto factor = static_cast<int16_t>(32767 - t / 2 + m / 2);
    if (factor != 0) v->Amplitude = SaturateToInt16Between((v->Amplitude * factor) >> 15, 0, INT16_MAX);
  }
  if (v->Amplitude < 0) v->Amplitude = 0;
  if (shared.quality > 0) {
    if (v->Amplitude > v->PreviousAmplitude) --v->Amplitude;
    else if (v->Amplitude < v->PreviousAmplitude) ++v->Amplitude;
    // A held amplitude (the usual case) needs no division.
    v->AmplitudeSlope =
        frames > 0 && v->Amplitude != v->PreviousAmplitude ? (v->Amplitude - v->PreviousAmplitude) * 65536 / frames : 0;
  }
  if (v->Increment == 0) return nullptr;
  EffectChannel* c = v->Staff ? ChannelForStaffIndex((*v->Staff)->index) : shared.staffless;
  return c && c->MixBuffer ? c : nullptr;
}

// While a chunk's voices are added, a channel whose voices all have one
// sample and no declick holds only its front values, one a frame, in the last
// quarter of its buffer: the front pair's two samples are equal, and the rear
// pair stays silent. Spread, they become the interleaved frames.
constexpr uint8_t kFrontOnly = 2;

void SpreadFront(EffectChannel* c, int32_t frames) {
  c->MixedPairs = SpreadFrontValues(c->MixBuffer, frames);
  c->Filled = 1;
}

// A channel panned from its front values: filled, its inserts and panner
// done for the chunk.
constexpr uint8_t kPannedFromFront = 3;

// What RunChannelSetInserts runs on a channel: the resonator, the
// distortion, the flanger and the equalizers. Without them it only clears
// the channel's pair bits.
bool InsertsLeaveAlone(const EffectChannel& c) {
  return !(c.ResonatorOn || c.ResonatorFromCurve) && !(c.DistortionOn || c.DistortionFromCurve) &&
         !(c.FlangerOn || c.FlangerFromCurve) && c.EqualizerMode == 0 && !c.EqualizerFromCurve;
}

// The panner's positions for channel `number`.
bool StillPanPositionOf(const EffectChannel& c, int32_t number, int32_t* stereo, int32_t* fade) {
  int32_t pan = 64, base = 64;
  GetChannelBasePosition(Mixer().score, StaffOfChannel(number), c.IsTrackChannel != 0, &pan, &base);
  return StillPanPosition(c, pan, base, number == 0 || !Mixer().score, stereo, fade);
}

// Adds a stepped voice into its channel; `frontOnly`: the channel may keep
// its front values until SpreadFront.
void AddVoiceToFrames(SynthVoice* v, EffectChannel* c, int32_t frames, int32_t oversampling);

// The front-value case in the caller's loop, the rest out of line.
__attribute__((always_inline)) inline void AddVoice(SynthVoice* v, EffectChannel* c, int32_t frames,
                                                    int32_t oversampling, bool frontOnly, int32_t sampleBytes) {
  if (frontOnly && v->DeclickValue == 0 && !v->SecondSample && c->Filled != 1) {
    ResampleVoiceFrontSized(v, sampleBytes, c->MixBuffer + 3 * frames, frames, c->Filled == 0, c->FrontPeak);
    c->Filled = kFrontOnly;
    return;
  }
  AddVoiceToFrames(v, c, frames, oversampling);
}

void AddVoiceToFrames(SynthVoice* v, EffectChannel* c, int32_t frames, int32_t oversampling) {
  if (c->Filled == kFrontOnly) SpreadFront(c, frames);
  c->MixedPairs = 0;  // this voice is added onto the spread frames
  if (!c->Filled) {
    std::memset(c->MixBuffer, 0, static_cast<size_t>(frames) * kMixChannels * 4);
    c->Filled = 1;
  }
  if (v->DeclickValue != 0) {
    const int32_t n = (frames / oversampling >> 1) * oversampling;
    for (int32_t i = 0; i < n; ++i) {
      c->MixBuffer[i] = Limit(static_cast<double>(c->MixBuffer[i]) +
                              static_cast<double>(static_cast<int64_t>(v->DeclickValue) * (n - i) / n));
    }
    v->DeclickValue = 0;
  }
  ResampleVoice(v, c->MixBuffer, frames);
}

}  // namespace

uint8_t SpreadFrontValues(int32_t* buffer, int32_t frames) {
  const int32_t* front = buffer + 3 * frames;
  // From the start, each frame written lies below the front values still
  // to read.
  const __m128i zero = _mm_setzero_si128();
  __m128i any = zero;
  int32_t f = 0;
  bool wideAny = false;
#ifdef CAVELO_MIX_WIDE
  if (gHaveWideMix) f = SpreadFrontEights(buffer, frames, &wideAny);
#endif
  for (; f + 4 <= frames; f += 4) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(front + f));
    any = _mm_or_si128(any, v);
    const __m128i low = _mm_unpacklo_epi32(v, v);
    const __m128i high = _mm_unpackhi_epi32(v, v);
    auto* at = reinterpret_cast<__m128i*>(buffer + f * kMixChannels);
    _mm_storeu_si128(at, _mm_unpacklo_epi64(low, zero));
    _mm_storeu_si128(at + 1, _mm_unpackhi_epi64(low, zero));
    _mm_storeu_si128(at + 2, _mm_unpacklo_epi64(high, zero));
    _mm_storeu_si128(at + 3, _mm_unpackhi_epi64(high, zero));
  }
  int32_t rest = 0;
  for (; f < frames; ++f) {
    const int32_t v = front[f];
    rest |= v;
    int32_t* frame = buffer + f * kMixChannels;
    frame[0] = frame[1] = v;
    frame[2] = frame[3] = 0;
  }
  const bool sounds = wideAny || rest != 0 || _mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF;
  return PackPairSamples(PairSamples{{sounds, false}, {true, true}});
}

bool StillPanPosition(const EffectChannel& c, int32_t pan, int32_t fade, bool basePositionOnly, int32_t* stereoAt,
                      int32_t* fadeAt) {
  int32_t o = BaseStereoOffset(pan, c.IsTrackChannel != 0), fb = fade * 258;
  if (basePositionOnly) o = 64, fb = 64;
  int32_t s0 = o + 16384, s1 = s0, f0 = fb, f1 = fb;
  if (c.PanningOn || c.StereoFromCurve) {
    s0 = std::clamp(c.Stereo + o, 0, 32767);
    s1 = std::clamp(c.StereoTarget + o, 0, 32767);
  }
  if (c.PanningOn) {
    f0 = std::clamp(c.Fade + fb, 0, 32767);
    f1 = std::clamp(c.FadeTarget + fb, 0, 32767);
  }
  if (UsesInstrumentPanLaw(c, basePositionOnly)) s0 = PanLawStereo(s0, f0), s1 = PanLawStereo(s1, f1);
  *stereoAt = s0;
  *fadeAt = f0;
  return s0 == s1 && f0 == f1;
}

namespace {

#ifdef CAVELO_MIX_WIDE
// PanFrontValues' loops. Each lane is the panner's sum of products over the
// frame (v, v, 0, 0): its rear terms, a coefficient of at least 0 times a
// silent sample, add +0 and change no sample. A group's front values are
// read before its frames are written, which lie below the values still to
// read. kRearSilent: the matrix's rear rows are zeros (the fade at the
// front), so the rear outputs are 0 and two frames' fronts go to a vector.
// The meters' peaks (every fourth frame, the first of each group) are taken
// on the way.
template <bool kRearSilent>
__attribute__((target("avx2"), always_inline)) inline __m128i PanFrontFrames(int32_t* buffer, int32_t frames,
                                                                            const float m[4][4]) {
  const int32_t* front = buffer + 3 * frames;
  const __m128 hi = _mm_set1_ps(static_cast<float>(kMixLimit)), lo = _mm_set1_ps(-static_cast<float>(kMixLimit));
  const __m128 c0 = _mm_setr_ps(m[0][0], m[1][0], m[2][0], m[3][0]);
  const __m128 c1 = _mm_setr_ps(m[0][1], m[1][1], m[2][1], m[3][1]);
  __m128i peak = _mm_setzero_si128();
  auto pan = [&](__m128 v, int32_t* at) {
    const __m128 sum = _mm_add_ps(_mm_mul_ps(c0, v), _mm_mul_ps(c1, v));
    const __m128i out = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum, lo), hi));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(at), out);
    return out;
  };
  int32_t f = 0;
  if constexpr (kRearSilent) {
    const __m128 f0 = _mm_setr_ps(m[0][0], m[1][0], m[0][0], m[1][0]);
    const __m128 f1 = _mm_setr_ps(m[0][1], m[1][1], m[0][1], m[1][1]);
    const __m128i zero = _mm_setzero_si128();
    auto pair = [&](__m128 v, int32_t* at) {
      const __m128 sum = _mm_add_ps(_mm_mul_ps(f0, v), _mm_mul_ps(f1, v));
      const __m128i out = _mm_cvttps_epi32(_mm_min_ps(_mm_max_ps(sum, lo), hi));
      const __m128i first = _mm_unpacklo_epi64(out, zero);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at), first);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(at + 4), _mm_unpackhi_epi64(out, zero));
      return first;
    };
    for (; f + 4 <= frames; f += 4) {
      const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(front + f)));
      int32_t* at = buffer + f * kMixChannels;
      const __m128i first = pair(_mm_unpacklo_ps(v, v), at);
      pair(_mm_unpackhi_ps(v, v), at + 8);
      peak = _mm_max_epu32(peak, _mm_abs_epi32(first));
    }
  } else {
    for (; f + 4 <= frames; f += 4) {
      const __m128 v = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(front + f)));
      int32_t* at = buffer + f * kMixChannels;
      const __m128i first = pan(_mm_shuffle_ps(v, v, 0x00), at);
      pan(_mm_shuffle_ps(v, v, 0x55), at + 4);
      pan(_mm_shuffle_ps(v, v, 0xAA), at + 8);
      pan(_mm_shuffle_ps(v, v, 0xFF), at + 12);
      peak = _mm_max_epu32(peak, _mm_abs_epi32(first));
    }
  }
  for (; f < frames; ++f) {
    const __m128i out = pan(_mm_set1_ps(static_cast<float>(front[f])), buffer + f * kMixChannels);
    if (f % 4 == 0) peak = _mm_max_epu32(peak, _mm_abs_epi32(out));
  }
  return peak;
}

// In the AVX encoding: three operands, no register copies.
__attribute__((target("avx2"))) uint32_t PanFrontFramesWide(int32_t* buffer, int32_t frames, const float m[4][4]) {
  const bool rearSilent = m[2][0] == 0 && m[2][1] == 0 && m[3][0] == 0 && m[3][1] == 0;
  const __m128i peak = rearSilent ? PanFrontFrames<true>(buffer, frames, m) : PanFrontFrames<false>(buffer, frames, m);
  alignas(16) uint32_t peaks[kMixChannels];
  _mm_store_si128(reinterpret_cast<__m128i*>(peaks), peak);
  return PackPeaks(peaks);
}

// The largest magnitude, as unsigned (-2^31 has its own).
// Sixteen a step in two running maxima, then an eight left.
__attribute__((target("avx2"))) uint32_t PeakMagnitudeWide(const int32_t* values, int32_t count) {
  auto magnitudes = [values](int32_t i) __attribute__((target("avx2"))) {
    return _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(values + i)));
  };
  __m256i a = _mm256_setzero_si256(), b = a;
  int32_t i = 0;
  for (; i + 16 <= count; i += 16) {
    a = _mm256_max_epu32(a, magnitudes(i));
    b = _mm256_max_epu32(b, magnitudes(i + 8));
  }
  if (i + 8 <= count) {
    a = _mm256_max_epu32(a, magnitudes(i));
    i += 8;
  }
  a = _mm256_max_epu32(a, b);
  __m128i h = _mm_max_epu32(_mm256_castsi256_si128(a), _mm256_extracti128_si256(a, 1));
  h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0x4E));
  h = _mm_max_epu32(h, _mm_shuffle_epi32(h, 0xB1));
  auto most = static_cast<uint32_t>(_mm_cvtsi128_si32(h));
  for (; i < count; ++i) most = std::max(most, static_cast<uint32_t>(std::abs(static_cast<int64_t>(values[i]))));
  return most;
}

__attribute__((target("avx2"))) void AddPlainWide(int32_t* to, const int32_t* from, int32_t count) {
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(to + i));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from + i));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to + i), _mm256_add_epi32(a, b));
  }
  for (; i < count; ++i) to[i] += from[i];
}
#endif

}  // namespace

uint32_t PanFrontValues(int32_t* buffer, int32_t frames, const float matrix[4][4]) {
#ifdef CAVELO_MIX_WIDE
  if (gHaveWideMix) return PanFrontFramesWide(buffer, frames, matrix);
#endif
  // Lane by lane, the same float operations.
  const int32_t* front = buffer + 3 * frames;
  const auto limit = static_cast<float>(kMixLimit);
  for (int32_t f = 0; f < frames; ++f) {
    const auto v = static_cast<float>(front[f]);
    int32_t* frame = buffer + f * kMixChannels;
    for (int32_t i = 0; i < kMixChannels; ++i)
      frame[i] = static_cast<int32_t>(std::min(std::max(matrix[i][0] * v + matrix[i][1] * v, -limit), limit));
  }
  return PackLevels(buffer, kMixChannels, frames);
}

uint32_t PeakMagnitude(const int32_t* values, int32_t count) {
#ifdef CAVELO_MIX_WIDE
  if (gHaveWideMix) return PeakMagnitudeWide(values, count);
#endif
  uint32_t most = 0;
  for (int32_t i = 0; i < count; ++i) most = std::max(most, static_cast<uint32_t>(std::abs(static_cast<int64_t>(values[i]))));
  return most;
}

int64_t PannedFrontBound(const float matrix[4][4], uint32_t frontPeak) {
  // Each rounding (the value to float, the two products, their sum) grows
  // a magnitude by at most 2^-24 of it; the margin takes them all.
  double most = 0;
  for (int32_t i = 0; i < kMixChannels; ++i)
    most = std::max(most, (static_cast<double>(matrix[i][0]) + static_cast<double>(matrix[i][1])) * frontPeak);
  return std::min<int64_t>(static_cast<int64_t>(std::ceil(most * (1 + 0x1p-20))) + 1, kMixLimit);
}

void AddWithinLimit(int32_t* to, const int32_t* from, int32_t count) {
#ifdef CAVELO_MIX_WIDE
  if (gHaveWideMix) {
    AddPlainWide(to, from, count);
    return;
  }
#endif
  for (int32_t i = 0; i < count; ++i) to[i] += from[i];
}

void StepAndRenderVoice(SynthVoice* v, int32_t frames, int32_t oversampling) {
  int32_t bytes = 0;
  if (EffectChannel* c = StepVoice(v, frames, VoiceStepShared{}, &bytes)) AddVoice(v, c, frames, oversampling, false, bytes);
}

namespace {

// The physical-model instruments of the playing score, and the snapshot
// when it is one, are not yet rendered for the chunk. True when there is one.
bool MarkPluckedInstrumentsUnrendered(ScoreHandle score) {
  bool any = false;
  if (score) {
    for (int32_t i = 0; i < (*score)->instrumentCount; ++i) {
      InstrumentRecord* r = GetScoreInstrument(score, i);
      if (!IsPhysicalModelInstrument(r)) continue;
      SetPhysicalRendered(r, false);
      any = true;
    }
  }
  // The snapshot shares the record's model: the flag is the model's.
  if (auto* snapshot = const_cast<InstrumentRecord*>(GetCurrentInstrumentSnapshot());
      IsPhysicalModelInstrument(snapshot)) {
    SetPhysicalRendered(snapshot, false);
    any = true;
  }
  return any;
}

// Every plucked-string staff renders its model into its channel (an alias
// into its target's), before the voices are added onto it.
void RenderPluckedStaves(MixerState& m, int32_t frames2, int32_t oversampling) {
  ScoreHandle score = m.score;
  auto* snapshot = const_cast<InstrumentRecord*>(GetCurrentInstrumentSnapshot());
  for (int32_t i = 0; i < m.channelCount; ++i) {
    StaffHandle staff = StaffOfChannel(i);
    InstrumentRecord* record = snapshot;
    EffectChannel* c = &m.channels[i];
    if (score) {
      if (!staff || !*staff) continue;
      const int32_t index = (*staff)->instrumentIndex;
      if (index < 0 || index >= (*score)->instrumentCount) continue;
      record = GetScoreInstrument(score, index);
      if (c->SharesChannel) c = ChannelForStaffIndex(i - 1);
    }
    if (!IsPhysicalModelInstrument(record) || !c || !c->MixBuffer) continue;
    if (c->Filled == kFrontOnly) {
      SpreadFront(c, frames2);
    } else if (!c->Filled && !PhysicalChunkPending(record)) {
      std::memset(c->MixBuffer, 0, static_cast<size_t>(frames2) * kMixChannels * 4);
    }
    // Added: a track or another plucked staff may already be in the buffer.
    // An empty buffer the model renders into is written, as the sum onto
    // silence would be (the model's samples are inside the mix limit).
    LoadVirtualInstrumentParams(record, staff, c->MixBuffer, kMixChannels, frames2, oversampling, c->Filled != 0);
    c->Filled = 1;
    c->MixedPairs = 0;
  }
}

}  // namespace

void MixEffectChannels(DocumentRecord* document, uint8_t* out, int32_t byteCount) {
  (void)document;  // the master settings of the document join with the master effects
  MixerState& m = Mixer();
  const int32_t outChannels = m.outputChannelCode + 1;
  const int32_t bytesPerSample = m.outputBits / 8;
  int32_t frames = byteCount / std::max(1, outChannels * bytesPerSample);
  frames = std::min<int32_t>(frames, m.chunkFrames);
  if (frames <= 0) return;
  const int32_t oversampling = IsDoubleRateQuality(m.quality) ? 2 : 1;
  const int32_t frames2 = frames * oversampling;
  const int32_t now = MixerPlayPosition();
  if (now < m.lastPlayPosition) ResetEffectChannelTracks(now);
  m.lastPlayPosition = now;
  if (m.suspendCounter.load(std::memory_order_acquire) != 0 || !m.channels || !m.masterMix || !m.outputBuffer ||
      !m.runList) {
    std::memset(out, m.outputBits == 8 ? 128 : 0, static_cast<size_t>(frames) * outChannels * bytesPerSample);
    return;
  }
  const bool plucked = MarkPluckedInstrumentsUnrendered(m.score);
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (c.SharesChannel) continue;
    c.Filled = 0;
    // A track channel starts with its track's chunk as front values; voices add onto them.
    if (c.IsTrackChannel && c.TrackRing && MixDigitalTracks(i, 100, kMixPrecision)) c.Filled = kFrontOnly;
    ApplyChannelEvents(&c, now);
    PrepareChannelEffects(&c, i, now);
  }
  if (plucked) RenderPluckedStaves(m, frames2, oversampling);
  SynthVoice* voices = GetVoiceTable();
  const int32_t voiceCount = GetVoicesInReach();
  const VoiceStepShared shared;
  for (int32_t i = 0; i < voiceCount; ++i) {
    int32_t bytes = 0;
    if (EffectChannel* c = StepVoice(&voices[i], frames2, shared, &bytes))
      AddVoice(&voices[i], c, frames2, oversampling, true, bytes);
  }
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    // A channel spread here keeps its pairs for its inserts' first read.
    c.MixedPairs = 0;
    if (c.Filled != kFrontOnly) continue;
    // Without inserts, under a still pan, the front values are panned into
    // the frames at once, where the channel is summed: the frames and states
    // the spread, the set's inserts and the panner leave.
    int32_t stereo = 0, fade = 0;
    if (oversampling == 1 && InsertsLeaveAlone(c) && StillPanPositionOf(c, i, &stereo, &fade)) {
      c.Filled = kPannedFromFront;
    } else {
      SpreadFront(&c, frames2);
    }
  }

  const FlushSubnormals flushed;  // the effects below, to the end of the chunk
  int32_t running = 0;  // the channels whose effects run, in channel order
  EffectChannel** inserted = m.runList + m.channelCount;  // those of them with inserts to run
  int32_t insertedCount = 0;
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (c.SharesChannel) continue;
    c.Active = c.Filled != 0;
    if (!c.Active && c.MixBuffer && ChannelStillSounds(&c)) {
      // A flanger ring or a unit still sounds; the flanger runs on silence.
      std::memset(c.MixBuffer, 0, static_cast<size_t>(frames2) * kMixChannels * 4);
      c.Active = 1;
      if (c.FlangerOn || c.FlangerFromCurve) c.Filled = 1;
    }
    if (!c.Active || !c.MixBuffer) {
      c.PackedLevels.store(0, std::memory_order_relaxed);
      continue;
    }
    if (oversampling == 2) {
      Decimate(&c, frames);
      c.MixedPairs = 0;
    }
    if (!c.Filled) {
      c.PackedLevels.store(0, std::memory_order_relaxed);
      continue;
    }
    m.runList[running++] = &c;
    if (c.Filled != kPannedFromFront) inserted[insertedCount++] = &c;
  }
  // Each channel's inserts touch only its own buffer and states, so the
  // set's run side by side before the channels are panned, sent and summed in order.
  RunChannelSetInserts(inserted, insertedCount, frames);
  bool masterEmpty = true;  // the first channel's samples are copied, not added onto silence
  // A bound of the master's magnitudes so far: while a channel's peak keeps
  // the sums inside the limit, they are added without limiting.
  int64_t masterBound = 0;
  const int32_t count = frames * kMixChannels;
  // Channels at one pan position (most often every staff's default) share
  // their matrix.
  int32_t matrixStereo = -1, matrixFade = -1;
  bool matrixLaw = false;
  float matrix[4][4];
  for (int32_t r = 0; r < running; ++r) {
    EffectChannel& c = *m.runList[r];
    const auto number = static_cast<int32_t>(&c - m.channels);
    uint32_t levels;
    int64_t peak = kMixLimit;
    // The peak matters while the bound leaves room, and for the first
    // channel only when others follow.
    const bool bounded = masterBound < kMixLimit && (!masterEmpty || r + 1 < running);
    if (c.Filled == kPannedFromFront) {
      int32_t stereo = 0, fade = 0;
      StillPanPositionOf(c, number, &stereo, &fade);
      const bool law = UsesInstrumentPanLaw(c, number == 0 || !Mixer().score);
      if (stereo != matrixStereo || fade != matrixFade || law != matrixLaw) {
        ComputeChannelPanMatrix(law, stereo, fade, matrix);
        matrixStereo = stereo, matrixFade = fade, matrixLaw = law;
      }
      if (bounded) peak = PannedFrontBound(matrix, PeakMagnitude(c.MixBuffer + 3 * frames, frames));
      levels = PanFrontValues(c.MixBuffer, frames, matrix);
      c.Filled = 1;
      c.FlangerPairs = c.InsertsRearSilent = 0;
      c.Stereo = c.StereoTarget;
      c.Fade = c.FadeTarget;
    } else {
      PanChannel(&c, number, frames);
      levels = PackLevels(c.MixBuffer, kMixChannels, frames);
      if (bounded) peak = PeakMagnitude(c.MixBuffer, count);
    }
    if (masterEmpty) {
      std::memcpy(m.masterMix, c.MixBuffer, static_cast<size_t>(count) * 4);
      masterEmpty = false;
      masterBound = peak;
    } else if (masterBound + peak <= kMixLimit) {
      AddWithinLimit(m.masterMix, c.MixBuffer, count);
      masterBound += peak;
    } else {
      AddLimitedInto(m.masterMix, c.MixBuffer, count);
      masterBound = kMixLimit;
    }
    c.PackedLevels.store(levels, std::memory_order_relaxed);
  }
  if (masterEmpty) std::memset(m.masterMix, 0, static_cast<size_t>(frames) * kMixChannels * 4);
  // The sends after the sum: a unit's channels are added in one walk.
  SendChannelsToEffectUnits(m.runList, running, frames);
  ProcessEffectUnits(m.masterMix, frames);
  m.masterLevels.store(PackLevels(m.masterMix, kMixChannels, frames), std::memory_order_relaxed);
  ApplyMasterEqualizer(m.masterMix, frames, kMixChannels);
  if (!m.plainSound) ApplyMasterReverb(m.masterMix, frames, kMixChannels);
  const float width = m.plainSound ? 0.0f : WideningHistoryStep(m.masterMix, frames);
  MapSpeakers(m.masterMix, frames, m.speakerMask, outChannels, m.outputBuffer, width);
  if (outChannels == 2) WideningCrossFeed(m.outputBuffer, frames, width);
  if (const MasterEffectSettings* master = GetMasterEffectSettings()) {
    ApplyMasterVolume(m.outputBuffer, frames, outChannels, master->masterVolume * 256);
    ApplyMasterLimiter(m.outputBuffer, frames, outChannels);
  }
  ConvertMixToOutput(m.outputBuffer, frames * outChannels, m.outputBits, out, &m.ditherSeed);
}
