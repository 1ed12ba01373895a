// Run by the test command also under ThreadSanitizer (scripts/test): a
// render thread steps the sequencer chunk after chunk while this thread
// seeks, pauses, transposes, stops and starts again.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "foundation/memory/memory.h"
#include "playback/devices/digital_device.h"
#include "playback/devices/digital_output.h"
#include "playback/devices/physical_playback.h"
#include "playback/playback_tick.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "synth/sounds/instrument_sounds.h"
#include "synth/effects/effect_channels.h"
#include "synth/samples/audio_streams.h"
#include "synth/samples/sample_block.h"
#include "synth/strings/guitar_fixture.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"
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
    const auto bound = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (rendered.load() < until && std::chrono::steady_clock::now() < bound) std::this_thread::yield();
    if (rendered.load() < until) {
      ADD_FAILURE() << "the render thread rendered no chunk for 20 s";
      break;
    }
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

// A plucked-string staff through SDL's dummy driver: the mixer renders the
// model each chunk on the render thread while this thread prepares
// playback (the note blocks and the scratch), seeks and stops.
TEST(PlaybackThreads, PluckedStringsRenderWhileTheMainThreadSeeksAndStops) {
  PlaybackScore s(1, 8);
  ScopedPlaybackDevices devices({.InstallDigitalDevice = InstallDigitalDevice});
  for (int32_t k = 0; k < 16; ++k) s.Chord(s.staff(0), k * 2 * kQuarterTicks, {52, 59, 64}, 2 * kQuarterTicks);
  InstrumentRecord* r = GetScoreInstrument(s.score(), (*s.staff(0))->instrumentIndex);
  r->deviceKind = MakeTag("vtls");
  r->physicalModel = ReadGuitar(GuitarSpec{}).release();
  ASSERT_TRUE(IsPhysicalModelInstrument(r));
  s.Refresh();
  (*s.score())->loopPlayback = 1;
  SetAudioOutputExternal(false);
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  const int16_t slots = config.RingSlotCount;
  config.RingSlotCount = 2;
  for (int32_t round = 0; round < 4; ++round) {
    ASSERT_TRUE(StartPlayback(s.score(), 1));
    EXPECT_EQ(static_cast<PhysicalInstrument*>(r->physicalModel)->prepared, 1);  // before the output runs
    ResumeDigitalOutput();
    for (int32_t step = 0; step < 6; ++step) {
      std::this_thread::sleep_for(std::chrono::milliseconds(15));
      SeekPlayPosition((round * 3 + step) % 8 * kWholeTicks);
    }
    StopPlayback(1);
    EXPECT_FALSE(IsDigitalOutputStarted());
  }
  config.RingSlotCount = slots;
  SetAudioOutputExternal(true);
  ReleaseStrokeSources();
}

// An audio track through SDL's dummy driver: the callback thread renders
// the track from its ring while this thread refills it, seeks, plays a
// selected range again and again, and stops.
TEST(PlaybackThreads, TrackRingsWhileTheMainThreadSeeksAndPlaysARange) {
  PlaybackScore s(0, 8);
  StaffHandle track = s.AddStaff(kAudioTrackStaff);
  (*track)->playEnabled = 1;
  (*track)->instrumentIndex = -2;
  const int32_t stream = CreateFlux("T", 0, 1, 48000, 16);
  std::vector<int16_t> saw(48000 * 16);
  for (size_t i = 0; i < saw.size(); ++i) saw[i] = static_cast<int16_t>((i % 480) * 60 - 14400);
  WriteFluxNatif(saw.data(), static_cast<int32_t>(saw.size()), stream);
  ASSERT_TRUE(AttachAudioTrackStream(track, stream));
  (*track)->audioTrack.trackVolume = 127;
  s.Refresh();
  SetAudioOutputExternal(false);
  DigitalOutputConfig& config = GetDigitalOutputConfig();
  const int16_t slots = config.RingSlotCount;
  config.RingSlotCount = 2;
  bool heard = false;
  for (int32_t round = 0; round < 4; ++round) {
    // Odd rounds play measures 2 to 4 as a selected range, in a loop.
    (*s.score())->orderMode = round % 2;
    (*s.score())->loopPlayback = 1;
    (*s.score())->selStart = 2 * kWholeTicks;
    (*s.score())->selEnd = round % 2 ? 5 * kWholeTicks : 0;
    ASSERT_TRUE(StartPlayback(s.score(), 1));
    ResumeDigitalOutput();
    for (int32_t step = 0; step < 12; ++step) {
      for (int32_t k = 0; k < 5; ++k) {
        std::this_thread::sleep_for(std::chrono::milliseconds(3));
        RefillAudioTrackBuffers();
      }
      if (round % 2 == 0) SeekPlayPosition((round + step) % 8 * kWholeTicks + step * 500);
      else if (step % 4 == 3) RestartLoopRange();
      if (step == 6) SetAudioTrackVolume(track, static_cast<int16_t>(40 + step));
      int32_t fl = 0, fr = 0, rl = 0, rr = 0;
      if (GetChannelLevels(track, &fl, &fr, &rl, &rr) && fl > 0) heard = true;
      EXPECT_GE(GetPlayPosition(), -1);
    }
    StopPlayback(1);
    EXPECT_FALSE(IsDigitalOutputStarted());
  }
  EXPECT_TRUE(heard);
  config.RingSlotCount = slots;
  SetAudioOutputExternal(true);
  DisposeFlux(stream);
}

}  // namespace
