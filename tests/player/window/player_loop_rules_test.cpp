// The player window's rules that need no window: the play mode at a tune's
// end, the play-mode button, the band's title animation, the Command keys,
// double clicks, the volume bar, the layout and the header text.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "foundation/files/bundle_paths.h"
#include "player/window/play_list_operations.h"
#include "player/window/player_menus.h"
#include "player/playlist/play_list_entry.h"
#include "player/window/player_window.h"
#include "support/test_support.h"
#include "ui/events/deferred_events.h"

namespace {

// One row pairs the input of ApplyPlayModeAtTuneEnd (mode, current, count) with the result it
// should give (entry, playing, startPending). Positions count from 0, so current 2 of 3 is the
// last entry. In each row playing and startPending agree: a tune that goes on is also one whose
// start is still due.
struct TuneEndCase {
  int16_t mode, current, count;
  int16_t entry;
  bool playing, startPending;
};

TEST(PlayerLoopRules, PlayModeAtTuneEnd) {
  const TuneEndCase cases[] = {
      {0, 1, 3, 1, false, false},  // stop after the tune
      {1, 1, 3, 1, true, true},    // the same tune again
      {2, 0, 3, 1, true, true},    // next until the last
      {2, 2, 3, 2, false, false},  // at the last: stop
      {3, 1, 3, 2, true, true},    // next with wrap-around
      {3, 2, 3, 0, true, true},    // the last wraps to the first
      {3, 0, 0, 0, false, false},  // an empty list has nothing to wrap to
      {4, 1, 3, 1, true, true},    // random: the pick happens at the due start
      {5, 0, 3, 1, false, false},  // select the next without playing
      {5, 2, 3, 2, false, false},  // at the last it only stops
  };
  for (const TuneEndCase& c : cases) {
    const TuneEndResult r = ApplyPlayModeAtTuneEnd(c.mode, c.current, c.count);
    // The message carries the whole input, because the loop shares one set of expectations and a
    // bare mismatch would not tell which row failed.
    EXPECT_EQ(r.entry, c.entry) << "mode " << c.mode << " at " << c.current << " of " << c.count;
    EXPECT_EQ(r.playing, c.playing) << "mode " << c.mode << " at " << c.current;
    EXPECT_EQ(r.startPending, c.startPending) << "mode " << c.mode << " at " << c.current;
  }
}

TEST(PlayerLoopRules, PlayModeButtonStepsAndWraps) {
  // Each pair is the mode before the press and the mode after it. 5 is the last mode and wraps to
  // 0. Values outside 0 to 5, such as 7 or -3, also land on 0 and are not stepped from where they
  // are.
  const int16_t next[][2] = {{0, 1}, {4, 5}, {5, 0}, {7, 0}, {-3, 0}};
  for (const auto& c : next) EXPECT_EQ(NextPlayMode(c[0]), c[1]) << "from " << c[0];
}

// Runs the animation for one text from its fade-in to the next text.
struct Cycle {
  // Counts the calls to StepTitleAnimation; RunText also uses it as its emergency stop.
  int steps = 0;
  // The sum of the waits the steps asked for, which is how long the text occupies the band in
  // ticks.
  uint32_t ticks = 0;
  int16_t peak = 0;
  // The first state that belongs to another text, so it shows which text comes next.
  int16_t endState = 0;
};
// A state number holds the text in state / 4 and the phase within that text in the remainder: 0 to
// 3 belong to the title, 4 to 7 to the composer, 8 to 11 to the remarks. The function feeds each
// step's state and level into the next one until the quotient changes.
Cycle RunText(int16_t state) {
  Cycle c;
  int16_t level = 0;
  const int16_t text = state / 4;
  // The limit of 1000 steps makes an animation that never leaves its text fail the expectations
  // instead of hanging the test run.
  while (state / 4 == text && c.steps < 1000) {
    const BandStep s = StepTitleAnimation(state, level, false);
    state = s.state;
    level = s.level;
    c.peak = std::max(c.peak, level);
    c.ticks += s.wait;
    ++c.steps;
  }
  c.endState = state;
  return c;
}

TEST(PlayerLoopRules, TitleAnimationFadesHoldsFadesAndPauses) {
  const Cycle title = RunText(0);
  EXPECT_EQ(title.endState, 4) << "the composer follows the title";
  // Twelve steps of 8 give 96 and a thirteenth would give 104, so a peak of exactly 100 shows that
  // the level is capped.
  EXPECT_EQ(title.peak, 100);
  // 13 fade-in steps of 2 ticks (8 % each), the hold of 120, 25 fade-out
  // steps of 2 ticks (4 % each), the pause of 40.
  EXPECT_EQ(title.ticks, 13u * 2 + 120 + 25 * 2 + 40);
  // State 8 is the first of the third text, and the state after its last one wraps to 0 rather
  // than going on to 12.
  EXPECT_EQ(RunText(8).endState, 0) << "after the remarks the title comes back";
}

TEST(PlayerLoopRules, TitleAnimationSkipsAnEmptyText) {
  // An empty composer (states 4..7) goes straight to the remarks.
  for (int16_t state : {4, 5, 6, 7}) EXPECT_EQ(StepTitleAnimation(state, 50, true).state, 8) << state;
  EXPECT_EQ(StepTitleAnimation(9, 50, true).state, 0) << "empty remarks go back to the title";
  EXPECT_EQ(StepTitleAnimation(2, 50, true).state, 4) << "an empty title goes to the composer";
  // 40 / 4 is 10 and there is no such text, so the state restarts at 0 even though the text is
  // passed as not empty.
  EXPECT_EQ(StepTitleAnimation(40, 0, false).state, 0) << "a state out of range starts again";
}

// The band as the loop drives it: the animation every pass, the hover text
// on each pass's null event, one tick a pass.
struct BandPass {
  // An empty string and nullptr differ here: "" is a null event that finds no tip under the mouse
  // and so ends a tip, while nullptr means ShowBandHoverText is not called and the tip stands.
  const char* hover;  // nullptr: the pass brings no null event
  // Also the length of the run in ticks, as the loop moves the clock on by one a pass.
  int passes;
  const char* shown;  // the band's text on every pass of the run; nullptr: the animation's
};

TEST(PlayerLoopRules, HoverTextHoldsTheBandAgainstTheTitleAnimation) {
  // The remarks are empty on purpose, so the animation has just two texts to show and the check
  // further down can name them both.
  const char* const texts[3] = {"Title", "Composer", ""};
  const struct {
    const char* what;
    std::vector<BandPass> runs;
  } cases[] = {
      // Across a whole cycle of fades, holds and pauses the tip stays.
      {"a slot's tip held for 400 ticks", {{"", 30, nullptr}, {"Play", 400, "Play"}}},
      {"a tip from the first pass", {{"Stop", 250, "Stop"}}},
      {"one slot's tip, then the next's", {{"Play", 90, "Play"}, {"Stop", 200, "Stop"}, {"Play", 5, "Play"}}},
      // Once the mouse leaves the slots the title comes back.
      {"the tip goes, the animation goes on", {{"Play", 50, "Play"}, {"", 200, nullptr}}},
      {"passes with no null event keep the tip", {{"Play", 1, "Play"}, {nullptr, 300, "Play"}}},
  };
  for (const auto& c : cases) {
    // Every case gets a new state; otherwise the tip or the fade level left by one case would
    // decide the first passes of the next.
    PlayerAppState s;
    // The clock runs on through all runs of a case, so a later run meets the step times that an
    // earlier one set.
    uint32_t now = 1000;
    for (const BandPass& run : c.runs) {
      for (int pass = 0; pass < run.passes; ++pass, ++now) {
        // The order matters: the animation moves first and the hover text comes after it, so a tip
        // has the last word within the same pass. That is why "a tip from the first pass" may
        // expect "Stop" at pass 0, when the animation has just begun its title.
        AnimateBandTitle(&s, now, texts);
        if (run.hover) ShowBandHoverText(&s, run.hover, now);
        // Without a tip, pass 0 of a run is not checked. When a tip has just gone,
        // ShowBandHoverText leaves the band empty after the animation has had its turn, and the
        // title returns on the pass after it.
        if (run.shown) {
          ASSERT_EQ(s.bandText, run.shown) << c.what << ", pass " << pass;
          ASSERT_EQ(s.bandTextLevel, 100) << c.what << ", pass " << pass;
        } else if (pass > 0) {
          // The animation's own texts, never an old tip.
          ASSERT_TRUE(s.bandText == "Title" || s.bandText == "Composer") << c.what << ": " << s.bandText;
        }
      }
    }
  }
}

TEST(PlayerLoopRules, TitleAnimationComesBackWhereTheTipLeftIt) {
  const char* const texts[3] = {"Title", "Composer", "Remarks"};
  PlayerAppState s;
  // The first step comes at once, whatever the tick. It raises the level to 8 and makes the next
  // step due at tick 12.
  EXPECT_TRUE(AnimateBandTitle(&s, 10, texts));
  EXPECT_EQ(s.bandText, "Title");
  EXPECT_EQ(s.bandTextLevel, 8);
  EXPECT_FALSE(AnimateBandTitle(&s, 11, texts)) << "the next step waits 2 ticks";
  // The return value tells whether the band's text changed, so the same tip one tick later answers
  // false.
  EXPECT_TRUE(ShowBandHoverText(&s, "Play", 11));
  EXPECT_FALSE(ShowBandHoverText(&s, "Play", 12)) << "an unchanged tip is not written again";
  // Tick 500 is long past the due step, so it is the tip alone that holds the animation here.
  EXPECT_FALSE(AnimateBandTitle(&s, 500, texts));
  EXPECT_TRUE(ShowBandHoverText(&s, "", 500));
  EXPECT_EQ(s.bandText, "");
  // Same tick as the line that cleared the tip: clearing it makes the next step due immediately.
  EXPECT_TRUE(AnimateBandTitle(&s, 500, texts)) << "the animation does not wait out a step once the tip goes";
  EXPECT_EQ(s.bandText, "Title");
  // 8 from the step before the tip plus 8 from this one. The tip itself was shown at 100, so the
  // animation's level has to be kept apart from the level on show.
  EXPECT_EQ(s.bandTextLevel, 16) << "it goes on at the level it had";
  // Near the tick counter's end the next step still comes.
  s.bandNextTick = 4;
  EXPECT_FALSE(AnimateBandTitle(&s, 0xFFFFFFFEu, texts));
  EXPECT_TRUE(AnimateBandTitle(&s, 4, texts));
  const char* const none[3] = {nullptr, nullptr, nullptr};
  EXPECT_TRUE(AnimateBandTitle(&s, 100, none)) << "missing texts read as empty";
  EXPECT_FALSE(AnimateBandTitle(nullptr, 100, texts));
}

TEST(PlayerLoopRules, CommandKeys) {
  // Three kinds of answer: an item number for a key that presses an item, -1 for q, and 0 for a
  // key with no command. Item numbers start at 1, so 0 is free to mean none.
  const struct {
    char key;
    int16_t item;
  } cases[] = {{'n', kItemNewList}, {'N', kItemNewList}, {'o', kItemOpenList}, {'s', kItemSaveList},
               {'a', kItemAddFiles}, {'q', -1}, {'Q', -1}, {'x', 0}, {'1', 0}};
  for (const auto& c : cases) EXPECT_EQ(CommandKeyItem(c.key), c.item) << c.key;
}

TEST(PlayerLoopRules, DoubleClickNeedsTimeAndPlace) {
  // The arguments are the new click's time and place, the earlier click's time and place, and the
  // interval. The place is judged on each axis by itself, with 4 pixels still allowed.
  const Point at{100, 100};
  EXPECT_TRUE(IsDoubleClick(110, Point{104, 96}, 100, at, 20)) << "4 pixels away in both directions";
  EXPECT_FALSE(IsDoubleClick(110, Point{105, 100}, 100, at, 20)) << "5 pixels away";
  // 120 - 100 equals the interval of 20 and is already too late; the 19 ticks of the next check
  // are the longest gap that counts.
  EXPECT_FALSE(IsDoubleClick(120, at, 100, at, 20)) << "the interval is over";
  EXPECT_TRUE(IsDoubleClick(119, at, 100, at, 20));
}

TEST(PlayerLoopRules, VolumeFromTheBar) {
  // Rect lists top, left, bottom, right, so this bar runs from x 100 to 300. Its 200 pixels map
  // one to one to the volumes 0 to 200, and points beyond either end take the value of that end.
  const Rect bar{0, 100, 10, 300};
  const struct {
    int16_t x, volume;
  } cases[] = {{100, 0}, {200, 100}, {300, 200}, {50, 0}, {400, 200}};
  for (const auto& c : cases) EXPECT_EQ(VolumeFromPoint(c.x, bar), c.volume) << c.x;
  // Left and right are both 10, so scaling by the width would divide by zero.
  EXPECT_EQ(VolumeFromPoint(10, Rect{0, 10, 10, 10}), 0) << "a bar of no width";
}

// Window items are numbered from 1 and the array from 0. The item must be between 1 and
// kPlayerWindowItemCount: item 0 would become a huge index after the cast, and operator[] does not
// check it.
Rect ItemOf(const std::array<Rect, kPlayerWindowItemCount>& layout, int16_t item) {
  return layout[static_cast<size_t>(item - 1)];
}

TEST(PlayerLoopRules, LayoutWithTheScoreView) {
  // The arguments are the window's width and height, the width of the list pane, and whether the
  // score view is shown. The view takes what the pane leaves, here 300 to 600.
  const auto r = ComputePlayerWindowLayout(600, 400, 300, true);
  const Rect view = ItemOf(r, kItemScoreView);
  EXPECT_EQ(view.left, 300);
  EXPECT_EQ(view.right, 600);
  EXPECT_EQ(view.top, 0);
  // The play item keeps its slot in the array but gets no width, so the item numbers stay the same
  // in both layouts.
  EXPECT_EQ(ItemOf(r, kItemPlay).right - ItemOf(r, kItemPlay).left, 0) << "play lives in the control bar";
  EXPECT_EQ(ItemOf(r, kItemBand).right, 300);
  EXPECT_EQ(ItemOf(r, kItemSplitter).right, 300);
  EXPECT_EQ(ItemOf(r, kItemVolume).left, ItemOf(r, kItemStop).right + 4);
  EXPECT_LE(ItemOf(r, kItemVolume).right, 300);
  EXPECT_EQ(ItemOf(r, kItemHeader).right, ItemOf(r, kItemBand).right + 16);
  EXPECT_EQ(ItemOf(r, kItemList).bottom, ItemOf(r, kItemColumnScrollBar).top);
  // The column scroll bar starts at the list's bottom edge, and the row of buttons begins 18
  // pixels below that edge.
  EXPECT_EQ(ItemOf(r, kItemList).bottom + 16 + 2, ItemOf(r, kItemAddFiles).top);
  EXPECT_EQ(ItemOf(r, kItemColumnHeader).bottom, ItemOf(r, kItemList).top);
  const Rect grow = ItemOf(r, kItemGrowBox);
  EXPECT_EQ(grow.right, 600);
  EXPECT_EQ(grow.bottom, 400);
  EXPECT_EQ(ItemOf(r, kItemBlank).right, ItemOf(r, kItemScoreViewToggle).left);
}

TEST(PlayerLoopRules, LayoutWithoutTheScoreView) {
  // The pane width of 300 is passed here too, yet without the score view the list ignores it and
  // runs to 500.
  const auto r = ComputePlayerWindowLayout(500, 300, 300, false);
  EXPECT_EQ(ItemOf(r, kItemBand).right, ItemOf(r, kItemGrowBox).left) << "the band reaches the grow box";
  EXPECT_EQ(ItemOf(r, kItemPlay).right - ItemOf(r, kItemPlay).left, 32);
  EXPECT_EQ(ItemOf(r, kItemStop).left, ItemOf(r, kItemPlay).right + 4);
  EXPECT_EQ(ItemOf(r, kItemList).right, 500) << "the list takes the whole width";
  const auto tiny = ComputePlayerWindowLayout(10, 10, 300, false);
  EXPECT_EQ(ItemOf(tiny, kItemGrowBox).right, 100) << "a window is at least 100 pixels";
}

TEST(PlayerLoopRules, FoldedListHidesItsItems) {
  for (int16_t item : {kItemList, kItemSaveList, kItemPlay, kItemBand, kItemVolume})
    EXPECT_TRUE(IsItemHiddenWhenFolded(item)) << item;
  for (int16_t item : {kItemHeader, kItemScoreView, kItemGrowBox, kItemSplitter, kItemPlayMode})
    EXPECT_FALSE(IsItemHiddenWhenFolded(item)) << item;
}

TEST(PlayerLoopRules, HeaderText) {
  // With no folder and no file the header falls back to the program's name and the version passed
  // in. The last argument is the limit on the text's length, counted in bytes.
  EXPECT_EQ(PlayerHeaderText("", "", false, "0.1-64bits", 100), "Cavelo Player 0.1-64bits");
  EXPECT_EQ(PlayerHeaderText("/music", "tunes.box", false, "v", 100), "/music/tunes.box");
  // The folder's own trailing slash is not doubled. The flag adds a space and a tick, which is
  // three bytes in UTF-8 and so four bytes in all.
  EXPECT_EQ(PlayerHeaderText("/music/", "tunes.box", true, "v", 100), "/music/tunes.box \xE2\x9C\x93");
  const std::string longFolder = "/" + std::string(200, 'f');
  // The full text is 201 bytes of folder, a slash and 7 bytes of name, 209 in all. It is cut at
  // the front: "..." plus the last 37 bytes make 40, so the file name at the end survives.
  const std::string shown = PlayerHeaderText(longFolder, "end.box", false, "v", 40);
  EXPECT_EQ(shown.size(), 40u);
  EXPECT_EQ(shown.substr(0, 3), "...");
  EXPECT_EQ(shown.substr(shown.size() - 7), "end.box");
  // Shortening never cuts a character in two.
  EXPECT_EQ(PlayerHeaderText(longFolder, "end.box", true, "v", 12), "...d.box \xE2\x9C\x93");
  // The result may be shorter than the limit: two bytes would fit after the dots, but they are
  // dropped rather than leaving a broken character.
  EXPECT_EQ(PlayerHeaderText(longFolder, "end.box", true, "v", 5), "...")
      << "the last two bytes are the inside of the tick: none of it is kept";
}

TEST(PlayerLoopRules, CountdownInWholeSeconds) {
  // A pause of 3 seconds shows 3, 2, 1, 0 as it runs out.
  const uint32_t due = 1000 + 3 * 60;
  const struct {
    uint32_t now;
    const char* text;
  } cases[] = {{1000, "3"}, {1001, "2"}, {1060, "2"}, {1061, "1"}, {1121, "0"}, {1180, "0"}};
  for (const auto& c : cases) EXPECT_EQ(CountdownText(due, c.now), c.text) << c.now;
  // A due time of 0 is reserved for "none running" and gives an empty text, not "0".
  EXPECT_EQ(CountdownText(0, 1000), "") << "no countdown";
}

TEST(PlayerLoopRules, WheelWithoutDelta) {
  // A delta of zero is answered with -9874 and any other tested delta with 0. The event test below
  // relies on the same two answers.
  EXPECT_EQ(HandleMouseWheel(0, Point{}), -9874);
  EXPECT_EQ(HandleMouseWheel(-3, Point{}), 0);
}

TEST(PlayerLoopRules, WheelEventNeedsItsStepsAndPoint) {
  const int32_t steps = -2;
  // Not zero, so that the row with 16-bit steps can be refused only for its size and not for
  // having no movement.
  const int16_t shortSteps = 1;
  const Point at{10, 10};
  const struct {
    const char* what;
    bool withSteps, shortDelta, withPoint;
    int32_t answer;
  } cases[] = {
      {"steps and point", true, false, true, 0},
      {"no steps", false, false, true, -9874},
      {"steps of 16 bits", false, true, true, -9874},
      {"no point", true, false, false, -9874},
      {"nothing", false, false, false, -9874},
  };
  for (const auto& c : cases) {
    Collection parameters = NewCollection();
    ASSERT_NE(parameters, nullptr);
    if (c.withSteps) SetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), sizeof steps, &steps);
    // Stored under the same name and type tags as the real steps but with 2 bytes in place of 4:
    // the tags alone must not be enough for the value to be read.
    if (c.shortDelta) SetEventParameter(parameters, MakeTag("mwdl"), MakeTag("long"), sizeof shortSteps, &shortSteps);
    if (c.withPoint) SetEventParameter(parameters, MakeTag("mloc"), MakeTag("qdpt"), sizeof at, &at);
    EXPECT_EQ(HandleMouseWheelEvent(nullptr, parameters, nullptr), c.answer) << c.what;
    // The test made the collection and frees it itself after each row; the handler only reads it.
    DisposeCollection(parameters);
  }
  EXPECT_EQ(HandleMouseWheelEvent(nullptr, nullptr, nullptr), -9874) << "no parameters";
}

