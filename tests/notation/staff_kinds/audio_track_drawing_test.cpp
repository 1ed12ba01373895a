#include "notation/staff_kinds/audio_track_drawing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "foundation/files/temp_files.h"
#include "foundation/memory/memory.h"
#include "graphics/pixels/offscreen.h"
#include "notation/notation_init.h"
#include "notation/staff_kinds/lyrics_audio_staves.h"
#include "score/time/measure_table.h"
#include "score/time/tempo_map.h"
#include "notation/staff_drawing_harness.h"
#include "support/score_builder.h"
#include "support/test_support.h"
#include "synth/samples/audio_streams.h"
#include "synth/tracks/audio_tracks.h"
#include "synth/tracks/track_playback.h"

namespace {

class AudioTrackDrawing : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
    SetTempFolderForTesting(folder_.path());
  }
  void TearDown() override {
    ResetFluxTableForTesting();
    ResetTempFilesForTesting();
    SetTempFolderForTesting("");
    EngravingTest::TearDown();
  }
  // An audio-track staff over the score's measures, its frame at the given
  // height, holding `seconds` of 44.1 kHz 16-bit sound whose loudness
  // follows each second.
  StaffHandle Track(ScoreBuilder& b, double seconds, int16_t top = 10, int16_t bottom = 130) {
    // Two seconds a measure.
    (*b.score())->tempo = 120;
    (*b.score())->tempoFraction = 0;
    DisposeTempoList(b.score());
    StaffHandle staff = b.AddStaff(kAudioTrackStaff);
    EXPECT_EQ((*staff)->kind, kAudioTrackStaff);
    const auto n = static_cast<int32_t>(seconds * 44100);
    const int32_t id = CreateFlux("Song", 0, 1, 44100, 16);
    std::vector<int16_t> song(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
      const double loud = 0.2 + 0.75 * std::fabs(std::sin(i / 44100.0 * 1.3));
      song[static_cast<size_t>(i)] = static_cast<int16_t>(30000 * loud * std::sin(i * 0.05) * std::sin(i * 0.0007));
    }
    WriteFluxNatif(song.data(), n, id);
    EXPECT_TRUE(AttachAudioTrackStream(staff, id));
    (*staff)->frame.top = top;
    (*staff)->frame.bottom = bottom;
    return staff;
  }
  TempFolder folder_;
};

TEST(AudioTrackTimes, LabelsRoundToHundredths) {
  const struct {
    int32_t ms;
    const char* label;
  } cases[] = {{75005, "01:15:01"}, {59994, "00:59:99"}, {0, "00:00:00"}, {3600000, "60:00:00"}};
  for (const auto& c : cases) {
    char text[32];
    FormatTrackTime(c.ms, text, sizeof text);
    EXPECT_STREQ(text, c.label) << c.ms;
  }
}

// 100 samples over 400 columns: one sample a column for the first 100, then
// only the centre point.
TEST_F(AudioTrackDrawing, AShortWaveformDrawsOneSampleAColumn) {
  std::vector<int32_t> samples(100);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 2 ? 1 : -1) * static_cast<int32_t>(i) * (1 << 24);
  const Rect lane{0, 0, 100, 400};
  const std::string picture = RecordDrawing(420, 120, [&] { DrawWaveform(samples.data(), 100, &lane); });
  const std::vector<RecordedLine> lines = RecordedLines(picture);
  ASSERT_EQ(lines.size(), 400u);
  for (size_t x = 0; x < lines.size(); ++x) {
    SCOPED_TRACE(x);
    EXPECT_FLOAT_EQ(lines[x].x1, static_cast<float>(x));
    const int32_t v = x < 100 ? samples[x] : 0;
    // From mid - max to mid - min, both starting from 0.
    const float high = 50.0f - static_cast<float>(static_cast<int64_t>(std::max(v, 0)) * 50 / 2147483648LL);
    const float low = 50.0f - static_cast<float>(static_cast<int64_t>(std::min(v, 0)) * 50 / 2147483648LL);
    EXPECT_FLOAT_EQ(lines[x].y1, high);
    EXPECT_FLOAT_EQ(lines[x].y2, low);
  }
}

