// The least of the digital output that the sequencer needs: the output
// rate and the chunk it renders, and whether the output is started and
// running. The output ring and the system audio unit complete it with the
// synthesizer.
#pragma once
#include <cstdint>

#include "score/score_record.h"

struct DigitalOutputConfig {
  int32_t sampleRate;  // Hz
};

// Frames of one processing chunk (about 5 ms): 55, 110, 220, 240, 480 at
// 11025, 22050, 44100, 48000, 96000 Hz, 220 for any other rate.
int32_t ChunkFramesForRate(int32_t sampleRate);

// The process-wide configuration (44100 Hz until set). Set it while no
// output runs.
DigitalOutputConfig& GetDigitalOutputConfig();

// Play ticks a chunk advances at one quarter note a minute:
// 40320 x frames / (60 x rate), so every rate keeps time.
double ClockTicksPerChunk(int32_t sampleRate, int32_t chunkFrames);

int16_t StartDigitalOutput(ScoreHandle score, const DigitalOutputConfig* config);
void StopDigitalOutput(int16_t closeDevice);
void PauseDigitalOutput();
void ResumeDigitalOutput();
bool IsDigitalOutputStarted();
// Started and not paused: chunks are rendered.
bool IsDigitalOutputRunning();
// The chunk of the output as started (frames and rate).
int32_t GetOutputChunkFrames();
int32_t GetOutputSampleRate();