TEST(PlayerLoopRules, HeaderClicksStepTheColourSchemes) {
  // Forward from the default through the eight schemes and back to it.
  int16_t scheme = -1;
  std::string forward;
  // The assignment inside the call feeds each result into the next step. Ten steps are one more
  // than the cycle's nine stops, which shows that it goes round again after -1.
  for (int i = 0; i < 10; ++i) forward += std::to_string(scheme = StepColourScheme(scheme, false)) + " ";
  EXPECT_EQ(forward, "0 1 2 3 4 5 6 7 -1 0 ");
  EXPECT_EQ(StepColourScheme(-1, true), 7) << "Shift from the default goes to the last scheme";
  EXPECT_EQ(StepColourScheme(0, true), -1) << "Shift from the first goes to the default";
  EXPECT_EQ(StepColourScheme(5, true), 4);
  // 42 is first taken as -1 and then stepped, hence 0 and not 43 or the default itself.
  EXPECT_EQ(StepColourScheme(42, false), 0) << "a scheme out of range counts as the default";
}

TEST(PlayerLoopRules, EveryKeyWithAndWithoutThePedal) {
  using K = WindowKey;
  // item/command without the pedal setting, then with it; playing as given.
  const struct {
    // The character is in the low byte and the key code in the byte above it: 0x7A3F is the
    // character '?' (0x3F) with key code 0x7A. Rows without a key code leave that byte at 0.
    uint32_t message;
    bool playing;
    // An answer names either an item to press or a command, never both in these rows; item 0 with
    // kNone means the key does nothing.
    int16_t item;
    K command;
    // The pedal setting changes only the page keys: 0x0B and 0x1C stop instead of turning back,
    // 0x0C and 0x1D play instead of turning on. The other rows repeat their first answer to pin
    // that down.
    int16_t pedalItem;
    K pedalCommand;
  } cases[] = {
      {0x01, false, 0, K::kFirstPage, 0, K::kFirstPage},
      {0x04, false, 0, K::kLastPage, 0, K::kLastPage},
      {0x03, false, 0, K::kRevealEntry, 0, K::kRevealEntry},
      {0x08, false, kItemRemove, K::kNone, kItemRemove, K::kNone},
      {0x7F, false, kItemRemove, K::kNone, kItemRemove, K::kNone},
      {0x0B, false, 0, K::kPreviousPage, kItemStop, K::kNone},
      {0x1C, true, 0, K::kPreviousPage, kItemStop, K::kNone},
      {0x0C, false, 0, K::kNextPage, kItemPlay, K::kNone},
      {0x1D, true, 0, K::kNextPage, kItemPlay, K::kNone},
      {'\r', false, kItemPlay, K::kNone, kItemPlay, K::kNone},
      {'\r', true, kItemStop, K::kNone, kItemStop, K::kNone},
      {0x7A10, false, kItemHelp, K::kNone, kItemHelp, K::kNone},
      {0x7810, false, 0, K::kNone, 0, K::kNone},
      // The window layer gives function keys, Insert, Home and End the
      // character '?': their key codes tell them from the '?' key.
      {0x7A3F, false, kItemHelp, K::kNone, kItemHelp, K::kNone},
      {0x733F, false, 0, K::kFirstPage, 0, K::kFirstPage},
      {0x773F, false, 0, K::kLastPage, 0, K::kLastPage},
      {0x2C3F, false, 0, K::kFolderSummary, 0, K::kFolderSummary},
      {0x603F, false, 0, K::kNone, 0, K::kNone},  // F5
      {0x723F, false, 0, K::kNone, 0, K::kNone},  // Insert
      {0x10, false, 0, K::kNone, 0, K::kNone},
      {0x1E, false, 0, K::kPreviousEntry, 0, K::kPreviousEntry},
      {0x1F, true, 0, K::kNextEntry, 0, K::kNextEntry},
      {' ', false, kItemPlay, K::kNone, kItemPlay, K::kNone},
      {' ', true, kItemPlay, K::kNone, kItemPlay, K::kNone},
      {'*', false, 0, K::kLouder, 0, K::kLouder},
      {'/', false, 0, K::kQuieter, 0, K::kQuieter},
      {'+', false, 0, K::kZoomIn, 0, K::kZoomIn},
      {'-', false, 0, K::kZoomOut, 0, K::kZoomOut},
      {',', false, 0, K::kScoreOption, 0, K::kScoreOption},
      {'.', false, 0, K::kScoreOption, 0, K::kScoreOption},
      {'0', false, 0, K::kMetronome, 0, K::kMetronome},
      {'1', false, 0, K::kTwoPages, 0, K::kTwoPages},
      {'u', false, 0, K::kTwoPages, 0, K::kTwoPages},
      {'U', false, 0, K::kTwoPages, 0, K::kTwoPages},
      {'2', false, 0, K::kPreviousView, 0, K::kPreviousView},
      {'3', false, 0, K::kNextView, 0, K::kNextView},
      {'4', false, 0, K::kNone, 0, K::kNone},
      {'5', false, 0, K::kSeekBack, 0, K::kSeekBack},
      {'6', false, 0, K::kSeekForward, 0, K::kSeekForward},
      {'7', false, 0, K::kNone, 0, K::kNone},
      {'8', false, 0, K::kSlower, 0, K::kSlower},
      {'9', false, 0, K::kFaster, 0, K::kFaster},
      {'=', false, kItemPlayMode, K::kNone, kItemPlayMode, K::kNone},
      {'?', false, 0, K::kFolderSummary, 0, K::kFolderSummary},
      {'a', false, kItemAddFiles, K::kNone, kItemAddFiles, K::kNone},
      {'f', false, 0, K::kFillScreen, 0, K::kFillScreen},
      {'H', false, 0, K::kBars, 0, K::kBars},
      {'i', false, 0, K::kDrawingOption, 0, K::kDrawingOption},
      {'K', false, 0, K::kKaraoke, 0, K::kKaraoke},
      {'l', false, 0, K::kFoldList, 0, K::kFoldList},
      {'m', false, 0, K::kMixer, 0, K::kMixer},
      {'p', true, 0, K::kViewPause, 0, K::kViewPause},
      {'v', false, kItemScoreViewToggle, K::kNone, kItemScoreViewToggle, K::kNone},
      {'W', false, 0, K::kMetronomeQuieter, 0, K::kMetronomeQuieter},
      {'x', false, 0, K::kMetronomeLouder, 0, K::kMetronomeLouder},
      {'q', false, 0, K::kNone, 0, K::kNone},
      {'z', true, 0, K::kNone, 0, K::kNone},
      {0x00, false, 0, K::kNone, 0, K::kNone},
      {0xB5, false, 0, K::kNone, 0, K::kNone},
      {0x1F80, false, 0, K::kNone, 0, K::kNone},
  };
  // Both settings are tried for every row, so a new key has to state what it does with the pedal
  // as well.
  for (const auto& c : cases) {
    EXPECT_EQ(DecidePlayerWindowKey(c.message, c.playing, false), (WindowKeyAnswer{c.item, c.command}))
        << std::hex << c.message;
    EXPECT_EQ(DecidePlayerWindowKey(c.message, c.playing, true), (WindowKeyAnswer{c.pedalItem, c.pedalCommand}))
        << "pedal " << std::hex << c.message;
  }
}

