/*
 * Drives the list manager through clicks, drags, wheel steps, row edits, searches and drawing, and
 * reads the outcome back from the list record, the cell bytes and the port's pixels. Make builds
 * the list held in list_, Click and Drag turn a row number into a port-local point for LClick, and
 * Selected collects the rows left selected. A drag has no real mouse: PathMouse is hooked in as
 * the position source and walks the gPath globals, which must be filled before LClick runs. A test
 * that builds several lists disposes the old one before Make overwrites the handle.
 */
#include "ui/lists/list_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "foundation/host/host_procs.h"
#include "foundation/memory/memory.h"
#include "foundation/time/time_services.h"
#include "platform/platform_input.h"
#include "ui/controls/control_manager.h"
#include "ui/events/event_pump.h"
#include "ui/events/event_queue.h"
#include "ui/events/event_wait.h"
#include "ui/events/mouse.h"
#include "ui/windows/window_fixture.h"

namespace {

constexpr int16_t kRowHeight = 16;
constexpr int16_t kCommand = 0x0100;
constexpr int16_t kShift = 0x0200;

// The mouse while a click is held: one port-local point per pass of the
// click loop, then the button goes up.
std::vector<Point> gPath;
size_t gPathAt = 0;
GraphicsPort* gPathPort = nullptr;

// Hands out gPath[gPathAt] as a global point and advances. The call that returns the last point
// also releases the button, so the click loop still gets that point before it sees the button up.
// With three points, calls one and two leave the button down and call three releases it. An empty
// path gives (0, 0) and releases at once; calls past the end repeat the last point.
void PathMouse(Point* where) {
  Point local = gPath.empty() ? Point{0, 0} : gPath[std::min(gPathAt, gPath.size() - 1)];
  if (gPathAt < gPath.size()) ++gPathAt;
  if (gPathAt >= gPath.size()) {
    // The layer and the platform each keep a button state. Both are cleared, so a loop that polls
    // either one comes to an end.
    SetMouseButtonState(0);
    PlatformSetMouseState(0, 0, 0);
  }
  // LocalToGlobal converts by the current port. The hook runs in the middle of LClick, so the
  // caller's port is put back afterwards.
  GraphicsPort* saved = GetCurrentPort();
  SetPort(gPathPort);
  LocalToGlobal(&local);
  SetPort(saved);
  *where = local;
}

class Lists : public WindowTest {
 protected:
  void SetUp() override {
    WindowTest::SetUp();
    InitControlManager();
    window_ = Document(100, 100, 300, 240);
    ASSERT_NE(window_, nullptr);
  }
  // The list goes before the base teardown gets the window it was made in. list_ is null here when
  // a test has already disposed its list. The hook and the button are process-wide and must not
  // leak into the next test.
  void TearDown() override {
    if (list_) LDispose(list_);
    SetMousePositionHook(nullptr);
    PlatformSetMouseState(0, 0, 0);
    WindowTest::TearDown();
  }
  // A one-column list of rows "Row 0".."Row n-1", ten rows in view.
  void Make(int16_t rows, bool vertical = true, uint8_t flags = 0) {
    // Rect order is top, left, bottom, right: the view runs from 10 to 170 vertically, exactly ten
    // rows of 16.
    const Rect view{10, 10, 10 + 10 * kRowHeight, 210};
    const Rect bounds{0, 0, 0, 1};
    // The cell width of 0 leaves the width to the list, which divides the view among the columns.
    // The bounds start with one column and no rows; LAddRow brings the rows and returns the index
    // of the first one.
    ASSERT_EQ(LNew(&view, &bounds, Point{kRowHeight, 0}, nullptr, window_, true, false, false, vertical, &list_),
              noErr);
    ASSERT_EQ(LAddRow(rows, 0, list_), 0);
    for (int16_t r = 0; r < rows; ++r) {
      const std::string text = "Row " + std::to_string(r);
      ASSERT_TRUE(LSetCell(text.data(), static_cast<int32_t>(text.size()), Cell{r, 0}, list_));
    }
    (*list_)->selFlags = flags;
    // Window events still queued would put the layer's button state back.
    for (int pass = 0; PumpNativeEvents() != 0; ++pass) ASSERT_LT(pass, 10000) << "window events never stop coming";
  }
  // The middle of a row at the current scroll position: with visible.top at 3, row 5 lies at v =
  // 10 + 2 * 16 + 8 = 50. The point is stale once the list scrolls, and a row out of view gives a
  // point outside the view.
  Point PointOfRow(int16_t row) const {
    const ListRecord& l = **list_;
    return Point{static_cast<int16_t>(l.rView.top + (row - l.visible.top) * kRowHeight + 8),
                 static_cast<int16_t>(l.rView.left + 20)};
  }
  // A click with the button already up: no drag.
  bool Click(int16_t row, int16_t modifiers) {
    (*list_)->clikLoc = Point{-1000, -1000};  // never a double click here
    PlatformSetMouseState(0, 0, 0);
    SetPort(&window_->port);
    return LClick(PointOfRow(row), modifiers, list_);
  }
  // A press on row, then the mouse through the rows (or points), then up.
  void Drag(int16_t row, int16_t modifiers, const std::vector<Point>& path) {
    (*list_)->clikLoc = Point{-1000, -1000};
    // The path and its port are set before the hook goes in, and the button is pressed in the same
    // two places where PathMouse releases it.
    gPath = path;
    gPathAt = 0;
    gPathPort = &window_->port;
    SetMousePositionHook(PathMouse);
    SetMouseButtonState(1);
    PlatformSetMouseState(1, 0, 0);
    SetPort(&window_->port);
    LClick(PointOfRow(row), modifiers, list_);
    SetMousePositionHook(nullptr);
  }
  // The mouse-down the wheel posted, port-local; the queue is emptied.
  Point TakeWheelClick() {
    EventRecord events[kEventQueueSlots];
    const int n = CopyQueuedEvents(events, kEventQueueSlots);
    ResetEventQueue();
    // The -1 marks that no mouse-down was found. If several are queued, the last one wins.
    Point local{-1, -1};
    for (int i = 0; i < n; ++i)
      if (events[i].what == mouseDown) local = events[i].where;
    EXPECT_NE(local.v, -1) << "no mouse-down queued";
    SetPort(&window_->port);
    GlobalToLocal(&local);
    return local;
  }
  // LGetSelect moves c to the next selected cell at or after it, so c must step past each hit or
  // the same row would be found forever. With rows 3 and 5 selected the search starts at 0, 4 and
  // 6. Only the row is advanced, which suits one-column lists.
  std::vector<int> Selected() const {
    std::vector<int> out;
    Cell c{0, 0};
    while (LGetSelect(true, &c, list_)) {
      out.push_back(c.v);
      ++c.v;
    }
    return out;
  }

