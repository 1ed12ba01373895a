/*
 * Checks the arithmetic behind the karaoke pane without drawing anything: when a countdown starts
 * and how far it is filled, which bytes of a syllable are lit, how the bar and the text move, and
 * how the mix slider sets volumes. Most tests are tables of inputs and exact results. The slide
 * tests keep a KaraokeHighlight between calls: a target is set first, then each slide moves the
 * bar towards it until a call returns false.
 */
#include "player/view/karaoke/karaoke_highlight.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

TEST(KaraokeCountdown, OnlyAWaitOfMoreThanFiveSecondsStartsOne) {
  struct Case {
    int32_t wait, running;
    bool starts;
  };
  // The wait must exceed both 5000 and the countdown already running: 6000 replaces 5001, but an
  // equal 5001 does not start it again.
  const Case cases[] = {{5000, 0, false}, {5001, 0, true},    {5001, 5001, false}, {6000, 5001, true},
                        {0, 0, false},    {-30, 0, false},    {4999, 0, false},    {5001, 9000, false}};
  for (const Case& c : cases) EXPECT_EQ(c.starts, StartsCountdown(c.wait, c.running)) << c.wait << " " << c.running;
}

TEST(KaraokeCountdown, TheBarGrowsAsTheWaitRunsOut) {
  struct Case {
    int32_t start, wait, bar, filled;
  };
  // The fill is the share of the wait gone by: 90 * (6000 - 3000) / 6000 = 45. It stays within 0
  // and the bar's width, and a start of 0 or a bar without width gives 0.
  const Case cases[] = {{6000, 6000, 90, 0},  {6000, 3000, 90, 45}, {6000, 0, 90, 90}, {6000, -50, 90, 90},
                        {6000, 9000, 90, 0},  {0, 100, 90, 0},      {6000, 3000, 0, 0}, {6000, 3000, -8, 0}};
  for (const Case& c : cases)
    EXPECT_EQ(c.filled, CountdownFillWidth(c.start, c.wait, c.bar)) << c.start << " " << c.wait << " " << c.bar;
}

TEST(KaraokeHighlightSpan, LineBreaksAndTrailingBlanksAreNotLit) {
  struct Case {
    const char* text;
    int32_t offset, length;
    int32_t start, end;
  };
  // Offsets count bytes, so the two-byte letter in the last case ends at 3. Spans reaching outside
  // the text are cut to it, and one of line breaks alone ends up empty.
  const Case cases[] = {{"\rHow I", 0, 4, 1, 4}, {"star \r", 0, 6, 0, 4}, {"ab", 1, 50, 1, 2},
                        {"ab", -4, 3, 0, 0},     {"ab", 9, 3, 2, 2},      {"\r\n", 0, 2, 2, 2},
                        {"a\xC3\xA9 ", 0, 4, 0, 3}};
  for (const Case& c : cases) {
    const KaraokeSpan span = TrimKaraokeSpan(c.text, static_cast<int32_t>(std::strlen(c.text)), c.offset, c.length);
    EXPECT_EQ(c.start, span.start) << c.text;
    EXPECT_EQ(c.end, span.end) << c.text;
  }
  // A null text gives an empty span even when a length of 5 is claimed.
  const KaraokeSpan none = TrimKaraokeSpan(nullptr, 5, 0, 5);
  EXPECT_EQ(0, none.end);
}

bool Same(const Rect& a, const Rect& b) {
  return a.top == b.top && a.left == b.left && a.bottom == b.bottom && a.right == b.right;
}

TEST(KaraokeSlide, TheBarReachesEachSyllableWithoutPassingIt) {
  KaraokeHighlight state;
  const Rect first{100, 40, 120, 80}, second{100, 90, 120, 150}, nextLine{130, 60, 150, 90};
  ASSERT_TRUE(SetHighlightTarget(&state, 0, 4, first));
  EXPECT_TRUE(SlideHighlight(&state, 1.0f, 10));
  EXPECT_TRUE(Same(first, state.animated));  // the first bar appears in place
  EXPECT_FALSE(SlideHighlight(&state, 1.0f, 10));
  EXPECT_FALSE(SetHighlightTarget(&state, 0, 4, first));  // the same span again
  ASSERT_TRUE(SetHighlightTarget(&state, 5, 9, second));
  int steps = 0;
  // A false return means the bar has arrived; the limit of 200 keeps a bar that never arrives from
  // hanging the test.
  while (SlideHighlight(&state, 1.0f, 10) && steps < 200) {
    ++steps;
    EXPECT_LE(state.animated.left, second.left);
    EXPECT_LE(state.animated.right, second.right);
    EXPECT_LT(state.animated.left, state.animated.right);
  }
  EXPECT_TRUE(Same(second, state.animated));
  EXPECT_GT(steps, 1);  // it slid, it did not jump
  // On the next line it starts again just left of the syllable.
  ASSERT_TRUE(SetHighlightTarget(&state, 10, 14, nextLine));
  ASSERT_TRUE(SlideHighlight(&state, 1.5f, 10));
  EXPECT_TRUE(Same((Rect{130, 48, 150, 60}), state.animated));
  // ... but never left of the view.
  KaraokeHighlight edge;
  SetHighlightTarget(&edge, 0, 1, first);
  SlideHighlight(&edge, 1.0f, 10);
  // The syllable starts at 12, only 2 pixels from the view's left edge at 10, so there is no room
  // for the usual lead and the bar starts at the edge.
  SetHighlightTarget(&edge, 2, 3, Rect{130, 12, 150, 30});
  SlideHighlight(&edge, 1.0f, 10);
  EXPECT_TRUE(Same((Rect{130, 10, 150, 11}), edge.animated));
}

