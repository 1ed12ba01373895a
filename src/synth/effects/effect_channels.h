// Effect channels: one mixer channel per staff of the playing score plus
// channel 0 (no staff). Voices render into their staff's channel buffer;
// channels are summed into a 4-channel master mix (front left, front right,
// rear left, rear right; 30-bit precision, full scale 2^29) that the chunk
// render maps onto the output speakers. This holds the plain mixing: the
// channel set, its timed parameter events, the seek reset and the meters.
// The insert effects, shared units and master effects join it later.
//
// Opening, closing and the render all hold the synthesizer mutex. The meters
// are published by the render through atomics and read without a lock.
#pragma once
#include <atomic>
#include <cstdint>

#include "foundation/types.h"
#include "score/score_record.h"
#include "synth/effects/equalizer.h"
#include "synth/render/output_config.h"

constexpr int32_t kMixPrecision = 30;
constexpr int32_t kMixChannels = 4;
constexpr int32_t kMixLimit = 2147483520;
constexpr int32_t kFlangerRingFrames = 2230;
constexpr uint32_t kCurveReverbTime = 1800;  // ms, the unit of 'Revp' curves

struct ChannelEvent {
  int32_t tick;
  int16_t field;  // byte offset of the written field in EffectChannel
  uint8_t isFloat;
  uint32_t value;
  uint16_t size;  // 1, 2, 4; other sizes fill size / 4 words
};

