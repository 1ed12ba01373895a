// The shared echo, delay and reverb units. A channel whose preset or 'Revp'
// curve asks for a unit shares the first one with the same settings and
// sends into it at its own level; the render runs every unit once per chunk
// and adds its output to the master mix. A unit sounds for its tail after
// the last send.
//
// Units are created while the effect channels open (main thread, under the
// synthesizer mutex); the render only finds and runs them, allocating
// nothing. Indexes stay valid until the bank is reset or freed.
#pragma once
#include <cstdint>

constexpr int32_t kEffectUnitCapacity = 64;
constexpr int32_t kEffectSendSamples = 4000;  // the largest chunk: 480 frames x 4 channels (doubled)
constexpr int32_t kMaxDelayFeedback = 99;     // percent: a feedback line must die out

struct EffectDelayLine {
  uint32_t Length;  // samples, interleaved
  int32_t* Buffer;
  uint32_t Gain;  // 256 = 1
  uint32_t WriteIndex;
  uint32_t ReadIndex;
};

struct ReverbUnit {
  uint32_t Kind;  // 1 echo, 2 feedback delay, 3 reverb
  uint32_t Time;  // ms
  uint32_t Level;
  uint8_t PingPong;
  uint32_t Tail;  // chunks of sound after the last send
  uint32_t LowPassFactor;
  uint16_t LineCount;
  EffectDelayLine Lines[5];
  uint32_t Remaining;
  int32_t Send[kEffectSendSamples];
  float LowPassState[32];
  float DcState[32];
};

void ResetEffectUnits();
void FreeEffectUnits();
int16_t EffectUnitCount();
// Finds the unit with these settings or creates it (main thread); -1 when
// the bank is full or not there.
int32_t FindOrCreateEffectUnit(uint32_t kind, uint32_t timeMs, uint32_t level, uint8_t pingPong);
// Only finds (render thread); -1 when no such unit exists.
int32_t FindEffectUnit(uint32_t kind, uint32_t timeMs, uint32_t level, uint8_t pingPong);
uint32_t RoundReverbTime(uint32_t timeMs);
// The feedback factor of a comb of `combFrames` frames at 44100 Hz that
// makes the comb fall by 40 dB over `timeMs`.
double ReverbCombFactor(int32_t combFrames, uint32_t timeMs);
uint32_t GetEffectSendLevel(uint32_t kind, uint32_t timeMs, uint32_t level);
void SendToEffectUnit(int32_t unit, const int32_t* buffer, uint32_t gain, int32_t frames);
// SendToEffectUnit of each of `n` buffers in order, in one walk over the
// unit's send (no buffer may be null).
void SendManyToEffectUnit(int32_t unit, const int32_t* const* buffers, const uint32_t* gains, int32_t n,
                          int32_t frames);
void ProcessEffectUnits(int32_t* mix, int32_t frames);
uint32_t GetEffectUnitTail(int32_t unit);
bool IsEffectUnitActive(int32_t unit);
int16_t GetEffectUnitInfo(int32_t unit, uint32_t* kind, uint32_t* timeMs, uint32_t* level, uint8_t* pingPong);
// The mixer rate the units' lines are sized for.
void SetEffectUnitRate(int32_t rateHz);
// The longest tail still sounding, in milliseconds.
int32_t GetLongestReverbTail();

// Shared routines (also used by the master reverb).
void AddScaledClamped(const int32_t* source, int32_t* destination, uint32_t gain, int32_t count);
// AddScaledClamped onto zeros: destination = source x gain / 256, limited.
void ScaleClamped(const int32_t* source, int32_t* destination, uint32_t gain, int32_t count);
// AddScaledClamped of each source in order, the sum kept in a register
// from one to the next (the same samples).
void AddScaledClampedMany(const int32_t* const* sources, const uint32_t* gains, int32_t n, int32_t* destination,
                          int32_t count);
void FilterReverbInput(int32_t* buffer, int32_t frames, int32_t channels, float* lowPass, float* dc, float factor);
void RunDelayLine(const int32_t* input, int32_t count, int32_t channels, EffectDelayLine* line, bool pingPong);
void GetPingPongChannelMap(int32_t map[4]);
// Sets up a delay line of `frames` frames of delay; false when no buffer.
bool InitDelayLine(EffectDelayLine* line, int32_t channels, int32_t frames, uint32_t gain, uint32_t tag);
void FreeDelayLine(EffectDelayLine* line);
// Adds `count` samples of the line's output at its read index into `mix`.
void ReadDelayLine(EffectDelayLine* line, int32_t* mix, int32_t count);
// As ReadDelayLine for each of `lineCount` lines in order, in one walk over
// the mix (each sum limited as it is added).
void ReadDelayLines(EffectDelayLine* lines, int32_t lineCount, int32_t* mix, int32_t count);
// RunDelayLine of `input` (4 channels) through each of the lines, then
// ReadDelayLines of them into `mix`, with the same samples and indexes; in
// one walk when no line reads a sample the chunk writes.
void RunAndReadDelayLines(const int32_t* input, int32_t count, bool pingPong, EffectDelayLine* lines,
                          int32_t lineCount, int32_t* mix);
