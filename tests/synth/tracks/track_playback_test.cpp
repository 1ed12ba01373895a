#include "synth/tracks/track_playback.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "foundation/files/temp_files.h"
#include "score/staff_symbols.h"
#include "score/time/tempo_map.h"
#include "score/structure/score_maintenance.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "synth/effects/effect_channels.h"
#include "synth/render/output_config.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"

namespace {

constexpr int32_t kQ = 40320;
constexpr int32_t kMixScale = 1 << 29;  // full scale at the mixer's precision

int32_t gRangeEnd = 0;

// One audio-track staff in a channel set at 44100 Hz: the tests refill and
// mix by hand, as the main loop and the render would.
class TrackMixing : public ::testing::Test {
 protected:
  void SetUp() override {
    SetTempFolderForTesting(folder_.path());
    b_.Measures(8);
    (*b_.score())->tempo = 120;
    gRangeEnd = 0;
  }
  void TearDown() override {
    CloseEffectChannels();
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
  }
  // A track of `n` samples of value(i) (16-bit), at the rate.
  StaffHandle Track(int32_t rate, int32_t n, int16_t (*value)(int32_t), int16_t volume = 64) {
    StaffHandle staff = b_.AddStaff(kAudioTrackStaff);
    (*staff)->IsPlayable = 1;
    const int32_t id = CreateFlux("T", 0, 1, rate, 16);
    std::vector<int16_t> samples(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) samples[static_cast<size_t>(i)] = value(i);
    WriteFluxNatif(samples.data(), n, id);
    EXPECT_TRUE(AttachAudioTrackStream(staff, id));
    (*staff)->audioTrack.trackVolume = volume;
    return staff;
  }
  void Open() {
    b_.Refresh();
    config_ = GetDigitalOutputConfig();
    config_.RateCode = EncodeSampleRate(44100);
    config_.Quality = 1;
    ASSERT_EQ(OpenEffectChannels(b_.score(), &config_), 1);
  }
  EffectChannel& Channel() { return Mixer().channels[1]; }
  // One chunk: 1 when it sounded; the front-left values of its frames.
  int32_t Mix(std::vector<int32_t>* left = nullptr) {
    const int32_t sounded = MixDigitalTracks(1, 100, 30);
    if (left) {
      left->clear();
      // Front values, one a frame, in the buffer's last quarter.
      const int32_t frames = Mixer().chunkFrames;
      for (int32_t i = 0; i < frames; ++i) left->push_back(sounded ? Channel().MixBuffer[3 * frames + i] : 0);
    }
    return sounded;
  }
  TempFolder folder_;
  ScoreBuilder b_;
  DigitalOutputConfig config_;
  ScopedTrackPlayback host_{{.TracksSound = [] { return true; }, .RangeEndPlayTick = [] { return gRangeEnd; }}};
};

int16_t Ramp(int32_t i) { return static_cast<int16_t>(i % 3000); }
int16_t Half(int32_t) { return 16384; }

TEST_F(TrackMixing, ChunkSizesFollowTheRate) {
  const struct {
    int32_t rate, frames;
  } cases[] = {{44100, 220}, {22050, 110}, {11025, 55}, {48000, 239}, {96000, 479}};
  for (const auto& c : cases) EXPECT_EQ(FramesPerChunk(c.rate), c.frames) << c.rate;
  Track(48000, 1000, Ramp);
  Open();
  EXPECT_EQ(Channel().TrackChunkFrames, 239);
  EXPECT_EQ(Channel().TrackRingChunks, 400);
}

// The delay's chunks are silent; then the track's first sample sounds.
TEST_F(TrackMixing, APlaybackDelayOfFourGivesFourSilentChunks) {
  Track(44100, 20000, Ramp);
  SetPlaybackDelay(b_.score(), 4);
  Open();
  RefillAudioTrackBuffers();
  std::vector<int32_t> left;
  for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(Mix(), 0) << i;
  ASSERT_EQ(Mix(&left), 1);
  EXPECT_EQ(left[1], Ramp(1) * (kMixScale / 32768));
  EXPECT_EQ(left[219], Ramp(219) * (kMixScale / 32768));
  ASSERT_EQ(Mix(&left), 1);
  EXPECT_EQ(left[0], Ramp(220) * (kMixScale / 32768));
}

// 48000 Hz at 44100 Hz: every output frame takes the track at i x 48000 /
// 44100, across the slots, without drifting from chunk to chunk.
TEST_F(TrackMixing, AFasterTrackIsReadAtTheExactRatio) {
  Track(48000, 48000, Ramp);
  Open();
  RefillAudioTrackBuffers();
  std::vector<int32_t> left;
  for (int32_t chunk = 0; chunk < 60; ++chunk) {
    ASSERT_EQ(Mix(&left), 1);
    if (chunk % 10 != 9) continue;
    for (int32_t i : {0, 1, 100, 219}) {
      const double x = (chunk * 220.0 + i) * 48000.0 / 44100.0;
      if (std::fmod(x, 3000.0) > 2998) continue;  // the ramp's wrap
      EXPECT_NEAR(left[static_cast<size_t>(i)] / static_cast<double>(kMixScale / 32768), std::fmod(x, 3000.0), 0.01)
          << chunk << " " << i;
    }
  }
}

// A ring that ran empty (the main loop blocked) gives silence for the
// missing chunks; the track resumes where it would be by then.
TEST_F(TrackMixing, AnEmptyRingSkipsTheLostChunks) {
  Track(44100, 44100 * 4, Ramp);
  Open();
  RefillAudioTrackBuffers();  // 100 chunks a pass
  int32_t chunks = 0;
  while (Mix()) ++chunks;
  EXPECT_EQ(chunks, 100);
  for (int32_t i = 0; i < 9; ++i) EXPECT_EQ(Mix(), 0);  // ten chunks lost
  RefillAudioTrackBuffers();
  std::vector<int32_t> left;
  ASSERT_EQ(Mix(&left), 1);
  const int32_t at = 110 * 220;
  EXPECT_EQ(left[0], Ramp(at) * (kMixScale / 32768));
  EXPECT_EQ(left[5], Ramp(at + 5) * (kMixScale / 32768));
}

// Playing a range: the track falls silent after the range's last chunk.
TEST_F(TrackMixing, APlayedRangeEndsTheTrack) {
  Track(44100, 44100 * 8, Ramp);
  Open();
  gRangeEnd = kQ / 2;  // a quarter at 120: 250 ms, about 50 chunks
  RequestTrackRestart(0);
  EXPECT_EQ(Mix(), 0);  // the restart waits for the refill
  RefillAudioTrackBuffers();
  int32_t sounding = 0;
  std::vector<int32_t> left;
  for (int32_t i = 0; i < 90; ++i) {
    Mix(&left);
    if (left[0] != 0 || left[219] != 0) sounding = i + 1;
  }
  const int32_t last = TickToTrackChunk(b_.score(), &Channel(), gRangeEnd - 1);
  EXPECT_GT(last, 40);
  EXPECT_EQ(sounding, last + 1);
}

TEST_F(TrackMixing, ASeekRestartsAtTheTick) {
  Track(44100, 44100 * 8, Ramp);
  Open();
  SeekAudioTrackChannel(1, 2 * kQ);  // one second in
  std::vector<int32_t> left;
  ASSERT_EQ(Mix(&left), 1);
  EXPECT_EQ(left[0], Ramp(44100) * (kMixScale / 32768));
  EXPECT_EQ(left[7], Ramp(44107) * (kMixScale / 32768));
}

// The gain ramps over one chunk from the last volume to the new one.
TEST_F(TrackMixing, AVolumeChangeRampsAcrossOneChunk) {
  StaffHandle staff = Track(44100, 44100, Half, 64);
  Open();
  RefillAudioTrackBuffers();
  std::vector<int32_t> left;
  ASSERT_EQ(Mix(&left), 1);
  EXPECT_EQ(left[0], kMixScale / 2);
  EXPECT_EQ(left[219], kMixScale / 2);
  (*staff)->audioTrack.trackVolume = 127;
  ASSERT_EQ(Mix(&left), 1);
  EXPECT_EQ(left[0], kMixScale / 2);
  EXPECT_NEAR(left[219] / (kMixScale / 2.0), 1.0 + (127.0 / 64 - 1) * 219 / 220, 1e-6);
  ASSERT_EQ(Mix(&left), 1);
  EXPECT_NEAR(left[0] / (kMixScale / 2.0), 127.0 / 64, 1e-6);
  // A muted staff keeps its place but makes no sound.
  (*staff)->IsSilenced = 1;
  EXPECT_EQ(Mix(), 0);
}

TEST(TrackMixIntoStream, AddsWithSaturation) {
  const int32_t id = CreateFlux("M", 0, 1, 44100, 32);
  const int32_t high[3] = {INT32_MAX, INT32_MIN, 1000};
  WriteFlux32bAt(id, 0, high, 3);
  EXPECT_EQ(MixSamplesIntoFlux(id, 0, high, 44100, 32, 3), 1);
  int32_t back[4] = {};
  ReadFlux32bAt(id, 0, back, 3);
  EXPECT_EQ(back[0], 2147418112);
  EXPECT_EQ(back[1], INT32_MIN);
  EXPECT_EQ(back[2], 2000);
  // Past the end the sum starts from silence and the stream grows.
  EXPECT_EQ(MixSamplesIntoFlux(id, 3, high + 2, 44100, 32, 1), 1);
  EXPECT_EQ(GetFluxLength(id), 4);
  EXPECT_EQ(MixSamplesIntoFlux(id, 0, nullptr, 44100, 32, 1), 0);
  ResetFluxTableForTesting();
}

// The symbol a builder placed at a tick (after any filler before it).
StaffSymbol* SymbolAt(StaffHandle staff, int32_t tick) {
  StaffSymbol* found = nullptr;
  for (int32_t i = 0; i < (*staff)->symbolCount; ++i)
    if (GetSymbolTime(staff, i) == tick) found = GetStaffSymbol(staff, i);
  return found;
}

// The delay is the longest lead of a sounding note played before its beat,
// in 5 ms units, never short of it; only a note sounding before the start
// needs part of it ahead of the start.
TEST(TrackTiming, TheDelayIsTheLongestLeadRoundedUp) {
  constexpr int16_t kNone = 32767;  // no play offset
  struct Case {
    const char* what;
    int32_t tempo;
    int16_t first, second;  // play offsets (1/256 quarter) of the notes on beats 1 and 2
    int32_t secondPitch;
    uint32_t kind;  // of their staff
    int32_t from;   // the start tick
    int32_t delay;
    double startLead;  // ms before the start tick that the earliest note sounds
  };
  const Case cases[] = {
      {"23.4 ms early on beat 2", 120, kNone, -12, 62, kStandardStaff, 0, 5, 0},
      {"23.4 ms early on the first beat", 120, -12, kNone, 62, kStandardStaff, 0, 5, 23.4375},
      {"the longer of two leads", 120, -4, -12, 62, kStandardStaff, 0, 5, 7.8125},
      {"25 ms early is five units, not six", 150, kNone, -16, 62, kStandardStaff, 0, 5, 0},
      {"the same offset at half the tempo", 60, kNone, -12, 62, kStandardStaff, 0, 10, 0},
      {"beat 2 sounding before beat 1", 120, kNone, -300, 62, kStandardStaff, 0, 118, 85.9375},
      {"played from after the early note", 120, kNone, -12, 62, kStandardStaff, 2 * kQ, 0, 0},
      {"no offset", 120, kNone, kNone, 62, kStandardStaff, 0, 0, 0},
      {"played late", 120, 12, 12, 62, kStandardStaff, 0, 0, 0},
      {"a rest has no lead", 120, kNone, -12, -1, kStandardStaff, 0, 0, 0},
      {"a tempo staff's offsets are its tempos", 120, -12, -12, 62, kTempoStaff, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    b.Measures(6);
    (*b.score())->tempo = static_cast<int16_t>(c.tempo);
    StaffHandle staff = b.AddStaff(c.kind);
    b.Note(staff, 0, 60, kQ).Note(staff, kQ, c.secondPitch, kQ).Refresh();
    SymbolAt(staff, 0)->playOffset = c.first;
    SymbolAt(staff, kQ)->playOffset = c.second;
    EXPECT_EQ(ComputePlaybackDelay(b.score(), c.from), c.delay);
    EXPECT_NEAR(ComputePlaybackStartLead(b.score(), c.from), c.startLead, 0.01);
  }
}

// The delay in ticks at a score tick: the tempo there while it holds, else
// through the time map, counting the ticks played across a jump.
TEST(TrackTiming, TheDelayInTicksFollowsTheTempoAndThePlayOrder) {
  constexpr int32_t kBar = 4 * kQ;
  struct Case {
    const char* what;
    int32_t delay;  // 5 ms units
    bool slowBar2;  // tempo 60 from the third bar (120 before)
    bool repeat;    // bars 0 1 0 1 2 played
    int32_t tick;
    bool forward;
    int32_t ticks;
    int32_t tolerance;  // the map's whole milliseconds: 40 ticks at 60
  };
  const Case cases[] = {
      {"no delay", 0, false, false, kQ, true, 0, 0},
      {"a steady tempo", 5, false, false, kQ, true, 2016, 0},  // 25 ms at 120
      {"backwards", 5, false, false, 2 * kQ, false, 2016, 0},
      {"backwards from the start", 5, false, false, 1000, false, 2016, 0},
      // 12.4 ms at 120 to the bar line, 12.6 ms at 60 after it.
      {"into a slower bar", 5, true, false, 2 * kBar - 1000, true, 1000 + 508, 41},
      // The score's next bar is slower; the time reached lies in the
      // repeated first bar: the rest of bar 1 and the way into bar 0.
      {"across the repeat", 5, true, true, 2 * kBar - 1000, true, 1000 + 508, 41},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScoreBuilder b;
    b.Measures(6);
    (*b.score())->tempo = 120;
    StaffHandle staff = b.AddStaff();
    b.Note(staff, 0, 60, kQ);
    if (c.slowBar2) {
      StaffHandle tempo = b.AddStaff(kTempoStaff);
      b.Note(tempo, 0, 0, kQ).Note(tempo, 2 * kBar, 0, kQ).Refresh();
      SetTempoStaffSymbolTempo(SymbolAt(tempo, 0), 120.0f);
      SetTempoStaffSymbolTempo(SymbolAt(tempo, 2 * kBar), 60.0f);
    }
    if (c.repeat) b.PlayOrder({0, 1, 0, 1, 2, 3, 4, 5});
    MarkScoreDirty(b.score(), kDirtyAll);
    b.Refresh();
    SetPlaybackDelay(b.score(), c.delay);
    EXPECT_NEAR(GetPlaybackDelayTicks(b.score(), c.tick, c.forward), c.ticks, c.tolerance);
  }
}

TEST(TrackTiming, Conversions) {
  ScoreBuilder b;
  b.Measures(6);
  (*b.score())->tempo = 120;
  StaffHandle staff = b.AddStaff();
  b.Note(staff, 0, 60, kQ).Note(staff, kQ, 62, kQ);
  b.Refresh();

  // Measures 0 1 0 1 2 3 4 5 played; two seconds a measure.
  b.PlayOrder({0, 1, 0, 1, 2, 3, 4, 5}).Refresh();
  int32_t start = 0, end = 0;
  MeasureSampleRange(b.score(), 44100, 2, &start, &end);
  EXPECT_EQ(start, 4 * 44100);
  EXPECT_EQ(end, 6 * 44100);
  int32_t measure = -1, repetition = -1;
  EXPECT_EQ(SampleToPlayedMeasure(b.score(), 44100, 5 * 44100, &measure, &repetition), 2);
  EXPECT_EQ(measure, 0);
  EXPECT_EQ(repetition, 1);
  GetPlayedMeasureNumber(b.score(), 3, &measure, &repetition);
  EXPECT_EQ(measure, 1);
  EXPECT_EQ(repetition, 1);
  GetPlayedMeasureNumber(b.score(), 10, &measure, &repetition);  // past the order: 5 + (10 - 7)
  EXPECT_EQ(measure, 8);
  EXPECT_EQ(repetition, 0);
  // Five seconds in: half-way through the second playing of measure 0.
  EXPECT_EQ(SamplesToScoreTicks(b.score(), 44100, 5 * 44100), 2 * kQ);
  StaffHandle track = b.AddStaff(kAudioTrackStaff);
  (*track)->audioTrack.trackRate = 48000;
  EXPECT_EQ(TrackUnitsToSamples(track, 150000), 72000);
}

}  // namespace