TEST(PlayerLoopRules, TheKeyCodeAboveTheCharacterChangesOnlyTheHelpKey) {
  // Runs over the 7-bit characters with key code 0x45 above them and compares the answer with the
  // one for no key code. '?' is among them, so this code must not be mistaken for one of the
  // special keys that share that character.
  for (int code = 1; code < 128; ++code) {
    // For character 0x10 the key code decides the answer, as 0x7A10 and 0x7810 show in the table
    // above, so the two sides need not match.
    if (code == 0x10) continue;
    for (const bool pedal : {false, true})
      EXPECT_EQ(DecidePlayerWindowKey(0x4500u | static_cast<uint32_t>(code), true, pedal),
                DecidePlayerWindowKey(static_cast<uint32_t>(code), true, pedal))
          << code;
  }
}

TEST(PlayerLoopRules, VolumeKeysStayInTheirRanges) {
  // Both volumes move by 10 and are then held in their own range, 0 to 200 for the player and 20
  // to 255 for the metronome. Thus 250 louder is 260, cut to 200 and 255. The lower limit can even
  // raise a value: 5 made quieter gives a metronome volume of 20.
  const struct {
    int16_t volume;
    bool louder;
    int16_t player, metronome;
  } cases[] = {
      {195, true, 200, 205}, {200, true, 200, 210}, {5, false, 0, 20},   {25, false, 15, 20},
      {250, true, 200, 255}, {255, true, 200, 255}, {100, false, 90, 90}, {64, true, 74, 74},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(SteppedPlayerVolume(c.volume, c.louder), c.player) << c.volume << " " << c.louder;
    EXPECT_EQ(SteppedMetronomeVolume(c.volume, c.louder), c.metronome) << c.volume << " " << c.louder;
  }
}