// A repeated measure: each playing has its own lane, one above the other,
// with the sound of that playing.
TEST_F(AudioTrackDrawing, RepeatsGetLanesAndTheirOwnSound) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = Track(b, 7.5);
  b.PlayOrder({0, 1, 1, 2, 3}).Refresh();
  EXPECT_EQ(AudioTrackLaneCount(b.score()), 2);
  Rect first, second;
  ComputeAudioTrackRect(b.score(), staff, 1, 0, &first, 0);
  ComputeAudioTrackRect(b.score(), staff, 1, 1, &second, 0);
  EXPECT_EQ(first.top, 10);
  EXPECT_EQ(first.bottom, 70);
  EXPECT_EQ(second.top, 70);
  EXPECT_EQ(second.bottom, 130);
  EXPECT_EQ(first.left, second.left);
  EXPECT_LT(first.left, first.right);
  // Measure 1 plays from 2 s and again from 4 s (two seconds a measure).
  int32_t n1 = 0, n2 = 0;
  Ptr one = ReadMeasureSamples32(b.score(), staff, 1, &n1);
  Ptr two = ReadMeasureSamples32(b.score(), staff, 2, &n2);
  ASSERT_TRUE(one && two);
  EXPECT_EQ(n1, 88200);
  EXPECT_EQ(n2, 88200);
  std::vector<int32_t> track(10);
  ReadAudioTrack32b(staff, 4 * 44100 + 500, track.data(), 10);
  EXPECT_EQ(reinterpret_cast<int32_t*>(two)[500], track[0]);
  DisposePtr(one);
  DisposePtr(two);
  // Past the track's end: nothing to read.
  int32_t n = -1;
  EXPECT_EQ(ReadMeasureSamples32(b.score(), staff, 4, &n), nullptr);
  EXPECT_EQ(n, 0);
  EXPECT_EQ(TickToTrackMs(b.score(), 3), 6000);
}

// The song with a repeat, markers and time labels, as reviewed.
TEST_F(AudioTrackDrawing, ASongWithARepeatAndMarkersMatchesItsReviewedPicture) {
  ScoreBuilder b;
  b.Measures(4);
  StaffHandle staff = Track(b, 7.5);
  b.PlayOrder({0, 1, 1, 2, 3}).Refresh();
  (*staff)->audioTrack.timeLabelShown = 1;
  (*staff)->audioTrack.backgroundColour = 0;
  ASSERT_TRUE(AddAudioTrackMarker(staff, 44100 * 3));      // measure 1, first playing
  ASSERT_TRUE(AddAudioTrackMarker(staff, 44100 * 5 + 22050));  // measure 1, second playing
  ASSERT_TRUE(AddAudioTrackMarker(staff, 44100 / 2));      // measure 0
  const int32_t right = GetMeasureXStart(b.score(), 4) + 10;
  GraphicsPort* port = NewWhitePort(static_cast<int16_t>(right), 140);
  DrawAudioTrackRange(b.score(), staff, 0, 0, GetMeasureStartTime(b.score(), 4) - 1);
  // The marker in the second playing stands in the lower lane.
  int16_t top = 0, bottom = 0;
  const int32_t x = MarkerViewX(b.score(), staff, 44100 * 5 + 22050, &top, &bottom);
  EXPECT_EQ(top, 70);
  EXPECT_EQ(bottom, 130);
  Rect lane;
  ComputeAudioTrackRect(b.score(), staff, 1, 1, &lane, 0);
  EXPECT_NEAR(x, (lane.left + lane.right) / 2.0, (lane.right - lane.left) / 4.0 + 2);
  // The measure past the track's end is a light grey box.
  ComputeAudioTrackRect(b.score(), staff, 3, 0, &lane, 0);
  const Ink grey = InkIn(port, lane.left + 4, lane.top + 20, lane.right - 4, lane.bottom - 4, 240);
  EXPECT_GT(grey.count, 0);
  const Ink dark = InkIn(port, lane.left + 4, lane.top + 20, lane.right - 4, lane.bottom - 4, 200);
  EXPECT_EQ(dark.count, 0);
  EXPECT_TRUE(MatchesReference("audio-track-song", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
