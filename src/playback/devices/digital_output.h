// The digital output: its start and stop, the 5 ms chunks it renders in,
// and the output ring the system audio output copies from. Each slot the
// output uses up is rendered again (under the synthesizer mutex): for every
// chunk of the slot the play clock advances, the sequencer steps and the
// synthesizer mixes the chunk into the slot.
//
// Start, stop and resume run on the main thread and take no mutex: the
// audio output is stopped before what the render reads is changed or freed.
// The flags the render side reads are atomics.
#pragma once
#include <cstdint>

#include "score/score_record.h"
#include "synth/render/output_config.h"

// Frames of one chunk for a rate in Hz (220 for rates outside the table).
int32_t ChunkFramesForRate(int32_t sampleRate);
// Play ticks a chunk advances at one quarter note a minute:
// 40320 x frames / (60 x rate), so every rate keeps time.
double ClockTicksPerChunk(int32_t sampleRate, int32_t chunkFrames);
// Sets the process-wide record's rate (for tools and tests).
void SetDigitalOutputSampleRateHz(int32_t hz);

// When set, no audio output is opened: the host (a test, the play trace)
// drives the render itself through RenderPlaybackChunk or RenderDigitalOutputBuffer.
void SetAudioOutputExternal(bool external);
bool IsAudioOutputExternal();

// 1 when started (also when already started); 0 when the voice table, the
// effect channels or the audio output cannot be made (nothing stays open).
int16_t StartDigitalOutput(ScoreHandle score, DigitalOutputConfig* config);
void StopDigitalOutput(int16_t closeDevice);
void PauseDigitalOutput();
void ResumeDigitalOutput();
bool IsDigitalOutputStarted();
// Started and not paused: chunks are rendered.
bool IsDigitalOutputRunning();
bool IsRenderInProgress();
// The chunk of the output as started (frames and rate).
int32_t GetOutputChunkFrames();
int32_t GetOutputSampleRate();

// (Re)allocates the voice table for the configured voice count.
bool AllocateVoiceTable(DigitalOutputConfig* config);
int16_t OpenAudioOutput(DigitalOutputConfig* config);
void CloseAudioOutput();
// The forwarding calls the start, stop, pause and resume paths go through.
int16_t OpenDigitalOutputDevice(DigitalOutputConfig* config);  // OpenAudioOutput
int16_t StartDigitalOutputDevice();                              // the unit's start
int16_t StopDigitalOutputDevice();                               // the unit's stop
int16_t CloseDigitalOutputDevice();                              // CloseAudioOutput; 1
// Renders one slot of the ring (render side).
void RenderDigitalOutputBuffer(uint8_t* slot, const DigitalOutputConfig* config);
// The refill procedure given to the audio output.
void RenderAudioOutputBuffer(int32_t slot);
// The render side's copy of the configuration (valid while started).
const DigitalOutputConfig& RenderSideConfig();
