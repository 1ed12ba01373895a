/*
 * Renders one chunk of sound, from voices to finished output bytes. MixEffectChannels drives it:
 * it prepares the effect channels, lets each voice step its envelopes and add itself to its
 * channel's buffer, then runs the channel effects, sums the channels and passes the mix through
 * the master effects, the speaker mapping and the sample conversion. A channel's Filled flag tells
 * whether its buffer holds sound of this chunk; the first voice to arrive clears the buffer and
 * sets it. At double-rate quality voices render twice the frames and Decimate halves them before
 * the effects. Envelopes, filter states and the dither seed carry over, so chunks have to be
 * rendered in sequence.
 */
#include "synth/chunk_render.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "score/control_curves.h"
#include "score/instrument_table.h"
#include "score/staff_record.h"
#include "synth/effect_channels.h"
#include "synth/effect_units.h"
#include "synth/master_effects.h"
#include "synth/mix_frame_vectors.h"
#include "synth/sample_block.h"
#include "synth/voices.h"

namespace {

// The bounds are applied before the cast, because converting a double outside the int32_t range is
// undefined.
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

// Works in place: output frame i / 2 never lies ahead of input frame i, so nothing unread is
// overwritten. The filter state is kept per channel, so the signal runs on across chunk borders.
void Decimate(EffectChannel* c, int32_t frames) {
  int32_t* buffer = c->MixBuffer;
  for (int32_t ch = 0; ch < kMixChannels; ++ch) {
    float s1 = c->DecimatorState[0][ch];
    float s2 = c->DecimatorState[1][ch];
    float previous = 0.0f;
    for (int32_t i = 0; i < frames * 2; ++i) {
      const float x = static_cast<float>(buffer[i * kMixChannels + ch]);
      // A second-order low-pass that leaves a constant level alone: for a steady 300, s1 settles
      // at 200 and s2 at 0, and y is 100 + 200 = 300.
      const float y = x / 3.0f + s1;
      s1 = 2.0f * x / 3.0f + s2 + 1.4802973661668753e-16f * y;
      s2 = x / 3.0f - y / 3.0f;
      if (i & 1) {
        float v = (y + previous) * 0.5f;
        // 2147483520 is the largest float below 2^31; anything above it would not fit the int32_t
        // cast.
        if (v > 2147483520.0f) v = 2147483519.0f;
        if (v < -2147483520.0f) v = -2147483519.0f;
        buffer[(i / 2) * kMixChannels + ch] = static_cast<int32_t>(v);
      }
      previous = y;
    }
    c->DecimatorState[0][ch] = s1;
    c->DecimatorState[1][ch] = s2;
  }
}

// Writes one output per set mask bit, in the order of kBits, until outChannels are filled; outputs
// left over are set to zero.
void MapSpeakers(const int32_t* mix, int32_t frames, uint32_t mask, int32_t outChannels, int32_t* out,
                 float width) {
  static constexpr uint32_t kBits[] = {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x100, 0x200, 0x400};
  // The rear pair is folded into the front only when the mask has no output that carries it and no
  // widening is active; otherwise it would be heard twice or lost to the widening.
  const bool foldRear = (mask & 0x730) == 0 && width == 0;
  if (mask == 0x3 && outChannels == 2) {
    // Plain stereo: the same two outputs without the walk over the speakers.
    for (int32_t f = 0; f < frames; ++f) {
      float l = static_cast<float>(mix[f * 4]);
      float r = static_cast<float>(mix[f * 4 + 1]);
      if (foldRear) {
        l += 0.3f * static_cast<float>(mix[f * 4 + 2]);
        r += 0.3f * static_cast<float>(mix[f * 4 + 3]);
      }
      out[f * 2] = LimitFloat(l);
      out[f * 2 + 1] = LimitFloat(r);
    }
    return;
  }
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
      // The limited value replaces the source, so outputs derived later in kBits, such as 0x4 from
      // l and r, are computed from what was really written.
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

// One byte per channel, the first in the lowest, so that all four levels can be published in a
// single atomic store. Each level has to fit 8 bits or it would spill into its neighbour.
uint32_t PackLevels(const int32_t* buffer, int32_t channels, int32_t frames) {
  int32_t levels[4];
  GetBufferLevels(buffer, channels, frames, levels);
  return static_cast<uint32_t>(levels[0]) | (static_cast<uint32_t>(levels[1]) << 8) |
         (static_cast<uint32_t>(levels[2]) << 16) | (static_cast<uint32_t>(levels[3]) << 24);
}

}  // namespace

void ConvertMixToOutput(const int32_t* samples, int32_t count, int32_t bits, uint8_t* out, uint32_t* seed) {
  const int32_t shift = kMixPrecision - bits;
  for (int32_t i = 0; i < count; ++i) {
    int64_t x = samples[i];
    if (shift > 0) {
      if (bits == 8) {
        const auto random = static_cast<int32_t>(static_cast<int16_t>(NextRandom(seed) >> 16));
        // The noise covers exactly the bits the shift drops, so a sample is rounded up the more
        // often the closer it lies to the next step, instead of being cut off alike each time.
        x += random & ((1 << shift) - 1);
      }
      x >>= shift;
      const int64_t top = (int64_t{1} << (bits - 1)) - 1;
      x = std::clamp(x, -top - 1, top);
      switch (bits) {
        // 8-bit output is unsigned around 128: -128 becomes 0 and silence becomes 128. Wider
        // formats are signed, low byte first.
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
      // Clamped to the mix precision first, so that the scaled value fits 32 bits. Multiplying
      // avoids shifting a negative number left.
      x = std::clamp(x, -top - 1, top) * (int64_t{1} << (-shift));
      const auto v = static_cast<uint32_t>(static_cast<int32_t>(x));
      std::memcpy(out, &v, 4);
      out += 4;
    }
  }
}

void StepAndRenderVoice(SynthVoice* v, int32_t frames, int32_t oversampling) {
  if (v->State == kVoiceFree) return;
  // Kept before anything changes the amplitude, as the slope below starts from it.
  v->PreviousAmplitude = v->Amplitude;
  if (v->State == kVoiceReleasePending) {
    // Counts chunks, not frames: a countdown of 1 releases in this chunk. The release may free the
    // voice at once, hence the second check.
    if (--v->ReleaseCountdown < 1) ReleaseVoice(v);
    if (v->State == kVoiceFree) return;
  }
  // A negative countdown means no cut is pending. When it runs out, the loop is dropped and the
  // end moves to twice the last frame index, 198 for 100 frames, so the sample plays out once.
  if (v->LoopCutCountdown >= 0) {
    if (--v->LoopCutCountdown < 0) {
      const SampleBlock* h = SampleBlockHeaderOf(v->Sample);
      v->EndPosition = h && h->frameCount > 0 ? h->frameCount * 2 - 2 : 0;
      v->LoopLength = 0;
    }
  }
  if (v->Position >= v->EndPosition - v->LoopLength) v->AmplitudeEnvelope.LoopReached = 1;
  int32_t a = StepEnvelope(&v->AmplitudeEnvelope, v->State == kVoiceReleasing, nullptr);
  a /= 256;
  // The staff's 'Volu' curve (percent) scales the envelope, its 'Freq' curve
  // (cents) replaces the pitch envelope.
  const int32_t volume = v->Staff ? GetCurveAdjustedValue(Mixer().score, v->Staff, MakeTag("Volu"), kCurveNoValue)
                                  : kCurveNoValue;
  if (volume != kCurveNoValue) a = std::max(a * volume / 100, 0);
  const int32_t product = a * v->VelocityGain;
  // 2^22 / 128 is 32768, one more than int16_t holds, so products from there on are set to 32767.
  v->Amplitude = static_cast<int16_t>(product >= (1 << 22) ? 32767 : product < -127 ? 0 : product / 128);
  const BreakpointEnvelope& env = v->AmplitudeEnvelope;
  if ((env.Index >= 3 && env.Index >= env.WordCount) || (v->State == kVoiceSounding && a <= 0 && env.Sustaining)) {
    v->State = kVoiceFree;
    return;
  }
  const SampleBlock* h = SampleBlockHeaderOf(v->Sample);
  if (!h) {
    v->State = kVoiceFree;
    return;
  }
  const uint32_t rate = h->sampleRate;
  const int32_t root = h->rootKey;
  int32_t p = StepEnvelope(&v->PitchEnvelope, false, nullptr);
  const int32_t cents = v->Staff ? GetCurveAdjustedValue(Mixer().score, v->Staff, MakeTag("Freq"), kCurveNoValue)
                                 : kCurveNoValue;
  if (cents != kCurveNoValue) p = cents;
  // p holds whole keys above its low 8 bits and a fraction of 256ths below: 384 is one key and
  // 128, and -128 is minus one key and 128.
  v->Increment = p != 0 ? GetPhaseIncrement(rate, (p >> 8) + v->Key - root, p & 255) : v->BaseIncrement;
  v->VibratoLfo.Depth = static_cast<int16_t>(
      (static_cast<int32_t>(StepEnvelope(&v->VibratoEnvelope, false, nullptr)) * VibratoDepth(v)) >> 15);
  v->TremoloLfo.Depth = static_cast<int16_t>(
      (static_cast<int32_t>(StepEnvelope(&v->TremoloEnvelope, false, nullptr)) * TremoloDepth(v)) >> 15);
  if (VibratoDepth(v) != 0) {
    const int32_t vib = StepLinearRamp(&v->VibratoLfo);
    if (vib != 0) {
      // d is how much the increment grows over one key at this pitch, so the vibrato keeps its
      // musical width on high and low notes.
      const int64_t d = static_cast<int64_t>(GetPhaseIncrement(rate, v->Key + 1 - root, 0)) -
                        static_cast<int64_t>(GetPhaseIncrement(rate, v->Key - root, 0));
      const int64_t sampleRate = std::max<int64_t>(RateCodeToHz(rate) >> 8, 1);
      const int64_t add = ((vib * d / 10000) >> 2) * (RenderSettings().outputRateHz >> 8) / sampleRate * 4;
      // Held at zero, since a negative sum would wrap to a huge unsigned increment.
      v->Increment = static_cast<uint32_t>(std::max<int64_t>(0, static_cast<int64_t>(v->Increment) + add));
    }
  }
  if (TremoloDepth(v) != 0) {
    const int16_t t = v->TremoloLfo.Depth;
    const int16_t m = StepLinearRamp(&v->TremoloLfo);
    // For m between -t and t the factor lies between 32767 - t and 32767, so the tremolo only
    // lowers the level: with t at 8000 it goes down to 24767.
    const auto factor = static_cast<int16_t>(32767 - t / 2 + m / 2);
    if (factor != 0) v->Amplitude = static_cast<int16_t>(std::clamp((v->Amplitude * factor) >> 15, 0, 32767));
  }
  if (v->Amplitude < 0) v->Amplitude = 0;
  if (RenderSettings().quality > 0) {
    if (v->Amplitude > v->PreviousAmplitude) --v->Amplitude;
    else if (v->Amplitude < v->PreviousAmplitude) ++v->Amplitude;
    // The change per frame in 65536ths: a rise of 512 over 512 frames gives 65536. With amplitudes
    // within 0..32767 the product still fits 32 bits.
    v->AmplitudeSlope = frames > 0 ? (v->Amplitude - v->PreviousAmplitude) * 65536 / frames : 0;
  }
  if (v->Increment == 0) return;
  EffectChannel* c = ChannelForStaffIndex(v->Staff ? (*v->Staff)->index : -1);
  if (!c || !c->MixBuffer) return;
  if (!c->Filled) {
    std::memset(c->MixBuffer, 0, static_cast<size_t>(frames) * kMixChannels * 4);
    c->Filled = 1;
  }
  if (v->DeclickValue != 0) {
    // A leftover offset fades to zero over the first n interleaved samples: 1000 with n = 256 adds
    // 1000 at sample 0 and 500 at sample 128. It is then cleared, so it is used once.
    const int32_t n = (frames / oversampling >> 1) * oversampling;
    for (int32_t i = 0; i < n; ++i) {
      c->MixBuffer[i] = Limit(static_cast<double>(c->MixBuffer[i]) +
                              static_cast<double>(static_cast<int64_t>(v->DeclickValue) * (n - i) / n));
    }
    v->DeclickValue = 0;
  }
  ResampleVoice(v, c->MixBuffer, frames);
}

void MixEffectChannels(DocumentRecord* document, uint8_t* out, int32_t byteCount) {
  (void)document;  // the master settings of the document join with the master effects
  MixerState& m = Mixer();
  const int32_t outChannels = m.outputChannelCode + 1;
  const int32_t bytesPerSample = m.outputBits / 8;
  int32_t frames = byteCount / std::max(1, outChannels * bytesPerSample);
  // A request longer than the chunk is cut to chunkFrames, and the bytes of out beyond that are
  // left untouched.
  frames = std::min<int32_t>(frames, m.chunkFrames);
  if (frames <= 0) return;
  const int32_t oversampling = IsDoubleRateQuality(m.quality) ? 2 : 1;
  const int32_t frames2 = frames * oversampling;
  const int32_t now = MixerPlayPosition();
  // A position that went backwards means playback jumped, so the tracks are reset before
  // ApplyChannelEvents reads them for the new position.
  if (now < m.lastPlayPosition) ResetEffectChannelTracks(now);
  m.lastPlayPosition = now;
  if (m.suspendCounter.load(std::memory_order_acquire) != 0 || !m.channels || !m.masterMix || !m.outputBuffer) {
    std::memset(out, m.outputBits == 8 ? 128 : 0, static_cast<size_t>(frames) * outChannels * bytesPerSample);
    return;
  }
  // Flags, events and effect settings are set up for all channels before any voice renders, since
  // a voice looks at Filled to decide whether to clear the buffer.
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (c.SharesChannel) continue;
    c.Filled = 0;
    // FIXME: track channels are filled from their rings once track playback exists.
    ApplyChannelEvents(&c, now);
    PrepareChannelEffects(&c, i, now);
  }
  SynthVoice* voices = GetVoiceTable();
  const int32_t voiceCount = GetVoiceTableCount();
  for (int32_t i = 0; i < voiceCount; ++i) StepAndRenderVoice(&voices[i], frames2, oversampling);

  const FlushSubnormals flushed;  // the effects below, to the end of the chunk
  std::memset(m.masterMix, 0, static_cast<size_t>(frames) * kMixChannels * 4);
  for (int32_t i = 0; i < m.channelCount; ++i) {
    EffectChannel& c = m.channels[i];
    if (c.SharesChannel) continue;
    c.Active = c.Filled;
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
    // Comes before the effects, which all work on `frames`. It also runs on a cleared buffer,
    // letting the filter state die away.
    if (oversampling == 2) Decimate(&c, frames);
    if (!c.Filled) {
      c.PackedLevels.store(0, std::memory_order_relaxed);
      continue;
    }
    RunChannelEffects(&c, i, frames);
    for (int32_t s = 0; s < frames * kMixChannels; ++s) {
      // Exact in 64 bits, as the sum of two 32-bit samples is in a double.
      const int64_t sum = static_cast<int64_t>(m.masterMix[s]) + c.MixBuffer[s];
      m.masterMix[s] = static_cast<int32_t>(std::clamp<int64_t>(sum, -kMixLimit, kMixLimit));
    }
    c.PackedLevels.store(PackLevels(c.MixBuffer, kMixChannels, frames), std::memory_order_relaxed);
  }
  ProcessEffectUnits(m.masterMix, frames);
  // Measured before the equalizer, the reverb and the master volume, so these do not show in the
  // levels.
  m.masterLevels.store(PackLevels(m.masterMix, kMixChannels, frames), std::memory_order_relaxed);
  ApplyMasterEqualizer(m.masterMix, frames, kMixChannels);
  ApplyMasterReverb(m.masterMix, frames, kMixChannels);
  // Needed before MapSpeakers, where a width other than zero keeps the rear pair from being folded
  // into the front.
  const float width = WideningHistoryStep(m.masterMix, frames);
  MapSpeakers(m.masterMix, frames, m.speakerMask, outChannels, m.outputBuffer, width);
  if (outChannels == 2) WideningCrossFeed(m.outputBuffer, frames, width);
  if (const MasterEffectSettings* master = GetMasterEffectSettings()) {
    ApplyMasterVolume(m.outputBuffer, frames, outChannels, master->masterVolume * 256);
    // Follows the volume, which can raise samples the limiter then has to catch.
    ApplyMasterLimiter(m.outputBuffer, frames, outChannels);
  }
  ConvertMixToOutput(m.outputBuffer, frames * outChannels, m.outputBits, out, &m.ditherSeed);
}