struct EffectChannel {
  int16_t StaffIndex;  // -1 for channel 0; an alias: its target staff
  uint8_t SharesChannel;
  Handle ScheduledEvents;  // ChannelEvent records (tag 'FXCL')
  uint32_t ScheduledEventCount;
  uint32_t NextScheduledEvent;
  int32_t* FlangerRing;  // kFlangerRingFrames x 4 (tag 'FXHF'); events never reach it
  // The ring's frames back from FlangerQuietAt (the write place it was
  // counted to) whose rear pair is silent; the render's own, as the ring.
  int32_t FlangerRearQuiet;
  int32_t FlangerFrontEqual;  // the same for frames whose front pair is equal
  // A ring of one sample per frame (kFlangerRingFrames, tag 'FXHM') for
  // frames whose front pair is equal and rear silent: the latest
  // FlangerMonoCount frames back from FlangerQuietAt are held there
  // (their ring frames are stale), so the usual chain's writes and reads
  // stay within the processor's cache.
  int32_t* FlangerMono;
  int32_t FlangerMonoCount;
  int16_t FlangerQuietAt;
  // Set by the set's inserts when they leave the rear pair silent (the
  // panner then skips it); the panner clears it.
  uint8_t InsertsRearSilent;
  // The pairs of samples the set's flanger made this chunk (the bits of
  // PackPairSamples; 0 when it did not run), so the equalizer need not scan them.
  uint8_t FlangerPairs;
  // The pairs as this chunk's voices left them (PackPairSamples; 0: not
  // known), so the inserts' first read need not scan them.
  uint8_t MixedPairs;
  uint8_t Active;
  uint8_t Filled;
  int32_t FrontPeak;  // while a chunk's voices are added: a bound of |front values|
  int16_t LastTrackVolume;
  uint8_t IsTrackChannel;
  uint16_t TrackBits;
  uint32_t TrackRate;
  int32_t* MixBuffer;  // chunk frames x oversampling x 4 channels (tag 'FXTS')
  float DecimatorState[2][kMixChannels];
  // Resonator and wah.
  uint8_t ResonatorOn, ResonatorFromCurve, ResonatorLfo;
  int16_t LfoFrequencyMin, LfoFrequencyMax;
  int32_t LfoStep;
  uint8_t WahOn;
  int32_t WahPeaks[24 * kMixChannels];
  int16_t WahPeakIndex;
  uint32_t WahLevelMin, WahLevelMax;
  int16_t WahFrequencyMin, WahFrequencyMax;
  int16_t ResonatorGain;
  uint32_t Frequency, FrequencyRampStart;
  int32_t FrequencyRampDelta;
  uint32_t FrequencyRampTick, FrequencyRampTicks;
  uint32_t Resonance, ResonanceRampStart;
  int32_t ResonanceRampDelta;
  uint32_t ResonanceRampTick, ResonanceRampTicks;
  float ResonatorInput[kMixChannels], ResonatorLevel[kMixChannels], ResonatorFeedback[kMixChannels];
  uint32_t FrequencyTarget, ResonanceTarget;
  // Distortion and overdrive.
  uint8_t DistortionOn, DistortionFromCurve, DistortionFold;
  uint32_t DistortionThreshold;
  int16_t DistortionTone;
  float DistortionState[kMixChannels];
  int16_t DistortionGain;
  // Flanger (the ring pointer sits above, out of the events' reach).
  uint8_t FlangerOn, FlangerFromCurve;
  uint32_t FlangerDelayMin, FlangerDelayMax;
  int32_t FlangerStep;
  int16_t FlangerDepth;
  uint32_t FlangerDelay, FlangerDelayTarget;
  int16_t FlangerWriteIndex;
  // Equalizer: 0 off, 1 bass/treble, 2 multiband.
  uint16_t EqualizerMode;
  uint8_t EqualizerFromCurve;
  int32_t Bass, BassTarget;
  float BassLowPass[kMixChannels];
  int32_t BassRampStart, BassRampDelta;
  int32_t Treble, TrebleTarget;
  float TrebleHighPass[kMixChannels];
  int32_t TrebleRampStart, TrebleRampDelta;
  uint32_t ToneRampTick, ToneRampTicks;
  int32_t OutputGain, OutputGainTarget, GainRampStart, GainRampDelta;
  int32_t GainRampTick;  // -1 none; also the multiband ramp's start tick
  uint32_t GainRampTicks;
  float PreviousInput[kMixChannels];
  int32_t Limiter;
  float BassAverage[kMixChannels];
  float MultibandGain, MultibandGainSlope;  // dB, dB per tick
  EqualizerBand Bands[kEqualizerBandCount];
  int16_t BandCount;  // bands built for the rate
  // Panning.
  uint8_t StereoFromCurve, PanningOn, PanningLfo;
  int32_t LfoStereoMin, LfoStereoMax, Stereo, StereoTarget, LfoPhase, LfoPhaseStep;
  int32_t LfoFadeMin, LfoFadeMax, Fade, FadeTarget;
  uint32_t PanRampTick, PanRampTicks;
  int32_t StereoRampStart, StereoRampDelta, FadeRampStart, FadeRampDelta;
  int32_t EffectUnit;
  int32_t CurveReverbUnit;
  uint8_t PingPong;
  uint32_t SendLevel;
  // Meters, published after every chunk (0..255 each).
  std::atomic<uint32_t> PackedLevels;
  // The track ring of an audio-track or sung staff (synth/tracks/track_playback.h):
  // slots of TrackChunkFrames samples in the track's format. The main loop
  // fills the slot at TrackPosition and moves it; the render reads from
  // TrackStart and moves it. No event reaches these fields.
  int32_t TrackRingChunks;
  int32_t TrackChunkFrames;
  uint8_t* TrackRing;  // tag 'TRNG'
  std::atomic<int32_t> TrackStart;
  std::atomic<int32_t> TrackPosition;
  std::atomic<int32_t> TrackChunkPosition;  // -1 once the last segment ended
  int32_t TrackAuxCount;  // the segment being played
  Handle TrackAux;        // segment list (start, end chunk pairs, ended by -1), tag 'plnu'
  // A restart publishes the place inside the first slot (in 1 / TrackDivisor
  // samples) and bumps the generation; the render then starts from there.
  std::atomic<int64_t> TrackStartOffset;
  std::atomic<uint32_t> TrackGeneration;
  // The render's own: its place inside the read slot and the generation it follows.
  int64_t TrackOffset;
  uint32_t TrackGenerationSeen;
};

