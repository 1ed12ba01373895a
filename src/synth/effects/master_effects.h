// The master stage: after the channels and the shared units are summed into
// the 4-channel master mix, the playing document's master settings add an
// equalizer, a reverb (ten comb lines), a stereo widening for two-channel
// output, the master volume and a one-chunk look-ahead limiter.
//
// Buffers are made by OpenMasterEffects while the channel set opens (main
// thread, synthesizer mutex held); the per-chunk steps run on the render
// thread and allocate nothing.
#pragma once
#include <cstdint>

// The document's master settings, as the document record keeps them.
struct MasterEffectSettings {
  int16_t masterVolume = 64;  // 0..127
  uint8_t reverbOn = 1;
  int16_t reverbTime = 100;  // units of 8 ms
  int16_t reverbSend = 2830;
  uint8_t wideningOn = 1;
  int16_t wideningDelay = 15;
  int16_t wideningWidth = 9999;  // 0..10000
  uint8_t extraFlag = 0;
  int16_t oldGain = 0;
  uint8_t equalizerOn = 0;
  int16_t oldFrequency = 0;
  int16_t bandLevels[11] = {};
  uint8_t limiterOn = 1;
  int16_t limiterRelease = 100;  // ms
};

struct BandPassFilter {
  float kind, rate, frequency, q, unused, mix, b0, b1, b2, a1, a2, s1, s2;
};

// Sets (or, with null, clears) the settings the master stage follows; main
// thread, then `InitMasterEffects` picks them up.
void SetMasterEffectSettings(const MasterEffectSettings* settings);
const MasterEffectSettings* GetMasterEffectSettings();

// outputChannels: of the device (the limiter's look-ahead); chunkFrames:
// the mixer's chunk, which sizes every master buffer.
bool OpenMasterEffects(int32_t rateHz, int32_t channels, int32_t outputChannels, int32_t chunkFrames);
void CloseMasterEffects();
void InitMasterEffects(int32_t rateHz, int32_t channels);

void ApplyMasterEqualizer(int32_t* mix, int32_t frames, int32_t channels);
void ApplyMasterReverb(int32_t* mix, int32_t frames, int32_t channels);
// Widening: the history step before the speaker mapping answers the width
// (0 when off); the cross-feed adds into the stereo output after it.
float WideningHistoryStep(const int32_t* mix, int32_t frames);
void WideningCrossFeed(int32_t* output, int32_t frames, float width);
void ApplyMasterVolume(int32_t* output, int32_t frames, int32_t channels, int32_t volume256);
void ApplyMasterLimiter(int32_t* output, int32_t frames, int32_t channels);

void ComputeBandPass(BandPassFilter* filter, double frequency, double rate, double q, double mix);
void ApplyBandPassMix(BandPassFilter* filter, int32_t* samples, int32_t stride, int32_t frames);
// ApplyBandPassMix on the four channels of mix frames at once, filter k on
// channel k (the same samples); a channel without a filter is left as it is.
void ApplyBandPassMixFrames(BandPassFilter* const filters[4], int32_t* samples, int32_t frames);
// `once` = `source` through `first` and `twice` = `once` through `second`,
// as two ApplyBandPassMixFrames runs make them, in one walk.
void ApplyBandPassMixFramesTwice(BandPassFilter* const first[4], BandPassFilter* const second[4],
                                 const int32_t* source, int32_t* once, int32_t* twice, int32_t frames);
void RampGain(int32_t* samples, int32_t from, int32_t to, int32_t frames, int32_t channels);
// The widening's delay for a factor m: rate x delay x m / 150000 frames,
// within 0..frames.
int32_t GetWideningDelayFrames(const MasterEffectSettings* settings, int32_t frames, int32_t m);
// destination += a x width x (1 - mix) + b x mix x width, limited.
void AddDelayedCrossFeed(const int32_t* a, const int32_t* b, int32_t sourceStride, int32_t* destination,
                         int32_t destinationStride, int32_t frames, double mix, double width);
// The widening's cross-feeds into stereo `out`, in one walk: each side
// first takes the front's side (its own band-passed channel less the
// other's, x w / 2, limited), then the four rear feeds as AddDelayedCrossFeed
// runs make them. `a` and `b` are the histories at the chunk's first frame,
// read delays[0], [1], [2] frames back (the side, and the rear feeds of mix
// 0.5 and 0.8).
void AddWideningCrossFeeds(const int32_t* a, const int32_t* b, int32_t* out, int32_t frames, const int32_t delays[3],
                           double w, double w2);
// The legacy conversion of documents older than version 2404.
void SetDefaultMasterEqualizer(MasterEffectSettings* settings);
