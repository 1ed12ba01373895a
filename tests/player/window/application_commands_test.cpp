/*
 * Checks the commands that menus and keys give to the player window: tempo, colours, rotation,
 * zoom, paging, panels, closing and stopping. They take no instance and act on the static one, so
 * the fixture sets that up as a loaded five-page document and disposes of it after each test. Two
 * conditions decide what a command does: documentReady, and whether the score view or the karaoke
 * pane is in front. Values out of range are brought back into range, though not by the same rule
 * for each command.
 */
#include "player/window/application_commands.h"

#include <gtest/gtest.h>

#include "foundation/host/host_procs.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/instance_tips.h"
#include "player/window/player_window.h"

namespace {

// The static instance as after a first load, with the score view shown.
class Commands : public ::testing::Test {
 protected:
  void SetUp() override {
    InitPlayerInstance(nullptr);
    in().documentReady = 1;
    in().pageCount = 5;
    ScoreViewShown = true;
  }
  // ScoreViewShown is a global that some tests switch off, so it is put back here for whatever
  // runs next.
  void TearDown() override {
    DisposeStaticPlayerInstance();
    ScoreViewShown = true;
  }
  static PlayerInstance& in() { return *GetStaticPlayerInstance(); }
  // As a member it is in place before SetUp and stays until after TearDown, so error alerts raised
  // by the commands are answered with 0 throughout.
  ScopedFoundationHost quiet_{{.ShowErrorAlert = [](const char*) { return 0; }}};
};

TEST_F(Commands, TempoStepsByTenWithinItsRange) {
  struct Case {
    int16_t from;
    bool faster;
    int16_t expected;
  };
  // A step that would overshoot lands on the end instead of being refused: 15 - 10 gives 10, not
  // 5, and 295 + 10 gives 300.
  const Case cases[] = {{15, false, 10}, {295, true, 300}, {300, true, 300}, {100, true, 110},
                        {100, false, 90}, {10, false, 10},  {20, false, 10},  {290, true, 300}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.faster ? " faster" : " slower"));
    in().tempo = c.from;
    ChangePlayerTempo(c.faster);
    EXPECT_EQ(c.expected, in().tempo);
  }
}

// A negative scheme leaves the colours; a scheme past the table brings the
// defaults back.
TEST_F(Commands, ColourSchemesByNumber) {
  auto paper = [] { return in().colours[0]; };
  const RGBColor defaults = paper();
  ASSERT_TRUE(SelectInstanceColourScheme(1));
  const RGBColor scheme1 = paper();
  EXPECT_NE(scheme1.blue, defaults.blue);
  EXPECT_TRUE(SelectInstanceColourScheme(-3));
  EXPECT_EQ(scheme1.blue, paper().blue) << "a negative scheme changes nothing";
  // The result is false although the colours do change: it says that the number was not in the
  // table. A negative number, which changes nothing, answers true.
  EXPECT_FALSE(SelectInstanceColourScheme(9));
  EXPECT_EQ(defaults.red, paper().red);
  EXPECT_EQ(defaults.green, paper().green);
  EXPECT_EQ(defaults.blue, paper().blue);
}

TEST_F(Commands, NothingChangesBeforeAFirstLoad) {
  in().documentReady = 0;
  in().tempo = 100;
  ChangePlayerTempo(true);
  EXPECT_EQ(100, in().tempo);
  ToggleMixerPanel();
  EXPECT_EQ(0, in().mixerShown);
  ToggleMetronome();
  EXPECT_EQ(0, in().metronomeOn);
  ToggleKaraokePane();
  EXPECT_EQ(0, in().karaokePaneShown);
  // Written straight into the record, so the 0 can only come from the getter checking
  // documentReady. The same holds for the bars and the two-page flag below.
  in().rotation = 2;
  EXPECT_EQ(0, GetRotation());
  in().controlBarShown = 1;
  EXPECT_FALSE(AreBarsShown());
  in().twoPages = 1;
  EXPECT_FALSE(IsTwoPageDisplay());
}

