// Following playback on a two-page score of the test's own: forty 4/4
// measures, two a system, ten systems a page.
#include "player/view/following/follow_display.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engraving/layout/page_layout.h"
#include "graphics/geometry.h"
#include "player/instance/measure_time_tables.h"
#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/loaded_view_fixture.h"
#include "player/view/view_drawing.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"
#include "score/score_record.h"
#include "score/time/measure_table.h"
#include "support/test_support.h"

namespace follow_display_test {

// The page is 1-based, as Systems() stores p + 1, so it compares directly with FollowState::page
// and currentPage.
struct SystemSpan {
  int16_t page;
  int32_t first, end;  // measures, end exclusive
};

class FollowDisplay : public LoadedViewTest {
 protected:
  std::string Score() const override { return ReadWholeFile(CAVELO_SOURCE_DIR "/tests/player/fixtures/view/two-pages.musicxml"); }
  std::string FileName() const override { return "two-pages.musicxml"; }
  void SetUp() override {
    LoadedViewTest::SetUp();
    // A fatal assertion in the base SetUp returns only from that function, so without this check
    // the draw would go on with an instance that failed to load.
    if (HasFatalFailure()) return;
    DrawPageArea(&in());
  }
  void TearDown() override {
    // Tests point this global at the fixture's instance. It is cleared before the base class tears
    // the view down, so it does not outlive what it points to.
    PlayingInstance = nullptr;
    LoadedViewTest::TearDown();
  }
  ScoreHandle score() { return in().document->currentScore; }
  // Walks pages and their blocks in order and keeps only music systems, so with ten a page,
  // entries 0 to 9 are page 1 and 10 to 19 are page 2.
  std::vector<SystemSpan> Systems() {
    std::vector<SystemSpan> spans;
    for (int32_t p = 0; p < GetScorePageCount(score()); ++p) {
      PageRecord* page = GetScorePage(score(), p);
      for (int32_t b = 0; b < CountPageBlocks(page); ++b)
        if (const PageSystemRecord* s = GetPageBlock(page, b); s->kind == kBlockMusicSystem)
          spans.push_back({static_cast<int16_t>(p + 1), s->firstMeasure, s->endMeasure});
    }
    return spans;
  }
  // The start tick of a measure; the end of the tune for the one after the last.
  int32_t Start(int32_t measure) {
    const int32_t count = InstanceMeasureCount(&in());
    if (measure < count) return InstanceMeasureStart(&in(), measure);
    // With forty measures, Start(40) is the start of measure 39 plus its duration. This lets
    // Start(s.end) - 1 give the last tick of the last system too.
    return InstanceMeasureStart(&in(), count - 1) + GetMeasureDuration(score(), count - 1);
  }
  // A refused position fails the test without stopping it, and the state is still returned, so a
  // caller's own checks run on whatever it holds.
  FollowState Follow(int32_t position) {
    FollowState state;
    EXPECT_TRUE(ComputeFollowState(&in(), in().document, position, &state)) << "position " << position;
    return state;
  }
};

TEST_F(FollowDisplay, EachSystemsPositionsShowItsPage) {
  const std::vector<SystemSpan> systems = Systems();
  ASSERT_EQ(GetScorePageCount(score()), 2);
  ASSERT_EQ(systems.size(), 20u);
  for (const SystemSpan& s : systems) {
    // The system's first tick, the middle of its first measure and its last tick.
    for (int32_t position : {Start(s.first), Start(s.first) + kQuarterTicks * 2, Start(s.end) - 1})
      EXPECT_EQ(Follow(position).page, s.page) << "measures " << s.first << ".." << s.end << " at " << position;
  }
  // The tune's first tick is heard on page 1 too.
  EXPECT_EQ(Follow(0).page, 1);
  FollowState none;
  EXPECT_FALSE(ComputeFollowState(&in(), in().document, -5, &none));
  // Tick 0 was accepted just above, so the refusal that follows can come only from this flag.
  in().followDisabled = 1;
  EXPECT_FALSE(ComputeFollowState(&in(), in().document, 0, &none));
}

TEST_F(FollowDisplay, CursorRunsAlongTheSystemInTimeProportion) {
  const std::vector<SystemSpan> systems = Systems();
  ASSERT_EQ(systems.size(), 20u);
  const Rect frame = in().currentPageRect;
  // Starts at the page's top and then takes each system's cursor bottom, which makes every cursor
  // lie wholly below the one of the system before.
  int16_t previousBottom = frame.top;
  for (int i = 0; i < 10; ++i) {  // the systems of page 1, the page drawn
    const SystemSpan& s = systems[static_cast<size_t>(i)];
    // Reset for each system because the cursor goes back to the left there; the value is low
    // enough for the first measure to pass.
    int16_t lastX = -32000;
    for (int32_t m = s.first; m < s.end; ++m) {
      // The first tick, the middle and the last tick of a 4/4 measure: two quarters of four are
      // half its time.
      const FollowState a = Follow(Start(m)), mid = Follow(Start(m) + 2 * kQuarterTicks), b = Follow(Start(m + 1) - 1);
      for (const FollowState* c : {&a, &mid, &b}) {
        EXPECT_EQ(c->cursor.right - c->cursor.left, 2);
        EXPECT_GE(c->cursor.left, frame.left);
        EXPECT_LE(c->cursor.right, frame.right);
        EXPECT_GE(c->cursor.top, previousBottom) << "system " << i;
        EXPECT_GT(c->cursor.bottom, c->cursor.top);
      }
      EXPECT_GE(a.cursor.left, lastX) << "measure " << m;
      EXPECT_LT(a.cursor.left, mid.cursor.left);
      EXPECT_LT(mid.cursor.left, b.cursor.left);
      // Half the time must be half the way. The tolerance takes up whole-pixel rounding and the
      // last tick falling one short of the measure's end.
      EXPECT_NEAR(mid.cursor.left, (a.cursor.left + b.cursor.left) / 2.0, 1.5) << "measure " << m;
      lastX = b.cursor.left;
    }
    previousBottom = Follow(Start(s.first)).cursor.bottom;
  }
}

TEST_F(FollowDisplay, PagesTurnAtTheHeardSystemAndZoomOneNeverScrolls) {
  const std::vector<SystemSpan> systems = Systems();
  ASSERT_EQ(systems.size(), 20u);
  PlayingInstance = &in();
  in().zoom = 1.0f;
  // Room to scroll and positions other than 0 are set on purpose: a scroll at zoom 1 would then
  // show as a change from 10 and 20.
  in().scrollLimitH = in().scrollLimitV = 50;
  in().scrollPosH = 10;
  in().scrollPosV = 20;
  for (const SystemSpan& s : systems)
    for (int32_t m = s.first; m < s.end; ++m) {
      const int16_t before = in().currentPage;
      // Cleared before each call, so that a set flag after a page turn comes from this call and
      // not from an earlier one.
      in().redrawPending = 0;
      FollowPlayback(&in(), in().document, Start(m) + kQuarterTicks);
      EXPECT_EQ(in().currentPage, s.page) << "measure " << m;
      EXPECT_EQ(in().scrollPosH, 10);
      EXPECT_EQ(in().scrollPosV, 20);
      if (in().currentPage != before) {
        EXPECT_EQ(in().leftPagePicture, nullptr) << "the turned page is recorded again";
        EXPECT_TRUE(in().redrawPending);
        DrawPageArea(&in());
      }
    }
}

TEST_F(FollowDisplay, ZoomedPageScrollsOnlyWhenTheCursorLeavesTheView) {
  in().zoom = 2.0f;
  in().scrollPosH = in().scrollPosV = 0;
  // The pictures from the draw in SetUp belong to the earlier zoom, so they are dropped before the
  // page is drawn at zoom 2.
  DisposePagePictures(&in());
  DrawPageArea(&in());
  const int32_t LX = in().scrollLimitH, LY = in().scrollLimitV;
  ASSERT_GT(LX, 0) << "a zoomed page has scroll bars";
  ASSERT_GT(LY, 0);
  // Scrolled to the page's bottom: the systems at its top are out of sight.
  in().scrollPosV = LY;
  DrawPageArea(&in());
  const int32_t startV = LY;
  Rect view;
  GetInstanceViewArea(&in(), &view);
  int outside = 0;
  // Measure 20 is the first of page 2 (ten systems of two measures), so the loop stays on page 1,
  // a quarter note at a time.
  for (int32_t position = 0; position < Start(20); position += kQuarterTicks) {
    const FollowState s = Follow(position);
    // The intersection equals the cursor only when the whole cursor is in view; one that is partly
    // cut off takes the other branch.
    if (Rect c = s.cursor, both; SectRect(&c, &view, &both) && EqualRect(&both, &c)) {
      EXPECT_EQ(s.scrollPosH, 0) << position;
      EXPECT_EQ(s.scrollPosV, startV) << position;
    } else {
      ++outside;
      EXPECT_GE(s.scrollPosH, 0);
      EXPECT_LE(s.scrollPosH, LX);
      EXPECT_GE(s.scrollPosV, 0);
      // The view stands at the bottom limit, so a cursor outside it can only be higher up, and the
      // new position must be smaller.
      EXPECT_LT(s.scrollPosV, startV) << "scrolled up to a cursor above the view, at " << position;
    }
  }
  EXPECT_GT(outside, 0) << "a page zoomed twice leaves some of its systems out of the view";
  // Without scroll limits there is nowhere to scroll to.
  in().scrollLimitH = in().scrollLimitV = -1;
  for (int32_t position = 0; position < Start(20); position += kQuarterTicks) {
    EXPECT_EQ(Follow(position).scrollPosH, 0);
    // The instance's own scrollPosV is still the old limit, and it comes back unchanged even for
    // cursors out of view.
    EXPECT_EQ(Follow(position).scrollPosV, startV);
  }
}

TEST_F(FollowDisplay, CursorIsInvertedInPlaceAndErasedAgain) {
  PlayingInstance = &in();
  const FollowState s = Follow(Start(1) + kQuarterTicks);
  const Rect c = s.cursor;
  ASSERT_FALSE(EmptyRect(&c));
  const int y = (c.top + c.bottom) / 2;
  // Two pixels inside the cursor and one just right of it: the right edge is exclusive, so that
  // third pixel must keep its colour.
  const uint32_t before[] = {At(c.left, y), At(c.left + 1, y), At(c.right, y)};
  DrawCursor(&in(), &c);
  // Inverting is an exclusive or with white, so a white pixel 0xFFFFFF turns to 0x000000 and black
  // turns to white.
  EXPECT_TRUE(Near(At(c.left, y), before[0] ^ 0xFFFFFF));
  EXPECT_TRUE(Near(At(c.left + 1, y), before[1] ^ 0xFFFFFF));
  EXPECT_EQ(At(c.right, y), before[2]) << "2 pixels wide";
  // A page drawn again under the cursor gets it back.
  DrawPageArea(&in());
  EXPECT_TRUE(Near(At(c.left, y), before[0] ^ 0xFFFFFF));
  EraseCursor(&in());
  EXPECT_EQ(At(c.left, y), before[0]);
  EXPECT_EQ(At(c.left + 1, y), before[1]);
  EXPECT_TRUE(EmptyRect(&in().cursorRect));
  // An instance that does not play draws no cursor.
  PlayingInstance = nullptr;
  DrawCursor(&in(), &c);
  EXPECT_EQ(At(c.left, y), before[0]);
}

TEST_F(FollowDisplay, HeardPositionIsThePausedOneWhilePaused) {
  EXPECT_EQ(GetHeardScorePosition(&in()), -1) << "not playing";
  PlayingInstance = &in();
  // The saved position is in play time, so the expected value goes through PlayTimeToScoreTime.
  // Measure 25 lies past the first twenty, hence page 2 below.
  in().document->savedPlayPosition = Start(25) + 123;
  EXPECT_EQ(GetHeardScorePosition(&in()), PlayTimeToScoreTime(score(), Start(25) + 123));
  UpdateFollowDisplay(&in());
  EXPECT_EQ(in().currentPage, 2);
}

}  // namespace follow_display_test
