// The position bar over the two-page score of the test's own: forty 4/4
// measures of 2 seconds each, numbered 1 to 40.
#include "player/view/position_bar.h"
#include "player/view/position_bar_drag.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "foundation/time/time_services.h"
#include "player/instance/document_loading.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/playback_commands.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "support/test_support.h"

namespace position_bar_test {

// Loads the score with its position strip shown and turns measures into places on the bar. The
// tests call the click and the drag steps directly, passing the button state and tick count
// themselves, so no real mouse is tracked.
class PositionBar : public LoadedViewTest {
 protected:
  std::string Score() const override { return ReadWholeFile(CAVELO_SOURCE_DIR "/tests/player/fixtures/view/two-pages.musicxml"); }
  std::string FileName() const override { return "two-pages.musicxml"; }
  void SetUp() override {
    LoadedViewTest::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the lines below would run on a view that failed to load.
    if (HasFatalFailure()) return;
    in().positionStripShown = 1;
    in().documentReady = 1;
    PositionBarRect(&in(), &bar_);
    // XOfMeasure needs this room: with a span of at least 93 pixels, half a measure is over one
    // pixel, so cutting to a whole pixel cannot leave the measure.
    ASSERT_GT(bar_.right - bar_.left, 100);
  }
  void TearDown() override {
    // A click leaves its drag callback set when the test never tracks the mouse to the end, so it
    // is dropped before the instance is torn down.
    in().dragCallback = nullptr;
    LoadedViewTest::TearDown();
  }
  // The bar as laid out now (a redrawn control bar may move it).
  Rect Bar() const {
    Rect bar;
    PositionBarRect(&in(), &bar);
    return bar;
  }
  int16_t Width() const { return static_cast<int16_t>(Bar().right - Bar().left); }
  // x counts from the bar's left edge, while the Point is in view coordinates with the vertical
  // part first.
  Point InBar(int16_t x) const { return Point{static_cast<int16_t>(Bar().top + 4), static_cast<int16_t>(Bar().left + x)}; }
  // The x whose time (over the width less the thumb) falls in the middle of measure m (from 0).
  int16_t XOfMeasure(int32_t m) const {
    // Measure 25 has its middle at 51000 of 80000 ms; on a span of 400 pixels that is x 255.
    return static_cast<int16_t>((m * 2000 + 1000) * int64_t{Width() - 8} / static_cast<int64_t>(in().totalTime));
  }
  // Only SetUp reads this, for its width check; the tests ask Bar() for the present place.
  Rect bar_{};
};

TEST_F(PositionBar, LabelSaysTheTimeAndTheMeasureUnderTheMouse) {
  ASSERT_EQ(in().totalTime, 80000u);
  ASSERT_EQ(CountVisibleMeasures(&in()), 40);
  for (int16_t x : {int16_t{0}, int16_t{1}, static_cast<int16_t>(Width() / 4), static_cast<int16_t>(Width() / 2),
                    static_cast<int16_t>(Width() - 1)}) {
    // The label divides by the full width, not the width less 8 that seeking uses. Halfway along
    // an even width is 40000 ms, which reads " 0:40 (21/40)"; the last pixel stays below 80000 ms,
    // so the measure never passes 40.
    const long t = static_cast<long>(80000.0f * x / Width());
    char expected[64];
    std::snprintf(expected, sizeof expected, "%2ld:%02ld (%ld/40)", t / 60000, (t / 1000) % 60, t / 2000 + 1);
    char text[64];
    FormatPositionLabel(&in(), x, false, text, sizeof text);
    EXPECT_STREQ(text, expected) << "x " << x;
  }
  char text[64];
  FormatPositionLabel(&in(), 0, false, text, sizeof text);
  EXPECT_STREQ(text, " 0:00 (1/40)");
}

TEST_F(PositionBar, TimesAreNoneOnABarWithoutRoom) {
  EXPECT_EQ(PositionBarTime(&in(), 0), 0);
  EXPECT_EQ(PositionBarTime(&in(), static_cast<int16_t>(Width() - 8)), 80000);
  // The view is 8 pixels wide, so taking off the thumb's 8 leaves no span to divide by, and the
  // time must be 0.
  const Rect narrow{0, 0, 480, 8};
  SetPlayerViewBounds(&narrow);
  EXPECT_EQ(PositionBarTime(&in(), 5), 0);
}

TEST_F(PositionBar, ClicksOutsideTheBarAreNotTaken) {
  const Rect bar = Bar();
  EXPECT_FALSE(ClickPositionBar(&in(), Point{static_cast<int16_t>(bar.top - 1), bar.left}, false, false));
  // A Rect's bottom edge lies outside it, so bar.bottom is the first row below the bar.
  EXPECT_FALSE(ClickPositionBar(&in(), Point{bar.bottom, bar.left}, false, false));
  in().positionStripShown = 0;
  EXPECT_FALSE(ClickPositionBar(&in(), InBar(10), false, false));
  EXPECT_EQ(in().dragCallback, nullptr);
}

TEST_F(PositionBar, DraggingSeeksAndShowsThePageThere) {
  // The first flag after the place extends the range as a shift-click does, the second starts a
  // range drag; with both false the click starts a seek.
  ASSERT_TRUE(ClickPositionBar(&in(), InBar(XOfMeasure(25)), false, false));
  EXPECT_EQ(in().dragCallback, PositionBarDrag);
  EXPECT_FALSE(IsPositionBarRangeDrag());
  // The step with the button still down is what moves the saved and the paused position, before
  // the release.
  StepPositionBarDrag(&in(), XOfMeasure(25), true, TickCount());
  int32_t remainder = 0;
  EXPECT_EQ(FindPlayedMeasure(&in(), in().document->savedPlayPosition, &remainder), 25);
  EXPECT_EQ(in().pausedPosition, in().document->savedPlayPosition);
  EXPECT_EQ(in().currentPage, 2) << "measure 26 is on page 2";
}

// A click released before any step saw the button down seeks all the same:
// the release's place counts, wherever the press was.
TEST_F(PositionBar, AQuickClickSeeksWhereItIsReleased) {
  // One target lies on each page, and both differ from the press at measure 10, so a seek to the
  // press would fail.
  for (const int32_t measure : {25, 3}) {
    SCOPED_TRACE(measure);
    in().document->savedPlayPosition = 0;
    in().pausedPosition = 0;
    ASSERT_TRUE(ClickPositionBar(&in(), InBar(XOfMeasure(10)), false, false));
    StepPositionBarDrag(&in(), XOfMeasure(measure), false, TickCount());
    // Playback starts there (or, when it cannot start, waits there).
    const bool playing = PlayingInstance == &in();
    // While playing, the place comes from the running time; otherwise from the paused position, or
    // from the saved one if that is 0.
    const int32_t position = playing ? TimeToPlayPosition(&in(), GetInstancePlayTime(&in()))
                                     : in().pausedPosition != 0 ? in().pausedPosition
                                                                : in().document->savedPlayPosition;
    int32_t remainder = 0;
    EXPECT_EQ(FindPlayedMeasure(&in(), position, &remainder), measure) << (playing ? "playing" : "waiting");
    EXPECT_EQ(in().currentPage, measure >= 25 ? 2 : 1);
    // Playback is stopped so that the next round again begins with a press on a stopped player.
    if (playing) StopInstancePlayback(&in(), true);
  }
}

TEST_F(PositionBar, ARangeDragKeepsItsRangeAndAShortOneClearsIt) {
  struct {
    uint32_t heldTicks;
    int16_t first, last;
    uint8_t active;
  } cases[] = {{kShortRangeClickTicks - 1, -1, -1, 0}, {kShortRangeClickTicks, 3, 12, 1}};
  for (auto c : cases) {
    in().loopStartMeasure = in().loopEndMeasure = -1;
    // The ticks are handed to each step, so the length of the hold is set without waiting.
    const uint32_t start = TickCount();
    ASSERT_TRUE(ClickPositionBar(&in(), InBar(XOfMeasure(12)), false, true));
    EXPECT_TRUE(IsPositionBarRangeDrag());
    // Dragged from measure 13 back to measure 4: the range is put in order on release.
    StepPositionBarDrag(&in(), XOfMeasure(12), true, start);
    StepPositionBarDrag(&in(), XOfMeasure(3), true, start + 1);
    // While the button is down the start stays at the press and the end follows the mouse, so
    // start may be greater than end until the release.
    EXPECT_EQ(in().loopStartMeasure, 12);
    EXPECT_EQ(in().loopEndMeasure, 3);
    // The release step must finish the range even with the callback already cleared.
    in().dragCallback = nullptr;
    StepPositionBarDrag(&in(), XOfMeasure(3), false, start + c.heldTicks);
    EXPECT_EQ(in().loopStartMeasure, c.first) << c.heldTicks << " ticks";
    EXPECT_EQ(in().loopEndMeasure, c.last);
    EXPECT_EQ(in().playRangeActive, c.active);
  }
}

TEST_F(PositionBar, ShiftClickMovesTheNearerEndAndAPlainClickClearsTheRange) {
  in().loopStartMeasure = 10;
  in().loopEndMeasure = 20;
  const int16_t span = static_cast<int16_t>(Width() - 8);
  // Measure = count x / (width - 8): 5 is before the first, 30 after it.
  ASSERT_TRUE(ClickPositionBar(&in(), InBar(static_cast<int16_t>(span * 5 / 40 + 1)), true, false));
  EXPECT_EQ(in().loopStartMeasure, 5);
  EXPECT_EQ(in().loopEndMeasure, 20);
  // The range is now 5 to 20; 30 is 10 from the end and 25 from the start, so the end moves.
  ASSERT_TRUE(ClickPositionBar(&in(), InBar(static_cast<int16_t>(span * 30 / 40 + 1)), true, false));
  EXPECT_EQ(in().loopStartMeasure, 5);
  EXPECT_EQ(in().loopEndMeasure, 30);
  EXPECT_EQ(in().dragCallback, nullptr);
  // The range is marked active by hand, so that the plain click can be seen to switch it off along
  // with both ends.
  in().playRangeActive = 1;
  ASSERT_TRUE(ClickPositionBar(&in(), InBar(40), false, false));
  EXPECT_EQ(in().loopStartMeasure, -1);
  EXPECT_EQ(in().loopEndMeasure, -1);
  EXPECT_EQ(in().playRangeActive, 0);
  EXPECT_EQ(in().dragCallback, nullptr) << "the clearing click starts no seek";
}

}  // namespace position_bar_test