TEST(KaraokeSlide, TheStepGrowsWhileTheBarLagsButNeverPastTwelve) {
  KaraokeHighlight state;
  EXPECT_EQ(kInitialSlideStep, state.slideStep);
  SetHighlightTarget(&state, 0, 1, Rect{0, 0, 10, 10});
  SlideHighlight(&state, 1.0f, 0);
  int16_t previous = state.slideStep;
  for (int32_t i = 1; i < 40; ++i) {
    // Each target lies 20 pixels further on but gets only one slide, so the bar falls behind and
    // the step has cause to grow.
    SetHighlightTarget(&state, i * 2, i * 2 + 1, Rect{0, static_cast<int16_t>(20 * i), 10, static_cast<int16_t>(20 * i + 10)});
    SlideHighlight(&state, 1.0f, 0);
    EXPECT_GE(state.slideStep, previous);
    EXPECT_LE(state.slideStep, kMaximumSlideStep);
    previous = state.slideStep;
  }
  EXPECT_EQ(kMaximumSlideStep, state.slideStep);
  ResetHighlightState(&state);
  EXPECT_EQ(-1, state.lastStart);
  EXPECT_FALSE(SlideHighlight(&state, 1.0f, 0));
}

TEST(KaraokeScroll, TheTextMovesUpSlowlyAndDownFastNeverPastItsGoal) {
  struct Case {
    int32_t remaining;
    float scale;
    int32_t step;
  };
  // Upwards the step is the scale cut to a whole number, at least 1: 3.7 gives 3 and 0.3 gives 1.
  // Downwards 1.2 already gives 4. Neither goes further than what remains.
  const Case cases[] = {{10, 1.2f, 1}, {10, 3.7f, 3}, {2, 3.7f, 2},  {-10, 1.2f, -4},
                        {-2, 1.2f, -2}, {1, 0.3f, 1},  {-9, 0.1f, -1}, {0, 2.0f, 0}};
  for (const Case& c : cases) EXPECT_EQ(c.step, SmoothScrollStep(c.remaining, c.scale)) << c.remaining << " " << c.scale;
}

TEST(KaraokeMix, TheSliderFadesTheVoiceAgainstTheAccompaniment) {
  struct Case {
    int32_t value, saved;
    int32_t sung, others;
  };
  // Each side is full up to the middle and fades beyond it: 127 * 512 / 1024 = 63.5, rounded to
  // 64. Slider values off the scale count as its ends, and a saved volume of 300 is cut to 127.
  const Case cases[] = {{0, 100, 0, 100},     {1024, 100, 100, 100}, {2047, 100, 100, 0},
                        {512, 127, 64, 127},   {1536, 127, 127, 64},  {-40, 100, 0, 100},
                        {5000, 100, 100, 0},   {1024, 300, 127, 127}};
  for (const Case& c : cases) {
    EXPECT_EQ(c.sung, MixedVolume(c.saved, c.value, true)) << c.value;
    EXPECT_EQ(c.others, MixedVolume(c.saved, c.value, false)) << c.value;
  }
}

TEST(KaraokeMix, AThumbOnATrackWithNoRoomStaysPut) {
  struct Case {
    int32_t left, right, value, thumb;
  };
  // The thumb takes 44 of the track's 2048 pixels, leaving 2004 to move in: 18 + 2004 * 1024 /
  // 2048 = 1020. A track of 44 pixels or less leaves none.
  const Case cases[] = {{18, 2066, 0, 18},  {18, 2066, 1024, 1020}, {18, 2066, 2047, 2021},
                        {18, 62, 1024, 18}, {18, 40, 2047, 18},     {18, 0, 500, 18}};
  for (const Case& c : cases) EXPECT_EQ(c.thumb, MixThumbLeft(c.left, c.right, c.value)) << c.right << " " << c.value;
  EXPECT_EQ(1024, MixValueAt(18, 2066, 1020, 7));
  EXPECT_EQ(0, MixValueAt(18, 2066, -400, 7));
  EXPECT_EQ(2047, MixValueAt(18, 2066, 9000, 7));
  // With no room to move, a mouse position says nothing about the value, so the last argument
  // comes back as it is.
  EXPECT_EQ(7, MixValueAt(18, 62, 40, 7));
  EXPECT_EQ(7, MixValueAt(18, 30, 40, 7));
}

}  // namespace
