/*
 * Tests how the control bar derives its slots from a player record and where it places them.
 * UpdateControlBar turns the record's fields and the global PlayingInstance into a shown flag, an
 * enabled flag, a state and a badge per slot. LayOutControlBar turns a count of shown slots and
 * the window's width into cell size, columns and rows. The tests of cell positions therefore lay
 * the bar out, or set those fields by hand, before asking for rectangles.
 */
#include "player/view/control_bar.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "player/instance/player_instance.h"
#include "player/player_state.h"
#include "player/view/view_layout.h"
#include "score/document_record.h"

namespace {

// The base record is on page 2 of 3, so both page arrows have somewhere to go. Only documentReady
// is set; a test that needs fields of the document attaches document_ itself.
class ControlBar : public ::testing::Test {
 protected:
  void SetUp() override {
    in_ = PlayerInstance{};
    InitPlayerInstanceRecord(&in_, nullptr);
    view_ = HostViewRecord{};
    view_.viewRight = 600;
    view_.viewBottom = 400;
    in_.hostView = &view_;
    in_.documentReady = 1;
    in_.pageCount = 3;
    in_.currentPage = 2;
  }
  // PlayingInstance is global and may point at this fixture's record, which dies with the test, so
  // it is cleared even when an assertion ends the test early.
  void TearDown() override { PlayingInstance = nullptr; }
  const ControlBarSlot& Slot(int i) const { return in_.controlBar[i]; }
  PlayerInstance in_{};
  HostViewRecord view_{};
  DocumentRecord document_{};
};

struct StateCase {
  const char* name;
  std::function<void(PlayerInstance&)> setUp;
  int slot;
  int shown, enabled, state;
  const char* badge;
};

// Shown and enabled are expected independently: the tempo slot stays enabled when its option hides
// it. A badge can likewise outlast the use of its slot: in scroll view the next-page slot is
// disabled but keeps its "3".
const StateCase kStates[] = {
    {"info slot hidden by its option", [](PlayerInstance& p) { p.infoButtonShown = 0; }, 0, 0, 0, 0, ""},
    {"info slot shown by default", [](PlayerInstance&) {}, 0, 1, 1, 0, ""},
    {"play needs a ready document", [](PlayerInstance& p) { p.documentReady = 0; }, 1, 1, 0, 0, ""},
    {"rewind idle without a position", [](PlayerInstance&) {}, 2, 1, 0, 0, ""},
    {"pause pressed while paused", [](PlayerInstance& p) { p.pausedPosition = 480; }, 4, 1, 1, 1, ""},
    {"stop enabled while paused", [](PlayerInstance& p) { p.pausedPosition = 480; }, 5, 1, 1, 0, ""},
    {"mixer disabled while shown", [](PlayerInstance& p) { p.mixerShown = 1; }, 7, 1, 0, 0, ""},
    {"mixer slot hidden", [](PlayerInstance& p) { p.mixerSlotHidden = 1; }, 7, 0, 1, 0, ""},
    {"two pages on", [](PlayerInstance& p) { p.twoPages = 1; }, 8, 1, 1, 1, ""},
    {"two pages needs two pages", [](PlayerInstance& p) { p.pageCount = 1, p.currentPage = 1; }, 8, 0, 0, 0, ""},
    {"two pages off in karaoke", [](PlayerInstance& p) { p.karaokeAvailable = p.karaokePaneShown = 1; }, 8, 1, 0, 0,
     ""},
    {"measure numbers on", [](PlayerInstance& p) { p.measureNumbersShown = 1; }, 9, 1, 1, 1, ""},
    {"scroll view always shown", [](PlayerInstance& p) { p.scrollViewMode = 1; }, 10, 1, 1, 1, ""},
    {"scroll view state 0 in karaoke",
     [](PlayerInstance& p) { p.scrollViewMode = p.karaokeAvailable = p.karaokePaneShown = 1; }, 10, 1, 1, 0, ""},
    {"tempo slot hidden", [](PlayerInstance& p) { p.tempoSlotHidden = 1; }, 11, 0, 1, 0, ""},
    {"metronome on", [](PlayerInstance& p) { p.metronomeOn = 1; }, 12, 1, 1, 1, ""},
    {"print slots hidden", [](PlayerInstance& p) { p.printSlotsHidden = 1; }, 14, 0, 0, 0, ""},
    {"previous page with its number", [](PlayerInstance&) {}, 15, 1, 1, 0, "1"},
    {"next page with its number", [](PlayerInstance&) {}, 16, 1, 1, 0, "3"},
    {"no previous page on the first", [](PlayerInstance& p) { p.currentPage = 1; }, 15, 1, 0, 0, ""},
    {"no next page on the last", [](PlayerInstance& p) { p.currentPage = 3; }, 16, 1, 0, 0, ""},
    {"pages disabled in scroll view", [](PlayerInstance& p) { p.scrollViewMode = 1; }, 16, 1, 0, 0, "3"},
    {"next sung staff in karaoke",
     [](PlayerInstance& p) {
       // The staff index counts from 0 and the badge from 1: index 1 of 3 is the second staff, so
       // the next one shows "3".
       p.karaokeAvailable = p.karaokePaneShown = 1;
       p.karaokeStaffCount = 3;
       p.karaokeStaffIndex = 1;
     },
     16, 1, 1, 0, "3"},
    {"previous sung staff in karaoke",
     [](PlayerInstance& p) {
       p.karaokeAvailable = p.karaokePaneShown = 1;
       p.karaokeStaffCount = 3;
       p.karaokeStaffIndex = 1;
     },
     15, 1, 1, 0, "1"},
    {"no sung staff badge with one staff",
     [](PlayerInstance& p) {
       // The record is still on page 2 of 3, which outside karaoke would give this slot the badge
       // "3"; here the single staff decides, so the badge is empty.
       p.karaokeAvailable = p.karaokePaneShown = 1;
       p.karaokeStaffCount = 1;
     },
     16, 1, 0, 0, ""},
    {"zoom hidden without a document", [](PlayerInstance& p) { p.documentReady = 0; }, 17, 0, 1, 0, ""},
    {"zoom hidden without page view", [](PlayerInstance& p) { p.pageViewShown = 0; }, 17, 0, 0, 0, ""},
    {"transpose up badge", [](PlayerInstance& p) { p.transposeRequested = 2; }, 19, 1, 1, 0, "+2"},
    {"transpose down badge", [](PlayerInstance& p) { p.transposeRequested = -3; }, 18, 1, 1, 0, "-3"},
    {"no down badge when up", [](PlayerInstance& p) { p.transposeRequested = 2; }, 18, 1, 1, 0, ""},
    {"part transposition badge", [](PlayerInstance& p) { p.partTransposeRequested = -1; }, 20, 1, 1, 0, "-1"},
    {"part transposition up", [](PlayerInstance& p) { p.partTransposeRequested = 5; }, 20, 1, 1, 0, "+5"},
    {"save a copy", [](PlayerInstance&) {}, 21, 1, 1, 0, ""},
    {"singing with sung staves", [](PlayerInstance& p) { p.hasSungStaves = 1; }, 23, 1, 1, 1, ""},
    {"singing off", [](PlayerInstance& p) { p.hasSungStaves = p.singingOff = 1; }, 23, 1, 1, 0, ""},
    {"no singing when unavailable", [](PlayerInstance& p) { p.hasSungStaves = p.singingUnavailable = 1; }, 23, 0, 1,
     1, ""},
    {"karaoke pane", [](PlayerInstance& p) { p.karaokeAvailable = p.karaokePaneShown = 1; }, 24, 1, 1, 1, ""},
    {"mail needs an address", [](PlayerInstance&) {}, 25, 0, 1, 0, ""},
    {"mail with an address", [](PlayerInstance& p) { p.authorMail[0] = 'a'; }, 25, 1, 1, 0, ""},
    {"slot 26 by its option", [](PlayerInstance& p) { p.button26Shown = 0; }, 26, 0, 1, 0, ""},
    {"score views need views", [](PlayerInstance&) {}, 27, 0, 0, 0, ""},
    {"staves choice of the views", [](PlayerInstance& p) { p.viewCount = 2, p.viewStavesOnly = 1; }, 28, 1, 1, 1, ""},
    {"views disabled in scroll view", [](PlayerInstance& p) { p.viewCount = 2, p.scrollViewMode = 1; }, 29, 1, 0, 0,
     ""},
    {"rotation never shown", [](PlayerInstance&) {}, 30, 0, 0, 0, ""},
    {"keyboard panel shown", [](PlayerInstance& p) { p.keyboardShown = 1; }, 31, 1, 1, 1, ""},
};

TEST_F(ControlBar, SlotStatesFollowTheInstance) {
  for (const StateCase& c : kStates) {
    SCOPED_TRACE(c.name);
    // The framework runs SetUp once per test, not once per row, so it is repeated here to keep one
    // row's changes out of the next.
    SetUp();
    c.setUp(in_);
    ASSERT_TRUE(UpdateControlBar(&in_));
    EXPECT_EQ(c.shown, Slot(c.slot).shown);
    EXPECT_EQ(c.enabled, Slot(c.slot).enabled);
    EXPECT_EQ(c.state, Slot(c.slot).state);
    EXPECT_EQ(std::string(c.badge), Slot(c.slot).badge);
  }
}

TEST_F(ControlBar, PlayingAndAStoredPositionEnableTheTransport) {
  in_.document = &document_;
  UpdateControlBar(&in_);
  EXPECT_EQ(0, Slot(1).state);
  EXPECT_EQ(0, Slot(3).enabled);
  PlayingInstance = &in_;
  UpdateControlBar(&in_);
  EXPECT_EQ(1, Slot(1).state);
  EXPECT_EQ(1, Slot(3).enabled);
  EXPECT_EQ(0, Slot(15).enabled) << "no page turns while a tune plays";
  // Nothing plays from here on, so rewind and stop can only be enabled by the position stored in
  // the document.
  PlayingInstance = nullptr;
  document_.savedPlayPosition = 960;
  UpdateControlBar(&in_);
  EXPECT_EQ(1, Slot(2).enabled);
  EXPECT_EQ(1, Slot(5).enabled);
  in_.document = nullptr;
}

// The record is not reset between the two updates: the second must itself clear the pressed state
// and the badge that the first left in the slots.
TEST_F(ControlBar, AStateIsRecomputedFromScratch) {
  in_.metronomeOn = 1;
  in_.transposeRequested = 4;
  UpdateControlBar(&in_);
  in_.metronomeOn = 0;
  in_.transposeRequested = 0;
  UpdateControlBar(&in_);
  EXPECT_EQ(0, Slot(12).state);
  EXPECT_STREQ("", Slot(19).badge);
}

TEST_F(ControlBar, AHiddenBarAnswersFalse) {
  in_.controlBarShown = 0;
  EXPECT_FALSE(UpdateControlBar(&in_));
  Rect rect;
  EXPECT_FALSE(ControlBarRect(&in_, &rect));
}

struct LayoutCase {
  const char* name;
  uint32_t style;
  int16_t windowRight;  // 0: no window
  int32_t shown;
  int slotWidth, columns, rows, padding;
};

// With a window, the cell width is the view's width divided by the columns, rounded down. For 60
// slots in 500 pixels, 18 fit at 27 pixels and need 4 rows, while 20 fit at 24 pixels and need 3,
// so the result is 20 columns of 500 / 20 = 25. In style 0, 12 slots over 2 rows make 6 columns of
// 320 / 6 = 53. Without a window, 30 slots still get 32 columns of 27.
const LayoutCase kLayouts[] = {
    {"30 slots in 600 pixels narrow to 24 and balance", 3, 600, 30, 40, 15, 2, 4},
    {"one row at 27 pixels", 3, 600, 20, 30, 20, 1, 4},
    {"three rows when even 24 pixels need them", 3, 500, 60, 25, 20, 3, 4},
    {"style 0", 0, 320, 12, 53, 6, 2, 0},
    {"style 1", 1, 600, 12, 50, 12, 1, 0},
    {"style 2", 2, 200, 12, 50, 4, 3, 0},
    {"24 pixels only when they save rows", 3, 270, 105, 27, 10, 11, 4},
    {"no window", 3, 0, 30, 27, 32, 1, 4},
};

TEST_F(ControlBar, LayoutFillsTheRowsEvenly) {
  for (const LayoutCase& c : kLayouts) {
    SCOPED_TRACE(c.name);
    in_.barStyle = c.style;
    view_.viewRight = c.windowRight;
    in_.hostView = c.windowRight ? &view_ : nullptr;
    LayOutControlBar(&in_, c.shown);
    EXPECT_EQ(c.slotWidth, in_.slotWidth);
    EXPECT_EQ(c.columns, in_.slotColumns);
    EXPECT_EQ(c.rows, in_.slotRows);
    EXPECT_EQ(c.padding, in_.barPadding);
  }
}

// Not even one column fits in these widths, so one is the floor. A negative width, here 10 - 30 =
// -20, is held to it as well.
TEST_F(ControlBar, AViewNarrowerThanOneSlotHasOneColumn) {
  in_.slotRows = 5;
  view_.viewRight = 20;
  LayOutControlBar(&in_, 10);
  EXPECT_EQ(1, in_.slotColumns);
  EXPECT_EQ(5, in_.slotRows) << "the rows are left as they were";
  view_.viewRight = 10;
  in_.viewLeft = 30;  // a window narrower than the view's left edge
  LayOutControlBar(&in_, 10);
  EXPECT_EQ(1, in_.slotColumns);
}

TEST_F(ControlBar, CellsRunAlongTheRowsUnderTheStatusLine) {
  in_.viewLeft = 100;
  in_.viewTop = 10;
  view_.viewRight = 700;
  in_.barStyle = 3;
  LayOutControlBar(&in_, 30);  // 15 columns of 40, 2 rows of 22
  Rect cell;
  ControlSlotRect(&in_, 0, &cell);
  // The top of 34 is viewTop 10, the status line's 20 and the padding of 4; the bottom of 56 adds
  // the row height of 22.
  EXPECT_EQ((Rect{34, 100, 56, 140}.top), cell.top);
  EXPECT_EQ(100, cell.left);
  EXPECT_EQ(140, cell.right);
  EXPECT_EQ(56, cell.bottom);
  // With 15 columns, index 16 is row 1, column 1, counted from 0: one cell down and one to the
  // right of the first.
  ControlSlotRect(&in_, 16, &cell);
  EXPECT_EQ(10 + 20 + 22 + 4, cell.top);
  EXPECT_EQ(100 + 40, cell.left);
  in_.barStyle = 1;
  LayOutControlBar(&in_, 30);
  ControlSlotRect(&in_, 1, &cell);
  EXPECT_EQ(20, cell.right - cell.left);
  EXPECT_EQ(16, cell.bottom - cell.top);
  Rect bar;
  ASSERT_TRUE(ControlBarRect(&in_, &bar));
  EXPECT_EQ(30, bar.top);
  EXPECT_EQ(30 + in_.slotRows * 16, bar.bottom);
}

TEST_F(ControlBar, ABarNeverLaidOutGivesOneColumn) {
  // The column count divides the index into row and column, so zero has to be treated as one.
  // Index 3 then falls in row 3, with its top at 20 + 3 * 22 = 86.
  in_.slotColumns = 0;
  in_.slotHeight = 22;
  in_.slotWidth = 27;
  Rect cell;
  ControlSlotRect(&in_, 3, &cell);
  EXPECT_EQ(0 + 20 + 3 * 22, cell.top);
}

}  // namespace
