// Run by the test command also under ThreadSanitizer (scripts/test): a
// render thread steps the sequencer chunk after chunk while this thread
// seeks, pauses, transposes, stops and starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "foundation/memory/memory.h"
#include "playback/digital_device.h"
#include "playback/digital_output.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/samples/sample_block.h"
#include "synth/voices/voices.h"

namespace {

TEST(PlaybackThreads, MainThreadTransportChangesWhileTheTickRuns) {
  RecordingDevice device;
  PlaybackScore s(3, 8);
  for (int32_t i = 0; i < 3; ++i)
    for (int32_t k = 0; k < 32; ++k) s.Note(s.staff(i), k * kQuarterTicks, 48 + i * 12 + k % 12, kQuarterTicks);
  s.Refresh();
  (*s.score())->loopPlayback = 1;
  ASSERT_TRUE(StartAndRun(s.score()));
  std::atomic<bool> done{false};
  std::atomic<int64_t> rendered{0};
  std::thread render([&] {
    while (!done.load()) {
      RenderPlaybackChunk();
      rendered.fetch_add(1);
    }
  });
  for (int32_t round = 0; round < 40; ++round) {
    SeekPlayPosition((round * 37 % 8) * kWholeTicks + round * 1000);
    // Long enough between changes for the notes after each seek to start.
    const int64_t until = rendered.load() + 150;
    while (rendered.load() < until) std::this_thread::yield();
    EXPECT_GE(GetPlayPosition(), -1);
    if (round % 5 == 1) SetPlaybackTranspose(round % 3);
    if (round % 7 == 2) {
      PausePlayback();
      ResumePlayback();
    }
    if (round % 10 == 9) {
      StopPlayback(1);
      EXPECT_EQ(GetPlayPosition(), -1);
      ASSERT_TRUE(StartAndRun(s.score()));
    }
  }
  StopPlayback(1);
  done.store(true);
  render.join();
  EXPECT_GT(rendered.load(), 0);
  EXPECT_FALSE(RecordingDevice::Plays().empty());
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ((*s.staff(i))->playState.PendingCount, 0);
}

// The synthesizer through SDL's dummy driver: its callback thread copies the
// ring and our render thread renders the used slots (voices, mixer) while
// this thread starts, seeks, pauses and stops.
TEST(PlaybackThreads, SynthesizerRendersWhileTheMainThreadSeeksAndStops) {
  PlaybackScore s(2, 8);
  ScopedPlaybackDevices devices({.InstallDigitalDevice = InstallDigitalDevice});
  for (int32_t i = 0; i < 2; ++i) {
    for (int32_t k = 0; k < 32; ++k) s.Note(s.staff(i), k * kQuarterTicks, 48 + i * 12 + k % 12, kQuarterTicks);
    InstrumentRecord* r = GetScoreInstrument(s.score(), (*s.staff(i))->instrumentIndex);
    r->deviceKind = MakeTag("exmo");
    InstrumentSounds* sounds = GetInstrumentSounds(r, true);
    sounds->OwnSamples = 1;
    Handle block = NewSampleBlock(4400, 16, RateCodeFromHz(44000));
    auto* data = static_cast<int16_t*>(SampleBlockData(block));
    for (int32_t f = 0; f <= 4400; ++f) data[f] = static_cast<int16_t>((f % 100) * 300 - 15000);  // a saw
    SampleBlockHeaderOf(block)->rootKey = 69;
    SampleBlockHeaderOf(block)->loopEnd = 4400;
    sounds->SourceSamples[0] = block;
  }
  s.Refresh();
  (*s.score())->loopPlayback = 1;
  SetAudioOutputExternal(false);
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  const int16_t slots = config.RingSlotCount;
  config.RingSlotCount = 2;  // the callback wants a slot every 15 ms
  for (int32_t round = 0; round < 6; ++round) {
    ASSERT_TRUE(StartPlayback(s.score(), 1));
    ResumeDigitalOutput();
    for (int32_t step = 0; step < 8; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      SeekPlayPosition((round * 3 + step) % 8 * kWholeTicks);
      if (step == 4) {
        PausePlayback();
        ResumePlayback();
      }
      EXPECT_GE(GetPlayPosition(), -1);
    }
    StopPlayback(1);
    EXPECT_EQ(GetPlayPosition(), -1);
    EXPECT_FALSE(IsDigitalOutputStarted());
  }
  config.RingSlotCount = slots;
  SetAudioOutputExternal(true);
}

}  // namespace
