#include "playback/digital_output.h"

#include <atomic>

#include "foundation/time/time_services.h"

namespace {

DigitalOutputConfig gConfig{44100};

// Main thread writes; the render side reads. Started and running change
// under the synthesizer mutex so that no chunk runs half-stopped.
std::atomic<bool> gStarted{false};
std::atomic<bool> gRunning{false};
std::atomic<int32_t> gRate{44100};
std::atomic<int32_t> gFrames{220};

}  // namespace

int32_t ChunkFramesForRate(int32_t sampleRate) {
  switch (sampleRate) {
    case 11025: return 55;
    case 22050: return 110;
    case 44100: return 220;
    case 48000: return 240;
    case 96000: return 480;
    default: return 220;
  }
}

DigitalOutputConfig& GetDigitalOutputConfig() { return gConfig; }

double ClockTicksPerChunk(int32_t sampleRate, int32_t chunkFrames) {
  // The classic constant, to the last digit it was written with, where it is right.
  if (sampleRate == 44100 && chunkFrames == 220) return 3.35238095245697;
  if (sampleRate <= 0 || chunkFrames <= 0) return 0.0;
  return 40320.0 * chunkFrames / (60.0 * sampleRate);
}

int16_t StartDigitalOutput(ScoreHandle, const DigitalOutputConfig* config) {
  if (gStarted.load()) return 1;
  const int32_t rate = config && config->sampleRate > 0 ? config->sampleRate : 44100;
  LockSynthMutex();
  gRate.store(rate);
  gFrames.store(ChunkFramesForRate(rate));
  gStarted.store(true);
  gRunning.store(false);  // the caller resumes it
  UnlockSynthMutex();
  return 1;
}

void StopDigitalOutput(int16_t) {
  if (!gStarted.load()) return;
  LockSynthMutex();
  gRunning.store(false);
  gStarted.store(false);
  UnlockSynthMutex();
}

void PauseDigitalOutput() {
  LockSynthMutex();
  gRunning.store(false);
  UnlockSynthMutex();
}

void ResumeDigitalOutput() {
  LockSynthMutex();
  gRunning.store(gStarted.load());
  UnlockSynthMutex();
}

bool IsDigitalOutputStarted() { return gStarted.load(); }
bool IsDigitalOutputRunning() { return gRunning.load(); }
int32_t GetOutputChunkFrames() { return gFrames.load(); }
int32_t GetOutputSampleRate() { return gRate.load(); }
