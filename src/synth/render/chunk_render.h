// Chunk rendering: one chunk of output (about 5 ms) on the render thread,
// under the synthesizer mutex. Every sounding voice is stepped (envelopes,
// pitch, oscillators) and resampled into its staff's effect channel; the
// channels are decimated (at quality 2), summed into the master mix, mapped
// onto the output speakers and converted to the output sample format.
// Nothing here allocates, opens a file or takes a lock.
#pragma once
#include <cstdint>

#include "score/score_record.h"

// Renders `byteCount` bytes (one chunk at most) into `out`.
void MixEffectChannels(DocumentRecord* document, uint8_t* out, int32_t byteCount);

// Steps one voice for a chunk of `frames` (oversampled) frames and adds it
// into its channel (exposed for tests and the benchmark).
struct SynthVoice;
void StepAndRenderVoice(SynthVoice* voice, int32_t frames, int32_t oversampling);
// Resamples a stepped voice over `frames` frames and adds it into `buffer`
// (4 interleaved mixer channels); State becomes 0 when its sample ran out.
void ResampleVoice(SynthVoice* voice, int32_t* buffer, int32_t frames);
// The same for a voice with one sample into `front`, one value a frame (the
// front pair of a channel whose pairs each hold equal samples); `first`: the
// values are cleared first, as for the chunk's first voice. `peak` bounds
// |front| (ignored when `first`) and comes back bounding it after the voice:
// sums that cannot reach the mix limit skip the limiting.
void ResampleVoiceFront(SynthVoice* voice, int32_t* front, int32_t frames, bool first, int32_t& peak);
// The same for a voice whose sample's header was found valid in a handle of
// `sampleBytes` bytes (the voice step's look-up, not made again).
void ResampleVoiceFrontSized(SynthVoice* voice, int32_t sampleBytes, int32_t* front, int32_t frames, bool first,
                             int32_t& peak);
// Spreads the front values a channel's one-sample voices left in the last
// quarter of `buffer` into its interleaved frames (front pair equal, rear
// pair silent); returns those pairs as PackPairSamples makes them.
uint8_t SpreadFrontValues(int32_t* buffer, int32_t frames);

// Maps the master mix's 4-channel frames onto the output's speakers (`mask`
// as the output configuration's), limited; the rear pair folds into the
// front while no speaker takes it and `width` is 0. MapSpeakersByWalk is the
// walk over the speakers that any layout takes; MapSpeakers takes a faster
// form with the same samples for plain stereo.
void MapSpeakers(const int32_t* mix, int32_t frames, uint32_t mask, int32_t outChannels, int32_t* out, float width);
void MapSpeakersByWalk(const int32_t* mix, int32_t frames, uint32_t mask, int32_t outChannels, int32_t* out,
                       float width);

// The stereo and fade positions RunChannelPanning takes at a chunk's start
// (its arguments after the channel's); true when they hold to the chunk's
// end, so its matrix stays still.
struct EffectChannel;
bool StillPanPosition(const EffectChannel& channel, int32_t pan, int32_t fade, bool basePositionOnly, int32_t* stereo,
                      int32_t* fadeAt);
// Pans the front values left in the last quarter of `buffer` as SpreadFrontValues
// and then the panner under the still matrix `matrix` (ComputePanMatrix's)
// make the frames, in place; returns the frames' meters as GetBufferLevels
// reads them (a byte a channel, front left lowest).
uint32_t PanFrontValues(int32_t* buffer, int32_t frames, const float matrix[4][4]);
// The largest |value| (2^31 for -2^31).
uint32_t PeakMagnitude(const int32_t* values, int32_t count);
// A bound of |sample| over the frames PanFrontValues makes from front values
// of at most `frontPeak` in magnitude (at most the mix limit).
int64_t PannedFrontBound(const float matrix[4][4], uint32_t frontPeak);
// to[i] += from[i] where the caller knows no sum leaves the mix limit: then
// the limited add's samples.
void AddWithinLimit(int32_t* to, const int32_t* from, int32_t count);

// Converts mixer samples (30-bit precision) into `bits`-bit output bytes.
void ConvertMixToOutput(const int32_t* samples, int32_t count, int32_t bits, uint8_t* out, uint32_t* ditherSeed);
