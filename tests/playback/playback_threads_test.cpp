// Run by the test command also under ThreadSanitizer (scripts/test): a
// render thread steps the sequencer chunk after chunk while this thread
// seeks, pauses, transposes, stops and starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "playback/digital_output.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "playback_fixture.h"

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

}  // namespace