  WindowRecord* window_ = nullptr;
  ListHandle list_ = nullptr;
};

struct ClickStep {
  int16_t row;
  int16_t modifiers;
};

// Shift extends from the first selected row, not from the last click: 3, command 7, shift 9 gives
// 3 to 9. A shift click above the anchor selects from the click down to the anchor and drops the
// rest: with 2 and 4 selected, shift 1 leaves 1 and 2. All rows used are below 10, since the fresh
// list shows just rows 0 to 9.
TEST_F(Lists, ClicksSelectByThePlainShiftAndCommandRules) {
  const struct {
    const char* name;
    uint8_t flags;
    std::vector<ClickStep> clicks;
    std::vector<int> selected;
  } cases[] = {
      {"plain selects one", 0, {{3, 0}}, {3}},
      {"plain moves the selection", 0, {{3, 0}, {5, 0}}, {5}},
      {"shift extends down from the first selected", 0, {{3, 0}, {6, kShift}}, {3, 4, 5, 6}},
      {"shift extends up", 0, {{6, 0}, {3, kShift}}, {3, 4, 5, 6}},
      {"command adds", 0, {{3, 0}, {5, kCommand}}, {3, 5}},
      {"command toggles off", 0, {{3, 0}, {5, kCommand}, {3, kCommand}}, {5}},
      {"plain on a selected cell keeps the selection", 0, {{3, 0}, {6, kShift}, {4, 0}}, {3, 4, 5, 6}},
      {"plain elsewhere starts over", 0, {{3, 0}, {6, kShift}, {8, 0}}, {8}},
      {"shift anchors at the first selected", 0, {{3, 0}, {7, kCommand}, {9, kShift}}, {3, 4, 5, 6, 7, 8, 9}},
      {"shift above the anchor", 0, {{2, kCommand}, {4, kCommand}, {1, kShift}}, {1, 2}},
      {"only one: shift selects one", lOnlyOne, {{3, 0}, {6, kShift}}, {6}},
      {"only one: command replaces", lOnlyOne, {{3, 0}, {5, kCommand}}, {5}},
      {"only one: command toggles off", lOnlyOne, {{3, 0}, {3, kCommand}}, {}},
      {"no extension: shift selects one", lNoExtend, {{3, 0}, {6, kShift}}, {6}},
      {"no disjoint: command replaces", lNoDisjoint, {{3, 0}, {5, kCommand}}, {5}},
      {"no disjoint: plain on a selected cell collapses", lNoDisjoint, {{3, 0}, {6, kShift}, {4, 0}}, {4}},
      {"use sense: plain toggles", lUseSense, {{3, 0}, {3, 0}}, {}},
      {"use sense: shift takes the clicked cell's sense", lUseSense, {{3, 0}, {6, kShift}}, {3, 4, 5, 6}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(200, true, c.flags);
    // LClick returns true for a double click; Click moves clikLoc far away first, so even two
    // clicks on row 3 count as single ones.
    for (const ClickStep& step : c.clicks) EXPECT_FALSE(Click(step.row, step.modifiers));
    EXPECT_EQ(Selected(), c.selected);
    // The clicked cell is remembered even when the click has just deselected it.
    EXPECT_EQ(LLastClick(list_).v, c.clicks.back().row);
    LDispose(list_);
    // Without the reset, a failed Make in the next round would let TearDown dispose the same list
    // twice.
    list_ = nullptr;
  }
}

// The plain drag keeps one cell, the last. The shift drag goes from 4 out to 7 and back to 5, so
// the rectangle shrinks to 4 and 5 and the earlier row 2 is dropped. A command drag takes its
// sense from the pressed cell: unselected 3 selects what it enters and keeps 8, selected 3 clears
// 3 and 4 and leaves 5.
TEST_F(Lists, DraggingFollowsTheMode) {
  const struct {
    const char* name;
    std::vector<ClickStep> before;
    ClickStep press;
    std::vector<int16_t> path;
    std::vector<int> selected;
  } cases[] = {
      {"plain: the single cell follows the mouse", {}, {3, 0}, {4, 5, 6}, {6}},
      {"shift: exactly the rectangle from the press", {{2, 0}}, {4, kShift}, {7, 5}, {4, 5}},
      {"command: every cell entered takes the sense", {{8, 0}}, {3, kCommand}, {4, 5}, {3, 4, 5, 8}},
      {"command on a selected cell clears those entered", {{3, 0}, {5, kShift}}, {3, kCommand}, {4}, {5}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Make(200);
    for (const ClickStep& step : c.before) Click(step.row, step.modifiers);
    // The points can be worked out before the press because these rows are in view and the drag
    // does not scroll.
    std::vector<Point> path;
    for (int16_t row : c.path) path.push_back(PointOfRow(row));
    Drag(c.press.row, c.press.modifiers, path);
    EXPECT_EQ(Selected(), c.selected);
    LDispose(list_);
    list_ = nullptr;
  }
}

TEST_F(Lists, DraggingBelowTheViewScrollsOnlyWithAScrollBar) {
  for (const bool vertical : {true, false}) {
    SCOPED_TRACE(vertical ? "with a bar" : "without");
    Make(200, vertical);
    const Point below{static_cast<int16_t>((*list_)->rView.bottom + 20), 30};
    // Each of the four points below the view scrolls one row, so the top reaches 4 and the
    // selected cell is 4 + 9 = 13. Without a bar the top stays at 0 and row 9 is selected.
    Drag(5, 0, {below, below, below, below});
    EXPECT_EQ((*list_)->visible.top, vertical ? 4 : 0);
    // The cell under the point (2 pixels inside the bottom) is selected.
    EXPECT_EQ(Selected(), std::vector<int>{(*list_)->visible.top + 9});
    if (vertical) {
      EXPECT_EQ(GetControl32BitValue((*list_)->vScroll), 4);
    }
    LDispose(list_);
    list_ = nullptr;
  }
}

// These calls go straight to LClick, because the Click helper resets clikLoc and would rule out
// every double click.
TEST_F(Lists, ADoubleClickNeedsTheSameCellWithinAFewPixels) {
  Make(20);
  SetPort(&window_->port);
  const Point first = PointOfRow(4);
  EXPECT_FALSE(LClick(first, 0, list_));
  EXPECT_TRUE(LClick(Point{static_cast<int16_t>(first.v + 2), static_cast<int16_t>(first.h + 3)}, 0, list_));
  EXPECT_FALSE(LClick(first, 0, list_));  // a third click starts over
  const Point next = PointOfRow(5);
  EXPECT_FALSE(LClick(next, 0, list_));  // another cell, even within the slack
  const Point far{next.v, static_cast<int16_t>(next.h + 40)};
  EXPECT_FALSE(LClick(far, 0, list_));  // the same cell, too far from the last click
  EXPECT_TRUE(LClick(far, 0, list_));
  EXPECT_FALSE(LClick(next, 0, list_));
  (*list_)->clikTime = TickCount() - 10000;  // long ago
  // The click before was at this very point, so the old clikTime alone keeps this one from being a
  // double click.
  EXPECT_FALSE(LClick(next, 0, list_));
}

TEST_F(Lists, TheWheelScrollsTheListThroughItsBar) {
  Make(200);
  SetPort(&window_->port);
  // The window's only vertical bar takes the wheel: a click on its down arrow
  // with the step count as repeat count.
  Point mouse = PointOfRow(3);
  LocalToGlobal(&mouse);
  PlatformSetMouseState(0, mouse.h, mouse.v);
  SetLayerMousePoint(mouse);
  // The steps add up on one list: 0 to 3, to 6, back to 4, and then -9 is cut off at row 0.
  for (const auto& [delta, top] : {std::pair{3, 3}, std::pair{3, 6}, std::pair{-2, 4}, std::pair{-9, 0}}) {
    SCOPED_TRACE(delta);
    ASSERT_TRUE(RouteWheelToScrollBar(delta));
    Point local = TakeWheelClick();
    EXPECT_FALSE(LClick(local, 0, list_));
    EXPECT_EQ((*list_)->visible.top, top);
    EXPECT_EQ(GetControl32BitValue((*list_)->vScroll), top);
  }
  // The last rows: the bar stops at 200 - 10.
  for (int i = 0; i < 80; ++i) {
    // 80 steps of 3 ask for 240 rows, more than the 190 there are, so the end is certain to be
    // reached.
    RouteWheelToScrollBar(3);
    LClick(TakeWheelClick(), 0, list_);
  }
  EXPECT_EQ((*list_)->visible.top, 190);
  EXPECT_EQ(GetControl32BitMaximum((*list_)->vScroll), 190);
  // Clicks land on the scrolled rows.
  Click(195, 0);
  EXPECT_EQ(Selected(), std::vector<int>{195});
}

TEST_F(Lists, CellsKeepTheirBytesThroughRowChanges) {
  Make(5);
  auto text = [&](int16_t row) {
    char buffer[32];
    // The length goes in as the room in the buffer and comes back as the number of bytes copied;
    // no terminating zero is relied on.
    int32_t length = sizeof buffer;
    LGetCell(buffer, &length, Cell{row, 0}, list_);
    return std::string(buffer, static_cast<size_t>(length));
  };
  LSetSelect(true, Cell{2, 0}, list_);
  // Two rows go in ahead of row 2, so the old row 2 and its selection move to 4. The result is the
  // index of the first new row.
  EXPECT_EQ(LAddRow(2, 2, list_), 2);
  EXPECT_EQ(text(1), "Row 1");
  EXPECT_EQ(text(2), "");
  EXPECT_EQ(text(4), "Row 2");
  // New rows at the selected row's place are not selected; the old row still is.
  EXPECT_EQ(Selected(), std::vector<int>{4});
  // Removes two rows from row 1 on: "Row 1" and the first empty row. Seven rows become five.
  LDelRow(2, 1, list_);
  EXPECT_EQ(text(1), "");
  EXPECT_EQ(text(2), "Row 2");
  EXPECT_EQ((*list_)->dataBounds.bottom, 5);
  // A count of 0 means all rows, and the cell data shrinks to nothing with them.
  LDelRow(0, 0, list_);
  EXPECT_EQ((*list_)->dataBounds.bottom, 0);
  EXPECT_EQ(GetHandleSize((*list_)->cells), 0);
  // A row outside the bounds deletes nothing.
  LDispose(list_);
  Make(3);
  LDelRow(1, 7, list_);
  EXPECT_EQ((*list_)->dataBounds.bottom, 3);
  EXPECT_TRUE(LAddToCell("!", 1, Cell{1, 0}, list_));
  EXPECT_EQ(text(1), "Row 1!");
  Cell found{0, 0};
  // With a null third argument the comparison ignores case. The cell carries the start in and the
  // match out.
  EXPECT_TRUE(LSearch("ROW 2", 5, nullptr, &found, list_));
  EXPECT_EQ(found.v, 2);
}

TEST_F(Lists, CellIndexesAndNextSelectionAreRowMajor) {
  const Rect view{10, 10, 110, 310};
  const Rect bounds{0, 0, 4, 3};
  ASSERT_EQ(LNew(&view, &bounds, Point{20, 0}, nullptr, window_, false, false, false, false, &list_), noErr);
  // Row 2 times three columns plus column 1 is 7.
  EXPECT_EQ(ListCellIndex(Cell{2, 1}, list_), 7);
  EXPECT_EQ((*list_)->cellSize.h, 100);  // the view width over three columns
  LSetSelect(true, Cell{3, 0}, list_);
  // The search starts in the last column of row 2 and must go on to column 0 of the next row.
  Cell c{2, 2};
  ASSERT_TRUE(LGetSelect(true, &c, list_));
  EXPECT_EQ(c.v, 3);
  EXPECT_EQ(c.h, 0);
  Rect r{};
  // The left edge is 10 + 1 * 100 and the top is 10 + 2 * 20.
  LRect(&r, Cell{2, 1}, list_);
  EXPECT_EQ(r.left, 110);
  EXPECT_EQ(r.top, 50);
}

TEST_F(Lists, TheDataStopsShortOfThe31BitLimit) {
  Make(2);
  // A cell of 3 bytes past the limit is refused and the list keeps its data.
  const int32_t before = GetHandleSize((*list_)->cells);
  // Only the stated length is huge; the literal has three letters. The refusal must therefore come
  // before bytes are copied from it.
  EXPECT_FALSE(LSetCell("abc", kListMostBytes - before + 6, Cell{0, 0}, list_));
  EXPECT_EQ(GetHandleSize((*list_)->cells), before);
  char buffer[8];
  int32_t length = sizeof buffer;
  LGetCell(buffer, &length, Cell{0, 0}, list_);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "Row 0");
}

TEST_F(Lists, AutoScrollBringsTheFirstSelectedCellIntoView) {
  Make(200);
  LSetSelect(true, Cell{120, 0}, list_);
  LAutoScroll(list_);
  EXPECT_EQ((*list_)->visible.top, 120);
  // Row 120 is deselected first, as it would otherwise still be the first selected cell.
  LSetSelect(false, Cell{120, 0}, list_);
  LSetSelect(true, Cell{199, 0}, list_);
  LAutoScroll(list_);
  EXPECT_EQ((*list_)->visible.top, 190);  // as far as the data allows
}

// Short of memory, rows are neither added nor removed; a failed removal says so.
TEST_F(Lists, RowChangesShortOfMemoryLeaveTheListAsItWas) {
  std::vector<std::string> alerts;
  // A lambda used as a plain function pointer cannot capture, so it reaches the local vector
  // through a static pointer, set anew on each run.
  static std::vector<std::string>* seen = nullptr;
  seen = &alerts;
  ScopedFoundationHost fake({.ShowErrorAlert = [](const char* m) {
    seen->push_back(m);
    return 0;
  }});
  Make(6);
  LSetSelect(true, Cell{2, 0}, list_);
  FailNextAllocationsForTesting(2);  // the allocator tries twice
  EXPECT_EQ(LAddRow(3, 1, list_), -1);
  // Clears any failures left over, so that later allocations succeed again.
  FailNextAllocationsForTesting(0);
  EXPECT_EQ((*list_)->dataBounds.bottom, 6);
  FailNextAllocationsForTesting(2);
  LDelRow(2, 1, list_);
  FailNextAllocationsForTesting(0);
  EXPECT_EQ((*list_)->dataBounds.bottom, 6);
  // The allocator's own report comes first.
  ASSERT_FALSE(alerts.empty());
  EXPECT_EQ(alerts.back(), "Plus de place pour le tableau d'offset de la liste");
  // Two changes failed, yet this text appears once: the refused LAddRow answers with -1 instead.
  EXPECT_EQ(std::count(alerts.begin(), alerts.end(), alerts.back()), 1);
  EXPECT_EQ(Selected(), std::vector<int>{2});
  char buffer[16];
  int32_t length = sizeof buffer;
  LGetCell(buffer, &length, Cell{5, 0}, list_);
  EXPECT_EQ(std::string(buffer, static_cast<size_t>(length)), "Row 5");
}

TEST_F(Lists, AMissingRegionIsReported) {
  std::vector<std::string> alerts;
  static std::vector<std::string>* seen = nullptr;
  seen = &alerts;
  ScopedFoundationHost fake({.ShowErrorAlert = [](const char* m) {
    seen->push_back(m);
    return 0;
  }});
  Make(3);
  LUpdate(nullptr, list_);
  ASSERT_EQ(alerts.size(), 1u);
  EXPECT_EQ(alerts[0], "LUpdate rgn NULL");
}

// The port shows the selection: selected rows on the highlight colour, the
// others on white; a row scrolled into view is drawn as it stands.
TEST_F(Lists, SelectedCellsAreDrawnHighlighted) {
  Make(20);
  // Row 5, command 7, then shift 9 from the anchor 5 leaves 5 to 9 selected, with 6 and 8 filled
  // in.
  Click(5, 0);
  Click(7, kCommand);
  Click(9, kShift);
  auto pixel = [&](int16_t row) {
    Rect bounds{};
    uint32_t rowBytes = 0;
    uint16_t depth = 0;
    const uint8_t* base = GetPortBitsInfo(&window_->port, &bounds, &rowBytes, &depth);
    const Point at = PointOfRow(row);
    uint32_t argb = 0;
    // Four bytes per pixel, read 100 pixels to the right of the click point to stay clear of the
    // row's text. The mask drops the top byte and keeps the colour.
    std::memcpy(&argb, base + static_cast<size_t>(at.v) * rowBytes + static_cast<size_t>(at.h + 100) * 4, 4);
    return argb & 0xFFFFFF;
  };
  for (int16_t row = 3; row < 10; ++row) EXPECT_EQ(pixel(row), row >= 5 ? 0x92F857u : 0xFFFFFFu) << row;
  // Rows 4 to 13 are now in view. Row 12 was below the view before, so it has to be drawn fresh;
  // PointOfRow follows the new top.
  LScroll(0, 4, list_);
  EXPECT_EQ(pixel(4), 0xFFFFFFu);
  EXPECT_EQ(pixel(5), 0x92F857u);
  EXPECT_EQ(pixel(9), 0x92F857u);
  EXPECT_EQ(pixel(12), 0xFFFFFFu);
}

}  // namespace