TEST(PlayerLoopRules, FoldingTheListRemembersItsWidth) {
  // The three fields are the list's width now, the width to come back to, and the window's full
  // width. Folding narrows the list to 64, remembers the 300 and notes the window's 1000.
  const ListFold open{300, 0, 0};
  const ListFold folded = ToggledListFold(open, 1000);
  EXPECT_EQ(folded, (ListFold{64, 300, 1000}));
  // 764 is the window after folding, 1000 less the 236 pixels the list gave up. It must not
  // replace the noted 1000.
  EXPECT_EQ(ToggledListFold(folded, 764), (ListFold{300, 0, 1000})) << "unfolding keeps the full width";
  // A list of no width unfolds; a remembered width under 64 comes back as 64.
  EXPECT_EQ(ToggledListFold(ListFold{0, 0, 500}, 500), (ListFold{64, 0, 500}));
  EXPECT_EQ(ToggledListFold(ListFold{64, 40, 500}, 500), (ListFold{64, 0, 500}));
}

TEST(PlayerLoopRules, HidingAndShowingTheScoreViewStepBy20) {
  // The arguments are whether to show the view, the window's width, the list's width, the full
  // width known from before (0 for none) and the limit at the screen's right. Hiding shrinks the
  // window to the list and hands back 1000 as the full width for showing it again.
  const ScoreViewToggle hide = PlanScoreViewToggle(false, 1000, 300, 0, 1600);
  EXPECT_EQ(hide.targetWidth, 300);
  EXPECT_EQ(hide.fullWidth, 1000);
  const std::vector<int16_t> steps = ScoreViewToggleWidths(1000, hide.targetWidth, hide.step);
  // 700 pixels in steps of 20 make 35 widths. The starting width is not among them, so the first
  // is 980 and the last is the target itself.
  ASSERT_EQ(steps.size(), 35u);
  EXPECT_EQ(steps.front(), 980);
  EXPECT_EQ(steps.back(), 300);
  for (size_t i = 1; i < steps.size(); ++i) EXPECT_EQ(steps[i - 1] - steps[i], 20) << i;

  const ScoreViewToggle show = PlanScoreViewToggle(true, 300, 300, 1000, 1600);
  EXPECT_EQ(show.targetWidth, 1000);
  EXPECT_EQ(show.listPaneWidth, 300);
  EXPECT_EQ(ScoreViewToggleWidths(300, show.targetWidth, show.step).size(), 35u);

  // No full width known: 400 more, cut at the screen's right.
  EXPECT_EQ(PlanScoreViewToggle(true, 300, 300, 0, 1600).targetWidth, 700);
  // The 700 wanted is cut to 450. Taking 200 for the score view leaves 250, so the list gives up
  // 50 of its 300 pixels.
  const ScoreViewToggle cut = PlanScoreViewToggle(true, 300, 300, 0, 450);
  EXPECT_EQ(cut.targetWidth, 450);
  EXPECT_EQ(cut.listPaneWidth, 250) << "the score view keeps 200 pixels";
  // Too little room: the window moves left so both keep their least widths.
  const ScoreViewToggle tight = PlanScoreViewToggle(true, 100, 100, 0, 220);
  EXPECT_EQ(tight.moveLeft, 44);
  EXPECT_EQ(tight.listPaneWidth, 64);
  EXPECT_EQ(tight.targetWidth - tight.listPaneWidth, 200);
  // A hidden list narrower than 64 still leaves it 64.
  EXPECT_EQ(PlanScoreViewToggle(false, 500, 10, 0, 1600).targetWidth, 64);
}

