// The insert effects of one effect channel, in their running order:
// resonator (fixed, LFO-swept or wah), distortion or overdrive, flanger,
// equalizer (bass/treble or multiband) and the 4-in/4-out panner. The
// parameters come from the channel fields that the effect automation writes
// and, chunk by chunk, from the staff's control curves.
//
// Render thread only, under the synthesizer mutex; allocates nothing. All
// processing is in place on the channel's MixBuffer (4 interleaved channels:
// front left, front right, rear left, rear right; full scale 2^29).
#pragma once
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"

struct EffectChannel;

// round(a * b / c) without the 32-bit overflow; 0 when c is 0.
int32_t MulDivRound64(int64_t a, int64_t b, int64_t c);
// The resonator's frequency coefficient and 16.16 resonance for a rate.
uint32_t ResonatorCoefficient(int32_t hz, int32_t rateHz);
uint32_t ResonanceValue(double setting, int32_t rateHz);
// A preset position -100..100 as 0..32767.
int32_t PresetPosition(int32_t value);

// min(4 * 2^29 / (p + 1), 2^29 / 4), truncated.
uint32_t GetOverdriveThreshold(int32_t power);
// Rows: outputs FL, FR, RL, RR; columns: inputs in the same order.
void ComputePanMatrix(int32_t stereo, int32_t fade, float out[4][4]);

// Per-chunk parameters from ramps, LFOs and curves (staff may be null).
void UpdateChannelInserts(ScoreHandle score, StaffHandle staff, EffectChannel* channel, int32_t now,
                          int32_t rateHz);
// Resonator, distortion, flanger and equalizer over `frames` frames.
void RunChannelInserts(EffectChannel* channel, int32_t frames);
// The same for each channel of a set (channels without buffer are passed
// over), the channels' equalizers run side by side.
void RunChannelSetInserts(EffectChannel* const* channels, int32_t count, int32_t frames);
// The flanger's ring as its frames are (kFlangerRingFrames x 4 samples),
// with those the mono ring holds.
void ReadFlangerRing(const EffectChannel* channel, int32_t* frames);
// The stereo position (0..32767) at which the panner, at `fade`, puts a
// front pair of equal values where a SoundFont player's sine law puts the
// linear position `stereo` (16384 the centre): left over right is
// cot(stereo / 32768 x pi / 2). The panner plays an instrument's positions
// through it.
int32_t PanLawStereo(int32_t stereo, int32_t fade);
// ComputePanMatrix for an instrument at a position PanLawStereo gave,
// scaled so that a front pair of equal values keeps the centre's power.
void ComputeInstrumentPanMatrix(int32_t stereo, int32_t fade, float out[4][4]);
// Whether the panner plays `channel` by the instrument's law (PanLawStereo
// and ComputeInstrumentPanMatrix): every channel but a track's and one at
// the base position only.
bool UsesInstrumentPanLaw(const EffectChannel& channel, bool basePositionOnly);
// The panner's matrix at a position it found: the instrument's or, without
// its law, ComputePanMatrix's.
inline void ComputeChannelPanMatrix(bool instrumentLaw, int32_t stereo, int32_t fade, float out[4][4]) {
  if (instrumentLaw) ComputeInstrumentPanMatrix(stereo, fade, out);
  else ComputePanMatrix(stereo, fade, out);
}
// The panner; `pan` and `fade` are the staff's base position (0..127).
void RunChannelPanning(EffectChannel* channel, int32_t frames, int32_t pan, int32_t fade, bool basePositionOnly);
// The panner's stereo offset of a base pan (0..127): pan x 258 - 16384 for
// an instrument, which puts 64 a little right of the centre; for a track 64
// is the centre and 0 and 127 its sides, so a file's channels keep their
// balance and do not leak into each other.
int32_t BaseStereoOffset(int32_t pan, bool trackChannel);
// The gain the panner gives a front pair of equal values (a track's) on its
// louder output side, at a base position (pan and fade 0..127): 0.56 for a
// track at a side or the centre, at the front.
double FrontPairGain(int32_t pan, int32_t fade, bool trackChannel);
// The staff's base pan and fade (64, 64 without instrument or score); a
// track channel takes its staff's track pan and front-to-rear position.
void GetChannelBasePosition(ScoreHandle score, StaffHandle staff, bool trackChannel, int32_t* pan, int32_t* fade);
