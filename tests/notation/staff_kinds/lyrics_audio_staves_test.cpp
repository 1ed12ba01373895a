/*
 * Checks lyrics-line and audio-track staves from installation through to drawing. A test builds a
 * small score, turns a plain staff into one of the two kinds with an installer, then reads the
 * staff record or draws measure frames from it. Staff settings are changed after the installer has
 * run, because it fills in the record, and a resolution is set before the metrics or drawing that
 * depend on it. Drawings are judged by their recorded commands, by sampled pixels or against a
 * reference image. The output configuration and the stream table are shared between staves, so
 * they are put back afterwards.
 */
#include "notation/staff_kinds/lyrics_audio_staves.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engraving/engraving_test_support.h"
#include "engraving/layout/view_modes.h"
#include "foundation/memory/memory.h"
#include "graphics/colors/colors.h"
#include "graphics/pixels/offscreen.h"
#include "graphics/pixels/pixel_procs.h"
#include "notation/notation_init.h"
#include "score/objects/jump_marks.h"
#include "score/score_resolution.h"
#include "score/staff_kinds.h"
#include "score/staff_symbols.h"
#include "notation/staff_drawing_harness.h"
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
  // Installing an audio track takes an entry in the stream table, which belongs to no single
  // score. Emptying it here keeps one test's streams out of the next.
  void TearDown() override {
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
      // The resolution has to change before UpdateMetrics runs, since the header width checked
      // below is the one in force after that call.
      SetResolution(resolution);
      (*staff)->kindHandlers.UpdateMetrics(staff);
      EXPECT_EQ((*staff)->headerWidth, ScaleToResolution(59));
      // The same width worked out without the helper: 59 units at 72 per inch, with half the
      // divisor added to round to nearest. This gives 59 at 72, 118 at 144, and 246 at 300, where
      // the exact value is 245.83.
      EXPECT_EQ((*staff)->headerWidth, (59 * resolution + 36) / 72);
    }
  }
}

TEST_F(TextAndAudioStaves, ALyricsLineHoldsNoNotesAndIsSung) {
  ScoreBuilder b;
  b.Measures(1);
  StaffHandle staff = b.AddStaff();
  // The note goes in before the installer runs, so the symbol count of zero below shows that
  // installing the kind empties a staff that already had music.
  b.Note(staff, 0, 60, kQuarter).Refresh();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kLyricsLineStaff));
  const StaffRecord& s = **staff;
  EXPECT_EQ(s.kind, kLyricsLineStaff);
  EXPECT_EQ(s.instrumentIndex, -1);
  EXPECT_EQ(s.symbolCount, 0);
  EXPECT_EQ(s.textBands.lyricsBandOn, 1);
  EXPECT_EQ(s.textBands.lyricsBand.lineCount, 1);
  StaffSymbol symbol{};
  // Even in note mode, 'n', a click yields no symbol: the slot answers -2.
  EXPECT_EQ(s.kindHandlers.PointToNote(staff, Point{10, 10}, 'n', &symbol), -2);
}

TEST_F(TextAndAudioStaves, LyricsLineBarLinesFollowTheirSettings) {
  struct Case {
    uint8_t separators, suppress;
    // Suppression wins over separators: the third case asks for both and expects no line.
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
    // Measure 1 is drawn rather than measure 0, so the frame at x 200 is a bar between two
    // measures.
    const std::string picture = RecordDrawing(400, 120, [&] { DrawLyricsLineMeasureFrame(staff, 1, 200, 0, 1); });
    bool found = false;
    for (const RecordedLine& l : RecordedLines(picture))
      if (l.x1 == l.x2 && l.x1 >= 199 && l.x1 <= 201 && l.y1 != l.y2) found = true;
    // Markup visibility is asked of the score instead of assumed, so the case with neither setting
    // holds whether markup is shown or hidden.
    EXPECT_EQ(found, c.line && (c.separators || IsScreenMarkupVisible(b.score())));
  }
}

// Only the bar's marks drawn as text appear on a lyrics line: a mark at a
// measure's end counts for the next bar, and a bar-style mark stays away.
TEST_F(TextAndAudioStaves, LyricsLineWritesTheTextMarksOfItsBar) {
  // Seen from measure 1, which is drawn below: "Fine" stands before that bar and "Coda" ends
  // measure 0, so both appear. "Bars" has the right bar but carries a sign, and "Later" belongs to
  // measure 2, so both stay out.
  struct Mark {
    int16_t bar;
    uint32_t placement, sign;
    const char* text;
  } marks[] = {{1, kJumpBeforeBar, kJumpSignNone, "Fine"},
               {0, kJumpAtEnd, kJumpSignNone, "Coda"},
               {1, kJumpBeforeBar, 3, "Bars"},
               {2, kJumpBeforeBar, kJumpSignNone, "Later"}};
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kLyricsLineStaff));
  (*staff)->frame = Rect{20, 10, 100, 390};
  ScoreHandle score = b.score();
  (*score)->jumpMarks = NewHandleClearTagged(static_cast<int32_t>(sizeof marks / sizeof marks[0] * sizeof(JumpMark)), kJumpMarkTag);
  ASSERT_NE(nullptr, (*score)->jumpMarks);
  for (const Mark& m : marks) {
    JumpMark& j = reinterpret_cast<JumpMark*>(*(*score)->jumpMarks)[(*score)->jumpMarkCount++];
    j.bar = m.bar;
    j.placement = m.placement;
    j.sign = m.sign;
    // Copying at most one byte less than the field leaves its last byte as the cleared allocation
    // set it, so the text is always terminated.
    std::strncpy(j.text, m.text, sizeof j.text - 1);
  }
  const std::string picture = RecordDrawing(400, 120, [&] { DrawLyricsLineMeasureFrame(staff, 1, 200, 0, 1); });
  std::vector<std::string> texts;
  // Collects the quoted string of each recorded text command. Stepping past the newline that was
  // matched makes the next search move on; otherwise it would find the same command forever. A
  // command with a quote missing ends the scan.
  for (size_t at = 0; (at = picture.find("\nTEXT ", at)) != std::string::npos;) {
    const size_t quote = picture.find('"', ++at), close = picture.find('"', quote + 1);
    if (quote == std::string::npos || close == std::string::npos) break;
    texts.push_back(picture.substr(quote + 1, close - quote - 1));
  }
  // Joining with a bar keeps neighbouring texts from running together into a false match, and lets
  // a failure print everything that was drawn.
  std::string joined;
  for (const std::string& t : texts) joined += t + "|";
  EXPECT_NE(joined.find("Fine"), std::string::npos) << joined;
  EXPECT_NE(joined.find("Coda"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("Bars"), std::string::npos) << joined;
  EXPECT_EQ(joined.find("Later"), std::string::npos) << joined;
}