TEST_F(Commands, RotationWrapsAtBothEnds) {
  struct Case {
    int16_t given, kept;
  };
  // An out-of-range value jumps to the opposite end and is not reduced modulo 4: 7 becomes 0,
  // where a remainder would give 3.
  const Case cases[] = {{-1, 3}, {-5, 3}, {4, 0}, {7, 0}, {0, 0}, {3, 3}, {2, 2}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.given);
    SetRotation(c.given);
    EXPECT_EQ(c.kept, GetRotation());
  }
}

TEST_F(Commands, ZoomStepsWithinHalfToFour) {
  struct Case {
    float from;
    bool in;
    float expected;
  };
  // The step is 0.02, held between 0.5 and 4: 3.99 + 0.02 would be 4.01 and becomes 4. The float
  // comparison allows for steps that have no exact binary form.
  const Case cases[] = {{1.0f, true, 1.02f}, {1.0f, false, 0.98f}, {3.99f, true, 4.0f},
                        {4.0f, true, 4.0f},  {0.51f, false, 0.5f}, {0.5f, false, 0.5f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.from << (c.in ? " in" : " out"));
    in().zoom = c.from;
    ZoomPlayerView(c.in);
    EXPECT_FLOAT_EQ(c.expected, in().zoom);
  }
}

// With the pane shown, the same commands change karaokeTextScale and karaokeStaffIndex and leave
// the score's zoom and page alone. The index counts from 0, so a request for 7 among three staves
// stops at 2, and going back 5 from there stops at 0.
TEST_F(Commands, TheKaraokePaneTakesTheZoomAndThePageCommands) {
  in().karaokePaneShown = 1;
  in().karaokeStaffCount = 3;
  in().zoom = 1.0f;
  in().karaokeTextScale = 1.2f;
  ZoomPlayerView(true);
  EXPECT_FLOAT_EQ(1.0f, in().zoom);
  EXPECT_FLOAT_EQ(1.22f, in().karaokeTextScale);
  EXPECT_TRUE(GoToPlayerPage(7));
  EXPECT_EQ(2, in().karaokeStaffIndex);
  EXPECT_EQ(1, in().currentPage);
  EXPECT_TRUE(MovePlayerPage(-5));
  EXPECT_EQ(0, in().karaokeStaffIndex);
}

TEST_F(Commands, PagesStayWithinThePageCount) {
  struct Case {
    int16_t from;
    int16_t delta;  // through MovePlayerPage
    int16_t expected;
    bool moved;
  };
  // The result tells whether the page changed, not whether the whole distance was covered: 3 + 10
  // stops at page 5 and still answers true, while 5 + 1 answers false.
  const Case moves[] = {{1, -1, 1, false}, {1, 1, 2, true}, {5, 1, 5, false}, {3, 10, 5, true}, {3, -10, 1, true}};
  for (const Case& c : moves) {
    SCOPED_TRACE(testing::Message() << c.from << " by " << c.delta);
    in().currentPage = c.from;
    EXPECT_EQ(c.moved, MovePlayerPage(c.delta));
    EXPECT_EQ(c.expected, in().currentPage);
  }
  in().currentPage = 3;
  GoToPlayerPage(0);
  EXPECT_EQ(1, in().currentPage);
  GoToPlayerPage(9);
  EXPECT_EQ(5, in().currentPage);
  GoToPlayerPage(4);
  EXPECT_EQ(4, in().currentPage);
}

// Here true does not mean that the page moved: with the score view hidden, both commands answer
// true and leave currentPage as it was.
TEST_F(Commands, PageCommandsAnswerOneWhileTheScoreViewIsHidden) {
  ScoreViewShown = false;
  in().currentPage = 2;
  EXPECT_TRUE(MovePlayerPage(1));
  EXPECT_TRUE(GoToPlayerPage(5));
  EXPECT_EQ(2, in().currentPage);
}