TEST(PlayerLoopRules, ToggleWidthsNeverPassTheTarget) {
  // 45 is not a multiple of 20, so the last step is shortened to 5 and lands on 345 instead of
  // 360.
  EXPECT_EQ(ScoreViewToggleWidths(300, 345, 20), (std::vector<int16_t>{320, 340, 345}));
  EXPECT_EQ(ScoreViewToggleWidths(345, 300, -20), (std::vector<int16_t>{325, 305, 300}));
  // Already at the target: there are no widths to go through, not one equal to the start.
  EXPECT_EQ(ScoreViewToggleWidths(300, 300, 20), std::vector<int16_t>{});
  // A step that cannot reach the target gives a single jump to it, so the caller still ends at the
  // right width.
  EXPECT_EQ(ScoreViewToggleWidths(300, 400, 0), std::vector<int16_t>{400}) << "a step of 0 never loops";
  EXPECT_EQ(ScoreViewToggleWidths(300, 400, -20), std::vector<int16_t>{400}) << "a step away from the target";
}

TEST(PlayerLoopRules, FolderSummaryCountsEntriesUnderAnHour) {
  std::vector<PlayListEntry> entries(4);
  // The limit of an hour is exclusive: the row with 3600 seconds is left out along with its 999999
  // bytes, so "/m/A" counts one entry of 10 seconds.
  const struct {
    const char* folder;
    int32_t seconds, bytes;
  } rows[] = {{"/m/b", 100, 4096}, {"/m/A", 3600, 999999}, {"/m/b", 50, 3000}, {"/m/A", 10, -5}};
  for (size_t i = 0; i < entries.size(); ++i) {
    // folderPath is a fixed array; snprintf keeps within its size and always ends it with a zero
    // byte.
    snprintf(entries[i].folderPath, sizeof entries[i].folderPath, "%s", rows[i].folder);
    entries[i].duration = rows[i].seconds;
    entries[i].fileSize = rows[i].bytes;
  }
  // Each line is folder, entries, seconds and size in units of 1024 bytes, rounded down: 4096 +
  // 3000 bytes read 6. The negative size of the other folder counts as 0. "/m/A" comes first
  // although "/m/b" was met first, so the lines are sorted.
  EXPECT_EQ(PlayListFolderSummary(entries.data(), 4), (std::vector<std::string>{"/m/A 1 10 0", "/m/b 2 150 6"}));
  EXPECT_TRUE(PlayListFolderSummary(nullptr, 4).empty());
  EXPECT_TRUE(PlayListFolderSummary(entries.data(), -1).empty());
}