// With the bar-line flag, the separators of the bands with guide lines run
// through them at the bar's x; without it, none.
TEST_F(TextAndAudioStaves, BandSeparatorsFollowTheBarLineFlag) {
  for (uint32_t kind : {kLyricsLineStaff, kAudioTrackStaff}) {
    for (uint8_t flag : {uint8_t{0}, uint8_t{1}}) {
      SCOPED_TRACE(kind * 10 + flag);
      ScoreBuilder b;
      b.Measures(2);
      StaffHandle staff = b.AddStaff();
      ASSERT_TRUE(RunStaffKindInstaller(staff, kind));
      StaffRecord& s = **staff;
      s.lyricsBarSeparators = 0;
      s.geometry.suppressBarLines = 1;  // keeps the lyrics line's own bar line away
      s.textBands.lyricsBandOn = 1;
      s.textBands.showLyrics = 1;
      s.textBands.lyricsBand.guideLines = 1;
      s.textBands.lyricsBand.lineHeight = 20;
      s.textBands.lyricsBand.lineCount = 2;
      s.textBands.viewPosition = 30;
      s.frame = Rect{20, 10, 100, 390};
      GraphicsPort* port = NewWhitePort(400, 160);
      ASSERT_NE(nullptr, port);
      // At 72 one unit is one pixel, so two lines of height 20 cover 40 pixels, the span sampled
      // below.
      SetResolution(72);
      if (kind == kLyricsLineStaff) DrawLyricsLineMeasureFrame(staff, 1, 150, 0, flag);
      else DrawAudioStaffMeasureFrame(staff, 1, 150, 0, flag);
      // The band's two lines run from 32 to 72.
      for (int32_t y : {40, 60, 70}) {
        RGBColor c{};
        GetPixelRGB(150, y, &c);
        // Channels have 16 bits, so 0x8000 is the midpoint between ink and white paper. Comparing
        // with the flag checks both directions: dark at each height when it is set, light when it
        // is not.
        EXPECT_EQ(c.red < 0x8000, flag == 1) << y;
      }
      RGBColor outside{};
      GetPixelRGB(150, 80, &outside);
      // Eight pixels below the band the paper stays light with either flag, so a separator must
      // end with its band instead of running down the staff.
      EXPECT_GE(outside.red, 0x8000);
      DisposeGWorld(port);
    }
  }
}

TEST_F(TextAndAudioStaves, AnAudioTrackGetsAStreamAtTheOutputsRateOrAtLeast44100) {
  DigitalOutputConfig& out = GetDigitalOutputConfig();
  // The configuration is held by reference and changed in place for each case, so a copy is kept
  // to restore at the end.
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

// The reviewed sheet of an audio-track staff as its own slots draw it (the
// track's frame and waveform are the audio drawing's): every measure's
// number, and the separators of its lyrics band, which shows guide lines.
TEST_F(TextAndAudioStaves, AudioTrackFrameSheet) {
  ScoreBuilder b;
  b.Measures(3);
  StaffHandle staff = b.AddStaff();
  b.Refresh();
  ASSERT_TRUE(RunStaffKindInstaller(staff, kAudioTrackStaff));
  StaffRecord& s = **staff;
  s.geometry.measureNumberSetting = 1;
  s.textBands.lyricsBandOn = 1;
  s.textBands.showLyrics = 1;
  s.textBands.lyricsBand.guideLines = 1;
  s.textBands.lyricsBand.lineHeight = 14;
  s.textBands.lyricsBand.lineCount = 2;
  s.textBands.lyricsBand.viewOffset = 30;
  s.textBands.viewPosition = 20;
  GraphicsPort* port = NewWhitePort(420, 110);
  ASSERT_NE(port, nullptr);
  SetResolution(72);
  const RGBColor black{0, 0, 0};
  // The foreground is pinned to the palette entry nearest black, so the sheet does not depend on a
  // colour set earlier.
  ForeColorIndex(FindNearestIndexedColor(&black));
  s.kindHandlers.UpdateMetrics(staff);
  s.frame = Rect{20, 10, 90, 410};
  const Rect area = s.frame;
  s.kindHandlers.DrawStaffLines(staff, &area, area.left, &area, 0, 1);
  s.kindHandlers.DrawStaffHeader(staff, &area, &area, 0, 1);
  // Frames start at x 70, 180 and 290, leaving room for the header on the left and for the last
  // measure before the staff's right end at 410.
  for (int32_t m = 0; m < 3; ++m) s.kindHandlers.DrawMeasureFrame(staff, m, static_cast<int16_t>(70 + m * 110), 0, 1);
  EXPECT_TRUE(MatchesReference("audio-track-frame", port, 0.002, 48));
  DisposeGWorld(port);
}

}  // namespace
