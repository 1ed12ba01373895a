// Audio tracks through the whole output: the main thread refills the
// rings between pumps of the offline sink, as the main loop does.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "foundation/files/temp_files.h"
#include "platform/platform_audio.h"
#include "score/native/native_reader.h"
#include "score/native/stored_blocks.h"
#include "score/score_handles.h"
#include "score/time/tempo_map.h"
#include "playback/devices/digital_output.h"
#include "playback/play_order/play_order.h"
#include "playback/transport.h"
#include "playback_fixture.h"
#include "support/score_native_writer.h"
#include "support/test_support.h"
#include "synth/effects/effect_channels.h"
#include "synth/effects/master_effects.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"

namespace {

struct Wav {
  std::vector<int16_t> left, right;
  int32_t rate = 0;
};

Wav ReadStereoWav(const std::string& path) {
  const std::string bytes = ReadWholeFile(path);
  Wav w;
  if (bytes.size() < 44) return w;
  w.rate = static_cast<uint8_t>(bytes[24]) | (static_cast<uint8_t>(bytes[25]) << 8) |
           (static_cast<uint8_t>(bytes[26]) << 16);
  const size_t start = 28 + static_cast<uint8_t>(bytes[16]);
  if (bytes.size() < start || bytes.compare(start - 8, 4, "data") != 0) return w;
  const auto* s = reinterpret_cast<const int16_t*>(bytes.data() + start);
  for (size_t i = 0; i + 1 < (bytes.size() - start) / 2; i += 2) {
    w.left.push_back(s[i]);
    w.right.push_back(s[i + 1]);
  }
  return w;
}

// A score of audio-track staves, played through the offline sink.
class TrackScore : public PlaybackScore {
 public:
  explicit TrackScore(int32_t measures, int32_t noteStaves = 0) : PlaybackScore(noteStaves, measures) {
    SetTempFolderForTesting(folder_.path());
    InstallPlaybackLayerOnce();
  }
  ~TrackScore() {
    StopPlayback(1);
    SetOfflineAudioSink(nullptr);
    SetAudioOutputExternal(true);
    SetDigitalOutputSampleRateHz(44100);
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
  }
  // A mono track of 16-bit samples at a rate, panned and at a volume.
  StaffHandle Track(const std::vector<int16_t>& samples, int32_t rate, int16_t pan, int16_t volume) {
    StaffHandle staff = AddStaff(kAudioTrackStaff);
    (*staff)->playEnabled = 1;
    (*staff)->instrumentIndex = -2;
    const int32_t id = CreateFlux("T", 0, 1, rate, 16);
    WriteFluxNatif(samples.data(), static_cast<int32_t>(samples.size()), id);
    EXPECT_TRUE(AttachAudioTrackStream(staff, id));
    (*staff)->trackPan = pan;
    (*staff)->audioTrack.trackVolume = volume;
    return staff;
  }
  // Plays from the start for `seconds` at the output rate; the refill runs
  // between slots, and `between` after each.
  Wav Play(int32_t outputRate, double seconds, const std::function<void(int64_t)>& between = nullptr) {
    const std::string path = folder_.File("out.wav");
    SetAudioOutputExternal(false);
    SetDigitalOutputSampleRateHz(outputRate);
    SetOfflineAudioSink(path.c_str());
    Refresh();
    EXPECT_TRUE(StartPlayback(score(), 1));
    ResumeDigitalOutput();
    RefillAudioTrackBuffers();
    const int64_t slot = RenderSideConfig().SlotBytes;
    const int64_t frameBytes = 4;
    const auto slots = static_cast<int64_t>(seconds * outputRate * frameBytes / slot) + 1;
    for (int64_t n = 0; n < slots; ++n) {
      PumpOfflineAudio(slot);
      RefillAudioTrackBuffers();
      if (between) between(n);
    }
    StopPlayback(1);
    SetOfflineAudioSink(nullptr);
    return ReadStereoWav(path);
  }
  TempFolder folder_;
};

// Each channel of a stereo recording, one track a side, comes back times
// its track's gain (volume / 64), within one step of the output. The
// output's own gain for a track panned to one side (its pan matrix and the
// master volume) is the same for both sides: it is measured on the left.
TEST(AudioTrackPlayback, AStereoPairComesBackTimesItsGain) {
  TrackScore s(40);
  std::vector<int16_t> left(44100 * 2), right(44100 * 2);
  for (size_t i = 0; i < left.size(); ++i) {
    left[i] = static_cast<int16_t>(std::lround(12000 * std::sin(i * 0.0713) + 1));
    right[i] = static_cast<int16_t>((static_cast<int32_t>(i * 37) % 20000) - 10000);
  }
  s.Track(left, 44100, 0, 64);     // gain 1
  s.Track(right, 44100, 127, 32);  // gain 0.5
  const Wav out = s.Play(44100, 1.5);
  ASSERT_EQ(out.rate, 44100);
  ASSERT_GE(out.left.size(), 60000u);
  // Without a playback delay the tracks start with the first frame.
  EXPECT_EQ(GetPlaybackDelay(s.score()), 0);
  double num = 0, den = 0;
  for (size_t i = 0; i < 44100; ++i) {
    num += static_cast<double>(out.left[i]) * left[i];
    den += static_cast<double>(left[i]) * left[i];
  }
  const double chain = num / den;
  EXPECT_NEAR(chain, 0.56, 0.05);
  int32_t worstLeft = 0, worstRight = 0;
  for (size_t i = 0; i < 60000; ++i) {
    worstLeft = std::max(worstLeft, static_cast<int32_t>(std::lround(std::abs(out.left[i] - left[i] * chain))));
    worstRight = std::max(worstRight, static_cast<int32_t>(std::lround(std::abs(out.right[i] - right[i] * 0.5 * chain))));
  }
  EXPECT_LE(worstLeft, 1);
  EXPECT_LE(worstRight, 1);
}

// A 48 kHz track at a 44.1 kHz output: converted at the exact ratio of
// the rates, a 1 kHz sine keeps its pitch within a cent and its length
// within one chunk over ten minutes.
TEST(AudioTrackPlayback, ATrackAtAnotherRateKeepsPitchAndLength) {
  TrackScore s(310);  // 620 s at 120 quarters a minute
  constexpr int32_t kSeconds = 600;
  std::vector<int16_t> sine(48000 * kSeconds);
  for (size_t i = 0; i < sine.size(); ++i)
    sine[i] = static_cast<int16_t>(std::lround(16000 * std::sin(2 * M_PI * 1000.0 * static_cast<double>(i) / 48000)));
  s.Track(sine, 48000, 0, 64);
  const Wav out = s.Play(44100, kSeconds + 2);
  ASSERT_GT(out.left.size(), static_cast<size_t>(44100) * kSeconds);
  // Rising zero crossings, placed between their two frames. Over the whole
  // track they give the pitch; each period alone shows the pitch inside
  // every chunk (a chunk read too slowly and then skipped ahead would keep
  // the average).
  double first = -1, last = 0, previous = -1, worstPeriod = 0;
  int64_t crossings = 0;
  for (size_t i = 1; i < out.left.size(); ++i) {
    if (out.left[i - 1] < 0 && out.left[i] >= 0) {
      const double at = static_cast<double>(i - 1) + static_cast<double>(-out.left[i - 1]) / (out.left[i] - out.left[i - 1]);
      if (first < 0) first = at;
      if (previous >= 0 && at < 44100.0 * kSeconds - 100)
        worstPeriod = std::max(worstPeriod, std::abs(at - previous - 44.1));
      previous = last = at;
      ++crossings;
    }
  }
  ASSERT_GT(crossings, 1000);
  const double hz = static_cast<double>(crossings - 1) / ((last - first) / 44100.0);
  EXPECT_LT(std::abs(1200 * std::log2(hz / 1000.0)), 1.0) << hz;
  // Two cents of one period, at most.
  EXPECT_LT(worstPeriod, 44.1 * 0.0012) << worstPeriod;
  size_t end = out.left.size();
  while (end > 0 && out.left[end - 1] == 0) --end;
  EXPECT_NEAR(static_cast<double>(end), 44100.0 * kSeconds, 220) << end;
}

// A score of audio tracks alone (an imported file) ends with its longest
// track's last sample, not with the bar it falls in; a score with a staff
// of notes as well still plays its bars out.
TEST(AudioTrackPlayback, AnAudioOnlyScoreEndsWithItsLastSample) {
  struct Track {
    int32_t rate;
    double seconds;
  };
  struct Case {
    const char* what;
    int32_t noteStaves;
    std::vector<Track> tracks;
    double endSeconds;  // -1: not over in the 3 s played
  };
  const Case cases[] = {
      {"one 44.1 kHz track", 0, {{44100, 1.3}}, 1.3},
      {"a 48 kHz track at a 44.1 kHz output", 0, {{48000, 1.3}}, 1.3},
      {"two tracks: the longer decides", 0, {{44100, 1.3}, {22050, 2.1}}, 2.1},
      {"a track beside a staff of notes", 1, {{44100, 1.3}}, -1},
  };
  for (const Case& c : cases) {
    TrackScore s(2, c.noteStaves);  // two bars: 4 s at 120 quarters a minute
    for (const Track& track : c.tracks) {
      std::vector<int16_t> samples(static_cast<size_t>(std::lround(track.seconds * track.rate)));
      for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(8000 * std::sin(i * 0.05) + 1000);
      s.Track(samples, track.rate, 64, 64);
    }
    double endedAt = -1;
    const Wav out = s.Play(44100, 3.0, [&](int64_t) {
      if (endedAt < 0 && IsPlayEndReached()) endedAt = PositionToTimeExact(s.score(), GetPlayPosition(), true) / 1000;
    });
    ASSERT_FALSE(out.left.empty()) << c.what;
    const double playedSeconds = PositionToTimeExact(s.score(), GetPlayedLength(s.score()) + 1, true) / 1000;
    if (c.endSeconds < 0) {
      EXPECT_LT(endedAt, 0) << c.what;
      EXPECT_NEAR(playedSeconds, 4.0, 0.001) << c.what;
      continue;
    }
    // The played length (the player's slider and list) is the sound's too.
    EXPECT_NEAR(playedSeconds, c.endSeconds, 0.001) << c.what;
    // The end is seen between two of the sink's slots.
    const double slotSeconds = static_cast<double>(RenderSideConfig().SlotBytes) / 4 / 44100;
    EXPECT_GE(endedAt, c.endSeconds - 0.006) << c.what;
    EXPECT_LE(endedAt, c.endSeconds + slotSeconds + 0.006) << c.what;
  }
}

// The master stage's reverb and widening colour a score of notes, but leave
// an audio file as it was recorded: with the player's master settings the
// output is the track times the master volume, silent once it is over; the
// same track beside a staff of notes rings on in the reverb.
TEST(AudioTrackPlayback, TheMasterReverbAndWideningLeaveAnAudioFileAlone) {
  MasterEffectSettings settings;  // the player's: reverb, widening, limiter on
  settings.masterVolume = 127;
  SetMasterEffectSettings(&settings);
  const double master = (127 * 256 - 1) / 32768.0;
  for (int32_t noteStaves : {0, 1}) {
    TrackScore s(2, noteStaves);
    std::vector<int16_t> samples(44100);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = static_cast<int16_t>(9000 * std::sin(i * 0.031 + 1));  // loud from its first frame
    StaffHandle track = s.Track(samples, 44100, 0, 64);
    (*track)->audioTrack.ownLevel = 1;  // the file's samples at the output
    const Wav out = s.Play(44100, 1.5);
    ASSERT_GE(out.left.size(), 60000u);
    // The limiter looks one chunk ahead: the output comes that much later.
    size_t lag = 0;
    while (lag < 1000 && out.left[lag] == 0) ++lag;
    int32_t worst = 0, tail = 0;
    for (size_t i = 0; i < 44100; ++i)
      worst = std::max(worst, static_cast<int32_t>(std::lround(std::abs(out.left[lag + i] - samples[i] * master))));
    for (size_t i = 44100 + 2000; i < 60000; ++i)
      tail = std::max({tail, std::abs(int32_t{out.left[lag + i]}), std::abs(int32_t{out.right[lag + i]})});
    if (noteStaves == 0) {
      EXPECT_LE(worst, 1);
      EXPECT_EQ(tail, 0);
    } else {
      EXPECT_GT(tail, 50) << "the reverb's tail";
    }
  }
  SetMasterEffectSettings(nullptr);
}

// A native file's audio-track staff brings its samples when the playback
// layer reads the track block; a damaged block fails the file.
TEST(AudioTrackPlayback, NativeFilesBringTheirTracks) {
  InstallPlaybackLayerOnce();
  TempFolder folder;
  SetTempFolderForTesting(folder.path());
  auto file = [](uint8_t chunkType) {
    NativeWriter w;
    w.U32(22050).U16(16).U16(90).U16(20).U32(5).U8(1).U8(0).U8(0).U8(1).U8(0).U8(0).Style(TextStyle{});
    w.U16(1).U32(4);           // one marker
    w.U8(0).U32(0);            // plain samples, the codec's parameter
    w.U8(0).U32(2);            // two samples of silence
    w.U8(chunkType).U32(3).U8(0x34).U8(0x12).U8(0xFF).U8(0xFF).U8(0x00).U8(0x80);
    ScoreBuilder builder;
    StaffHandle audio = builder.AddStaff(kAudioTrackStaff);
    (*audio)->stored = new StoredBlocks;
    (*audio)->stored->Add(MakeTag("dtrk"), 0)->bytes = w.Bytes();
    builder.Refresh();
    return WriteNativeFile(builder.document(), false);
  };
  const std::vector<uint8_t> good = file(1);
  DocumentRecord document;
  InitDocumentRecord(&document);
  std::string error;
  ASSERT_TRUE(LoadNativeScoreBytes(good.data(), good.size(), &document, &error)) << error;
  StaffHandle staff = GetScoreStaff(document.scoreList[0], 0);
  ASSERT_EQ((*staff)->kind, kAudioTrackStaff);
  EXPECT_EQ(GetAudioTrackSampleRate(staff), 22050);
  EXPECT_EQ((*staff)->audioTrack.trackVolume, 90);
  EXPECT_EQ((*staff)->trackPan, 20);
  EXPECT_EQ(GetAudioTrackMarker(staff, 0), 4);
  std::vector<int32_t> samples(5);
  ASSERT_EQ(GetAudioTrackLength(staff), 5);
  ReadAudioTrack32b(staff, 0, samples.data(), 5);
  EXPECT_EQ(samples, (std::vector<int32_t>{0, 0, 0x12340000, -65536, INT32_MIN}));
  DisposeDocumentContents(&document);

  const std::vector<uint8_t> bad = file(9);
  DocumentRecord other;
  InitDocumentRecord(&other);
  EXPECT_FALSE(LoadNativeScoreBytes(bad.data(), bad.size(), &other, &error));
  EXPECT_NE(error.find("audio track"), std::string::npos) << error;
  ResetFluxTableForTesting();
  ResetTempFilesForTesting();
  SetTempFolderForTesting("");
}

}  // namespace
