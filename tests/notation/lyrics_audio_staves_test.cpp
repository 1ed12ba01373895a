/*
 * Checks what a staff becomes once it is installed as a lyrics line or an audio track: its header
 * width, its defaults, the bar lines it draws and the stream it is given. Each case builds a new
 * score, adds a staff, runs an installer on it and reads the result back through the staff handle.
 * Drawing is judged from the lines in a recording, not from pixels. The resolution and the output
 * configuration are shared state, so they are set before the call whose result depends on them.
 */
#include "notation/staff_kinds/lyrics_audio_staves.h"

#include <gtest/gtest.h>

#include <string>

#include "engraving/engraving_test_support.h"
#include "engraving/view_modes.h"
#include "notation/notation_init.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "staff_drawing_harness.h"
#include "support/score_builder.h"
#include "synth/render/output_config.h"
#include "synth/samples/audio_streams.h"

namespace {

constexpr int32_t kQuarter = 40320;

class TextAndAudioStaves : public EngravingTest {
 protected:
  void SetUp() override {
    EngravingTest::SetUp();
    InitNotationLayer();
  }
  void TearDown() override {
    // Clears the stream table between tests, while the base fixture is still up.
    ResetFluxTableForTesting();
    EngravingTest::TearDown();
  }
};

TEST_F(TextAndAudioStaves, HeadersKeepTheirSizeOnPaperAtEveryResolution) {
  for (uint32_t kind : {kLyricsLineStaff, kAudioTrackStaff}) {
    for (int16_t resolution : {int16_t{72}, int16_t{144}, int16_t{300}}) {
      SCOPED_TRACE(resolution);
      ScoreBuilder b;
      b.Measures(1);
      StaffHandle staff = b.AddStaff();
      ASSERT_TRUE(RunStaffKindInstaller(staff, kind));
      SetResolution(resolution);
      (*staff)->kindHandlers.UpdateMetrics(staff);
      EXPECT_EQ((*staff)->headerWidth, ScaleToResolution(59));
      // Spells out the rounding, 36 being half of 72: 59 at 72 dpi, 118 at 144, and 17736 / 72 =
      // 246 at 300.
      EXPECT_EQ((*staff)->headerWidth, (59 * resolution + 36) / 72);
    }
  }
}

TEST_F(TextAndAudioStaves, ALyricsLineHoldsNoNotesAndIsSung) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  // The note goes in before the kind is installed, so the symbol count of 0 below shows that
  // installing emptied the staff.
  b.Note(staff, 0, 60, kQuarter).Refresh();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kLyricsLineStaff));
  const StaffRecord& s = **staff;
  EXPECT_EQ(s.kind, kLyricsLineStaff);
  EXPECT_EQ(s.instrumentIndex, -1);
  EXPECT_EQ(s.symbolCount, 0);
  EXPECT_EQ(s.textBands.lyricsBandOn, 1);
  EXPECT_EQ(s.textBands.lyricsBand.lineCount, 1);
  StaffSymbol symbol{};
  EXPECT_EQ(s.kindHandlers.PointToNote(staff, Point{10, 10}, 'n', &symbol), -2);
}

TEST_F(TextAndAudioStaves, LyricsLineBarLinesFollowTheirSettings) {
  struct Case {
    uint8_t separators, suppress;
    bool line;  // without separators, only while screen markup shows (in light grey)
  } cases[] = {{1, 0, true}, {0, 0, true}, {1, 1, false}, {0, 1, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.separators * 2 + c.suppress));
    ScoreBuilder b;
    b.Measures(2);
    StaffHandle staff = b.AddStaff();
    ASSERT_TRUE(RunStaffKindInstaller(staff, kLyricsLineStaff));
    (*staff)->lyricsBarSeparators = c.separators;
    (*staff)->geometry.suppressBarLines = c.suppress;
    (*staff)->frame = Rect{20, 10, 100, 390};
    const std::string picture = RecordDrawing(400, 120, [&] { DrawLyricsLineMeasureFrame(staff, 1, 200, 0, 1); });
    bool found = false;
    // The bar line is expected at the x of 200 passed above; a vertical line within one unit of it
    // counts, and one of no height does not.
    for (const RecordedLine& l : RecordedLines(picture))
      if (l.x1 == l.x2 && l.x1 >= 199 && l.x1 <= 201 && l.y1 != l.y2) found = true;
    // Suppression wins over separators. With both off the result hangs on the score's screen
    // markup, so that state is asked for here.
    EXPECT_EQ(found, c.line && (c.separators || IsScreenMarkupVisible(b.score())));
  }
}

TEST_F(TextAndAudioStaves, AnAudioTrackGetsAStreamAtTheOutputsRateOrAtLeast44100) {
  DigitalOutputConfig& out = GetDigitalOutputConfig();
  // A copy, because `out` refers to the shared configuration that the cases overwrite; it is put
  // back after the last one.
  const DigitalOutputConfig saved = out;
  struct Case {
    int32_t outputHz;
    uint32_t asked;
    int32_t hz;
  } cases[] = {{22050, 0, 44100}, {48000, 0, 48000}, {48000, EncodeSampleRate(11025), 11025}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.hz);
    out.RateCode = EncodeSampleRate(c.outputHz);
    ScoreBuilder b;
    b.Measures(1);
    StaffHandle staff = b.AddStaff();
    ASSERT_TRUE(InstallAudioStaffHandlers(staff, c.asked, 0));
    const StaffRecord& s = **staff;
    EXPECT_EQ(s.kind, kAudioTrackStaff);
    EXPECT_EQ(s.instrumentIndex, -2);
    EXPECT_EQ(s.audioTrack.trackRate, c.hz);
    EXPECT_EQ(s.audioTrack.trackBits, GetOutputBits(nullptr));
    EXPECT_EQ(s.volume, 127);
    EXPECT_EQ(s.trackPan, 64);
    EXPECT_EQ(s.audioTrack.trackVolume, 127);
    EXPECT_EQ(s.audioTrack.frameShown, 1);
    EXPECT_EQ(s.audioTrack.waveformShown, 1);
    EXPECT_EQ(s.audioTrack.timeLabelShown, 0);
    EXPECT_EQ(s.audioTrack.timeLabelStyle.tsSize, 9);
    ASSERT_NE(s.audioTrack.trackStream, 0);
    EXPECT_EQ(GetFluxRate(s.audioTrack.trackStream), c.hz);
    EXPECT_EQ(s.geometry.systemStartLine, 0);
    // Set up again, the staff keeps its stream.
    const int16_t stream = s.audioTrack.trackStream;
    ASSERT_TRUE(InstallAudioStaffHandlers(staff, c.asked, 0));
    EXPECT_EQ((*staff)->audioTrack.trackStream, stream);
  }
  out = saved;
}

}  // namespace