// The mixer's process-wide state.
struct MixerState {
  int32_t rateHz = 44100;
  int16_t outputChannelCode = 1;
  uint32_t speakerMask = 3;
  int16_t outputBits = 16;
  int16_t chunkFrames = 220;
  uint32_t quality = 1;
  int16_t channelCount = 0;
  ScoreHandle score = nullptr;  // the score the channel set was opened for
  // The score is audio tracks alone (an audio file): the master reverb and
  // widening leave it as it is, so the file is heard as it was recorded.
  bool plainSound = false;
  EffectChannel* channels = nullptr;  // channelCount + 1 records
  int32_t* masterMix = nullptr;       // chunk frames x 4
  int32_t* outputBuffer = nullptr;    // chunk frames x output channels
  // 2 x channelCount entries: the channels a chunk runs, then those of them
  // whose inserts run.
  EffectChannel** runList = nullptr;
  int32_t lastPlayPosition = 0;
  std::atomic<int16_t> suspendCounter{0};
  std::atomic<uint32_t> masterLevels{0};
  uint32_t ditherSeed = 0x2545F491u;  // the render's own dither generator
  // Track restarts asked for (any thread) and carried out by the refill
  // (synth/tracks/track_playback.h), and the play tick of the last one asked.
  std::atomic<uint32_t> trackRestartAsked{0};
  std::atomic<uint32_t> trackRestartDone{0};
  std::atomic<int32_t> trackRestartTick{0};
};
MixerState& Mixer();

int16_t GetOutputChannelCount();  // 4
int32_t GetMixPrecision();        // 30

int16_t OpenEffectChannels(ScoreHandle score, const DigitalOutputConfig* config);
// Raises the mixer's suspend counter (level reads answer nothing meanwhile);
// called under the synthesizer mutex, when no render can be in progress.
void WaitForRenderIdle();
// A channel's buffers and events (an alias has none), under the track-data mutex.
void FreeEffectChannelBuffers(EffectChannel* channel);
void FreeEffectChannels();
void CloseEffectChannels();
// The channel of a staff index (channel 0 when out of range; an alias is
// followed once); null while the channels are closed.
EffectChannel* ChannelForStaffIndex(int32_t staffIndex);

// Appends an event (a null channel: every channel). 1 when scheduled.
int16_t ScheduleChannelEvent(int32_t tick, EffectChannel* channel, int16_t field, uint32_t value, uint16_t size,
                             uint8_t isFloat);
// The staff a channel number serves (null for channel 0 or without score).
StaffHandle StaffOfChannel(int32_t number);
// Render steps of one channel: parameters for the chunk (after its events),
// then, on a filled buffer, the inserts, the panner and the send.
void PrepareChannelEffects(EffectChannel* channel, int32_t number, int32_t now);
void RunChannelEffects(EffectChannel* channel, int32_t number, int32_t frames);
// The panner and the send alone (after the inserts).
void RunChannelOutputs(EffectChannel* channel, int32_t number, int32_t frames);
// The panner alone, and the unit the channel sends to.
void PanChannel(EffectChannel* channel, int32_t number, int32_t frames);
int32_t ChannelSendUnit(const EffectChannel* channel);
// RunChannelOutputs' sends of the panned channels, in list order.
void SendChannelsToEffectUnits(EffectChannel* const* list, int32_t count, int32_t frames);
// A channel without signal still sounds while its flanger runs.
bool ChannelStillSounds(const EffectChannel* channel);
// Applies the channel's events due at `now`.
void ApplyChannelEvents(EffectChannel* channel, int32_t now);
// Seeks and loop restarts: the channels' events and states start again, and
// the tracks ask for a restart at the play tick.
void ResetEffectChannelTracks(int32_t tick);
// Any thread, under the synthesizer mutex: the tracks start again at a play
// tick once the main loop has refilled them; the render keeps them silent
// until then.
void RequestTrackRestart(int32_t playTick);

// The play position the render and the events read (the transport's; null: 0).
void SetMixerPlayPositionSource(int32_t (*source)());
int32_t MixerPlayPosition();

// Meters: the largest absolute sample of every `stride`-th element, >> 21, at most 255.
int32_t GetPeakLevel(const int32_t* samples, int32_t count, int32_t stride);
void GetBufferLevels(const int32_t* buffer, int32_t channels, int32_t frames, int32_t* levels4);
// A staff's channel levels (null staff: the master mix); 1 when produced.
int16_t GetChannelLevels(StaffHandle staff, int32_t* frontLeft, int32_t* frontRight, int32_t* rearLeft,
                         int32_t* rearRight);