TEST_F(Commands, LayoutChangesAskForANewPageLayoutOnlyWithTwoPages) {
  in().refreshLevel = 0;
  // With a single page, hiding the bars leaves refreshLevel alone. It also takes the status line
  // and the position strip away with the control bar.
  ShowBars(false);
  EXPECT_EQ(0, in().refreshLevel);
  EXPECT_FALSE(AreBarsShown());
  EXPECT_EQ(0, in().statusLineShown);
  EXPECT_EQ(0, in().positionStripShown);
  SetTwoPageDisplay(true);
  EXPECT_TRUE(IsTwoPageDisplay());
  EXPECT_EQ(2, in().refreshLevel);
  // Reset so that the next 2 comes from the rotation, now that two pages are on.
  in().refreshLevel = 0;
  SetRotation(1);
  EXPECT_EQ(2, in().refreshLevel);
  EXPECT_EQ(1, in().redrawPending);
}

TEST_F(Commands, TogglesFlipTheirFlags) {
  ToggleMixerPanel();
  EXPECT_EQ(1, in().mixerShown);
  ToggleMixerPanel();
  EXPECT_EQ(0, in().mixerShown);
  ToggleMetronome();
  EXPECT_EQ(1, in().metronomeOn);
  SetMetronome(false);
  EXPECT_EQ(0, in().metronomeOn);
  ToggleKaraokePane();
  EXPECT_EQ(1, in().karaokePaneShown);
  ToggleDrawingOption();
  EXPECT_EQ(1, in().displayOptions[0]);
}

TEST_F(Commands, ClosingTheDocumentResetsTheViewState) {
  // The fields are first moved away from the values they should return to, so the checks below
  // cannot pass on leftovers from SetUp. Loop and range go back to -1, not 0.
  in().loopStartMeasure = 2;
  in().loopEndMeasure = 4;
  in().totalTime = 1234;
  in().statusLineShown = 0;
  in().twoPages = 1;
  std::snprintf(in().title, sizeof in().title, "Tune");
  ClosePlayerDocument();
  EXPECT_EQ(0, in().documentReady);
  EXPECT_EQ(-1, in().loopStartMeasure);
  EXPECT_EQ(-1, in().loopEndMeasure);
  EXPECT_EQ(-1, in().rangeStartTick);
  EXPECT_EQ(0u, in().totalTime);
  EXPECT_EQ(1, in().statusLineShown);
  EXPECT_EQ(2, in().refreshLevel);
  EXPECT_STREQ("", in().title);
  EXPECT_STREQ("", in().sourceName);
}

// The window's stop ends a pause too: the next tune played starts from its
// own beginning, not from where the paused one was left.
TEST_F(Commands, AStopEndsAPause) {
  struct Case {
    int32_t paused;
    bool scoreView;
  };
  for (const Case& c : {Case{4800, true}, Case{4800, false}, Case{1, true}, Case{0, true}}) {
    ScoreViewShown = c.scoreView;
    in().pausedPosition = c.paused;
    // Nothing may be playing here, so that the pause is all there is to end. The cases cover both
    // views and a position that is already 0.
    ASSERT_FALSE(IsInstancePlaying());
    StopPlayerWindowPlayback();
    EXPECT_EQ(0, in().pausedPosition) << c.paused << " " << c.scoreView;
  }
}

TEST(PlayerCommands, HoverHelpListByLanguage) {
  // Indexed by language number. Languages 0, 3, 4 and 7 have lists of their own, and the rest
  // share 301.
  const int16_t expected[9] = {300, 301, 301, 302, 303, 301, 301, 304, 301};
  for (int16_t language = 0; language < 9; ++language) {
    SCOPED_TRACE(language);
    EXPECT_EQ(expected[language], HoverHelpStringListId(language));
  }
}

TEST(PlayerCommands, BackColourIsTheDarkGreenWidened) {
  SetPlayerBackColor();
  // Each 8-bit value goes into the high byte and the low byte stays 0, so 0x0A becomes 0x0A00 and
  // not 0x0A0A.
  EXPECT_EQ(0x0A00, PlayerBackColour.red);
  EXPECT_EQ(0x2E00, PlayerBackColour.green);
  EXPECT_EQ(0x0200, PlayerBackColour.blue);
}

}  // namespace