TEST(PlayerLoopRules, TheIndexAfterARemoval) {
  // The count is the one after the removal. An index past the end falls back to the last entry, as
  // 5 of 3 gives 2, and a negative one goes to 0. An empty list also answers 0, where no entry
  // exists, so a caller has to look at the count before using it.
  const struct {
    int16_t current, count, index;
  } cases[] = {{0, 2, 0}, {1, 2, 1}, {2, 2, 1}, {5, 3, 2}, {0, 0, 0}, {3, 0, 0}, {-1, 4, 0}};
  for (const auto& c : cases)
    EXPECT_EQ(IndexAfterRemoval(c.current, c.count), c.index) << c.current << " of " << c.count;
}

TEST(PlayerLoopRules, MenusByLanguage) {
  // French, English, Italian, German, Spanish, Japanese, Portuguese, Dutch, and one past them.
  const int16_t bars[] = {129, 128, 128, 130, 131, 128, 128, 132, 128};
  const int16_t bases[] = {1000, 0, 0, 2000, 3000, 0, 0, 4000, 0};
  const int16_t help[] = {211, 210, 210, 212, 213, 210, 210, 214, 210};
  for (int16_t language = 0; language <= 8; ++language) {
    EXPECT_EQ(PlayerMenuBarId(language), bars[language]) << language;
    EXPECT_EQ(PlayerMenuIdBase(language), bases[language]) << language;
    EXPECT_EQ(PlayerHelpStringListId(language), help[language]) << language;
  }
}

TEST(PlayerLoopRules, MenuCommandsThatEndTheLoop) {
  // The player's state is shared by the whole test program, so a list changed by an earlier test
  // could otherwise make quit ask about saving.
  ResetPlayerAppStateForTesting();
  // The help command finds no pages in an empty application folder, so no
  // browser is started.
  TempFolder folder;
  SetApplicationFolderForTesting(folder.path());
  // An unmodified list: quit asks nothing, in any language's File menu.
  for (int32_t menu : {129, 1129, 2129, 4129})
    EXPECT_FALSE(HandlePlayerMenuCommand(menu << 16 | 11)) << menu;
  // Items that do nothing, and other menus, keep it running.
  for (int32_t choice : {129 << 16 | 6, 129 << 16 | 8, 129 << 16 | 12, 128 << 16 | 1, 300 << 16 | 11, 0})
    EXPECT_TRUE(HandlePlayerMenuCommand(choice)) << std::hex << choice;
  // Without the window nothing is saved.
  EXPECT_TRUE(HandlePlayerMenuCommand(129 << 16 | 3));
  // The setting outlives this test, so it is cleared to keep later tests from looking in the
  // temporary folder.
  SetApplicationFolderForTesting("");
}

TEST(PlayerLoopRules, TheSplitterKeepsBothPanes) {
  // The list pane keeps at least 280 pixels and leaves at least 64 to the other side: 790 in 800
  // becomes 800 - 64 = 736. In a window of 300 both cannot hold, as 300 - 64 is 236, and the
  // pane's 280 wins.
  const struct {
    int16_t x, width, pane;
  } cases[] = {{300, 800, 300}, {100, 800, 280}, {790, 800, 736}, {500, 300, 280}, {-5, 600, 280}};
  for (const auto& c : cases) EXPECT_EQ(SplitterPaneWidth(c.x, c.width), c.pane) << c.x << " in " << c.width;
}

}  // namespace
